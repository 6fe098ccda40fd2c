/*
 * Makes random URL-safe tokens and derives the challenge that commits to a verifier without
 * revealing it.
 */
#include "platform/signin_pkce.h"

#include "utils/base64.h"
#include "utils/crypto.h"

namespace talvo {

QString randomSignInToken() { return QString::fromLatin1(encodeBase64Url(secureRandomBytes(32))); }

QString pkceChallengeS256(const QString& verifier) {
  return QString::fromLatin1(encodeBase64Url(sha256(verifier.toLatin1())));
}

}  // namespace talvo
