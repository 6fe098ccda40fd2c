// A notebook renamed in the real Talvo against the demo backend and opened again, in English
// and in Arabic: the "notebook_rename" road of the test driver walks the screens; this side
// checks the new name reached the server and the reader opened the notebook again.

#include "app/tests/app_run_fixture.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/fake_backend.h"

namespace talvo::testing {
namespace {

class NotebookRenameTest : public AppRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotebookRenameTest, ARenamedNotebookOpensAgain) {
  const std::string suffix = GetParam();
  const fs::path program = MakeBundle(TALVO_STARTUP_TEST_APP);
  fake_backend::FakeBackend backend;
  backend.start();
  StoreLanguage(suffix);

  EXPECT_EQ(RunRoad(program, "notebook_rename", suffix, backend.origin(), 150s), "OK");
  EXPECT_EQ(Note("reopened"), "1");
  std::string title;
  backend.withState([&title](fake_backend::BackendState& s) { title = s.notes[1].title; });
  EXPECT_EQ(title, "Renamed notebook");
  backend.stop();
}

INSTANTIATE_TEST_SUITE_P(Languages, NotebookRenameTest, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
