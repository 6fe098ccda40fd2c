// The reader's pages button in the real Talvo against the demo backend, in English and in
// Arabic: the "reader_pages" road of the test driver opens the free book at 800 x 600, where
// the button must open the pages sheet, and at 1280 x 720, where it opens the side panel.

#include "app/tests/app_run_fixture.h"

#include "fake_backend/fake_backend.h"

namespace talvo::testing {
namespace {

class ReaderPagesTest : public AppRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReaderPagesTest, ThePagesButtonOpensTheSheetNarrowAndThePanelWide) {
  const std::string suffix = GetParam();
  const fs::path program = MakeBundle(TALVO_STARTUP_TEST_APP);
  fake_backend::FakeBackend backend;
  backend.start();
  StoreLanguage(suffix);

  EXPECT_EQ(RunRoad(program, "reader_pages", suffix, backend.origin(), 150s), "OK");
  EXPECT_EQ(Note("narrow_sheet"), "1");
  EXPECT_EQ(Note("wide_panel"), "1");
  backend.stop();
}

INSTANTIATE_TEST_SUITE_P(Languages, ReaderPagesTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
