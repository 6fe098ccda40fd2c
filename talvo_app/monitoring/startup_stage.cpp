#include "monitoring/startup_stage.h"

#include <array>

namespace talvo {
namespace {

constexpr std::array<const char*, kStartupStageCount> kStageNames = {
    "runner_started",
    "engine_created",
    "plugins_registered",
    "app_entered",
    "monitoring_initialized",
    "backend_environment",
    "firebase_core",
    "local_storage",
    "web_environment",
    "capabilities",
    "runtime_check",
    "launch_ui",
    "first_frame",
    "foreground",
};

}  // namespace

std::optional<StartupStage> startupStageAt(int index) {
  if (index < 0 || index >= kStartupStageCount) return std::nullopt;
  return static_cast<StartupStage>(index);
}

QString startupStageName(StartupStage stage) {
  return QString::fromLatin1(kStageNames.at(static_cast<size_t>(stageIndex(stage))));
}

bool isStartupStageName(const QString& name) {
  for (const char* stageName : kStageNames) {
    if (name == QLatin1String(stageName)) return true;
  }
  return false;
}

}  // namespace talvo
