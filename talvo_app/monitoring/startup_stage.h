#pragma once

#include <QString>

#include <optional>

namespace talvo {

// How far a start got; the same list and order as Talvo's startup journal, whose record
// carries the index.
enum class StartupStage {
  runnerStarted = 0,
  engineCreated = 1,
  pluginsRegistered = 2,
  appEntered = 3,
  monitoringInitialized = 4,
  backendEnvironment = 5,
  firebaseCore = 6,
  localStorage = 7,
  webEnvironment = 8,
  capabilities = 9,
  runtimeCheck = 10,
  launchUi = 11,
  firstFrame = 12,
  foreground = 13,
};

inline constexpr int kStartupStageCount = 14;

inline int stageIndex(StartupStage stage) { return static_cast<int>(stage); }
std::optional<StartupStage> startupStageAt(int index);

// The stage's wire name in snake case ("runner_started"), as the journal and the tags use it.
QString startupStageName(StartupStage stage);
bool isStartupStageName(const QString& name);

}  // namespace talvo
