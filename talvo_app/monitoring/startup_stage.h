#pragma once

#include "contracts/startup_record.h"

#include <QString>

#include <optional>

namespace talvo {

// How far a start got: the startup journal's own list, whose record carries the index.
using StartupStage = contracts::StartupStage;

inline constexpr int kStartupStageCount = static_cast<int>(contracts::kStartupStageCount);

inline int stageIndex(StartupStage stage) { return static_cast<int>(stage); }
std::optional<StartupStage> startupStageAt(int index);

// The stage's wire name in snake case ("runner_started"), as the journal and the tags use it.
QString startupStageName(StartupStage stage);
bool isStartupStageName(const QString& name);

}  // namespace talvo
