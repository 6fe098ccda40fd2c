#pragma once

#include "contracts/startup_record.h"

// The journal's record under the runner's names; the layout itself lives in the contracts
// library, which the app's startup diagnostics read through as well.
namespace talvo::runner {

using contracts::DecodeStartupRecord;
using contracts::EncodeStartupRecord;
using contracts::IsValidStartupRecord;
using contracts::kEarliestStartMicros;
using contracts::kLatestStartMicros;
using contracts::kStartupRecordSize;
using contracts::kStartupStageCount;
using contracts::StartupRecordBytes;
using contracts::StartupRecordChecksum;
using contracts::StartupStage;
using contracts::StartupStageWireName;
using contracts::StartupState;
using contracts::WindowsStartupRecord;

}  // namespace talvo::runner
