/*
 * Turns a platform value into its qualified name. The switch has no default, so a compiler can
 * warn when a new value is not handled.
 */
#include "platform/target_platform.h"

namespace talvo {

QString toString(TargetPlatform platform) {
  switch (platform) {
    case TargetPlatform::android:
      return QStringLiteral("TargetPlatform.android");
    case TargetPlatform::iOS:
      return QStringLiteral("TargetPlatform.iOS");
    case TargetPlatform::macOS:
      return QStringLiteral("TargetPlatform.macOS");
    case TargetPlatform::windows:
      return QStringLiteral("TargetPlatform.windows");
    case TargetPlatform::linux:
      return QStringLiteral("TargetPlatform.linux");
    case TargetPlatform::fuchsia:
      return QStringLiteral("TargetPlatform.fuchsia");
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return QString();
}

}  // namespace talvo
