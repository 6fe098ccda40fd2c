#pragma once

#include "utils/shared_task.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace talvo {

// The operations the environment's preparation needs, replaceable in tests.
struct WindowsWebEnvironmentBindings {
  // The web runtime's version text, or none when the runtime is absent.
  std::function<QCoro::Task<std::optional<QString>>()> runtimeVersion;
  std::function<QCoro::Task<QString>()> applicationSupportFolder;
  std::function<QCoro::Task<void>(QString userDataPath)> initializeEnvironment;
  // Fails with "web_assets_missing" at the first relative path that is not a file.
  std::function<QCoro::Task<void>(QStringList relativePaths)> validateAssets;
};

class WindowsWebEnvironmentException : public std::exception {
 public:
  explicit WindowsWebEnvironmentException(QString code);
  const QString& code() const { return code_; }
  QString toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  QString code_;
  std::string text_;
};

// The process-wide preparation of the web runtime: done once, lazily, on first use.
class WindowsWebEnvironment {
 public:
  // Joins a running preparation and never repeats a successful one; a failure empties the
  // slot so that the next call tries again.
  static SharedTask<void> ensureInitialized(const WindowsWebEnvironmentBindings* bindings = nullptr);
  static const WindowsWebEnvironmentBindings& defaultBindings();
  // The check behind the default asset validation: each path beside the executable.
  static QCoro::Task<void> validateAssetsBeside(QString folder, QStringList relativePaths);
  static void resetForTesting();
};

}  // namespace talvo
