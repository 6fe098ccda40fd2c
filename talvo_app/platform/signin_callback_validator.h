#pragma once

#include <QUrl>

namespace talvo {

// Accepts only "talvo://auth/callback" with exactly one query parameter: "code" with one
// non-empty value, or "cancelled" with the one value "1".
class AuthCallbackValidator {
 public:
  bool isValid(const QUrl& uri) const;
};

}  // namespace talvo
