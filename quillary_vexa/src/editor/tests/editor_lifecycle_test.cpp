// The editor's opening, tool set-up, failures by phase and leaving, seen through the commands
// the engine double receives, the host callbacks and the layers on screen.

#include "editor_test_support.h"

#include "utils/exceptions.h"

#include "chrome/loading.h"
#include "model/localization.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

// Drives a real editor widget against a scripted host and engine, one situation per test. A test
// prepares the host's open state, failures or inputs, shows the editor, and lets queued work run
// with settle before it reads anything. From then on it acts as the engine by pushing whole
// states, or as the user by going back and tapping buttons, and checks the ordered event log, the
// sent commands and the visible layers. That order matters because the editor works
// asynchronously: set-up, retries and leaving continue in later turns. Tests that loop over cases
// build a fresh host for each one, so logs and scripted failures do not leak between them.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing {
namespace {

TEST_F(EditorTest, OpensThenConfiguresTheToolsInOrder) {
  QuillaryEditor* editor = open();
  // Stops here if set-up did not finish, and prints both logs so the output shows how far the
  // opening got.
  ASSERT_TRUE(editor->ready()) << ::testing::PrintToString(host.events)
                               << ::testing::PrintToString(host.sentMethods());
  EXPECT_FALSE(editor->busy());
  EXPECT_EQ(host.events, std::vector<std::string>{"onOpen"});
  // Insets before the host opens; then writing, stylus, text mode and tool; the PDF text policy
  // after the frame; then the insets once more, for the palette's measured height. They are not
  // sent again while they stay the same.
  EXPECT_EQ(host.sentMethods(),
            (std::vector<std::string>{"viewportInsets", "writingConfiguration", "inputConfiguration",
                                      "textInputMode", "tool", "pdfTextPolicy", "viewportInsets"}));
  // The argument is compared as a whole map, so an extra key in the command fails the test as
  // surely as a wrong value.
  EXPECT_TRUE(sameNativeValue(host.sent("writingConfiguration")[0].argument,
                              V(codecMap({{"shapeHoldSeconds", V(0.65)}}))));
  EXPECT_TRUE(sameNativeValue(host.sent("textInputMode")[0].argument, V(std::string("page"))));
  EXPECT_TRUE(sameNativeValue(host.sent("inputConfiguration")[0].argument,
                              V(codecMap({{"stylusOnly", V(false)}}))));
  // Only the tool name is checked here, since the map holds other keys too; std::get throws if the
  // argument is not a map, which also fails the test.
  const auto tool = std::get<vexa::EncodableMap>(host.sent("tool")[0].argument);
  EXPECT_TRUE(sameNativeValue(tool.at(V(std::string("tool"))), V(std::string("hand"))));
  EXPECT_FALSE(shown(editor, "quillaryPlainCover"));
  EXPECT_FALSE(shown(editor, "quillaryBusyCover"));
  EXPECT_FALSE(shown(editor, "quillaryStatusPanel"));
  EXPECT_TRUE(host.engine.schemaViolations().empty());
}

TEST_F(EditorTest, BusyCoverWithHostProgressWhileOpening) {
  // The holder is shared with the editor, so the test can report later progress without handing
  // over new inputs.
  auto progress = std::make_shared<QuillaryProgressHolder>(
      QuillaryLoadingProgress{QStringLiteral("Downloading"), 1572864, 4194304});
  // This future is never completed, which keeps onOpen pending and the editor busy for the whole
  // test.
  auto never = std::make_shared<talvo::Completer<void>>();
  QuillaryEditor* editor = open([&](QuillaryEditorInputs& inputs) {
    inputs.progress = progress;
    inputs.onOpen = [never](QuillaryController&) { return never->future().toTask(); };
  });
  EXPECT_TRUE(editor->busy());
  EXPECT_TRUE(shown(editor, "quillaryBusyCover"));
  EXPECT_TRUE(shown(editor, "quillaryOpeningProgress"));
  // Host progress takes the place of the plain spinner; the two are not shown together.
  EXPECT_FALSE(shown(editor, "quillaryBusySpinner"));
  // Back is refused while busy and leaves nothing behind.
  EXPECT_TRUE(host.back());
  EXPECT_EQ(host.editor(), editor);
  EXPECT_FALSE(editor->leaving());
  // Moves from 1.5 MiB of 4 MiB to the full 4 MiB. The indicator must read 4194304 received bytes
  // although nothing was passed to the editor itself.
  progress->setValue(QuillaryLoadingProgress{QStringLiteral("Downloading"), 4194304, 4194304});
  auto* indicator = vexa::ui::testing::findByKey<QuillaryLoadingIndicator>(
      editor, QStringLiteral("quillaryOpeningProgress"));
  ASSERT_NE(indicator, nullptr);
  EXPECT_EQ(indicator->progress().receivedBytes, 4194304);
}

// The header's back over the busy cover (or Esc) while the host still opens: the host is asked
// once to stop, and the editor leaves when its opening has ended, without reporting that end as
// a failure.
TEST_F(EditorTest, BackWhileTheHostOpensAsksItToStopAndLeavesOnceItHas) {
  // The test decides when the host's opening ends, so it can look at the time between asking for
  // the stop and the actual end.
  auto opening = std::make_shared<talvo::Completer<void>>();
  int cancels = 0;
  QuillaryEditor* editor = open([&](QuillaryEditorInputs& inputs) {
    // This replaces the host's own onOpen, so it has to log the event itself for the final order
    // check to hold.
    inputs.onOpen = [this, opening](QuillaryController&) {
      host.events.push_back("onOpen");
      return opening->future().toTask();
    };
    inputs.cancelOpening = [&cancels] { ++cancels; };
  });
  ASSERT_TRUE(editor->busy());
  auto* back =
      vexa::ui::testing::findByKey<QAbstractButton>(editor, QStringLiteral("quillary-header-back"));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(shown(editor, "quillary-header-back"));
  EXPECT_TRUE(back->isEnabled());
  // Nothing of the opening lies over it.
  QWidget* hit = editor->childAt(back->mapTo(editor, back->rect().center()));
  EXPECT_TRUE(hit == back || back->isAncestorOf(hit))
      << (hit ? hit->objectName().toStdString() : "nothing");
  back->click();
  host.back();  // a second back while the host winds down asks nothing more
  EXPECT_EQ(cancels, 1);
  // Asking to stop is not leaving: the editor stays until the pending future ends, with its back
  // button disabled meanwhile.
  EXPECT_EQ(host.editor(), editor);
  EXPECT_FALSE(back->isEnabled());
  opening->completeError(std::make_exception_ptr(talvo::StateError(QStringLiteral("Opening cancelled"))));
  host.settle();
  // The error from the cancelled opening must not appear as a "failure opening" entry, and
  // beforeClose is absent because no document was opened.
  EXPECT_EQ(host.events, (std::vector<std::string>{"onOpen", "afterClose"}));
  EXPECT_EQ(host.editor(), nullptr);
}

TEST_F(EditorTest, OpeningFailureAfterTheEngineOpenedSuspendsAccess) {
  // Makes the host's onOpen fail with this text, which then comes back in the "failure opening"
  // event.
  host.openFailure = "Access expired";
  host.engine.fail(host.editorChannel(), "accessSuspended", "quillary_error", "refused");
  // The editor id is known once the page view exists: script the failure after show.
  QuillaryEditorInputs inputs = host.inputs();
  inputs.retryOpening = [this] { host.events.push_back("retryOpening"); };
  QuillaryEditor* editor = host.show(std::move(inputs));
  // Has to come after show and before settle, so that the script is in place when the editor sends
  // the command.
  host.engine.fail(host.editorChannel(), "accessSuspended", "quillary_error", "refused");
  host.settle();
  // Two things fail here, the opening and the accessSuspended command, but the host hears only of
  // the first. The engine's "refused" adds no event.
  EXPECT_EQ(host.events,
            (std::vector<std::string>{"onOpen", "failure opening: Access expired"}));
  const auto suspended = host.sent("accessSuspended");
  ASSERT_EQ(suspended.size(), 1u);
  EXPECT_TRUE(sameNativeValue(suspended[0].argument, V(true)));
  EXPECT_FALSE(editor->ready());
  EXPECT_FALSE(editor->busy());
  EXPECT_TRUE(shown(editor, "quillaryPlainCover"));
  EXPECT_TRUE(shown(editor, "quillaryStatusPanel"));
  // The panel shows a general sentence, while the host's own text "Access expired" goes to the
  // failure callback.
  EXPECT_EQ(labelText(editor, "quillaryStatusMessage"), "The editor could not finish this action.");
  EXPECT_TRUE(shown(editor, "quillaryRetryOpening"));
  EXPECT_FALSE(contains(host.sentMethods(), "tool"));
}

TEST_F(EditorTest, RetryOpeningIsOfferedOnlyWhenTheHostGaveIt) {
  host.openFailure = "Access expired";
  QuillaryEditor* editor = open();
  EXPECT_TRUE(shown(editor, "quillaryStatusPanel"));
  // Looks for the widget itself rather than its visibility: without a retryOpening callback the
  // button must not exist at all, not merely be hidden.
  EXPECT_EQ(vexa::ui::testing::findByKey(editor, QStringLiteral("quillaryRetryOpening")), nullptr);
}

TEST_F(EditorTest, TheHostStatusPanelIsTallEnoughForItsButtons) {
  // A wrapping line over a nested button whose minimum height exceeds its hint: the panel
  // takes the button's height instead of scrolling by a few pixels.
  QuillaryEditorInputs inputs = host.inputs();
  inputs.showStatus = true;
  // The builder receives the parent and creates its view under it, so Qt's parent ownership frees
  // the whole tree with the panel.
  inputs.status = [](QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(8, 2, 8, 2);
    column->setSpacing(4);
    auto* line = new QLabel(QStringLiteral("Another version of the notes exists."), view);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    column->addWidget(line);
    auto* action = new QWidget(view);
    auto* row = new QHBoxLayout(action);
    row->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(QStringLiteral("Review"), action);
    button->setFlat(true);
    // With the column's margins of 2 + 2 and its spacing of 4, this makes the view need 48 pixels
    // plus the height of the wrapped line. A panel sized from the button's smaller hint would come
    // out too short.
    button->setMinimumHeight(40);
    row->addWidget(button);
    column->addWidget(action, 0, Qt::AlignHCenter);
    return view;
  };
  QuillaryEditor* editor = host.show(std::move(inputs));
  host.settle();
  ASSERT_TRUE(shown(editor, "quillaryStatusPanel"));
  auto* panel = vexa::ui::testing::findByKey(editor, QStringLiteral("quillaryStatusPanel"));
  auto* scroll = panel->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // A scroll bar maximum of 0 means the content fits its viewport completely; a shortfall of a
  // single pixel would make it positive.
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
}

// One way an opening can fail, with the trace that a click on retry must leave behind.
struct RetryCase {
  const char* name;
  // Whether the failure comes after the engine already holds the document, which decides if there
  // is something to checkpoint and close.
  bool engineOpened;
  std::vector<std::string> events;
  bool closeSent;
};

// Retry goes through the same leaving steps as back, but ends in retryOpening where back ends in
// afterClose. With the document open, beforeClose and the close command come first; without it
// both are skipped and retryOpening directly follows the failure.
TEST_F(EditorTest, RetryOpeningLeavesFirstAndThenCallsRetryOpening) {
  const std::vector<RetryCase> cases = {
      {"document open", true,
       {"onOpen", "failure opening: Access expired", "beforeClose", "retryOpening"}, true},
      {"document not open", false, {"onOpen", "failure opening: Access expired", "retryOpening"}, false},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorTestHost local;
    local.openFailure = "Access expired";
    local.openFailsAfterEngineOpened = c.engineOpened;
    QuillaryEditorInputs inputs = local.inputs();
    inputs.retryOpening = [&local] { local.events.push_back("retryOpening"); };
    QuillaryEditor* editor = local.show(std::move(inputs));
    local.settle();
    auto* retry = vexa::ui::testing::findByKey<QPushButton>(editor, QStringLiteral("quillaryRetryOpening"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    local.settle();
    EXPECT_EQ(local.events, c.events);
    EXPECT_EQ(contains(local.sentMethods(), "close"), c.closeSent);
    // The editor is read after it has left, so it must still exist at this point; here
    // retryOpening only logs an event and does not remove it.
    EXPECT_TRUE(editor->closed());
  }
}

TEST_F(EditorTest, BackDuringACropCancelsItAndTheNextBackLeaves) {
  QuillaryEditor* editor = open();
  // Each pushed state replaces the previous one, so cases are built by adding entries to the open
  // state rather than by sending differences.
  host.pushState(withEntries(host.openState, {{"imageCropping", V(true)}}));
  EXPECT_TRUE(host.back());
  // The first back is used up by the crop: it becomes a single "cancel" command, and leaving does
  // not start, as the missing beforeClose shows.
  const auto cancel = host.sent("imageCropAction");
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_TRUE(sameNativeValue(cancel[0].argument, V(std::string("cancel"))));
  EXPECT_EQ(host.editor(), editor);
  EXPECT_FALSE(contains(host.events, "beforeClose"));

  // The plain open state has no imageCropping entry, which tells the editor that the crop has
  // ended, so the next back is free to leave.
  host.pushState(host.openState);
  host.back();
  EXPECT_EQ(host.events, (std::vector<std::string>{"onOpen", "beforeClose", "afterClose"}));
  EXPECT_TRUE(contains(host.sentMethods(), "close"));
  EXPECT_EQ(host.editor(), nullptr);  // the host popped the route
}

TEST_F(EditorTest, AFailedBeforeCloseKeepsTheEditorAndTheNextBackCallsItAgain) {
  // One entry fails one call: the first beforeClose is refused and the second succeeds.
  host.beforeCloseFailures = {"Could not checkpoint"};
  QuillaryEditor* editor = open();
  host.back();
  EXPECT_EQ(host.events, (std::vector<std::string>{"onOpen", "beforeClose",
                                                    "failure checkpoint: Could not checkpoint"}));
  // After the refusal the editor is neither busy nor leaving, so it can be used again and a later
  // back starts from the beginning. The close command must not have been sent, or the engine would
  // have dropped notes that were not checkpointed.
  EXPECT_TRUE(editor->closeFailed());
  EXPECT_FALSE(editor->busy());
  EXPECT_FALSE(editor->leaving());
  EXPECT_EQ(host.editor(), editor);
  EXPECT_TRUE(shown(editor, "quillaryStatusPanel"));
  EXPECT_FALSE(contains(host.sentMethods(), "close"));

  host.back();
  EXPECT_EQ(count(host.events, "beforeClose"), 2);
  EXPECT_TRUE(contains(host.events, "afterClose"));
  EXPECT_EQ(host.editor(), nullptr);
}

TEST_F(EditorTest, LeavingADocumentThatWasNotOpenSkipsBeforeCloseAndClose) {
  // The host's opening succeeds here, yet the engine reports no open document. Leaving depends on
  // the engine's state, not on onOpen having completed.
  host.openState = codecMap({{"isOpen", V(false)}});
  open();
  host.back();
  EXPECT_EQ(host.events, (std::vector<std::string>{"onOpen", "afterClose"}));
  EXPECT_FALSE(contains(host.sentMethods(), "close"));
}

TEST_F(EditorTest, AnEngineErrorIsReportedOncePerTextAndDetails) {
  open();
  // The revision changes with every push, so each state differs from the last and a repeat cannot
  // be dropped merely for being identical.
  const auto withError = [this](int revision, const char* detail) {
    return withEntries(host.openState,
                       {{"revision", V(int32_t(revision))},
                        {"saveState", V(std::string("failed"))},
                        {"error", V(std::string("Disk full"))},
                        {"errorDetails", V(codecMap({{"reason", V(std::string(detail))}}))}});
  };
  host.pushState(withError(2, "a"));
  host.pushState(withError(3, "a"));
  host.pushState(withError(4, "b"));
  // Revisions 2 and 3 carry the same text and reason "a" and count as one report; revision 4
  // changes the reason to "b" and gives the second, although the text is still "Disk full".
  EXPECT_EQ(count(host.events, "failure nativeState: Disk full"), 2);
  EXPECT_TRUE(shown(host.editor(), "quillaryRetrySave"));
}

TEST_F(EditorTest, AnEngineErrorStaysShownUntilTheEngineSaved) {
  QuillaryEditor* editor = open();
  host.pushState(withEntries(host.openState, {{"saveState", V(std::string("failed"))},
                                              {"error", V(std::string("Disk full"))}}));
  EXPECT_TRUE(shown(editor, "quillaryStatusPanel"));
  // A save in progress carries no error entry any more, but it may still fail, so the panel has to
  // stay until a saved state arrives.
  host.pushState(withEntries(host.openState, {{"saveState", V(std::string("saving"))}}));
  EXPECT_TRUE(shown(editor, "quillaryStatusPanel"));
  host.pushState(host.openState);  // saved
  EXPECT_FALSE(shown(editor, "quillaryStatusPanel"));
}

// Notes the engine could not store for lack of space are saved again without the student:
// after 2 s, then after twice the wait each time; once stored, the student is told.
TEST_F(EditorTest, NotesAFullDiskRefusedAreSavedAgainByThemselves) {
  using namespace std::chrono_literals;
  QuillaryEditor* editor = open();
  // The same engine text is used for the refused save command and for the error in the pushed
  // state.
  const std::string full = kQuillaryOutOfSpaceEngineText;
  host.engine.fail(host.editorChannel(), "save", "quillary_error", full);
  host.pushState(withEntries(host.openState, {{"saveState", V(std::string("error"))},
                                              {"error", V(full)}}));
  const auto saves = [this] { return count(host.sentMethods(), "save"); };
  EXPECT_EQ(saves(), 0);
  // Each pair is a further wait and the total number of saves after it. The waits are 2, 4 and 8
  // s, so the tries fall at 2, 6 and 14 s in all, and each is checked 100 ms before it is due and
  // again when it is due.
  const std::pair<std::chrono::milliseconds, int> turns[] = {
      {1900ms, 0}, {100ms, 1}, {3900ms, 1}, {100ms, 2}, {7900ms, 2}, {100ms, 3}};
  for (const auto& [wait, expected] : turns) {
    host.clock.advance(wait);
    // Lets the refused save come back to the editor, which starts the next wait, before the clock
    // moves on.
    host.settle();
    EXPECT_EQ(saves(), expected) << "after " << wait.count() << " ms more";
  }
  EXPECT_FALSE(shown(host.root.get(), "quillary-notes-saved-notice"));

  // There is room again: the next try stores the notes, and the student reads so.
  host.engine.answerValue(host.editorChannel(), "save", V());
  host.clock.advance(16s);
  host.settle();
  EXPECT_EQ(saves(), 4);
  // The successful answer alone is not what the test relies on: the engine's saved state is pushed
  // before the panel and the notice are checked.
  host.pushState(host.openState);
  EXPECT_FALSE(shown(editor, "quillaryStatusPanel"));
  EXPECT_EQ(labelText(host.root.get(), "quillary-notes-saved-notice"),
            kQuillaryNotesSavedAgain);
  // Far longer than the 32 s that the next wait would have been, so a timer left running would
  // show up as a fifth save.
  host.clock.advance(120s);
  host.settle();
  EXPECT_EQ(saves(), 4);
}

TEST_F(EditorTest, ASuccessfulCommandClearsACommandFailureButNotASaveFailure) {
  QuillaryEditor* editor = open();
  // Undo and save are scripted to fail further down, while the page change is left to succeed and
  // stands for any unrelated command.
  const QuillaryEditor::Command undo = [](QuillaryController& c) { return c.undo(); };
  const QuillaryEditor::Command fit = [](QuillaryController& c) { return c.goToPage(2); };
  const QuillaryEditor::Command save = [](QuillaryController& c) { return c.save(); };
  host.engine.fail(host.editorChannel(), "undo", "quillary_error", "Nothing to undo");
  run(host, undo);
  EXPECT_TRUE(contains(host.events, "failure command: Nothing to undo"));
  EXPECT_TRUE(shown(editor, "quillaryStatusPanel"));
  EXPECT_TRUE(shown(editor, "quillaryStatusClose"));  // ready, no engine error: a close button
  run(host, fit);
  EXPECT_FALSE(shown(editor, "quillaryStatusPanel"));

  // The engine has unsaved changes, so nothing clears the failed save by itself.
  host.pushState(withEntries(host.openState, {{"saveState", V(std::string("modified"))}}));
  host.engine.fail(host.editorChannel(), "save", "quillary_error", "Save failed");
  run(host, save, true, true);
  EXPECT_TRUE(shown(editor, "quillaryStatusPanel"));
  // The same successful command that cleared the undo failure must leave this one alone, since the
  // notes are still not stored.
  run(host, fit);
  EXPECT_TRUE(shown(editor, "quillaryStatusPanel"));
  EXPECT_EQ(labelText(editor, "quillaryStatusMessage"), "Save failed");
}

TEST_F(EditorTest, TheStatusPanelCloseClearsTheFailureAndIsNamedInTheLocale) {
  for (const char* locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    // The locale is fixed when the host is built, so each language needs its own host.
    EditorTestHost local(EditorTestHost::Options{QString::fromLatin1(locale)});
    QuillaryEditor* editor = local.show();
    local.settle();
    local.engine.fail(local.editorChannel(), "undo", "quillary_error", "x");
    run(local, [](QuillaryController& c) { return c.undo(); });
    auto* close = vexa::ui::testing::findByKey(editor, QStringLiteral("quillaryStatusClose"));
    ASSERT_NE(close, nullptr);
    // Wrapped in std::string because comparing two char pointers with == would compare addresses,
    // not text.
    EXPECT_EQ(close->toolTip(), std::string(locale) == "ar" ? QStringLiteral("إغلاق") : QStringLiteral("Close"));
    vexa::ui::testing::tap(close);
    local.settle();
    EXPECT_FALSE(shown(editor, "quillaryStatusPanel"));
  }
}

struct HeldCase {
  const char* key;
};

// Either flag stops set-up between opened and ready. The editor then shows the plain cover without
// a status panel, because waiting is not a failure and there is nothing to retry.
TEST_F(EditorTest, HeldWhileToolSetUpIsBlockedAndFinishesWhenItClears) {
  for (const char* key : {"selectionBusy", "accessSuspended"}) {
    SCOPED_TRACE(key);
    EditorTestHost local;
    local.openState = withEntries(defaultOpenState(), {{key, V(true)}});
    QuillaryEditor* editor = local.show();
    local.settle();
    EXPECT_TRUE(editor->opened());
    EXPECT_FALSE(editor->ready());
    EXPECT_FALSE(editor->busy());
    EXPECT_TRUE(shown(editor, "quillaryPlainCover"));
    EXPECT_FALSE(shown(editor, "quillaryStatusPanel"));
    EXPECT_FALSE(contains(local.sentMethods(), "tool"));

    // The default state lacks the blocking flag, and its arrival is what resumes set-up; the tool
    // is then sent exactly once.
    local.pushState(defaultOpenState());
    EXPECT_TRUE(editor->ready());
    EXPECT_EQ(count(local.sentMethods(), "tool"), 1);
    EXPECT_FALSE(shown(editor, "quillaryPlainCover"));
  }
}

// Unlike the blocking flags, an open text edit does not hold back ready: the page is usable at
// once, and only the tool and stylus commands wait for the edit to end.
TEST_F(EditorTest, TextEditingAtOpenDefersTheToolsUntilTheEditEnds) {
  host.openState = withEntries(defaultOpenState(), {{"textEditing", V(true)}});
  QuillaryEditor* editor = open();
  EXPECT_TRUE(editor->ready());
  EXPECT_FALSE(contains(host.sentMethods(), "tool"));
  EXPECT_FALSE(contains(host.sentMethods(), "inputConfiguration"));
  host.pushState(defaultOpenState());
  EXPECT_TRUE(editor->ready());
  EXPECT_EQ(count(host.sentMethods(), "tool"), 1);
  EXPECT_EQ(count(host.sentMethods(), "inputConfiguration"), 1);
}

// A preview becomes ready although none of the set-up commands is sent.
TEST_F(EditorTest, AReadOnlyPreviewSendsNoToolOrWritingCommand) {
  host.openState = withEntries(defaultOpenState(), {{"readOnlyPreview", V(true)}});
  QuillaryEditor* editor = open();
  EXPECT_TRUE(editor->ready());
  for (const char* method : {"tool", "inputConfiguration", "textInputMode", "writingConfiguration",
                             "pdfTextPolicy"}) {
    EXPECT_FALSE(contains(host.sentMethods(), method)) << method;
  }
  // A later state must not start the skipped set-up either, so a newer revision is pushed and
  // checked as well.
  host.pushState(withEntries(host.openState, {{"revision", V(int32_t(5))}}));
  EXPECT_FALSE(contains(host.sentMethods(), "writingConfiguration"));
}

// What the host configures, what the engine supports, and the tool that must be selected from the
// two.
struct ToolCase {
  const char* name;
  QList<QuillaryTool> configured;
  std::vector<const char*> engine;
  const char* selected;
};

// In the first case both lists share pen and hand, and hand wins although pen is configured first.
// In the second they share nothing, so hand is sent although neither list names it. In the third
// only marker is in both, and hand is not configured, so marker is sent.
TEST_F(EditorTest, TheToolComesFromWhatTheConfigurationAndTheEngineAllow) {
  const std::vector<ToolCase> cases = {
      {"hand first when configured", {QuillaryTool::pen, QuillaryTool::hand}, {"pen", "hand"}, "hand"},
      {"nothing allowed: hand", {QuillaryTool::pen, QuillaryTool::marker}, {"eraser"}, "hand"},
      {"starting tool unsupported: first allowed", {QuillaryTool::pen, QuillaryTool::marker},
       {"marker", "hand"}, "marker"},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorTestHost local;
    vexa::EncodableList engineTools;
    for (const char* tool : c.engine) engineTools.push_back(V(std::string(tool)));
    local.openState = withEntries(defaultOpenState(), {{"supportedTools", V(engineTools)}});
    QuillaryChromeConfiguration::Settings settings;
    settings.tools = c.configured;
    QuillaryEditorInputs inputs = local.inputs();
    inputs.configuration = QuillaryChromeConfiguration(settings);
    local.show(std::move(inputs));
    local.settle();
    const auto tool = local.sent("tool");
    // Exactly one command: the choice is made before sending, not corrected afterwards.
    ASSERT_EQ(tool.size(), 1u);
    const auto& argument = std::get<vexa::EncodableMap>(tool[0].argument);
    EXPECT_TRUE(sameNativeValue(argument.at(V(std::string("tool"))), V(std::string(c.selected))));
  }
}

TEST_F(EditorTest, ShapesWithArrowSendTheTenToolKeys) {
  QuillaryEditor* editor = open();
  QuillaryToolPreferences& tools = editor->toolPreferences();
  talvo::SharedTask<void> select = tools.select(QuillaryTool::shapes);
  host.settle();
  // The patch sets just the shape and the colour, yet the command that follows must carry the
  // complete style.
  QuillaryToolStylePatch arrow;
  arrow.shape = QuillaryShape::arrow;
  arrow.color = 0xFF336699;
  talvo::SharedTask<void> patch = tools.patchStyle(QuillaryTool::shapes, arrow);
  host.settle();
  const auto sent = host.sent("tool");
  // At least one command each from set-up, from selecting shapes and from the patch; the last one
  // is examined.
  ASSERT_GE(sent.size(), 3u);
  const auto& argument = std::get<vexa::EncodableMap>(sent.back().argument);
  std::vector<std::string> keys;
  for (const auto& [key, value] : argument) keys.push_back(std::get<std::string>(key));
  // Sorted so that the comparison does not depend on the order in which the map yields its keys.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"color", "constrainShape", "eraserMode", "eraserRadius",
                                            "markerOpacity", "selectionMode", "strokePattern",
                                            "tapePattern", "tool", "width"}));
  // The engine is given the shape's name as its tool, not "shapes".
  EXPECT_TRUE(sameNativeValue(argument.at(V(std::string("tool"))), V(std::string("arrow"))));
  // 0xFF336699 loses its alpha byte and becomes three fractions: 51/255 = 0.2, 102/255 = 0.4 and
  // 153/255 = 0.6.
  EXPECT_TRUE(sameNativeValue(argument.at(V(std::string("color"))),
                              V(vexa::EncodableList{V(0x33 / 255.0), V(0x66 / 255.0), V(0x99 / 255.0)})));
  EXPECT_TRUE(sameNativeValue(argument.at(V(std::string("tapePattern"))), V(int64_t(0))));
  EXPECT_TRUE(sameNativeValue(argument.at(V(std::string("strokePattern"))), V(int64_t(0))));
}

TEST_F(EditorTest, APageOnlyStateDoesNotRebuild) {
  QuillaryEditor* editor = open();
  const int64_t before = editor->rebuildCount();
  host.pushState(withEntries(host.openState, {{"page", V(int32_t(5))}}));
  // Turning pages takes a cheaper path: the notifier and the stored state both move to 5 while the
  // widgets are left as they are.
  EXPECT_EQ(editor->rebuildCount(), before);
  EXPECT_EQ(editor->pageNotifier().value(), 5);
  EXPECT_EQ(editor->engineState().page, 5);
  // The page is still 5, so the new revision is the only difference, and that is enough to
  // rebuild.
  host.pushState(withEntries(host.openState, {{"page", V(int32_t(5))}, {"revision", V(int32_t(2))}}));
  EXPECT_GT(editor->rebuildCount(), before);
}

TEST_F(EditorTest, ABlockingOverlayShowsOnlyTheOverlayAndBackAndHoldsTheTools) {
  QuillaryEditor* editor = open([](QuillaryEditorInputs& inputs) {
    inputs.blockingOverlay = [](QWidget* parent) {
      auto* overlay = new QLabel(QStringLiteral("Access expired"), parent);
      overlay->setObjectName(QStringLiteral("hostOverlay"));
      return overlay;
    };
  });
  EXPECT_TRUE(editor->opened());
  // The document is opened beneath the overlay, but set-up waits, so no tool command is sent while
  // access is blocked.
  EXPECT_FALSE(editor->ready());
  EXPECT_TRUE(shown(editor, "quillaryBlockedLayer"));
  EXPECT_TRUE(shown(editor, "hostOverlay"));
  EXPECT_FALSE(shown(editor, "quillaryPlainCover"));
  EXPECT_FALSE(shown(editor, "quillaryBlockedCloseFailure"));
  EXPECT_FALSE(contains(host.sentMethods(), "tool"));

  // The host drops the overlay: finishing runs by itself.
  editor->setInputs(host.inputs());
  host.settle();
  EXPECT_TRUE(editor->ready());
  EXPECT_FALSE(shown(editor, "quillaryBlockedLayer"));
  EXPECT_EQ(count(host.sentMethods(), "tool"), 1);
  // The inputs given at show do not count as a change, so one setInputs leaves the counter at 1.
  EXPECT_EQ(editor->inputChanges().value(), 1);
}

TEST_F(EditorTest, ACloseFailureOverTheOverlayShowsItsTextAndBackRetries) {
  host.beforeCloseFailures = {"Could not checkpoint"};
  QuillaryEditor* editor = open();
  QuillaryEditorInputs blocked = host.inputs();
  blocked.blockingOverlay = [](QWidget* parent) { return new QLabel(QStringLiteral("Reconfirm"), parent); };
  // The overlay is put over an editor that is already set up, so leaving has an open document to
  // checkpoint and beforeClose is called.
  editor->setInputs(blocked);
  host.settle();
  auto* back = vexa::ui::testing::findByKey(editor, QStringLiteral("quillaryBlockedBack"));
  ASSERT_NE(back, nullptr);
  // The way out shows its arrow, not an empty box.
  EXPECT_TRUE(shown(editor, "quillaryBackIcon"));
  vexa::ui::testing::tap(back);
  host.settle();
  // The failure is shown inside the blocking layer, because the usual status panel is not shown
  // while the overlay is up.
  EXPECT_TRUE(shown(editor, "quillaryBlockedCloseFailure"));
  EXPECT_FALSE(shown(editor, "quillaryStatusPanel"));
  EXPECT_TRUE(back->isEnabled());
  // Taps the widget found before the failure, so showing the failure text must not recreate the
  // back button.
  vexa::ui::testing::tap(back);
  host.settle();
  EXPECT_EQ(count(host.events, "beforeClose"), 2);
  EXPECT_EQ(host.editor(), nullptr);
}

}  // namespace
}  // namespace quillary_vexa::testing
