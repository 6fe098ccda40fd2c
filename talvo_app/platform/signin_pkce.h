#pragma once

#include <QString>

namespace talvo {

// 32 bytes from the secure generator, base64url without padding (43 characters).
QString randomSignInToken();
// The PKCE "S256" challenge: base64url (no padding) of the SHA-256 of the verifier's ASCII.
QString pkceChallengeS256(const QString& verifier);

}  // namespace talvo
