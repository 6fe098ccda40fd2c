/*
 * Checks that the availability method repeats its runtime probe while the runtime file is missing,
 * and stops probing once a probe has succeeded. The test points the library path at an empty
 * folder, asks twice, copies the bundled library into place and asks twice more, counting probe
 * runs throughout.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "desktop/debug_output.h"
#include "desktop/pdf_runtime.h"
#include "vexa/engine.h"
#include "vexa/project.h"
#include "vexa_windows/plugin.h"
#include "vexa_windows/runtime_probe.h"
#include "vexa_windows/tests/app_calls.h"

// The runtime is bound once per process and never unbound, so this must be the first test of
// the binary that reaches it: its file sorts first, and tests run in link order.

namespace quillary::vexa_windows {
namespace {

namespace fs = std::filesystem;
using testing::callFromApp;
using vexa::EncodableValue;
using vexa::MethodReply;

#ifdef QUILLARY_TEST_PDFIUM_BUNDLED
TEST(Availability, ProbesUntilTheRuntimeIsInPlaceAndThenOnlyOnce) {
  desktop::DebugCapture capture;
  vexa::VexaEngine engine(vexa::VexaProject("", "", ""));
  registerPlugin(engine.GetRegistrarForPlugin("QuillaryVexaPluginCApi"));
  const auto isAvailable = [&](const EncodableValue& argument = {}) {
    return callFromApp(engine.appMessenger(), kAvailabilityChannel, "isAvailable", argument);
  };

  const char* root = std::getenv("TALVO_TEST_TMP");
  const fs::path folder = fs::path(root != nullptr ? root : "/tmp") / "vexa_windows_probe";
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Must be set before the first call, since that call already probes. At this point the path
  // names a file that does not exist.
  desktop::setPdfRuntimeLibraryPathForTesting((folder / desktop::kPdfRuntimeFileName).string());

  // The counter may already have moved, so the test compares differences and not absolute counts.
  const uint64_t before = runtimeProbeRuns();
  const MethodReply unavailable =
      MethodReply::Error("runtime_unavailable", "Quillary Windows runtime verification failed");
  EXPECT_EQ(isAvailable(), unavailable);
  EXPECT_EQ(isAvailable(), unavailable);
  // Two failed calls make two runs: a failure is not remembered.
  EXPECT_EQ(runtimeProbeRuns(), before + 2);

  fs::copy_file(QUILLARY_TEST_PDFIUM_BUNDLED, folder / desktop::kPdfRuntimeFileName);
  const MethodReply available = MethodReply::Success(EncodableValue(true));
  EXPECT_EQ(isAvailable(), available);
  EXPECT_EQ(isAvailable(EncodableValue("ignored")), available);
  // Of the two successful calls only the first probes, so the total rises from 2 to 3. The second
  // also shows that an argument makes no difference to the answer.
  EXPECT_EQ(runtimeProbeRuns(), before + 3);
  engine.ShutDown();
  EXPECT_TRUE(capture.texts().empty());
  fs::remove_all(folder);
}
#endif

}  // namespace
}  // namespace quillary::vexa_windows
