// The editor's upkeep against the engine double: viewport insets, shape hold, PDF text policy,
// chrome input blocking by tracked routes, and the wake-up of waiting image insertions.

#include "editor_test_support.h"

#include "utils/exceptions.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

// Drives the editor through state pushes, new inputs, preference changes and direct calls, then
// reads what reached the engine double's log. The tests on insets, shape hold and text policy
// mostly count commands, because a repeated update must not send the same value again. openDialog
// puts tracked content into a route of its own, and the ChromeInputTest cases follow the blocked
// and unblocked reports as such routes come and go. The two tests at the end hold a waiting image
// task across state pushes and disposal.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

V insets(double top, double bottom) { return V(vexa::EncodableList{V(top), V(bottom)}); }

// Returns the whole log since the host began, so the sends made while opening come first and the
// tests count on from them.
std::vector<V> insetArguments(const EditorTestHost& host) {
  std::vector<V> arguments;
  for (const auto& call : host.sent("viewportInsets")) arguments.push_back(call.argument);
  return arguments;
}

// Passes false for clearError, so asking for an update does not wipe an error that the editor is
// showing.
QCoro::Task<void> updateInsets(QuillaryEditor* editor) {
  return editor->_run([editor](QuillaryController& c) { return editor->_updateViewportInsets(c); }, false);
}

TEST_F(EditorTest, InsetsFollowTheDockAndReadingAndAreNotResentWhenEqual) {
  QuillaryEditor* editor = open();
  // Dock at the bottom with the 52-pixel palette first: 72 at the top, 52 + 76 at the bottom;
  // then the same for the palette's measured height.
  ASSERT_EQ(insetArguments(host).size(), 2u);
  EXPECT_TRUE(sameNativeValue(insetArguments(host)[0], insets(72, 128)));
  const double palette = editor->paletteHeight();
  // The measured height has to differ from the default 52, or the second send would be equal to
  // the first and be left out.
  EXPECT_NE(palette, 52);
  EXPECT_TRUE(sameNativeValue(insetArguments(host)[1], insets(72, palette + 76)));

  editor->uxPreferences().setDock(QuillaryDockPosition::top);
  host.settle();
  ASSERT_EQ(insetArguments(host).size(), 3u);
  // With the dock at the top the palette's room moves there: 72 + palette + 12 above, and a plain
  // 24 below.
  EXPECT_TRUE(sameNativeValue(insetArguments(host)[2], insets(72 + palette + 12, 24)));

  talvo::SharedTask<void> reading = editor->toolPreferences().toggleReading();
  host.settle();
  QCoro::Task<void> update = updateInsets(editor);
  host.settle();
  // The toggle and the explicit update together may add one send only. While reading, no room is
  // kept for the palette, which leaves 72 and 24.
  ASSERT_EQ(insetArguments(host).size(), 4u);
  EXPECT_TRUE(sameNativeValue(insetArguments(host)[3], insets(72, 24)));

  QCoro::Task<void> again = updateInsets(editor);
  host.settle();
  EXPECT_EQ(insetArguments(host).size(), 4u);
}

// A refused value must not be remembered as sent. Otherwise the next update would find it equal
// and skip it, and the engine would keep the old insets.
TEST_F(EditorTest, AFailedInsetsSendIsSentAgainByTheNextCall) {
  QuillaryEditor* editor = open();
  host.engine.fail(host.viewChannel(), "viewportInsets", "quillary_error", "Insets refused");
  editor->uxPreferences().setDock(QuillaryDockPosition::top);
  host.settle();
  EXPECT_TRUE(contains(host.events, "failure command: Insets refused"));
  const std::size_t failed = insetArguments(host).size();
  host.engine.answerValue(host.viewChannel(), "viewportInsets", V());
  QCoro::Task<void> update = updateInsets(editor);
  host.settle();
  const auto sent = insetArguments(host);
  ASSERT_EQ(sent.size(), failed + 1);
  // The entry at failed - 1 is the refused send and the one at failed is its repeat, with the same
  // arguments.
  EXPECT_TRUE(sameNativeValue(sent[failed - 1], sent[failed]));
  // After the success the value does count as sent, so a further update adds nothing.
  QCoro::Task<void> again = updateInsets(editor);
  host.settle();
  EXPECT_EQ(insetArguments(host).size(), failed + 1);
}

TEST_F(EditorTest, TwoConcurrentInsetsUpdatesSendOnce) {
  QuillaryEditor* editor = open();
  // Holding the reply keeps the first send unanswered while the second update starts, which is the
  // moment when a duplicate could slip out.
  host.engine.hold(host.viewChannel(), "viewportInsets");
  editor->uxPreferences().setDock(QuillaryDockPosition::top);
  QCoro::Task<void> second = updateInsets(editor);
  host.settle();
  EXPECT_EQ(host.engine.waiting(host.viewChannel(), "viewportInsets"), 1u);
  host.engine.release(host.viewChannel(), "viewportInsets", vexa::MethodReply::Success());
  host.settle();
  // The opening's two (the default palette height, then the measured one) and the dock's one.
  EXPECT_EQ(insetArguments(host).size(), 3u);
  EXPECT_EQ(host.engine.waiting(host.viewChannel(), "viewportInsets"), 0u);
}

TEST_F(EditorTest, PaletteChangesBelowHalfAPixelAreIgnored) {
  QuillaryEditor* editor = open();
  const int64_t rebuilds = editor->rebuildCount();
  const double measured = editor->paletteHeight();
  const std::size_t sent = insetArguments(host).size();
  // A change of 0.4 is dropped: no rebuild and no new insets.
  editor->_paletteMeasured(measured + 0.4);
  host.settle();
  EXPECT_EQ(editor->rebuildCount(), rebuilds);
  EXPECT_EQ(insetArguments(host).size(), sent);
  // Exactly 0.5 is enough. It is measured from the old height, so this also shows that the ignored
  // 0.4 was not stored; from there the step would be just 0.1.
  editor->_paletteMeasured(measured + 0.5);
  // Read before settle(), so the rebuild has to be counted within the call itself.
  EXPECT_GT(editor->rebuildCount(), rebuilds);
  host.settle();
  ASSERT_EQ(insetArguments(host).size(), sent + 1);
  EXPECT_TRUE(sameNativeValue(insetArguments(host)[sent], insets(72, measured + 0.5 + 76)));
}

TEST_F(EditorTest, TheShapeHoldIsSentOnceAndNeverWhereTheEngineCannotTakeIt) {
  {
    QuillaryEditor* editor = open();
    host.pushState(withEntries(host.openState, {{"revision", V(int32_t(4))}}));
    // A new state revision and a fresh set of inputs are both chances to send the hold again; the
    // count must stay at 1.
    editor->setInputs(host.inputs());
    host.settle();
    EXPECT_EQ(count(host.sentMethods(), "writingConfiguration"), 1);
  }
  struct Case {
    const char* name;
    vexa::EncodableMap state;
  };
  const vexa::EncodableMap base = defaultOpenState();
  // These cases change one entry each in an otherwise normal opening state, so a failure points at
  // the condition that was not respected.
  const std::vector<Case> cases = {
      {"read-only preview", withEntries(base, {{"readOnlyPreview", V(true)}})},
      {"text editing", withEntries(base, {{"textEditing", V(true)}})},
      {"image cropping", withEntries(base, {{"imageCropping", V(true)}})},
      {"selection busy", withEntries(base, {{"selectionBusy", V(true)}})},
      {"no writing capability", withEntries(base, {{"writingCapabilities", V(codecMap({}))}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorTestHost local;
    local.openState = c.state;
    local.show();
    local.settle();
    // The later revision checks that the hold is not sent on an update either, while the condition
    // still stands.
    local.pushState(withEntries(c.state, {{"revision", V(int32_t(7))}}));
    EXPECT_FALSE(contains(local.sentMethods(), "writingConfiguration"));
  }
  EditorTestHost blocked;
  QuillaryEditorInputs inputs = blocked.inputs();
  // The same rule for a condition that comes from the inputs rather than from the engine's state.
  inputs.blockingOverlay = [](QWidget* parent) { return new QWidget(parent); };
  blocked.show(std::move(inputs));
  blocked.settle();
  blocked.pushState(withEntries(blocked.openState, {{"revision", V(int32_t(7))}}));
  EXPECT_FALSE(contains(blocked.sentMethods(), "writingConfiguration"));
}

TEST_F(EditorTest, ThePdfTextPolicyIsSentOnceWithEveryFlagOn) {
  open();
  // A second state would bring out a policy that is sent per state instead of once.
  host.pushState(withEntries(host.openState, {{"revision", V(int32_t(3))}}));
  const auto policy = host.sent("pdfTextPolicy");
  ASSERT_EQ(policy.size(), 1u);
  EXPECT_TRUE(sameNativeValue(policy[0].argument,
                              V(codecMap({{"enabled", V(true)}, {"allowCopy", V(true)},
                                          {"allowComments", V(true)}}))));

  EditorTestHost without;
  without.openState = withEntries(defaultOpenState(), {{"supportsPdfTextSelection", V(false)}});
  without.show();
  without.settle();
  EXPECT_FALSE(contains(without.sentMethods(), "pdfTextPolicy"));
}

// A dialog on the root navigator whose content the editor tracks.
vexa::ui::Route* openDialog(EditorTestHost& host, bool dismissOnLocaleChange, const char* key) {
  QuillaryEditor* editor = host.editor();
  // The builder is handed to the dialog and does not own the editor, so it holds a guarded
  // pointer.
  QPointer<QuillaryEditor> tracking(editor);
  QCoro::Task<QVariant> shown = vexa::ui::showDialog(
      editor, [tracking, dismissOnLocaleChange, key](QWidget* parent) -> QWidget* {
        auto* label = new QLabel(QString::fromLatin1(key));
        QWidget* wrapper = tracking->_trackTransient(label, dismissOnLocaleChange);
        wrapper->setParent(parent);
        // The key goes on the wrapper, not the label, because the wrapper is looked up below to
        // find the route it sits in.
        wrapper->setObjectName(QString::fromLatin1(key));
        return wrapper;
      });
  host.settle();
  // Searches from the host's root, since the dialog is not inside the editor. The result is null
  // if the dialog did not open, so callers check it.
  auto* wrapper = vexa::ui::testing::findByKey(host.root.get(), QString::fromLatin1(key));
  return wrapper ? vexa::ui::Route::of(wrapper) : nullptr;
}

// Chrome input blocking: the engine double accepts the command the desktop engine lacks.
class ChromeInputTest : public EditorTest {
 protected:
  ChromeInputTest() {
    host.engine.setSchemaChecked(false);
    host.openState = withEntries(defaultOpenState(), {{"supportsChromeInputBlocking", V(true)}});
  }
};

// Lists the reports in the order sent: true when the chrome input is blocked, false when it is
// freed.
std::vector<bool> chromeInputReports(const EditorTestHost& host) {
  std::vector<bool> reports;
  for (const auto& call : host.sent("chromeInputBlocked")) reports.push_back(std::get<bool>(call.argument));
  return reports;
}

TEST_F(ChromeInputTest, ATrackedDialogTakesTheChromeInputUntilItIsDiscarded) {
  QuillaryEditor* editor = open();
  vexa::ui::Route* dialog = openDialog(host, false, "dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(editor->transientRouteCount(), 1u);
  // A single true means that opening the dialog reported the block once; closing it must add one
  // false and no more.
  EXPECT_EQ(chromeInputReports(host), std::vector<bool>{true});
  dialog->close();
  host.settle();
  EXPECT_EQ(editor->transientRouteCount(), 0u);
  EXPECT_EQ(chromeInputReports(host), (std::vector<bool>{true, false}));
}

TEST_F(ChromeInputTest, AFailingChromeInputReportIsShownButNotReported) {
  QuillaryEditor* editor = open();
  host.engine.fail(host.editorChannel(), "chromeInputBlocked", "quillary_error", "no");
  openDialog(host, false, "dialog");
  ASSERT_TRUE(editor->error());
  EXPECT_EQ(failureText(editor->error()), "Cannot route editor controls");
  // Unlike a refused insets command, this failure adds no event: the user sees the message, but
  // the host hears of nothing beyond the opening.
  EXPECT_EQ(host.events, std::vector<std::string>{"onOpen"});
}

TEST_F(ChromeInputTest, ALocaleChangeClosesOnlyRoutesTrackedForIt) {
  open();
  vexa::ui::Route* menu = openDialog(host, true, "menu");
  vexa::ui::Route* dialog = openDialog(host, false, "dialog");
  ASSERT_TRUE(menu && dialog);
  // Closing may delete the route, so the guarded pointer is checked before use, and a route that
  // is gone counts as closed.
  QPointer<vexa::ui::Route> menuAlive(menu);
  host.environment.setLocale(QStringLiteral("ar"));
  host.settle();
  EXPECT_TRUE(!menuAlive || !menuAlive->isActive());
  EXPECT_TRUE(dialog->isActive());
}

// The menu is tracked for locale changes and the dialog is not, yet both must close here: that
// flag does not matter to a blocking overlay.
TEST_F(ChromeInputTest, ABlockingOverlayClosesEveryTrackedRoute) {
  QuillaryEditor* editor = open();
  QPointer<vexa::ui::Route> menu(openDialog(host, true, "menu"));
  QPointer<vexa::ui::Route> dialog(openDialog(host, false, "dialog"));
  QuillaryEditorInputs blocked = host.inputs();
  blocked.blockingOverlay = [](QWidget* parent) { return new QWidget(parent); };
  editor->setInputs(blocked);
  host.settle();
  EXPECT_TRUE(!menu || !menu->isActive());
  EXPECT_TRUE(!dialog || !dialog->isActive());
  EXPECT_EQ(editor->transientRouteCount(), 0u);
  EXPECT_EQ(chromeInputReports(host).back(), false);
}

TEST_F(ChromeInputTest, ContentInTheEditorsOwnRouteIsNotTracked) {
  QuillaryEditor* editor = open();
  // Tracked content placed straight in the editor shares its route. It neither raises the count
  // nor blocks the chrome input, which would otherwise shut the editor's own controls off.
  QWidget* inline_ = editor->_trackTransient(new QLabel(QStringLiteral("inline")));
  inline_->setParent(editor);
  inline_->setGeometry(10, 10, 100, 40);
  inline_->show();
  host.settle();
  EXPECT_EQ(editor->transientRouteCount(), 0u);
  EXPECT_TRUE(chromeInputReports(host).empty());
}

TEST_F(ChromeInputTest, DisposalUnblocksTheChromeInputAndWakesWaiters) {
  QuillaryEditor* editor = open();
  host.pushState(withEntries(host.openState, {{"accessSuspended", V(true)}}));
  talvo::SharedTask<void> waiting = editor->_imageAccess();
  // A new state that is still suspended must not wake the waiter, so the task is checked as
  // unfinished before disposal.
  host.pushState(withEntries(host.openState, {{"accessSuspended", V(true)}, {"revision", V(int32_t(2))}}));
  EXPECT_FALSE(waiting.isDone());
  host.dispose();
  EXPECT_TRUE(waiting.isDone());
  // The unblocking false is sent on disposal although no true came before it. The waiter also has
  // to finish, or an insertion would wait for an editor that is gone.
  EXPECT_EQ(chromeInputReports(host), std::vector<bool>{false});
}

TEST_F(EditorTest, AnImageWaiterWakesWhenAccessReturns) {
  QuillaryEditor* editor = open();
  host.pushState(withEntries(host.openState, {{"accessSuspended", V(true)}}));
  talvo::SharedTask<void> waiting = editor->_imageAccess();
  // The host's own opening state was never changed by the push above, so sending it again takes
  // the suspension away.
  host.pushState(host.openState);
  EXPECT_TRUE(waiting.isDone());
}

}  // namespace
}  // namespace quillary_vexa::testing
