#pragma once

#include <QString>

#include <variant>

namespace talvo {

// One bootstrap run's outcome. The failure's code is the support code the start-up failure app
// shows; its message is for the user and is never shown by that app.
struct BootstrapSuccess {
  bool operator==(const BootstrapSuccess&) const = default;
};

struct BootstrapFailure {
  QString code;
  QString message;
  bool operator==(const BootstrapFailure&) const = default;
};

using BootstrapResult = std::variant<BootstrapSuccess, BootstrapFailure>;

inline bool isSuccess(const BootstrapResult& result) {
  return std::holds_alternative<BootstrapSuccess>(result);
}

inline constexpr char kBackendEnvironmentMessage[] =
    "Talvo could not safely initialize this server environment.";
inline constexpr char kBootstrapFailedCode[] = "bootstrap_failed";
inline constexpr char kBootstrapFailedMessage[] = "Talvo startup services could not initialize.";

// The constant failure of a run whose services did not come up.
BootstrapFailure bootstrapFailedResult();

}  // namespace talvo
