/*
 * Converts startup stages between index, enum value and wire name, checking indexes and names that
 * come from outside.
 */
#include "monitoring/startup_stage.h"

namespace talvo {

std::optional<StartupStage> startupStageAt(int index) {
  if (index < 0 || index >= kStartupStageCount) return std::nullopt;
  return static_cast<StartupStage>(index);
}

QString startupStageName(StartupStage stage) {
  return QString::fromLatin1(contracts::StartupStageWireName(static_cast<uint32_t>(stage)));
}

// Compares exactly with each stage's wire name, so an empty or differently cased name fails.
bool isStartupStageName(const QString& name) {
  for (uint32_t stage = 0; stage < contracts::kStartupStageCount; ++stage) {
    if (name == QLatin1String(contracts::StartupStageWireName(stage))) return true;
  }
  return false;
}

}  // namespace talvo
