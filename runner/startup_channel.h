#pragma once

#include <memory>

#include "vexa/binary_messenger.h"
#include "vexa/method_channel.h"

// The "talvo/startup" method channel: app reports its start-up stages to the journal and
// collects the record of an earlier run that did not end cleanly.
namespace talvo::runner {

inline constexpr const char* kStartupChannelName = "talvo/startup";

// Every method it knows answers success (also when the argument was ignored); any other name
// is not implemented. It never answers an error.
void HandleStartupCall(const vexa::MethodCall& call, std::unique_ptr<vexa::MethodResult> result);

// Owns the channel's handler: it serves from construction until destruction.
class StartupChannel {
 public:
  explicit StartupChannel(vexa::BinaryMessenger* messenger);
  ~StartupChannel();
  StartupChannel(const StartupChannel&) = delete;
  StartupChannel& operator=(const StartupChannel&) = delete;

 private:
  vexa::MethodChannel channel_;
};

}  // namespace talvo::runner
