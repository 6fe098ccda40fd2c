#pragma once

#include "monitoring/startup_stage.h"

#include <memory>

namespace vexa {
class AppMessenger;
class AppMethodChannel;
}  // namespace vexa

namespace talvo {

// Tells Talvo on "talvo/startup" how far start-up got. Fire and forget: nothing waits for an
// answer, and a missing native side loses the report silently.
class StartupChannelReporter {
 public:
  explicit StartupChannelReporter(vexa::AppMessenger* messenger);
  ~StartupChannelReporter();

  void stage(StartupStage stage);
  // The first frame was rendered.
  void ready();
  StartupStage currentStage() const { return current_; }

 private:
  std::unique_ptr<vexa::AppMethodChannel> channel_;
  StartupStage current_ = StartupStage::appEntered;
};

}  // namespace talvo
