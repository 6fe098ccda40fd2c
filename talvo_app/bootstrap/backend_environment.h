#pragma once

#include "utils/exceptions.h"
#include "storage/preferences.h"

#include <QString>

#include <functional>

namespace talvo {

inline constexpr char kBackendOriginPreferenceKey[] = "talvo.backendOrigin.v1";

inline constexpr char kBackendOriginInvalid[] = "backend_origin_invalid";
inline constexpr char kBackendEnvironmentStorage[] = "backend_environment_storage";
inline constexpr char kBackendEnvironmentMismatch[] = "backend_environment_mismatch";

// The origin check's own failure; `code` is one of the three codes above.
class BackendEnvironmentException : public Exception {
 public:
  explicit BackendEnvironmentException(QString code);
  const char* typeName() const override { return "BackendEnvironmentException"; }
  const QString& code() const { return code_; }

 private:
  QString code_;
};

// Throws "backend_origin_invalid" unless `origin` is exactly a plain HTTPS origin in canonical
// form: lower-case host, no default port, no path, query, fragment or user info.
void validateBackendOrigin(const QString& origin);

// Validates, reloads the store from disk and pins the origin under "talvo.backendOrigin.v1":
// the first run writes it, every later run must find the same string. The store's own errors
// (it cannot be opened or reloaded) pass through unchanged.
void initializeBackendEnvironment(const QString& origin,
                                  const std::function<PreferencesStore&()>& store);

}  // namespace talvo
