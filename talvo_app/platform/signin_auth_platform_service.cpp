/*
 * Maps each sign-in provider kind to its fixed text; a value outside the three enumerators leaves
 * the switch and gives a null string.
 */
#include "platform/signin_auth_platform_service.h"

namespace talvo {

QString toString(AuthProviderKind kind) {
  switch (kind) {
    case AuthProviderKind::phone:
      return QStringLiteral("AuthProviderKind.phone");
    case AuthProviderKind::google:
      return QStringLiteral("AuthProviderKind.google");
    case AuthProviderKind::apple:
      return QStringLiteral("AuthProviderKind.apple");
  }
  return {};
}

}  // namespace talvo
