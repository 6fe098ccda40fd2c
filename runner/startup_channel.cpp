/*
 * Answers the app's start-up calls by passing them to StartupJournal, which holds all the state;
 * the channel object only installs and removes the handler. Arguments are checked here for type,
 * range and size before the journal sees them.
 */
#include "runner/startup_channel.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runner/startup_journal.h"

namespace talvo::runner {
namespace {

// Stages 0 to 2 and 12 are Talvo's own; app reports the ones in between (and 13).
constexpr int32_t kFirstAppStage = 3;
constexpr int32_t kLastAppStage = 13;

}  // namespace

void HandleStartupCall(const vexa::MethodCall& call, std::unique_ptr<vexa::MethodResult> result) {
  const std::string& method = call.method_name;
  if (method == "previous") {
    const std::optional<StartupRecordBytes> previous = StartupJournal::PreviousRecord();
    if (previous) {
      result->Success(
          vexa::EncodableValue(std::vector<uint8_t>(previous->begin(), previous->end())));
    } else {
      // Success without a value is how the app learns that no earlier record is waiting.
      result->Success();
    }
  } else if (method == "stage") {
    // Only a 32-bit integer counts; a 64-bit one is a different kind of value on the wire.
    if (const int32_t* stage = std::get_if<int32_t>(&call.arguments)) {
      // A stage of 2 or 14 is dropped here, yet the caller still gets success.
      if (*stage >= kFirstAppStage && *stage <= kLastAppStage) {
        StartupJournal::SetStage(static_cast<uint32_t>(*stage));
      }
    }
    result->Success();
  } else if (method == "ready") {
    StartupJournal::MarkReady();
    result->Success();
  } else if (method == "acknowledge") {
    const auto* bytes = std::get_if<std::vector<uint8_t>>(&call.arguments);
    // The size must match before the copy, since the destination is a fixed-size record and a
    // longer list would run past its end.
    if (bytes != nullptr && bytes->size() == kStartupRecordSize) {
      StartupRecordBytes record{};
      std::copy(bytes->begin(), bytes->end(), record.begin());
      StartupJournal::AcknowledgePrevious(record);
    }
    result->Success();
  } else {
    result->NotImplemented();
  }
}

StartupChannel::StartupChannel(vexa::BinaryMessenger* messenger)
    : channel_(messenger, kStartupChannelName, &vexa::StandardMethodCodec::GetInstance()) {
  channel_.SetMethodCallHandler(HandleStartupCall);
}

StartupChannel::~StartupChannel() { channel_.SetMethodCallHandler(nullptr); }

}  // namespace talvo::runner
