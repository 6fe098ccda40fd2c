/*
 * Sends each reached stage as a 32-bit index, and the final ready call without a value, while
 * remembering the latest stage locally whether or not anyone receives it.
 */
#include "bootstrap/startup_reporter.h"

#include "vexa/app_channel.h"

namespace talvo {

StartupChannelReporter::StartupChannelReporter(vexa::AppMessenger* messenger)
    : channel_(std::make_unique<vexa::AppMethodChannel>(messenger, "talvo/startup")) {}

// Defined here because the header only forward-declares the channel type that unique_ptr must
// delete.
StartupChannelReporter::~StartupChannelReporter() = default;

void StartupChannelReporter::stage(StartupStage stage) {
  current_ = stage;
  channel_->invokeMethod("stage", vexa::EncodableValue(static_cast<int32_t>(stageIndex(stage))),
                         nullptr);
}

void StartupChannelReporter::ready() {
  current_ = StartupStage::firstFrame;
  channel_->invokeMethod("ready", vexa::EncodableValue(), nullptr);
}

}  // namespace talvo
