/*
 * Checks that a capture collects debug lines, newline included, from more than one thread and
 * hands output back to the earlier sink afterwards.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "desktop/debug_output.h"

namespace quillary::desktop {
namespace {

TEST(DebugOutput, CaptureSeesWholeLinesFromAnyThreadAndRestoresTheSink) {
  std::vector<std::string> outer;
  DebugSink previous = setDebugSink([&](std::string_view text) { outer.emplace_back(text); });
  {
    DebugCapture capture;
    std::thread worker([] { debugLine("from a worker"); });
    // Joining first fixes the order of the two captured lines.
    worker.join();
    debugLine("Quillary reply queue failure");
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"from a worker\n", "Quillary reply queue failure\n"}));
  }
  debugLine("after");
  EXPECT_EQ(outer, std::vector<std::string>{"after\n"});
  // The sink refers to the local vector, so it must be replaced before the test returns.
  setDebugSink(std::move(previous));
}

}  // namespace
}  // namespace quillary::desktop
