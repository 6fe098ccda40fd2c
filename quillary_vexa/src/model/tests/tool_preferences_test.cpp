/*
 * Checks how queued tool changes reach an engine callback and when they become visible state. The
 * tests hand QuillaryToolPreferences a fake callback, then compare the recorded calls with the
 * active tool, the stored styles and the notification count. With holding on, an apply stays in
 * flight until releaseNext answers it, so a test can queue more steps, dispose or destroy the
 * preferences in between. Answering a held call resumes the waiting step inside that same call and
 * lets the next one start, which is why assertions on the engine can follow directly.
 */
#include "model/tool_preferences.h"
#include "model/tests/preferences_test_support.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillary_vexa {
namespace {

using test_support::outcomeOf;

// The engine behind `onApply`: answers at once unless holding, fails the calls it is told to,
// and counts how many applies are outstanding at the same time.
class FakeEngine {
 public:
  struct Call {
    QuillaryTool tool;
    QuillaryToolStyle style;
  };

  // The returned function captures this, so the engine has to stay in place and outlive the
  // preferences that hold the function.
  QuillaryToolPreferences::ApplyFunction apply() {
    return [this](QuillaryTool tool, QuillaryToolStyle style) { return respond(tool, style); };
  }

  // The index is the zero-based position in calls. It has no effect on a call made while holding
  // is on, because respond tests holding_ first and releaseNext then chooses the outcome.
  void failCall(int index) { failing_.insert(index); }
  void setHolding(bool holding) { holding_ = holding; }
  // Answers the oldest held call.
  void releaseNext(bool fail = false) {
    // Needs at least one held call, since front on an empty deque is undefined. The completer
    // leaves the queue before it is answered: answering resumes respond at once, and the next
    // queued step can then push its own completer into held_.
    talvo::Completer<void> reply = held_.front();
    held_.pop_front();
    if (fail) {
      reply.completeError(std::make_exception_ptr(talvo::StateError("Editor unavailable")));
    } else {
      reply.complete();
    }
  }

  // Recorded when the call arrives, before its answer is known, so held and refused applies count
  // too.
  std::vector<Call> calls;
  int outstanding = 0;
  int mostOutstanding = 0;

 private:
  QCoro::Task<void> respond(QuillaryTool tool, QuillaryToolStyle style) {
    const int index = static_cast<int>(calls.size());
    calls.push_back({tool, style});
    // Copies of a completer share one reply: the copy kept in held_ later answers the future taken
    // from this local one.
    talvo::Completer<void> reply;
    if (holding_) {
      held_.push_back(reply);
    } else if (failing_.count(index) > 0) {
      reply.completeError(std::make_exception_ptr(talvo::StateError("Editor unavailable")));
    } else {
      reply.complete();
    }
    // Counted before the wait, so a call that is answered at once still raises the peak to 1.
    ++outstanding;
    mostOutstanding = std::max(mostOutstanding, outstanding);
    talvo::SharedTask<void> answer = reply.future();
    try {
      co_await answer;
    } catch (...) {
      // The count has to drop on the failing path as well, otherwise one refused apply would make
      // the next one look like an overlap.
      --outstanding;
      throw;
    }
    --outstanding;
  }

  std::set<int> failing_;
  bool holding_ = false;
  std::deque<talvo::Completer<void>> held_;
};

class ToolPreferencesTest : public ::testing::Test {
 protected:
  ToolPreferencesTest() : preferences(engine.apply(), QuillaryTool::pen) {
    subscription = preferences.addListener([this] { ++notifications; });
  }

  // Declared before preferences because the constructor passes engine.apply() to it. Members are
  // destroyed in reverse order, so the callback's target also goes after its user.
  FakeEngine engine;
  QuillaryToolPreferences preferences;
  talvo::Subscription subscription;
  int notifications = 0;
};

// Marker is refused and tape succeeds: the failure goes to the caller of the first selection,
// while the second still gets its turn. Only the successful one changes the tool and notifies.
TEST_F(ToolPreferencesTest, SelectionsApplyInOrderAndAFailedOneLeavesTheStateToTheNext) {
  engine.setHolding(true);
  auto first = preferences.select(QuillaryTool::marker);
  auto second = preferences.select(QuillaryTool::tape);
  ASSERT_EQ(engine.calls.size(), 1u);  // the second waits for the first
  EXPECT_EQ(engine.calls[0].tool, QuillaryTool::marker);
  EXPECT_EQ(engine.calls[0].style, quillaryDefaultToolStyle(QuillaryTool::marker));

  engine.releaseNext(/*fail=*/true);
  EXPECT_EQ(outcomeOf(first).message, "Editor unavailable");
  EXPECT_EQ(preferences.tool(), QuillaryTool::pen);  // refused: nothing changed
  EXPECT_EQ(notifications, 0);
  // The refused first apply did not break the chain: the release that failed it also started the
  // second.
  ASSERT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(engine.calls[1].tool, QuillaryTool::tape);

  engine.releaseNext();
  EXPECT_FALSE(outcomeOf(second).failed);
  EXPECT_EQ(preferences.tool(), QuillaryTool::tape);
  EXPECT_EQ(preferences.lastDrawingTool(), QuillaryTool::tape);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(engine.mostOutstanding, 1);
  // The queue ends without an error although one of its steps failed, so a later step does not
  // inherit that failure.
  EXPECT_TRUE(preferences.queue().isDone());
  EXPECT_FALSE(preferences.queue().hasError());
}

TEST_F(ToolPreferencesTest, AtMostOneApplyIsOutstandingWhateverIsQueued) {
  engine.setHolding(true);
  // The marker patch is queued while pen is still active. It reaches the engine because marker has
  // become active by the time its turn comes, giving four applies for four steps.
  std::vector<talvo::SharedTask<void>> steps{
      preferences.select(QuillaryTool::marker),
      preferences.patchStyle(QuillaryTool::marker, {.width = 6.0}),
      preferences.recall(QuillaryTool::pen, quillaryDefaultToolStyle(QuillaryTool::pen)),
      preferences.select(QuillaryTool::eraser)};
  for (int i = 0; i < 4; ++i) {
    // Each release starts the next step before returning, so the count is back at 1 at the top of
    // every round instead of 0.
    EXPECT_EQ(engine.outstanding, 1) << i;
    engine.releaseNext();
  }
  EXPECT_EQ(engine.mostOutstanding, 1);
  for (const auto& step : steps) EXPECT_FALSE(outcomeOf(step).failed);
  EXPECT_EQ(engine.calls[1].style.width, 6.0);  // the patch reached the active marker
  EXPECT_EQ(preferences.tool(), QuillaryTool::eraser);
  // Eraser is not a drawing tool, so selecting it leaves the pen from the recall in place here.
  EXPECT_EQ(preferences.lastDrawingTool(), QuillaryTool::pen);
}

// Two checks with different messages: a width of 10 is a valid style but above the marker's limit
// of 8, while 41 exceeds the general maximum of 40 and is invalid even for pen. The limits are
// inclusive, so marker 8 and eraser radius 64 pass.
TEST_F(ToolPreferencesTest, PatchesRespectEachToolsLimits) {
  struct Case {
    QuillaryTool tool;
    QuillaryToolStylePatch patch;
    const char* failure;  // nullptr: accepted
  };
  const Case cases[] = {
      {QuillaryTool::marker, {.width = 10.0}, "Tool style exceeds platform limits"},
      {QuillaryTool::tape, {.width = 8.5}, "Tool style exceeds platform limits"},
      {QuillaryTool::pen, {.width = 10.0}, nullptr},
      {QuillaryTool::marker, {.width = 8.0}, nullptr},
      {QuillaryTool::pen, {.width = 41.0}, "Invalid tool style"},
      {QuillaryTool::eraser, {.eraserRadius = 64.0}, nullptr},
      {QuillaryTool::eraser, {.eraserRadius = 65.0}, "Invalid tool style"},
      {QuillaryTool::marker, {.markerOpacity = 0.01}, "Invalid tool style"},
  };
  for (const Case& c : cases) {
    // These locals hide the fixture's members, so the call count starts at zero for each case.
    // Starting with c.tool active makes an accepted patch go to the engine.
    FakeEngine engine;
    QuillaryToolPreferences preferences(engine.apply(), c.tool);
    const QuillaryToolStyle before = preferences.styleFor(c.tool);
    const auto outcome = outcomeOf(preferences.patchStyle(c.tool, c.patch));
    ASSERT_TRUE(outcome.done);
    if (c.failure) {
      EXPECT_EQ(outcome.message, c.failure) << quillaryName(c.tool);
      EXPECT_EQ(outcome.type, "ArgumentError");
      // Refusal comes before the apply, so there is no engine state to undo.
      EXPECT_TRUE(engine.calls.empty());
      EXPECT_EQ(preferences.styleFor(c.tool), before);
    } else {
      EXPECT_FALSE(outcome.failed) << quillaryName(c.tool) << " " << outcome.message.toStdString();
      ASSERT_EQ(engine.calls.size(), 1u);  // the active tool's patch reaches the engine
      // The engine gets the complete resulting style, not just the patched field.
      EXPECT_EQ(engine.calls[0].style, c.patch.applyTo(before));
      EXPECT_EQ(preferences.styleFor(c.tool), c.patch.applyTo(before));
      EXPECT_EQ(preferences.persistentStyleFor(c.tool), c.patch.applyTo(before));
    }
  }
}

// Pen is active, so the eraser patch is stored and notified without an apply; the later selection
// carries the stored style to the engine.
TEST_F(ToolPreferencesTest, PatchOfAnInactiveToolWaitsForItsSelection) {
  EXPECT_FALSE(outcomeOf(preferences.patchStyle(QuillaryTool::eraser,
                                                {.eraserMode = QuillaryEraserMode::partialInk}))
                   .failed);
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_EQ(preferences.styleFor(QuillaryTool::eraser).eraserMode, QuillaryEraserMode::partialInk);
  EXPECT_EQ(preferences.persistentStyleFor(QuillaryTool::eraser).eraserMode,
            QuillaryEraserMode::partialInk);
  EXPECT_EQ(notifications, 1);

  (void)preferences.select(QuillaryTool::eraser);
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0].style.eraserMode, QuillaryEraserMode::partialInk);
}

// A recalled marker width of 12 is cut to the limit of 8 for the engine and for styleFor, while
// persistentStyleFor keeps 12. A recall clamps where patchStyle refuses the same excess.
TEST_F(ToolPreferencesTest, RecallClampsForTheEngineAndKeepsTheChosenStyle) {
  QuillaryToolStyle chosen = quillaryDefaultToolStyle(QuillaryTool::marker);
  chosen.width = 12;
  chosen.color = 0xFF00D5FF;
  EXPECT_FALSE(outcomeOf(preferences.recall(QuillaryTool::marker, chosen)).failed);
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0].tool, QuillaryTool::marker);
  EXPECT_EQ(engine.calls[0].style.width, 8);
  EXPECT_EQ(engine.calls[0].style.color, 0xFF00D5FFu);
  EXPECT_EQ(preferences.styleFor(QuillaryTool::marker).width, 8);
  EXPECT_EQ(preferences.persistentStyleFor(QuillaryTool::marker), chosen);
  EXPECT_EQ(preferences.tool(), QuillaryTool::marker);
  EXPECT_EQ(preferences.lastDrawingTool(), QuillaryTool::marker);

  QuillaryToolStyle broken = chosen;
  // An opacity above 1 is invalid for every tool and is not clamped, so neither the engine nor the
  // active tool sees this recall.
  broken.markerOpacity = 2;
  const auto refused = outcomeOf(preferences.recall(QuillaryTool::pen, broken));
  EXPECT_EQ(refused.message, "Invalid tool style");
  EXPECT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(preferences.tool(), QuillaryTool::marker);
}

TEST_F(ToolPreferencesTest, RestoreAdoptsAllStylesOrNone) {
  std::map<QuillaryTool, QuillaryToolStyle> saved;
  for (QuillaryTool tool : quillaryValues<QuillaryTool>()) {
    QuillaryToolStyle style = quillaryDefaultToolStyle(tool);
    // A width of 20 is a valid style in general, so restoring it succeeds and clamps marker and
    // tape to 8.
    style.width = 20;  // above the marker and tape limit
    saved[tool] = style;
  }
  auto withOneBroken = saved;
  // A radius of 1 is below the minimum of 2. The broken entry belongs to the last tool in index
  // order, and the loop below confirms that none of the valid entries was adopted with it.
  withOneBroken[QuillaryTool::stickyNote].eraserRadius = 1;
  EXPECT_THROW(preferences.restoreStyles(withOneBroken), talvo::ArgumentError);
  for (QuillaryTool tool : quillaryValues<QuillaryTool>()) {
    EXPECT_EQ(preferences.styleFor(tool), quillaryDefaultToolStyle(tool)) << quillaryName(tool);
  }

  preferences.restoreStyles(saved);
  EXPECT_EQ(preferences.styleFor(QuillaryTool::pen).width, 20);
  EXPECT_EQ(preferences.styleFor(QuillaryTool::tape).width, 8);
  EXPECT_EQ(preferences.persistentStyleFor(QuillaryTool::tape).width, 20);
  EXPECT_TRUE(engine.calls.empty());  // the engine learns it at the next selection
  EXPECT_EQ(notifications, 0);
}

TEST_F(ToolPreferencesTest, LeavingReadingReturnsToTheToolBeforeIt) {
  struct Case {
    const char* name;
    bool selectHandWhileReading;
  };
  for (const Case c : {Case{"toggle only", false}, Case{"hand while reading", true}}) {
    FakeEngine engine;
    QuillaryToolPreferences preferences(engine.apply(), QuillaryTool::marker);
    EXPECT_FALSE(outcomeOf(preferences.toggleReading()).failed) << c.name;
    EXPECT_TRUE(preferences.reading()) << c.name;
    EXPECT_EQ(preferences.tool(), QuillaryTool::hand) << c.name;
    EXPECT_FALSE(preferences.toggling()) << c.name;
    // Selecting hand again while reading must neither end reading nor replace the remembered
    // marker with hand; otherwise the second toggle would have nothing to go back to.
    if (c.selectHandWhileReading) {
      EXPECT_FALSE(outcomeOf(preferences.select(QuillaryTool::hand)).failed) << c.name;
      EXPECT_TRUE(preferences.reading()) << c.name;
    }
    EXPECT_FALSE(outcomeOf(preferences.toggleReading()).failed) << c.name;
    EXPECT_FALSE(preferences.reading()) << c.name;
    EXPECT_EQ(preferences.tool(), QuillaryTool::marker) << c.name;
    EXPECT_EQ(engine.calls.back().tool, QuillaryTool::marker) << c.name;
    EXPECT_EQ(engine.calls.back().style, quillaryDefaultToolStyle(QuillaryTool::marker)) << c.name;
  }

  // Another tool ends reading without going back.
  (void)preferences.toggleReading();
  (void)preferences.select(QuillaryTool::eraser);
  // Eraser was chosen instead of the pen that was active before reading, and that choice stands.
  EXPECT_FALSE(preferences.reading());
  EXPECT_EQ(preferences.tool(), QuillaryTool::eraser);
}

TEST_F(ToolPreferencesTest, WhileTogglingSelectionsAndPatchesAreIgnoredAndQueuedRecallsDoNothing) {
  engine.setHolding(true);
  auto toggle = preferences.toggleReading();
  EXPECT_TRUE(preferences.toggling());
  auto select = preferences.select(QuillaryTool::marker);
  auto patch = preferences.patchStyle(QuillaryTool::pen, {.width = 5.0});
  auto again = preferences.toggleReading();
  EXPECT_TRUE(outcomeOf(select).done);  // at once, nothing queued
  EXPECT_TRUE(outcomeOf(patch).done);
  EXPECT_TRUE(outcomeOf(again).done);
  auto recall =
      preferences.recall(QuillaryTool::tape, quillaryDefaultToolStyle(QuillaryTool::tape));
  EXPECT_FALSE(recall.isDone());  // queued: toggling is tested when its turn comes

  engine.releaseNext();
  EXPECT_FALSE(outcomeOf(toggle).failed);
  EXPECT_FALSE(outcomeOf(recall).failed);
  // One call in total: the queued recall finished without an error but never reached the engine,
  // so tape did not replace hand.
  EXPECT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(preferences.tool(), QuillaryTool::hand);
  EXPECT_TRUE(preferences.reading());
  // Still the default of 2: the patch to 5 was dropped, not postponed until the toggle ended.
  EXPECT_EQ(preferences.styleFor(QuillaryTool::pen).width, 2);
  EXPECT_FALSE(preferences.toggling());
}

TEST_F(ToolPreferencesTest, AFailedToggleChangesNothingAndEndsToggling) {
  // Fails the first apply only; the second toggle below is call 1 and succeeds. That works only if
  // the failure cleared the toggling flag, as toggles made while it is set are ignored.
  engine.failCall(0);
  const auto outcome = outcomeOf(preferences.toggleReading());
  EXPECT_EQ(outcome.message, "Editor unavailable");
  EXPECT_FALSE(preferences.toggling());
  EXPECT_FALSE(preferences.reading());
  EXPECT_EQ(preferences.tool(), QuillaryTool::pen);
  EXPECT_FALSE(outcomeOf(preferences.toggleReading()).failed);  // toggling again works
  EXPECT_TRUE(preferences.reading());
}

TEST_F(ToolPreferencesTest, AfterDisposeCallsAndQueuedStepsFailWithoutApplying) {
  engine.setHolding(true);
  auto running = preferences.select(QuillaryTool::marker);
  auto queued = preferences.select(QuillaryTool::tape);
  auto queuedPatch = preferences.patchStyle(QuillaryTool::pen, {.width = 3.0});
  preferences.dispose();
  EXPECT_TRUE(preferences.disposed());

  const auto late = outcomeOf(preferences.select(QuillaryTool::eraser));
  EXPECT_EQ(late.message, "Preferences disposed");
  EXPECT_EQ(late.type, "StateError");
  const auto lateToggle = outcomeOf(preferences.toggleReading());
  EXPECT_EQ(lateToggle.message, "Preferences disposed");
  // A toggle refused after disposal must not leave the flag set.
  EXPECT_FALSE(preferences.toggling());

  engine.releaseNext();  // the running apply ends without touching the state
  EXPECT_FALSE(outcomeOf(running).failed);
  EXPECT_EQ(preferences.tool(), QuillaryTool::pen);
  EXPECT_EQ(outcomeOf(queued).message, "Preferences disposed");
  EXPECT_EQ(outcomeOf(queuedPatch).message, "Preferences disposed");
  // Both queued steps failed without an apply, so the call already running at disposal is the only
  // one recorded.
  EXPECT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(notifications, 0);
}

TEST(ToolPreferencesLifetime, StepsQueuedWhenThePreferencesAreDestroyedFailSafely) {
  FakeEngine engine;
  engine.setHolding(true);
  // Held by pointer so that the test can destroy the object while one apply is in flight and a
  // second step is waiting. The returned tasks outlive it, and the queued one must still end with
  // an error instead of staying pending.
  auto preferences = std::make_unique<QuillaryToolPreferences>(engine.apply(), QuillaryTool::pen);
  auto running = preferences->toggleReading();
  auto queued =
      preferences->recall(QuillaryTool::marker, quillaryDefaultToolStyle(QuillaryTool::marker));
  preferences.reset();
  engine.releaseNext();
  EXPECT_FALSE(outcomeOf(running).failed);
  EXPECT_EQ(outcomeOf(queued).message, "Preferences disposed");
  EXPECT_EQ(engine.calls.size(), 1u);
}

}  // namespace
}  // namespace quillary_vexa
