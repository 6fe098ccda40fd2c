// A web page and the delivery map left while they load, 30 times a row, in the real Talvo
// against the demo backend: the "web_leave" road of the test driver opens and leaves them
// while the backend holds back the page, or the map's tiles and address look-up; the program
// must live through it and answer afterwards.

#include "app/tests/app_run_fixture.h"

#include "fake_backend/fake_backend.h"
#include "fake_backend/scripted_failure.h"

namespace talvo::testing {
namespace {

struct LeaveRow {
  const char* phase;
  std::vector<std::string> heldRoutes;  // answered only after the page has been left
};

void PrintTo(const LeaveRow& row, std::ostream* out) { *out << row.phase; }

class WebLeaveTest : public AppRunTest, public ::testing::WithParamInterface<LeaveRow> {};

TEST_P(WebLeaveTest, LeavingWhileItLoadsKeepsTheProgramAlive) {
  const LeaveRow& row = GetParam();
  const fs::path program = MakeBundle(TALVO_STARTUP_TEST_APP);
  fake_backend::FakeBackend backend;
  backend.start();
  for (const std::string& route : row.heldRoutes) {
    fake_backend::ScriptedFailure held;
    held.delay = 2500ms;
    backend.scriptFailure(route, held);
  }

  EXPECT_EQ(RunRoad(program, "web_leave", "en", backend.origin(), 420s, row.phase), "OK");
  EXPECT_EQ(Note("left"), "30");
  EXPECT_EQ(Note("loop_failure"), "");
  backend.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebLeaveTest,
    ::testing::Values(LeaveRow{"page", {"GET /about-us", "GET /tearms-conditions"}},
                      LeaveRow{"map", {"GET /maps/tiles/{z}/{x}/{y}.png", "GET /maps/reverse"}}),
    [](const ::testing::TestParamInfo<LeaveRow>& info) { return std::string(info.param.phase); });

}  // namespace
}  // namespace talvo::testing
