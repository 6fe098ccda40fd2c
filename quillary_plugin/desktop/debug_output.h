#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillary::desktop {

// The engine's diagnostic line sink. Lines go to stderr unless a test has installed its own
// sink; either way the text reaches the sink exactly as written, line feed included.
using DebugSink = std::function<void(std::string_view text)>;

// Writes the line followed by a line feed. Safe from any thread; never throws.
void debugLine(std::string_view line) noexcept;

// Replaces the sink (nullptr restores stderr) and returns the previous one.
DebugSink setDebugSink(DebugSink sink);

// Collects everything written while it lives, then puts the previous sink back.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  std::vector<std::string> texts() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  DebugSink previous_;
};

}  // namespace quillary::desktop
