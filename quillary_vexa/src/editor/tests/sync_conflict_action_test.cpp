/*
 * Drives the sync conflict button and its review dialog inside an editor, with the host's side
 * played by coroutines under the test's control. Pressing the button asks review for a head; the
 * dialog enables its choices by that head and hands it to the step chosen. Review and the steps
 * log themselves in events, can be held by a gate and can be made to fail once, and failures
 * return through onError into errors. A gate has to be set before the press that uses it, since it
 * is read when the call starts waiting or is made.
 */
#include "editor/sync_conflict_action.h"

#include "editor/tests/editor_test_support.h"
#include "reader_errors/quillary_errors.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QPointer>
#include <QPushButton>

#include <deque>
#include <functional>
#include <memory>

namespace quillary_vexa::testing {
namespace {

using Gate = std::shared_ptr<talvo::Completer<void>>;

// An empty gate lets the caller go on at once. The gate is taken by value, so the completer lives
// on in this coroutine after release has emptied the fixture's member.
QCoro::Task<void> wait(Gate gate) {
  if (!gate) co_return;
  talvo::SharedTask<void> released = gate->future();
  co_await released;
}

// The members are public because the state table's cases set them through a SyncConflictTest
// reference, which a derived test class could not do with protected ones.
class SyncConflictTest : public ::testing::Test {
 public:
  QuillarySyncConflictInputs inputs() {
    QuillarySyncConflictInputs in;
    in.review = [this]() -> QCoro::Task<QuillarySyncHead> { return review(); };
    // The gate is copied when the choice is made, while the failure flag goes by reference and is
    // read only after the gate opens.
    in.keepLocal = [this](QuillarySyncHead head) { return step("keepLocal", head, keepLocalGate, keepLocalFails); };
    in.useRemote = [this](QuillarySyncHead head) { return step("useRemote", head, useRemoteGate, useRemoteFails); };
    in.viewVersions = [this](QuillarySyncHead head) {
      return step("viewVersions", head, viewVersionsGate, viewVersionsFails);
    };
    // Rethrows to learn the type: a sync conflict is logged by its type name, anything else by its
    // message.
    in.onError = [this](const std::exception_ptr& error) {
      try {
        std::rethrow_exception(error);
      } catch (const talvo::QuillarySyncConflict&) {
        errors.push_back("QuillarySyncConflict");
      } catch (...) {
        errors.push_back(failureText(error));
      }
    };
    in.buttonLabel = QStringLiteral("Review note conflict");
    in.title = QStringLiteral("Notes changed on another device");
    in.message = QStringLiteral("Choose which notes to use.");
    in.keepLocalLabel = QStringLiteral("Use changes from this device");
    in.useRemoteLabel = QStringLiteral("Use cloud notes");
    in.viewVersionsLabel = QStringLiteral("View cloud versions");
    in.continueLabel = QStringLiteral("Continue studying for now");
    in.refreshLabel = QStringLiteral("Refresh versions");
    in.checkingLabel = QStringLiteral("Checking cloud notes…");
    in.reviewFailedText = QStringLiteral("Cloud notes could not be checked.");
    in.choiceFailedText = QStringLiteral("The choice has not been confirmed.");
    return in;
  }

  // Logged before the wait, so a review still held by its gate is already counted.
  QCoro::Task<QuillarySyncHead> review() {
    events.push_back("review");
    co_await wait(reviewGate);
    if (reviewFails) {
      // Lowered before the throw, so one failure is followed by a review that succeeds.
      reviewFails = false;
      throw talvo::StateError(QStringLiteral("Sync is not open"));
    }
    QuillarySyncHead head;
    // Takes queued revisions first and falls back to 4: with {5} queued, the first review gives 5
    // and the next gives 4.
    head.revision = revisions.empty() ? 4 : revisions.front();
    if (!revisions.empty()) revisions.pop_front();
    co_return head;
  }

  // Shared by the three choices. The flag must outlive the coroutine, which holds for the
  // fixture's members passed here.
  QCoro::Task<void> step(const char* name, QuillarySyncHead head, Gate gate, bool& fails) {
    // The entry carries the revision received, such as "keepLocal 4", so tests can tell which head
    // a choice was made with.
    events.push_back(std::string(name) + " " + std::to_string(head.revision));
    co_await wait(gate);
    if (!fails) co_return;
    fails = false;
    // Using the cloud notes fails with a conflict and the others with a plain state error, so both
    // paths of onError are exercised.
    if (std::string(name) == "useRemote") throw talvo::QuillarySyncConflict();
    throw talvo::StateError(QStringLiteral("%1 failed").arg(QString::fromLatin1(name)));
  }

  // The editor with the action in its status panel.
  void showEditor() {
    QuillaryEditorInputs editorInputs = host.inputs();
    // Held by a shared pointer because the editor may call the builder again, and each new action
    // is made from the same inputs.
    auto actionInputs = std::make_shared<QuillarySyncConflictInputs>(inputs());
    editorInputs.status = [actionInputs](QWidget* parent) -> QWidget* {
      return new QuillarySyncConflictAction(*actionInputs, parent);
    };
    editorInputs.showStatus = true;
    host.show(std::move(editorInputs));
    host.settle();
  }

  // Searched afresh on each call, because the editor can replace the action during a test. The
  // result is null when there is none.
  QuillarySyncConflictAction* action() const { return host.navigator->findChild<QuillarySyncConflictAction*>(); }
  QuillaryConflictReviewDialog* dialog() const { return host.navigator->findChild<QuillaryConflictReviewDialog*>(); }
  QPushButton* button(const char* key) const {
    return vexa::ui::testing::findByKey<QPushButton>(dialog(), QString::fromLatin1(key));
  }
  void press(const char* key) {
    // A disabled button is still found, and clicking it does nothing, which several tests rely on.
    // A failed assertion here leaves only this helper, not the test.
    QPushButton* target = button(key);
    ASSERT_NE(target, nullptr) << key;
    target->click();
    host.settle();
  }
  void openReview() {
    ASSERT_NE(action(), nullptr);
    action()->button()->click();
    host.settle();
    ASSERT_NE(dialog(), nullptr);
  }
  // Empties the member before completing, so that a step started by the resumed code finds no gate
  // and is not held. The gate must not be null.
  static void release(Gate& gate) {
    Gate held = gate;
    gate.reset();
    held->complete();
  }

  // Which buttons a student can press and which are there at all.
  std::string buttons() const {
    std::string out;
    for (const char* key : {"quillary-conflict-continue", "quillary-conflict-keep-local",
                            "quillary-conflict-view-versions", "quillary-conflict-use-remote",
                            "quillary-conflict-refresh"}) {
      const QPushButton* b = vexa::ui::testing::findByKey<QPushButton>(dialog(), QString::fromLatin1(key));
      // Visibility is judged relative to the dialog, so a button counts as shown even if the
      // dialog itself is not on screen.
      out += !b || !b->isVisibleTo(dialog()) ? '-' : b->isEnabled() ? 'E' : 'd';
    }
    return out;
  }
  std::string failureShown() const { return labelText(dialog(), "quillary-conflict-failure"); }

  EditorTestHost host;
  std::deque<int64_t> revisions;
  Gate reviewGate, keepLocalGate, useRemoteGate, viewVersionsGate;
  bool reviewFails = false, keepLocalFails = false, useRemoteFails = false, viewVersionsFails = false;
  std::vector<std::string> events;
  std::vector<std::string> errors;
};

TEST_F(SyncConflictTest, DialogStatesEnableOnlyTheirButtons) {
  // Buttons: continue, keep local, view versions, use cloud, refresh. E enabled, d disabled,
  // - not shown.
  struct Case {
    const char* name;
    std::function<void(SyncConflictTest&)> reach;
    const char* expected;
    std::string failure;
  };
  // With revision 0 the two cloud choices are not shown at all, whereas without a head they are
  // shown but disabled. Refresh appears only after a failure.
  const std::vector<Case> cases = {
      {"fetching", [](SyncConflictTest& t) { t.reviewGate = std::make_shared<talvo::Completer<void>>(); }, "Eddd-", ""},
      {"head of revision 4", [](SyncConflictTest&) {}, "EEEE-", ""},
      {"head of revision 0", [](SyncConflictTest& t) { t.revisions = {0}; }, "EE---", ""},
      {"review failed", [](SyncConflictTest& t) { t.reviewFails = true; }, "EdddE", "Cloud notes could not be checked."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    showEditor();
    c.reach(*this);
    openReview();
    EXPECT_EQ(buttons(), c.expected);
    EXPECT_EQ(failureShown(), c.failure);
    // The failure is also announced, with the same text as on screen, and without a failure the
    // announcement is empty.
    EXPECT_EQ(dialog()->announcement().toStdString(), c.failure);
    press("quillary-conflict-continue");
    // In the first case the dialog is left while its review is still waiting. Releasing it lets
    // that call finish and clears the gate for the next case.
    if (reviewGate) release(reviewGate);
    host.settle();
    EXPECT_EQ(dialog(), nullptr);
    // The cases share one fixture, so the host is torn down before the next one shows an editor.
    host.dispose();
    host.settle();
  }
}

TEST_F(SyncConflictTest, AFailedCloudChoiceClearsTheHeadUntilVersionsAreRefreshed) {
  showEditor();
  openReview();
  useRemoteGate = std::make_shared<talvo::Completer<void>>();
  useRemoteFails = true;
  press("quillary-conflict-use-remote");
  // Applying: nothing can be chosen, the dialog cannot be left.
  EXPECT_EQ(buttons(), "dddd-");
  release(useRemoteGate);
  host.settle();
  // The failure arrives by its type, which shows that the exception reached onError unchanged.
  EXPECT_EQ(errors, std::vector<std::string>{"QuillarySyncConflict"});
  EXPECT_FALSE(dialog()->head().has_value());
  EXPECT_EQ(buttons(), "EdddE");
  EXPECT_EQ(failureShown(), "The choice has not been confirmed.");
  // Pressing a choice now does nothing.
  press("quillary-conflict-keep-local");
  // The key is pressed while disabled, so no step starts with the old head of revision 4.
  EXPECT_FALSE(contains(events, "keepLocal 4"));

  // A different revision shows that the next choice uses the refreshed head, not the one that
  // failed.
  revisions = {5};
  press("quillary-conflict-refresh");
  EXPECT_EQ(dialog()->head()->revision, 5);
  EXPECT_EQ(buttons(), "EEEE-");
  press("quillary-conflict-keep-local");
  EXPECT_TRUE(contains(events, "keepLocal 5"));
  EXPECT_EQ(dialog(), nullptr) << "a confirmed choice closes the dialog";
  EXPECT_TRUE(action()->button()->isEnabled());
}

TEST_F(SyncConflictTest, WhileApplyingNothingDismissesTheDialog) {
  showEditor();
  openReview();
  keepLocalGate = std::make_shared<talvo::Completer<void>>();
  press("quillary-conflict-keep-local");
  // Makes sure the step is really held by its gate; otherwise the attempts to close below would
  // prove nothing.
  ASSERT_TRUE(dialog()->applying());
  auto* route = qobject_cast<vexa::ui::ModalRoute*>(vexa::ui::Route::of(dialog()));
  ASSERT_NE(route, nullptr);
  host.navigator->handleBackRequest();  // Esc and Alt+Left
  vexa::ui::testing::tap(route->barrier(), QPoint(2, 2));
  host.settle();
  // Continue is disabled while a choice is applied, so this third way out does nothing either.
  press("quillary-conflict-continue");
  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(route->isActive());

  release(keepLocalGate);
  host.settle();
  EXPECT_EQ(dialog(), nullptr);
  // Once the choice is done the barrier closes a dialog again.
  openReview();
  auto* again = static_cast<vexa::ui::ModalRoute*>(vexa::ui::Route::of(dialog()));
  vexa::ui::testing::tap(again->barrier(), QPoint(2, 2));
  host.settle();
  EXPECT_EQ(dialog(), nullptr);
  // However the dialog is closed, the action must become free again, or the next press would open
  // nothing.
  EXPECT_FALSE(action()->busy());
  openReview();
  host.navigator->handleBackRequest();
  host.settle();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_FALSE(action()->busy());
}

TEST_F(SyncConflictTest, ViewCloudVersionsHandsTheHeadOnAndSpinsUntilDone) {
  showEditor();
  openReview();
  viewVersionsGate = std::make_shared<talvo::Completer<void>>();
  press("quillary-conflict-view-versions");
  // Viewing versions closes the dialog at once, unlike keeping local notes, which holds it open
  // until the step is done. Progress then shows on the action's button.
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(contains(events, "viewVersions 4"));
  EXPECT_TRUE(action()->applying());
  EXPECT_TRUE(action()->button()->property("quillarySpinning").toBool());
  EXPECT_FALSE(action()->button()->isEnabled());
  release(viewVersionsGate);
  host.settle();
  EXPECT_FALSE(action()->button()->property("quillarySpinning").toBool());
  EXPECT_TRUE(action()->button()->isEnabled());
  EXPECT_EQ(action()->dialogRoute(), nullptr);
}

TEST_F(SyncConflictTest, ASecondPressWhileOpenDoesNothing) {
  showEditor();
  openReview();
  const auto routes = host.navigator->routes().size();
  // Calls the method directly, so the check has to hold in the method itself and not just in the
  // state of the button.
  QCoro::Task<void> again = action()->_review();
  host.settle();
  EXPECT_EQ(host.navigator->routes().size(), routes);
  // The second call neither adds a route nor asks for another head.
  EXPECT_EQ(count(events, "review"), 1);
}

TEST_F(SyncConflictTest, EveryFailureReachesOnError) {
  showEditor();
  reviewFails = true;
  // The first review fails. Each refresh then fetches a head for the choice after it, so the three
  // failures come in the order review, keep local, view versions.
  openReview();
  keepLocalFails = true;
  press("quillary-conflict-refresh");
  press("quillary-conflict-keep-local");
  press("quillary-conflict-refresh");
  viewVersionsFails = true;
  press("quillary-conflict-view-versions");
  EXPECT_EQ(errors, (std::vector<std::string>{"Sync is not open", "keepLocal failed", "viewVersions failed"}));
  EXPECT_FALSE(action()->busy());
}

TEST_F(SyncConflictTest, RemovingTheActionRemovesItsDialogRoute) {
  showEditor();
  openReview();
  // Becomes null if the route is deleted, so the check below accepts a route that is gone as well
  // as one that is merely no longer active.
  QPointer<vexa::ui::Route> route = vexa::ui::Route::of(dialog());
  delete action();
  host.settle();
  EXPECT_TRUE(!route || !route->isActive());
  EXPECT_EQ(dialog(), nullptr);
}

// The reader rebuilds its status view with every status, also with the one a failed review
// reports: the open review stays with its failure and a way on, the new action shows it, and
// it closes only with its owner.
TEST_F(SyncConflictTest, AnOpenReviewOutlivesTheHostsRebuildsAndGoesWithItsOwner) {
  auto owner = std::make_unique<QObject>();
  QuillaryEditorInputs editorInputs = host.inputs();
  auto actionInputs = std::make_shared<QuillarySyncConflictInputs>(inputs());
  // Ties the open review to this object instead of to the action, which the rebuilds replace.
  actionInputs->owner = owner.get();
  // Copied before onError is replaced, since the new handler calls the old one and would otherwise
  // call itself.
  const std::function<void(const std::exception_ptr&)> recorded = actionInputs->onError;
  actionInputs->onError = [this, recorded](const std::exception_ptr& error) {
    recorded(error);
    // Setting the same inputs again makes the editor rebuild its status view, here in the middle
    // of reporting the failure.
    host.editor()->setInputs(host.editor()->inputs());
  };
  editorInputs.status = [actionInputs](QWidget* parent) -> QWidget* {
    return new QuillarySyncConflictAction(*actionInputs, parent);
  };
  editorInputs.showStatus = true;
  host.show(std::move(editorInputs));
  host.settle();

  reviewFails = true;
  // Points at the action that opens the review and turns null once the rebuild has deleted it.
  QPointer<QuillarySyncConflictAction> first = action();
  openReview();
  host.settle();
  EXPECT_TRUE(first.isNull()) << "the host did not rebuild its status view";
  ASSERT_NE(dialog(), nullptr) << "the review closed with the rebuild";
  EXPECT_EQ(errors, std::vector<std::string>{"Sync is not open"});
  EXPECT_EQ(failureShown(), "Cloud notes could not be checked.");
  EXPECT_EQ(buttons(), "EdddE");
  ASSERT_NE(action(), nullptr);
  // The new action did not open this review, yet it has to appear busy so that a second one cannot
  // be started from it.
  EXPECT_TRUE(action()->busy());
  EXPECT_FALSE(action()->button()->isEnabled());

  press("quillary-conflict-refresh");
  EXPECT_EQ(buttons(), "EEEE-");
  press("quillary-conflict-keep-local");
  EXPECT_EQ(dialog(), nullptr);
  // The choice ran once, although two actions have existed during this review.
  EXPECT_EQ(count(events, "keepLocal 4"), 1);
  EXPECT_FALSE(action()->busy());

  openReview();
  // A rebuild with no failure must leave the review open too; only the end of the owner closes it.
  host.editor()->setInputs(host.editor()->inputs());
  host.settle();
  ASSERT_NE(dialog(), nullptr);
  owner.reset();
  host.settle();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_FALSE(action()->busy());
}

TEST_F(SyncConflictTest, ASuccessUnderAnotherRouteLeavesNoChoiceEnabled) {
  showEditor();
  openReview();
  keepLocalGate = std::make_shared<talvo::Completer<void>>();
  press("quillary-conflict-keep-local");
  // Puts another dialog on top while the choice is applied, so the review is not the top route
  // when the choice succeeds.
  QCoro::Task<QVariant> above = host.navigator->push(std::make_unique<vexa::ui::DialogRoute>(
      [](QWidget* parent) { return new QWidget(parent); }));
  host.settle();
  release(keepLocalGate);
  host.settle();
  ASSERT_NE(dialog(), nullptr);
  // The review stays open here, so the head is dropped to keep a finished choice from being made
  // twice. Continue remains as the way out.
  EXPECT_FALSE(dialog()->head().has_value());
  EXPECT_EQ(buttons(), "Eddd-");
  EXPECT_EQ(count(events, "keepLocal 4"), 1);
}

}  // namespace
}  // namespace quillary_vexa::testing
