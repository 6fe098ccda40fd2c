/*
 * Checks that a read-only preview shows its page only while access holds and the latest check has
 * passed. The fixture pushes the preview onto a navigator over an engine double and gives it
 * callbacks that write to `events`. Gates can hold the opening or an authorize part way, and a
 * virtual clock sets off the repeated checks. Tests compare the cover, the events and the sequence
 * of "accessSuspended" values, where true suspends the engine and false resumes it. Gates,
 * failures and the open state that concern the opening must be set before show(), which runs it as
 * far as it can go.
 */
#include "editor/revision_preview.h"

#include "editor/quillary_view.h"
#include "editor/tests/editor_test_support.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QCoreApplication>
#include <QPushButton>

#include <deque>
#include <memory>

namespace quillary_vexa::testing {
namespace {

using namespace std::chrono_literals;
using vexa::ui::AppLifecycleState;

class RevisionPreviewTest : public ::testing::Test {
 protected:
  // Reads the current `access` holder at each call. The preview and the test share that holder, so
  // a test grants or revokes access by setting its value.
  QuillaryRevisionPreviewInputs inputs() {
    QuillaryRevisionPreviewInputs in;
    in.title = QStringLiteral("Version 4");
    in.subtitle = QStringLiteral("Preview only · Your current notes are unchanged");
    in.fitLabel = QStringLiteral("Fit width");
    in.reauthorizeLabel = QStringLiteral("Check access again");
    in.expiredText = QStringLiteral("Access to this book has expired.");
    in.access = access;
    in.onOpen = [this](QuillaryController& controller) { return open(controller); };
    in.authorize = [this] { return authorize(); };
    in.onClose = [this] { events.push_back("onClose"); };
    in.errorMessage = [](const std::exception_ptr& error) {
      return QStringLiteral("shown: ") + QString::fromStdString(failureText(error));
    };
    return in;
  }

  QuillaryRevisionPreview* show() {
    // The inputs sit behind a shared pointer so that the route's builder can be copied. The
    // builder moves them out, so it can make the widget only once.
    auto in = std::make_shared<QuillaryRevisionPreviewInputs>(inputs());
    talvo::VirtualClock* timers = &host.clock;
    QCoro::Task<QVariant> pushed = host.navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [in, timers](QWidget* parent) -> QWidget* { return new QuillaryRevisionPreview(std::move(*in), parent, timers); }));
    host.navigator->finishAnimations();
    host.settle();
    // The navigator owns the preview. After a pop this pointer is stale until the next show()
    // replaces it.
    preview = host.navigator->findChild<QuillaryRevisionPreview*>();
    return preview;
  }

  QCoro::Task<void> open(QuillaryController& controller) {
    events.push_back("onOpen");
    // The state arrives before the gate is reached, so a held opening already has its state but
    // hasn't finished.
    QCoro::Task<void> reported = host.reportState(controller, openState);
  co_await std::move(reported);
    if (openGate) {
      talvo::SharedTask<void> released = openGate->future();
      co_await released;
    }
  }

  QCoro::Task<void> authorize() {
    events.push_back("authorize");
    if (authorizeGate) {
      // The local copy keeps the completer alive, because releaseAuthorize() clears the member
      // while this call is still waiting on it.
      auto gate = authorizeGate;
      talvo::SharedTask<void> released = gate->future();
      co_await released;
    }
    // Each queued failure is used by one call, and once the queue is empty authorize succeeds.
    // With a gate set, the failure is thrown after the release.
    if (!authorizeFailures.empty()) {
      const std::string failure = authorizeFailures.front();
      authorizeFailures.pop_front();
      throw talvo::StateError(QString::fromStdString(failure));
    }
  }

  // Needs a gate to be set. The member is cleared before completing, so a validation that starts
  // as a result isn't held by the old gate.
  void releaseAuthorize() {
    auto gate = authorizeGate;
    authorizeGate.reset();
    gate->complete();
    host.settle();
  }

  // The values of every "accessSuspended" sent so far.
  std::vector<bool> suspensions() const {
    std::vector<bool> values;
    for (const auto& call : host.sent("accessSuspended")) values.push_back(std::get<bool>(call.argument));
    return values;
  }

  std::string coverText() const { return labelText(preview, "quillary-preview-cover-text"); }
  bool covered() const { return shown(preview, "quillary-preview-cover"); }
  bool reauthorizeShown() const { return shown(preview, "quillary-preview-reauthorize"); }
  bool fitEnabled() const {
    return vexa::ui::testing::findByKey<QPushButton>(preview, QStringLiteral("quillary-preview-fit"))->isEnabled();
  }
  void tapKey(const char* key) {
    vexa::ui::testing::tap(vexa::ui::testing::findByKey(preview, QString::fromLatin1(key)));
    host.settle();
  }

  EditorTestHost host;
  std::shared_ptr<QuillaryAccessHolder> access = std::make_shared<QuillaryAccessHolder>(true);
  vexa::EncodableMap openState = withEntries(defaultOpenState(), {{"readOnlyPreview", V(true)}});
  std::shared_ptr<talvo::Completer<void>> openGate;
  std::shared_ptr<talvo::Completer<void>> authorizeGate;
  std::deque<std::string> authorizeFailures;
  std::vector<std::string> events;
  QuillaryRevisionPreview* preview = nullptr;
};

TEST_F(RevisionPreviewTest, ShowsThePageOnlyAfterAuthorizeAndResumeAndInsetsClearTheTopBar) {
  authorizeGate = std::make_shared<talvo::Completer<void>>();
  show();
  ASSERT_NE(preview, nullptr);
  const auto insets = host.sent("viewportInsets");
  ASSERT_FALSE(insets.empty());
  // The first insets sent already reserve 76 at the top and nothing at the bottom, so the page
  // never starts out beneath the top bar.
  EXPECT_EQ(insets.front().argument, V(vexa::EncodableList{V(76.0), V(0.0)}));
  // Opened and suspended, authorize still running: the cover's spinner, no page, no fit.
  EXPECT_TRUE(preview->opened());
  EXPECT_EQ(suspensions(), std::vector<bool>{true});
  EXPECT_TRUE(covered());
  EXPECT_TRUE(shown(preview, "quillary-preview-spinner"));
  EXPECT_FALSE(fitEnabled());

  releaseAuthorize();
  // The engine was suspended as soon as it opened and is resumed once, after authorize succeeds.
  // The false must come last, or the page could appear before the check is done.
  EXPECT_EQ(suspensions(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(preview->pageVisible());
  EXPECT_FALSE(covered());
  EXPECT_TRUE(fitEnabled());
}

TEST_F(RevisionPreviewTest, AnEngineThatDidNotOpenAReadOnlyPreviewIsSuspendedUnderTheError) {
  // The default state lacks the read-only flag. The opening itself succeeds, but the preview
  // rejects it, suspends the engine and never gets as far as authorize.
  openState = defaultOpenState();
  show();
  EXPECT_FALSE(preview->opened());
  EXPECT_EQ(suspensions(), std::vector<bool>{true});
  EXPECT_TRUE(covered());
  EXPECT_EQ(coverText(), "shown: A read-only preview is required");
  EXPECT_FALSE(reauthorizeShown());
  EXPECT_FALSE(contains(events, "authorize"));
}

TEST_F(RevisionPreviewTest, AccessAlreadyRevokedAtOpeningShowsTheExpiredTextWithoutTheButton) {
  // Access is revoked before the preview exists, so onOpen isn't called at all.
  access->setValue(false);
  show();
  EXPECT_FALSE(contains(events, "onOpen"));
  EXPECT_TRUE(covered());
  EXPECT_EQ(coverText(), "Access to this book has expired.");
  EXPECT_FALSE(reauthorizeShown());
  // Access back: the preview never opened, so it shows why and offers no re-check.
  access->setValue(true);
  host.settle();
  EXPECT_EQ(coverText(), "shown: Access revoked");
  EXPECT_FALSE(reauthorizeShown());
  EXPECT_FALSE(contains(events, "authorize"));
}

TEST_F(RevisionPreviewTest, AccessTurningFalseCoversAndSuspendsAndTurningTrueRevalidates) {
  show();
  ASSERT_TRUE(preview->pageVisible());
  access->setValue(false);
  host.settle();
  EXPECT_TRUE(covered());
  EXPECT_EQ(coverText(), "Access to this book has expired.");
  EXPECT_FALSE(reauthorizeShown());
  EXPECT_FALSE(fitEnabled());
  // The first two values come from the opening. The third is the immediate suspension when access
  // ends, without waiting for a check.
  EXPECT_EQ(suspensions(), (std::vector<bool>{true, false, true}));

  authorizeGate = std::make_shared<talvo::Completer<void>>();
  access->setValue(true);
  host.settle();
  EXPECT_EQ(count(events, "authorize"), 2);
  EXPECT_TRUE(covered());
  // Regained access isn't trusted by itself: the new validation suspends once more as it starts,
  // and false follows only when authorize has succeeded.
  EXPECT_EQ(suspensions(), (std::vector<bool>{true, false, true, true}));  // nothing resumed yet
  releaseAuthorize();
  EXPECT_EQ(suspensions().back(), false);
  EXPECT_TRUE(preview->pageVisible());
  EXPECT_FALSE(covered());
}

TEST_F(RevisionPreviewTest, AnAccessFlipDuringAuthorizeResumesNothingAndStartsOneNewValidation) {
  show();
  ASSERT_TRUE(preview->pageVisible());
  authorizeGate = std::make_shared<talvo::Completer<void>>();
  // A minute passes and the regular check starts. It stops at the gate, which gives the test time
  // to change access while it runs.
  host.clock.advance(60s);
  host.settle();
  ASSERT_EQ(count(events, "authorize"), 2);
  // Access ends up true again, so looking at its value alone would miss the change. The running
  // check must notice that it was interrupted.
  access->setValue(false);
  access->setValue(true);
  host.settle();
  EXPECT_EQ(count(events, "authorize"), 2) << "no validation overlaps the running one";
  const std::size_t before = suspensions().size();

  // A new gate takes the member's place before the old one completes. The follow-up validation
  // then stops at the new gate, and the end of the stale run can be seen on its own.
  auto first = authorizeGate;
  authorizeGate = std::make_shared<talvo::Completer<void>>();
  // The stale run ends: it suspends and starts exactly one fresh validation, which waits.
  first->complete();
  host.settle();
  EXPECT_EQ(count(events, "authorize"), 3);
  const std::vector<bool> all = suspensions();
  // Keeps just the values sent since the stale run was released. A single true means that it
  // suspended and didn't resume.
  const std::vector<bool> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_EQ(after, std::vector<bool>{true});
  EXPECT_TRUE(covered());
  releaseAuthorize();
  EXPECT_EQ(count(events, "authorize"), 3);
  EXPECT_FALSE(suspensions().back());
  EXPECT_TRUE(preview->pageVisible());
}

// Inactive still counts as the foreground, while hidden and paused stop the checks. In the
// foreground the checks come at 60 and 120 seconds, none at 59.
TEST_F(RevisionPreviewTest, AuthorizeRunsEveryMinuteOnlyInTheForegroundAndAgainOnReturn) {
  struct Case {
    AppLifecycleState state;
    int checksInTwoMinutes;
  };
  for (const Case& c : {Case{AppLifecycleState::resumed, 2}, Case{AppLifecycleState::inactive, 2},
                        Case{AppLifecycleState::hidden, 0}, Case{AppLifecycleState::paused, 0}}) {
    SCOPED_TRACE(vexa::ui::toString(c.state).toStdString());
    host.environment.setLifecycleState(AppLifecycleState::resumed);
    events.clear();
    show();
    ASSERT_TRUE(preview->pageVisible());
    host.environment.setLifecycleState(c.state);
    host.settle();
    events.clear();
    host.clock.advance(59s);
    host.settle();
    EXPECT_EQ(count(events, "authorize"), 0);
    host.clock.advance(1s);
    host.settle();
    host.clock.advance(60s);
    host.settle();
    EXPECT_EQ(count(events, "authorize"), c.checksInTwoMinutes);
    host.environment.setLifecycleState(AppLifecycleState::resumed);
    host.settle();
    // A preview that missed its checks makes up for them with one on return: 0 + 1 = 1. One that
    // kept checking gets no extra one, so the count stays at 2.
    EXPECT_EQ(count(events, "authorize"), c.checksInTwoMinutes + (c.checksInTwoMinutes == 0 ? 1 : 0));
    // Removes this preview, so its timer can't add checks to the next round.
    host.navigator->pop();
    host.settle();
  }
}

TEST_F(RevisionPreviewTest, AFailedFitHidesThePageBehindItsError) {
  show();
  ASSERT_TRUE(preview->pageVisible());
  // Fit belongs to the view's channel, not the editor's, so the failure has to be scripted there.
  host.engine.fail(host.viewChannel(), "fit", "editor", "Fit failed");
  tapKey("quillary-preview-fit");
  EXPECT_FALSE(preview->pageVisible());
  EXPECT_TRUE(covered());
  EXPECT_EQ(coverText(), "shown: Fit failed");
  EXPECT_TRUE(reauthorizeShown());
  EXPECT_FALSE(fitEnabled());
  EXPECT_TRUE(suspensions().back());
  // "Check access again" validates and shows the page again.
  tapKey("quillary-preview-reauthorize");
  EXPECT_TRUE(preview->pageVisible());
}

TEST_F(RevisionPreviewTest, AFailedAuthorizeKeepsTheEngineSuspendedAndOffersACheck) {
  authorizeFailures.push_back("revision_conflict");
  show();
  // The first true comes from the opening and the second from the failed check. No false in
  // between means the page was never resumed.
  EXPECT_EQ(suspensions(), (std::vector<bool>{true, true}));
  EXPECT_EQ(coverText(), "shown: revision_conflict");
  EXPECT_TRUE(reauthorizeShown());
}

TEST_F(RevisionPreviewTest, CloseDuringOpeningIgnoresTheOpeningAndCallsOnClose) {
  openGate = std::make_shared<talvo::Completer<void>>();
  show();
  ASSERT_TRUE(contains(events, "onOpen"));
  tapKey("quillary-preview-close");
  EXPECT_EQ(count(events, "onClose"), 1);
  // The opening finishes after the close. The preview ignores it: no suspension, no check and no
  // close call to the engine.
  openGate->complete();
  host.settle();
  EXPECT_FALSE(preview->opened());
  EXPECT_TRUE(suspensions().empty());
  EXPECT_FALSE(contains(events, "authorize"));
  EXPECT_TRUE(host.sent("close").empty());
}

TEST_F(RevisionPreviewTest, AFailingCloseStillCallsOnClose) {
  show();
  ASSERT_TRUE(preview->pageVisible());
  host.engine.fail(host.editorChannel(), "close", "editor", "Close failed");
  // The engine refuses to close, yet the user must still get out, so onClose runs anyway and the
  // engine is left suspended.
  tapKey("quillary-preview-close");
  EXPECT_EQ(host.sent("close").size(), 1u);
  EXPECT_EQ(count(events, "onClose"), 1);
  EXPECT_TRUE(preview->closing());
  EXPECT_TRUE(suspensions().back());
  // A second tap does nothing, because the preview stays in its closing state and onClose may run
  // only once.
  tapKey("quillary-preview-close");
  EXPECT_EQ(count(events, "onClose"), 1);
}

TEST_F(RevisionPreviewTest, APreviewGoneDuringAuthorizeSendsNothingMore) {
  authorizeGate = std::make_shared<talvo::Completer<void>>();
  show();
  ASSERT_TRUE(preview->validating());
  host.navigator->pop();
  host.settle();
  ASSERT_EQ(host.navigator->findChild<QuillaryRevisionPreview*>(), nullptr);
  const std::size_t sent = host.sentMethods().size();
  // The holder, the clock and the pending authorize outlive the preview. Each could still call
  // into it, so all three are set off after it is gone, and the count of sent calls must not
  // change.
  access->setValue(false);
  host.clock.advance(120s);
  releaseAuthorize();
  EXPECT_EQ(host.sentMethods().size(), sent);
}

TEST_F(RevisionPreviewTest, ANewAccessHolderCountsAsAnAccessChange) {
  show();
  ASSERT_TRUE(preview->pageVisible());
  QuillaryRevisionPreviewInputs next = inputs();
  // Swapping in a holder that is already false has to act like a revocation, even though no holder
  // changed its value.
  next.access = std::make_shared<QuillaryAccessHolder>(false);
  preview->setInputs(std::move(next));
  host.settle();
  EXPECT_TRUE(covered());
  EXPECT_EQ(coverText(), "Access to this book has expired.");
  EXPECT_TRUE(suspensions().back());
  // The old holder is no longer heard.
  const int checks = count(events, "authorize");
  access->setValue(false);
  // Turning access back on is what starts a new check on a holder that is listened to, so an
  // unchanged count shows that the preview has let go of the old one.
  access->setValue(true);
  host.settle();
  EXPECT_EQ(count(events, "authorize"), checks);
}

}  // namespace
}  // namespace quillary_vexa::testing
