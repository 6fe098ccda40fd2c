// The text draft editor over the engine double: following the engine state, reading drafts
// against the acknowledged input, editing commands after typing settles, finishing, retrying
// and handing the input over to the close path.

#include "text_editing_test_support.h"

#include "windows/scene_text.h"
#include "windows/text_editor.h"
#include "windows/text_fonts.h"

#include <QGuiApplication>

// Puts the draft editor on a real command channel to the engine double and checks what it sends,
// keeps and reports. Control usually enters through syncState(): a state that says text is being
// edited makes the editor read a draft and open an input session for it. Typing goes to that
// session, and later drafts are compared with what the engine acknowledged there. mutate() sends
// the other commands, and after a failure retry() brings editor and engine together again. Replies
// must be scripted before the step that asks for them.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

const char* const kEditorPage = "0123456789abcdef0123456789abcdef";
const char* const kEditorTarget = "fedcba9876543210fedcba9876543210";

// Only what the tests vary is a parameter: the generation, the text, the selection as start and
// length, and the box. The page and the placement stay fixed, so a refused draft is refused for
// one of those.
V draftReply(int64_t generation, const std::string& text, int64_t start, int64_t length,
             const char* target = kEditorTarget) {
  return V(EncodableMap{
      {V("generation"), V(generation)},
      {V("page"), V(int32_t(1))},
      {V("pageId"), V(kEditorPage)},
      {V("targetId"), V(target)},
      {V("archive"), V(engineArchive({engineParagraph(text)}))},
      {V("markers"), V(EncodableList{V("")})},
      {V("pageSize"), V(EncodableList{V(600.0), V(800.0)})},
      {V("corners"),
       V(EncodableList{V(EncodableList{V(0.1), V(0.1)}), V(EncodableList{V(0.6), V(0.1)}),
                       V(EncodableList{V(0.6), V(0.4)}), V(EncodableList{V(0.1), V(0.4)})})},
      {V("selection"), V(EncodableList{V(start), V(length)})},
      {V("opacity"), V(1.0)},
  });
}

class TextEditorTest : public EngineFixture {
 protected:
  TextEditorTest() {
    // Scripted before the editor exists, so that a font request made while the first draft is laid
    // out finds its reply.
    answer("desktopTextFont", fontReply(font));
    fonts = std::make_shared<WindowsTextFonts>(command(), store);
    editor = WindowsTextEditor::create(command(), fonts);
  }
  ~TextEditorTest() override {
    editor->dispose();
    // The service is one instance for the whole process; a host set by one test would otherwise
    // still be registered in the next.
    WindowsTextInputService::instance().setHost(nullptr);
  }

  // Editing "Hello" with the caret at its end, generation 0.
  void startEditing() {
    // Has to come before syncState(), which triggers the read. Draft and state agree on generation
    // 0 and a caret at 5.
    answer("desktopTextDraft", draftReply(0, "Hello", 5, 0));
    editor->syncState(editingState(0, 5, 0));
    // The session appears only once the draft has arrived. A failed ASSERT leaves just this
    // helper, not the test that called it.
    ASSERT_TRUE(until([&] { return editor->session() != nullptr; }));
    ASSERT_EQ(editor->failure(), nullptr);
  }

  std::string failure() const {
    // "none" stands for no failure, so that tests can compare plain text in both cases.
    return editor->failure() ? windowsFailureText(editor->failure()).toStdString() : "none";
  }

  std::string mutation(const std::string& command, EncodableMap arguments) {
    // Runs the command to its end and gives "ok" or the text of the error it threw.
    return taskOutcome(editor->mutate(command, std::move(arguments)));
  }

  void type(const QString& text) {
    // Starts from the local value and not the acknowledged one, so calls in a row build on each
    // other while replies are outstanding: "Hello", "Hello!", "Hello!?".
    const WindowsTextEditingValue& value = editor->session()->localValue();
    editor->session()->acceptDeltas({insertion(value.text, value.selectionEnd(), text)});
  }

  QByteArray font = fontFile("DejaVuSans.ttf");
  // Declared above `fonts` and `editor`, so it is destroyed after both of them.
  WindowsFontStore store{[](const QString& family, const QByteArray& bytes) {
    windowsLoadPrivateFont(family, bytes);
  }};
  std::shared_ptr<WindowsTextFonts> fonts;
  std::shared_ptr<WindowsTextEditor> editor;
};

TEST_F(TextEditorTest, EditingStartsFromTheEngineStateAndEndsWithIt) {
  // Without the font file the later checks would fail for reasons that have nothing to do with the
  // editor.
  ASSERT_FALSE(font.isEmpty());
  V pending = editingState(0, 5, 0);
  // One entry of an otherwise good state is changed, so the flag alone must hold the editor back.
  std::get<EncodableMap>(pending)[V("desktopTextLayoutPending")] = V(true);
  editor->syncState(pending);
  EXPECT_FALSE(editor->editing());  // still being laid out by the engine

  startEditing();
  EXPECT_TRUE(editor->editing());
  EXPECT_EQ(editor->draftGeneration(), 0);
  ASSERT_NE(editor->draft(), nullptr);
  EXPECT_EQ(editor->draft()->value(), textValue("Hello", 5, 5));
  EXPECT_EQ(editor->session()->localValue(), textValue("Hello", 5, 5));
  EXPECT_EQ(editor->session()->generation(), 0);
  const int64_t epoch = editor->epoch();

  // This state has no text editing entry and suspends access. Session and draft must go together,
  // and the epoch must rise so that work begun earlier can be told from later work.
  editor->syncState(V(EncodableMap{{V("isOpen"), V(true)}, {V("accessSuspended"), V(true)}}));
  EXPECT_FALSE(editor->editing());
  EXPECT_EQ(editor->session(), nullptr);
  EXPECT_EQ(editor->draft(), nullptr);
  EXPECT_GT(editor->epoch(), epoch);
  EXPECT_TRUE(engine.schemaViolations().empty());
}

TEST_F(TextEditorTest, AStateWithoutAUsableGenerationIsRecorded) {
  // A negative number, an empty value and a string: none of them may be taken for generation 0.
  for (const V generation : {V(int64_t(-1)), V(), V("1")}) {
    V state = editingState(0, 0, 0);
    std::get<EncodableMap>(state)[V("desktopDraftGeneration")] = generation;
    editor->syncState(state);
    EXPECT_EQ(failure(), "Missing native text generation");
    EXPECT_FALSE(editor->editing());
    editor->invalidate();
  }
  // Gives a read started by mistake the time to reach the engine, as the next line expects none.
  settle();
  EXPECT_TRUE(engine.callsTo("desktopTextDraft").empty());
}

TEST_F(TextEditorTest, ASecondRefreshJoinsTheOneInFlight) {
  // Keeps the first read open, so that the two refresh calls below overlap with it.
  hold("desktopTextDraft");
  editor->syncState(editingState(0, 5, 0));
  const talvo::SharedTask<void> first = editor->refresh();
  const talvo::SharedTask<void> second = editor->refresh();
  EXPECT_TRUE(first.sameAs(second));
  ASSERT_TRUE(releaseNext("desktopTextDraft", draftReply(0, "Hello", 5, 0)));
  ASSERT_TRUE(until([&] { return first.isDone(); }));
  // Three requests, one from syncState() and two from refresh(), led to a single read.
  EXPECT_EQ(engine.callsTo("desktopTextDraft").size(), 1u);
  EXPECT_NE(editor->session(), nullptr);
  // The shared task lasts only as long as the read; a later refresh has to start its own.
  EXPECT_FALSE(editor->refresh().sameAs(first));
}

TEST_F(TextEditorTest, ADraftIsTakenOnlyWhenItShowsTheAcknowledgedInput) {
  struct Row {
    const char* name;
    // The generation that syncState() is told, which need not be the one in the draft; one row
    // relies on the two being different.
    int64_t stateGeneration;
    V draft;
    std::string expected;
  };
  // By the time a row's draft is read, the engine has acknowledged "Hello!" with the caret at 6 as
  // generation 1. In the fourth row state and draft agree on generation 2, but the input has only
  // reached 1, so text that looks right is still refused. In the fifth the draft is already ahead
  // of the state, which gives the other message.
  const Row rows[] = {
      {"the typed text", 1, draftReply(1, "Hello!", 6, 0), "none"},
      {"text never typed", 1, draftReply(1, "Hello?", 6, 0), "Native snapshot differs from acknowledged input"},
      {"another selection", 1, draftReply(1, "Hello!", 0, 0), "Native snapshot differs from acknowledged input"},
      {"a generation past the input", 2, draftReply(2, "Hello!", 6, 0),
       "Native snapshot differs from acknowledged input"},
      {"another generation than the state", 1, draftReply(2, "Hello!", 6, 0),
       "Native draft changed outside this input intent"},
      {"another box", 1, draftReply(1, "Hello!", 6, 0, "00000000000000000000000000000000"),
       "Native draft target changed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a new editor, because a recorded failure or a generation already reached
    // would carry over.
    editor->dispose();
    editor = WindowsTextEditor::create(command(), fonts);
    startEditing();
    answer("desktopTextInput", editingState(1, 6, 0));
    type("!");
    // The input must be acknowledged first; until then the session is still at generation 0 and
    // the comparison would have another basis.
    ASSERT_TRUE(until([&] { return !editor->session()->busy(); }));
    EXPECT_EQ(editor->session()->generation(), 1);
    answer("desktopTextDraft", row.draft);
    editor->syncState(editingState(row.stateGeneration, 6, 0));
    // Waits for either ending. Waiting for the draft alone would use up the full time limit in the
    // rows that are refused.
    ASSERT_TRUE(until([&] { return editor->draft()->generation() == 1 || editor->failure(); }));
    EXPECT_EQ(failure(), row.expected);
    if (row.expected == "none") EXPECT_EQ(editor->draft()->value(), textValue("Hello!", 6, 6));
  }
}

TEST_F(TextEditorTest, FormattingWaitsForTheCompositionButCancelDoesNot) {
  startEditing();
  // The engine takes in the composed text as well: 5 + 2 puts the caret at 7.
  answer("desktopTextInput", editingState(1, 7, 0));
  WindowsTextDelta composing = insertion("Hello", 5, "ka");
  composing.composingStart = 5;
  composing.composingEnd = 7;
  editor->session()->acceptDeltas({composing});
  EXPECT_EQ(mutation("textStyle", EncodableMap{{V("bold"), V(true)}}),
            "StateError: Finish native text composition first");
  // The refusal goes to the caller only. It is not recorded as a failure, so the editor needs no
  // retry and can go on.
  EXPECT_EQ(failure(), "none");
  EXPECT_TRUE(engine.callsTo("textStyle").empty());
  EXPECT_EQ(mutation("textParagraph", EncodableMap{{V("alignment"), V("center")}}),
            "StateError: Finish native text composition first");

  // The command's own reply says that editing has ended; the test sends no separate state.
  answer("textAction", closedEditingState(4));
  EXPECT_EQ(mutation("textAction", EncodableMap{{V("action"), V("cancel")}}), "ok");
  const std::vector<V> sent = arguments("textAction");
  ASSERT_EQ(sent.size(), 1u);
  // The caller gave only the action. The editor added the generation, and 1 shows that the typed
  // input was acknowledged before the cancel went out.
  EXPECT_TRUE(sameValue(sent[0], V(EncodableMap{{V("action"), V("cancel")}, {V("generation"), V(int64_t(1))}})));
  EXPECT_FALSE(editor->editing());
  EXPECT_EQ(editor->draft(), nullptr);  // not a finish: nothing waits for the page cache
  EXPECT_EQ(editor->session(), nullptr);
  // With no draft left, a command is turned down.
  EXPECT_EQ(mutation("textStyle", {}), "StateError: Native text editor unavailable");
  EXPECT_TRUE(engine.schemaViolations().empty());
}

TEST_F(TextEditorTest, ACommandWaitsForTypingAndTheEngineAdoptsItsResult) {
  startEditing();
  TextHostWindow host;
  // The host is set before attach(), and key events sent to this window reach the service through
  // it.
  WindowsTextInputService::instance().setHost(&host);
  editor->session()->attach();
  // Leaves the typed "!" unanswered, so that the command has something to wait for.
  hold("desktopTextInput");
  type("!");
  // This reply and the draft at generation 2 are both scripted now, because the command runs on by
  // itself once the typing is answered.
  answer("textStyle", editingState(2, 6, 0));
  answer("desktopTextDraft", draftReply(2, "Hello!", 6, 0));
  // Kept as a shared task so that the test can look at it while it is still waiting.
  talvo::SharedTask<std::optional<V>> styled(editor->mutate("textStyle", EncodableMap{{V("bold"), V(true)}}));
  settle();
  EXPECT_TRUE(engine.callsTo("textStyle").empty());  // typing first
  ASSERT_TRUE(releaseNext("desktopTextInput", editingState(1, 6, 0)));
  ASSERT_TRUE(until([&] { return styled.isDone(); }));
  EXPECT_FALSE(styled.hasError());
  const std::vector<V> sent = arguments("textStyle");
  ASSERT_EQ(sent.size(), 1u);
  // Generation 1 comes from the reply to the typing. Sending the 0 that was current when mutate()
  // was called would name a text the engine has moved past.
  EXPECT_TRUE(sameValue(sent[0], V(EncodableMap{{V("bold"), V(true)}, {V("generation"), V(int64_t(1))}})));
  // Start 0, typing 1, style 2: the draft and the session both have to follow to the last one.
  EXPECT_EQ(editor->draft()->generation(), 2);
  EXPECT_EQ(editor->session()->generation(), 2);
  EXPECT_TRUE(editor->session()->attached());  // back on the platform after the command
  EXPECT_FALSE(editor->mutating());

  // Enter is the newline action: a command with the caret as its range.
  answer("desktopTextEnter", editingState(3, 6, 0));
  answer("desktopTextDraft", draftReply(3, "Hello!", 6, 0));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  // Goes through the window's own key handler, the way a real key press reaches the service.
  QCoreApplication::sendEvent(&host, &enter);
  ASSERT_TRUE(until([&] { return editor->draft()->generation() == 3; }));
  const std::vector<V> entered = arguments("desktopTextEnter");
  ASSERT_EQ(entered.size(), 1u);
  // Sent under generation 2, left by the style command, with an empty range at the caret.
  EXPECT_TRUE(sameValue(entered[0], V(EncodableMap{{V("generation"), V(int64_t(2))}, {V("range"), range(6, 0)}})));
  // Still only the "!" from before: the line break was not sent as typed text too.
  EXPECT_TRUE(engine.callsTo("desktopTextInput").size() == 1u);
  EXPECT_EQ(failure(), "none");
  EXPECT_TRUE(engine.schemaViolations().empty());
}

TEST_F(TextEditorTest, AChecklistToggleOfAStaleDraftSendsNothing) {
  startEditing();
  hold("desktopTextInput");
  type("!");
  const WindowsChecklistTarget target{0, 6, false, QRectF()};
  // Aimed at the draft of generation 0 while "!" is still queued. Once that is acknowledged as
  // generation 1, the target belongs to an older text.
  talvo::SharedTask<bool> stale(editor->toggleChecklist(editor->draft(), target));
  ASSERT_TRUE(releaseNext("desktopTextInput", editingState(1, 6, 0)));
  ASSERT_TRUE(until([&] { return stale.isDone(); }));
  // A stale target ends in false and not in an error, so nothing is recorded as a failure.
  EXPECT_FALSE(talvo::testing::runTask(stale));
  EXPECT_TRUE(engine.callsTo("desktopTextChecklist").empty());
  EXPECT_EQ(failure(), "none");

  answer("desktopTextDraft", draftReply(1, "Hello!", 6, 0));
  // Brings the draft up to the typed text, so that the next toggle has a current one to aim at.
  editor->syncState(editingState(1, 6, 0));
  ASSERT_TRUE(until([&] { return editor->draft()->generation() == 1; }));
  // Held beyond the next toggle, which makes it the outdated draft for the last check.
  const std::shared_ptr<WindowsTextDraft> current = editor->draft();
  answer("desktopTextChecklist", editingState(2, 6, 0));
  answer("desktopTextDraft", draftReply(2, "Hello!", 6, 0));
  EXPECT_TRUE(talvo::testing::runTask(editor->toggleChecklist(current, target)));
  const std::vector<V> sent = arguments("desktopTextChecklist");
  ASSERT_EQ(sent.size(), 1u);
  // The range and the expected state come from the target, the generation from the draft it was
  // aimed at.
  EXPECT_TRUE(sameValue(sent[0], V(EncodableMap{{V("range"), range(0, 6)},
                                                {V("expectedChecked"), V(false)},
                                                {V("generation"), V(int64_t(1))}})));
  // The draft it was aimed at is gone now.
  EXPECT_FALSE(talvo::testing::runTask(editor->toggleChecklist(current, target)));
  EXPECT_EQ(arguments("desktopTextChecklist").size(), 1u);
}

TEST_F(TextEditorTest, AFinishedDraftStaysUntilThePageCacheShowsItsRevision) {
  startEditing();
  answer("textAction", closedEditingState(7));
  EXPECT_EQ(mutation("textAction", EncodableMap{{V("action"), V("done")}}), "ok");
  EXPECT_FALSE(editor->editing());
  EXPECT_EQ(editor->session(), nullptr);
  // The session is gone but the box stays, so the text does not vanish between the end of editing
  // and the new page image.
  ASSERT_NE(editor->draft(), nullptr);
  EXPECT_EQ(editor->awaitedRevision(), 7);
  EXPECT_EQ(editor->pendingAction(), std::nullopt);

  // None of the next three steps may drop the draft: an older revision of the right page, the
  // right revision of another page, and the closed state arriving again.
  editor->cachePublished(kEditorPage, 6);
  editor->cachePublished("ffffffffffffffffffffffffffffffff", 7);
  editor->syncState(closedEditingState(7));
  EXPECT_NE(editor->draft(), nullptr);
  // Page and revision both match what the draft was waiting for.
  editor->cachePublished(kEditorPage, 7);
  EXPECT_EQ(editor->draft(), nullptr);
  EXPECT_EQ(editor->awaitedRevision(), std::nullopt);
}

TEST_F(TextEditorTest, RetryAfterAFailedTextActionSavesThenResynchronises) {
  struct Row {
    const char* name;
    // The reply to "save", which decides whether editing goes on after the retry.
    V saved;
    bool editingAfter;
  };
  const Row rows[] = {
      {"the engine kept the draft", editingState(0, 5, 0), true},
      {"the engine finished the draft", closedEditingState(8), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    editor->dispose();
    editor = WindowsTextEditor::create(command(), fonts);
    // The order of calls is compared below, so those of the row before must not be counted.
    engine.clearCalls();
    startEditing();
    // Attached first, so that the checks can see the failure detach it and the retry attach it
    // again.
    editor->session()->attach();
    failWith("textAction", "Desktop text commit failed");
    EXPECT_EQ(mutation("textAction", EncodableMap{{V("action"), V("done")}}),
              "PlatformException: Desktop text commit failed");
    EXPECT_EQ(failure(), "Desktop text commit failed");
    // The unfinished action is remembered; it is what makes retry() save before anything else.
    EXPECT_EQ(editor->pendingAction(), std::optional<std::string>("done"));
    EXPECT_FALSE(editor->session()->attached());
    // A failure blocks further commands until the retry, even ones that have nothing to do with
    // the failed action.
    EXPECT_EQ(mutation("textStyle", {}), "StateError: Native text editor unavailable");
    EXPECT_EQ(taskOutcome(editor->quiesce()),
              "StateError: Native text editor needs retry: Desktop text commit failed");

    answer("save", row.saved);
    // Needed by the row that keeps editing; in the other one the order below shows that no second
    // draft is read.
    answer("desktopTextDraft", draftReply(0, "Hello", 5, 0));
    EXPECT_EQ(taskOutcome(editor->retry()), "ok");
    EXPECT_EQ(failure(), "none");
    EXPECT_EQ(editor->pendingAction(), std::nullopt);
    EXPECT_EQ(editor->editing(), row.editingAfter);
    std::vector<std::string> order;
    // Only these two methods matter for the order. The first draft read belongs to startEditing(),
    // and the retry must save before it reads again.
    for (const Engine::Call& call : engine.calls()) {
      if (call.method == "save" || call.method == "desktopTextDraft") order.push_back(call.method);
    }
    if (row.editingAfter) {
      EXPECT_EQ(order, (std::vector<std::string>{"desktopTextDraft", "save", "desktopTextDraft"}));
      EXPECT_TRUE(editor->session()->attached());
      EXPECT_FALSE(editor->session()->paused());
    } else {
      EXPECT_EQ(order, (std::vector<std::string>{"desktopTextDraft", "save"}));
      EXPECT_EQ(editor->session(), nullptr);
      EXPECT_EQ(editor->awaitedRevision(), 8);  // the finished box stays until it is painted
    }
    EXPECT_TRUE(engine.schemaViolations().empty());
  }
}

TEST_F(TextEditorTest, RetryAfterALostReplyKeepsWhatTheEngineApplied) {
  startEditing();
  // The engine reports an error for "!", yet the draft scripted below shows that the text was
  // applied.
  failWith("desktopTextInput", "Document authorization changed");
  type("!");
  ASSERT_TRUE(until([&] { return editor->failure() != nullptr; }));
  EXPECT_EQ(failure(), "Document authorization changed");
  // A refused batch stays in the queue, because the editor cannot yet know whether it took effect.
  EXPECT_EQ(editor->session()->queuedBatches(), 1);

  // Equal to what the queued batch would produce from "Hello", so the retry counts the batch as
  // applied and empties the queue.
  answer("desktopTextDraft", draftReply(1, "Hello!", 6, 0));
  EXPECT_EQ(taskOutcome(editor->retry()), "ok");
  // Input is still scripted to fail, so sending the batch again would have shown up here.
  EXPECT_EQ(failure(), "none");
  EXPECT_EQ(editor->session()->queuedBatches(), 0);
  EXPECT_EQ(editor->session()->generation(), 1);
  EXPECT_EQ(editor->draft()->generation(), 1);
  EXPECT_EQ(editor->draftGeneration(), 1);
  EXPECT_TRUE(engine.callsTo("save").empty());  // no text action was pending

  // A draft that shows none of the queued input cannot be reconciled.
  type("?");
  // The same scripted failure also stops the "?".
  ASSERT_TRUE(until([&] { return editor->failure() != nullptr; }));
  // The queue would lead to "Hello!?", but the engine shows "Hello!!" at the same generation, so
  // neither side can be derived from the other.
  answer("desktopTextDraft", draftReply(2, "Hello!!", 7, 0));
  EXPECT_EQ(taskOutcome(editor->retry()), "StateError: Native draft changed outside this input intent");
  EXPECT_EQ(failure(), "Native draft changed outside this input intent");
  // The typed text is kept although the retry failed.
  EXPECT_EQ(editor->session()->localValue().text, "Hello!?");
}

TEST_F(TextEditorTest, ReleaseForCloseHandsTheQueueToTheClosePath) {
  startEditing();
  hold("desktopTextInput");
  // The first batch is on its way to the engine and held there; the next one has to wait in the
  // queue until it is answered.
  type("!");
  type("?");
  // Shared with the command below, which the session keeps and calls after the hand-over.
  auto closeCalls = std::make_shared<std::vector<std::string>>();
  auto shared = channel;
  // Records the calls made through it, which tells them from calls the editor's own command had
  // already sent.
  QuillaryNativeCommand closeCommand = [shared, closeCalls](std::string method, V argument) {
    closeCalls->push_back(method);
    return sendOver(shared, std::move(method), std::move(argument));
  };
  const std::shared_ptr<WindowsTextInputSession> session = editor->releaseForClose(closeCommand);
  ASSERT_NE(session, nullptr);
  // Nothing is lost in the hand-over: the batch in flight and the waiting one both go along.
  EXPECT_EQ(session->queuedBatches(), 2);
  EXPECT_TRUE(session->paused());
  EXPECT_EQ(editor->session(), nullptr);
  EXPECT_EQ(editor->draft(), nullptr);
  EXPECT_FALSE(editor->editing());

  // Answers the call sent before the release. The second batch can only go out after this, and
  // takes the new command.
  ASSERT_TRUE(releaseNext("desktopTextInput", editingState(1, 6, 0)));
  ASSERT_TRUE(releaseNext("desktopTextInput", editingState(2, 7, 0)));
  ASSERT_TRUE(until([&] { return !session->busy(); }));
  // One entry for two batches: only the second was sent after the hand-over.
  EXPECT_EQ(*closeCalls, (std::vector<std::string>{"desktopTextInput"}));
  EXPECT_EQ(session->generation(), 2);
  EXPECT_EQ(session->acknowledgedValue().text, "Hello!?");
  talvo::testing::runTask(session->quiesce());
  // The editor has let go of the session, so whoever received it must dispose of it.
  session->dispose();
  // A second release has no session left to give.
  EXPECT_EQ(editor->releaseForClose(closeCommand), nullptr);
}

}  // namespace
}  // namespace quillary_vexa::testing_support
