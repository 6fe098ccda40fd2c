/*
 * Sends diagnostic lines to one process-wide sink, or to stderr when none is set. One mutex guards
 * both the swap and the call, so a sink must not itself call debugLine or setDebugSink: the mutex
 * is not recursive.
 */
#include "desktop/debug_output.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace quillary::desktop {
namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

DebugSink& currentSink() {
  static DebugSink sink;
  return sink;
}

}  // namespace

void debugLine(std::string_view line) noexcept {
  try {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    // Held while the sink runs so that a sink being replaced is never called afterwards.
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (currentSink()) {
      currentSink()(text);
    } else {
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    }
  } catch (...) {
    // Diagnostics must never turn into a failure of their own.
  }
}

DebugSink setDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  DebugSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

// Owned jointly by the capture and its sink, so the storage stays valid wherever the function
// object is moved or copied.
struct DebugCapture::Shared {
  mutable std::mutex mutex;
  std::vector<std::string> texts;
};

DebugCapture::DebugCapture() : shared_(std::make_shared<Shared>()) {
  previous_ = setDebugSink([shared = shared_](std::string_view text) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->texts.emplace_back(text);
  });
}

// Captures that overlap must end in reverse order, or a finished capture's sink is put back.
DebugCapture::~DebugCapture() { setDebugSink(std::move(previous_)); }

std::vector<std::string> DebugCapture::texts() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->texts;
}

}  // namespace quillary::desktop
