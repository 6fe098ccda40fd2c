// Text drafts save themselves after a pause in typing, at the latest after three seconds, and
// when the application leaves the foreground.

#include "view_test_support.h"

// Pushes engine states into a view and counts the "save" calls that follow as a hand-driven clock
// moves. Each pending state with a new draft generation restarts the idle timer, while the maximum
// timer runs on from the first one. A save, a state that is no longer pending or a blocked view
// clears both timers. A save already running is joined, and a failed one is not repeated for the
// same generation.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing_support {
namespace {

using std::chrono::milliseconds;

class DraftAutosave : public ViewFixture {
 protected:
  void SetUp() override {
    makeView();
    ASSERT_NE(view->controller(), nullptr);
    // The engine's answer to a save: the draft is saved.
    engine.answerValue(editor(), "save", typing(0, "saved"));
    // Calls made while the view was created are dropped, so the tests see just what their own
    // states cause.
    engine.clearCalls();
  }

  static V typing(int64_t generation, const char* saveState = "pending") {
    return openState({{"textEditing", V(true)},
                      {"desktopDraftGeneration", V(generation)},
                      {"saveState", V(saveState)}});
  }

  void advance(int ms) {
    // Moving the clock makes timers due; settling then lets the save and its reply run before the
    // test looks.
    clock.advance(milliseconds(ms));
    settle();
  }

  std::size_t saves() const { return sent("save").size(); }
};

TEST_F(DraftAutosave, TypingSavesOnceAfterItPauses) {
  push(typing(5));
  advance(200);
  push(typing(6));
  advance(200);
  push(typing(7));
  // The last push came at 400 ms, so the idle save is due at 1050 ms; this stops at 1049.
  advance(649);
  EXPECT_EQ(saves(), 0u);
  advance(1);
  EXPECT_EQ(saves(), 1u);
  // Passes the 3000 ms mark of the first push: the save cancelled the maximum timer, and its
  // "saved" answer leaves nothing to schedule.
  advance(5000);
  EXPECT_EQ(saves(), 1u);
  EXPECT_FALSE(view->draftTimersArmed());
}

TEST_F(DraftAutosave, ContinuousTypingSavesThreeSecondsAfterTheFirstChange) {
  push(typing(5));
  int64_t generation = 5;
  // Pushes every 100 ms up to 2900 ms keep moving the idle save, at the end to 3550 ms, so the
  // save at 3000 ms can come only from the maximum timer.
  for (int elapsed = 100; elapsed < 3000; elapsed += 100) {
    advance(100);
    push(typing(++generation));
  }
  EXPECT_EQ(saves(), 0u);
  advance(100);
  EXPECT_EQ(saves(), 1u);
}

TEST_F(DraftAutosave, SavedOrFinishedDraftsCancelTheTimers) {
  push(typing(5));
  EXPECT_TRUE(view->draftTimersArmed());
  push(typing(5, "saved"));
  EXPECT_FALSE(view->draftTimersArmed());
  EXPECT_EQ(view->scheduledDraftGeneration(), std::nullopt);
  push(typing(6));
  EXPECT_TRUE(view->draftTimersArmed());
  // Still "pending", but without text editing it is not a draft to save, so the timers go.
  push(openState({{"saveState", V("pending")}, {"desktopDraftGeneration", V(6)}}));
  EXPECT_FALSE(view->draftTimersArmed());
  advance(5000);
  EXPECT_EQ(saves(), 0u);
}

TEST_F(DraftAutosave, LeavingTheForegroundSavesAtOnceAndOnlyOnce) {
  push(typing(5));
  engine.hold(editor(), "save");
  environment.setLifecycleState(vexa::ui::AppLifecycleState::inactive);
  ASSERT_TRUE(waitUntilHeld(editor(), "save"));
  // The first save is still held, so this second lifecycle change joins it and sends nothing.
  environment.setLifecycleState(vexa::ui::AppLifecycleState::hidden);
  settle();
  EXPECT_EQ(engine.waiting(editor(), "save"), 1u);
  engine.release(editor(), "save", vexa::MethodReply::Success(typing(5, "saved")));
  settle();
  EXPECT_EQ(saves(), 1u);
  EXPECT_FALSE(view->draftTimersArmed());
  // Coming back saves nothing.
  environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  advance(5000);
  EXPECT_EQ(saves(), 1u);
}

TEST_F(DraftAutosave, AFailedSaveWaitsForTheNextGeneration) {
  engine.fail(editor(), "save", "quillary_error", "Private recovery changed; refresh the session");
  push(typing(9));
  advance(650);
  EXPECT_EQ(saves(), 1u);
  // Remembering generation 9 after the failure is what keeps the view from arming again for the
  // same draft; generation 10 differs and arms.
  EXPECT_EQ(view->scheduledDraftGeneration(), 9);
  advance(5000);
  EXPECT_EQ(saves(), 1u);
  push(typing(10));
  advance(650);
  EXPECT_EQ(saves(), 2u);
}

TEST_F(DraftAutosave, ABlockedViewArmsNothing) {
  engine.answerValue(editor(), "accessSuspended", openState({{"accessSuspended", V(true)}}));
  EXPECT_EQ(outcomeOf(controller().setAccessSuspended(true)), "ok");
  // Everything else in this state asks for a save, so the suspended access alone keeps the timers
  // off.
  push(openState({{"accessSuspended", V(true)},
                  {"textEditing", V(true)},
                  {"desktopDraftGeneration", V(3)},
                  {"saveState", V("pending")}}));
  EXPECT_FALSE(view->draftTimersArmed());
  advance(5000);
  EXPECT_EQ(saves(), 0u);
}

}  // namespace
}  // namespace quillary_vexa::testing_support
