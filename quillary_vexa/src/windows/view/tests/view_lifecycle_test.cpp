// Creating the engine editor, closing it when the view goes, and the closes that are retried.

#include "view_test_support.h"

#include "editor/quillary_view.h"
#include "windows/text_input.h"

// Creates and drops views against a scripted engine and checks which calls go out, on which
// channel and in what order. A view sends "create", hands its controller to the host and, once
// gone, has its editor closed and destroyed. When that fails, the record stays in the process-wide
// table and the next view works it off before its own "create". Other tests call
// _closeWindowsEditor directly to look at joined closes, an invalidated input and an engine that
// disappears.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing_support {
namespace {

using Lifecycle = ViewFixture;

// An application id passes with 1 to 256 characters and no NUL; otherwise creation fails before
// the engine is asked. The reply must be a non-zero integer of either width, so 0 and the text "7"
// both count as a missing editor.
TEST_F(Lifecycle, CreationChecksTheApplicationIdAndTheEngineReply) {
  struct Row {
    const char* name;
    QString applicationId;
    V created;
    std::string expected;
    bool sendsCreate;
  };
  const QString longest(256, QChar('a'));
  const std::string unstable = "ArgumentError: Windows requires a stable desktopApplicationId";
  const std::string missing = "StateError: Missing desktop editor";
  const std::vector<Row> rows = {
      {"256 characters", longest, V(kEditor), "ok", true},
      {"257 characters", longest + QChar('a'), V(kEditor), unstable, false},
      {"empty", QString(), V(kEditor), unstable, false},
      {"with NUL", QStringLiteral("io.talvo") + QChar(0) + QStringLiteral("x"), V(kEditor), unstable, false},
      {"create answers 0", QStringLiteral("io.talvo"), V(0), missing, true},
      {"create answers a text", QStringLiteral("io.talvo"), V("7"), missing, true},
      {"create answers 32-bit 7", QStringLiteral("io.talvo"), V(int32_t(7)), "ok", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine.clearCalls();
    delivered.clear();
    // Answered for the refused ids as well, so a missing "create" is due to the id check and not
    // to the engine.
    engine.answerValue(Engine::kWindows, "create", row.created);
    makeView(row.applicationId);
    EXPECT_EQ(sent("create").size(), row.sendsCreate ? 1u : 0u);
    EXPECT_EQ(describeFailure(view->viewError()), row.expected);
    const bool ok = row.expected == "ok";
    EXPECT_EQ(delivered.size(), ok ? 1u : 0u);
    EXPECT_EQ(view->controller() != nullptr, ok);
    // A failed creation offers "Try again" in place of the progress indicator.
    EXPECT_EQ(view->tryAgainButton() && view->tryAgainButton()->isVisibleTo(view.get()), !ok);
    // Lets the close of this row's editor finish, so that no pending close carries over into the
    // next row.
    view.reset();
    settle();
  }
}

TEST_F(Lifecycle, TryAgainCreatesOnceTheEngineAnswers) {
  engine.fail(Engine::kWindows, "create", "quillary_error", "Desktop editor limit reached");
  makeView();
  EXPECT_EQ(describeFailure(view->viewError()), "PlatformException: Desktop editor limit reached");
  engine.answerValue(Engine::kWindows, "create", V(kEditor));
  view->_create();
  settle();
  EXPECT_EQ(describeFailure(view->viewError()), "ok");
  // The failed attempt must not have handed out a controller, so exactly one arrives in total.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered.front()->editorId(), kEditor);
}

TEST_F(Lifecycle, AViewGoneWhileCreatingClosesTheNewEditor) {
  engine.hold(Engine::kWindows, "create");
  makeView();
  ASSERT_TRUE(waitUntilHeld(Engine::kWindows, "create"));
  view.reset();
  // The id arrives when no view is left to own it. The editor exists in the engine all the same,
  // so it has to be closed and destroyed, and no controller is delivered.
  engine.release(Engine::kWindows, "create", vexa::MethodReply::Success(V(kEditor)));
  settle();
  EXPECT_TRUE(delivered.empty());
  ASSERT_EQ(sent("close").size(), 1u);
  EXPECT_EQ(sent("close")[0].channel, editor());
  ASSERT_EQ(sent("destroy").size(), 1u);
  EXPECT_EQ(sent("destroy")[0].argument, V(kEditor));
  EXPECT_TRUE(WindowsRetainedClosures::instance().empty());
}

TEST_F(Lifecycle, DisposingClosesAndDestroysTheEditor) {
  makeView();
  ASSERT_NE(view->controller(), nullptr);
  // Taken before the view goes, because the controller cannot be asked for it afterwards.
  const auto session = controller().session();
  view.reset();
  settle();
  EXPECT_TRUE(session->disposed);
  ASSERT_EQ(sent("close").size(), 1u);
  ASSERT_EQ(sent("destroy").size(), 1u);
  EXPECT_EQ(sent("destroy")[0].channel, Engine::kWindows);
  EXPECT_EQ(sent("destroy")[0].argument, V(kEditor));
  EXPECT_TRUE(WindowsRetainedClosures::instance().empty());
}

TEST_F(Lifecycle, AReplyAfterTheViewIsGoneIsDropped) {
  makeView();
  engine.hold(editor(), "save");
  talvo::SharedTask<void> saving(controller().save());
  ASSERT_TRUE(waitUntilHeld(editor(), "save"));
  view.reset();
  // The reply itself is a success, yet the waiting save must end with an error, as the session it
  // belonged to is gone.
  engine.release(editor(), "save", vexa::MethodReply::Success(map({{"isOpen", V(true)}})));
  EXPECT_EQ(outcomeOf(saving.toTask()), "StateError: Desktop editor unavailable");
}

TEST_F(Lifecycle, AFailedCloseLetsTheEditorGoOnceTheEngineKeepsItsNotes) {
  makeView();
  engine.fail(editor(), "close", "quillary_error", "Desktop close failed");
  view.reset();
  settle();
  // The engine keeps the notes it could not store once its editor is destroyed.
  ASSERT_EQ(sent("destroy").size(), 1u);
  EXPECT_EQ(sent("destroy")[0].argument, V(kEditor));
  // "destroy" succeeded after the failed "close", so runClose hands the notes to
  // WindowsUnsavedNotes and drops the record: there is no editor left to retry.
  EXPECT_TRUE(WindowsRetainedClosures::instance().empty());
}

// An engine that goes while a close of it waits for a retry takes the retry with it: neither
// the notes' next question nor the next view's close reaches a messenger that is gone.
TEST_F(Lifecycle, AnEngineThatGoesTakesItsRetriesWithIt) {
  constexpr int64_t kGoneEditor = 9;
  struct Row {
    const char* name;
    bool destroyFails;
  };
  // The two rows end in different tables. If "destroy" works, the engine keeps the notes and the
  // retry timer waits; if it fails too, the close record stays and no notes are waited for.
  for (const Row& row : {Row{"notes kept by the engine", false}, Row{"close kept for a retry", true}}) {
    SCOPED_TRACE(row.name);
    // Held by pointers so that this engine can go in the middle of the test while the fixture's
    // own lives on.
    auto goneHub = std::make_unique<vexa::MessageHub>();
    auto goneEngine = std::make_unique<Engine>(*goneHub);
    goneEngine->serve(Engine::kWindows);
    goneEngine->serveEditor(kGoneEditor);
    goneEngine->fail(Engine::editorChannel(kGoneEditor), "close", "quillary_error", "Desktop close failed");
    if (row.destroyFails) {
      goneEngine->fail(Engine::kWindows, "destroy", "quillary_error", "Desktop destroy failed");
    }
    vexa::AppMessenger* messenger = goneHub->appMessenger();
    auto channel = std::make_shared<vexa::AppMethodChannel>(
        messenger, Engine::editorChannel(kGoneEditor), &vexa::appMethodCodec());
    talvo::SharedTask<void> closing = _closeWindowsEditor(kGoneEditor, channel, messenger);
    // Bounded, so a close that never ends fails the assertion below instead of hanging the test.
    for (int i = 0; i < 20 && !closing.isDone(); ++i) settle();
    ASSERT_TRUE(closing.isDone());
    EXPECT_EQ(WindowsUnsavedNotes::instance().waiting(), !row.destroyFails);
    EXPECT_EQ(WindowsRetainedClosures::instance().editorIds().size(), row.destroyFails ? 1u : 0u);

    // The engine was built on the hub and so goes first. The end of the messenger then makes both
    // tables forget it, whichever of them held something.
    goneEngine.reset();
    goneHub.reset();
    EXPECT_FALSE(WindowsUnsavedNotes::instance().waiting());
    EXPECT_TRUE(WindowsRetainedClosures::instance().empty());
  }

  // The living engine's view is created without a close of the gone one, and the notes' retry
  // falls due with nobody to ask.
  makeView();
  EXPECT_TRUE(sent("close").empty());
  ASSERT_NE(view->controller(), nullptr);
  EXPECT_EQ(controller().editorId(), kEditor);
  // The notes' retry is a QTimer on real time, so the test really waits, 2000 ms and 300 more. The
  // timer armed in the first row still fires, but forget moved the generation on and the callback
  // returns without asking.
  talvo::testing::pumpFor(WindowsUnsavedNotes::kFirstRetry + std::chrono::milliseconds(300));
  EXPECT_TRUE(sent("storeUnsaved").empty());
}

TEST_F(Lifecycle, AFailedCloseAndDestroyAreRetriedBeforeTheNextCreate) {
  std::vector<QString> log;
  // The sink refers to the local log, so it is taken out again below before the test ends.
  talvo::setDebugLogSink([&log](const QString& line) { log.push_back(line); });
  makeView();
  engine.fail(editor(), "close", "quillary_error", "Desktop close failed");
  engine.fail(Engine::kWindows, "destroy", "quillary_error", "Desktop destroy failed");
  view.reset();
  settle();
  talvo::setDebugLogSink({});
  EXPECT_EQ(WindowsRetainedClosures::instance().editorIds(), std::vector<int64_t>{kEditor});
  // "destroy" is tried even though "close" failed, since an engine that accepts it can keep the
  // notes itself.
  EXPECT_EQ(sent("destroy").size(), 1u);
#ifdef TALVO_DEBUG_LOG
  EXPECT_NE(std::find(log.begin(), log.end(),
                      QStringLiteral("Quillary desktop close failed; session retained for retry.")),
            log.end());
#endif

  // The next view closes the old editor first, then creates its own.
  engine.answerValue(editor(), "close", V());
  engine.answerValue(Engine::kWindows, "destroy", V());
  // A different id for the new editor shows that the controller below does not belong to the old
  // one.
  engine.answerValue(Engine::kWindows, "create", V(int64_t(8)));
  serve(8);
  engine.clearCalls();
  makeView();
  std::vector<std::string> order;
  for (const Engine::Call& call : engine.calls()) {
    // Other calls made during creation are left out, as only the order of these three matters.
    if (call.method == "close" || call.method == "destroy" || call.method == "create") {
      order.push_back(call.method + " " + call.channel);
    }
  }
  // The old editor must be gone before "create" is sent; the close goes to the old editor's own
  // channel, the other two to the shared one.
  EXPECT_EQ(order, (std::vector<std::string>{"close " + editor(), "destroy quillary/windows",
                                              "create quillary/windows"}));
  EXPECT_TRUE(WindowsRetainedClosures::instance().empty());
  EXPECT_EQ(controller().editorId(), 8);
}

TEST_F(Lifecycle, ARetryThatFailsAgainFailsTheCreation) {
  makeView();
  engine.fail(editor(), "close", "quillary_error", "Desktop close failed");
  engine.fail(Engine::kWindows, "destroy", "quillary_error", "Desktop destroy failed");
  view.reset();
  settle();
  // Leaves just the second view's calls, so the check for "create" is not met by the first view's.
  engine.clearCalls();
  makeView();
  // Both calls failed, and runClose reports the failure of "close" in preference to that of
  // "destroy".
  EXPECT_EQ(describeFailure(view->viewError()), "PlatformException: Desktop close failed");
  EXPECT_TRUE(sent("create").empty());
  EXPECT_EQ(WindowsRetainedClosures::instance().editorIds(), std::vector<int64_t>{kEditor});
}

TEST_F(Lifecycle, ClosesOfOneEditorAreJoined) {
  // Holding "close" keeps the first close unfinished, so the second call finds it in flight.
  engine.hold(editor(), "close");
  const auto channel = std::make_shared<vexa::AppMethodChannel>(hub.appMessenger(), editor(), &vexa::appMethodCodec());
  talvo::SharedTask<void> first = _closeWindowsEditor(kEditor, channel, hub.appMessenger());
  talvo::SharedTask<void> second = _closeWindowsEditor(kEditor, channel, hub.appMessenger());
  // The second call finds the record of the same id with its inFlight task set and returns that
  // task instead of starting another.
  EXPECT_TRUE(first.sameAs(second));
  ASSERT_TRUE(waitUntilHeld(editor(), "close"));
  engine.release(editor(), "close", vexa::MethodReply::Success());
  EXPECT_EQ(outcomeOf(second.toTask()), "ok");
  EXPECT_EQ(sent("close").size(), 1u);
  EXPECT_EQ(sent("destroy").size(), 1u);
  EXPECT_TRUE(WindowsRetainedClosures::instance().empty());
  // Once done, a close of the same id starts afresh.
  talvo::SharedTask<void> third = _closeWindowsEditor(kEditor, channel, hub.appMessenger());
  // The finished close removed its record, so this call inserts a new one with a task of its own.
  EXPECT_FALSE(third.sameAs(first));
}

TEST_F(Lifecycle, AnInvalidatedTextInputFailsTheCloseBeforeItIsSent) {
  const auto channel = std::make_shared<vexa::AppMethodChannel>(hub.appMessenger(), editor(), &vexa::appMethodCodec());
  const QuillaryNativeCommand native = [channel](std::string method, V argument) {
    return invokeNative(channel, std::move(method), std::move(argument));
  };
  const auto input = WindowsTextInputSession::create(native, 3, WindowsTextEditingValue{QStringLiteral("cell"), 4, 4},
                                                     {}, {});
  // Invalidating leaves no failure of the session's own, so settleInput passes the error on
  // without reading the draft, and the editor is not closed over text that was not delivered.
  input->invalidate();
  talvo::SharedTask<void> closing = _closeWindowsEditor(kEditor, channel, hub.appMessenger(), input);
  EXPECT_EQ(outcomeOf(closing.toTask()), "StateError: Native text input invalidated");
  EXPECT_TRUE(sent("close").empty());
  EXPECT_TRUE(sent("destroy").empty());
  // Kept, with its client, for the next view to retry.
  const auto record = WindowsRetainedClosures::instance().find(kEditor);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->input, input);
  // If the finished task stayed here, a later call would be handed the old failure instead of
  // starting a new close.
  EXPECT_FALSE(record->inFlight.has_value());
}

TEST_F(Lifecycle, TheEditorShellShowsThisViewThroughItsFactory) {
  QuillaryView::setPlatformViewFactory(WindowsQuillaryView::factory(services()));
  int created = 0;
  {
    QuillaryView shell([&created](QuillaryController&) { ++created; }, QStringLiteral("io.talvo.tests"));
    ASSERT_NE(qobject_cast<WindowsQuillaryView*>(shell.platformView()), nullptr);
    // The editor is not expected until a frame has been pumped and the pending work settled.
    frames.pumpFrame();
    settle();
    EXPECT_EQ(created, 1);
  }
  // The factory is set for the whole class and was built from this fixture's services, so it is
  // cleared before they go.
  QuillaryView::setPlatformViewFactory({});
  settle();
  // The shell went out of scope with the block above, and its platform view closed the editor like
  // a view used directly.
  EXPECT_EQ(sent("close").size(), 1u);
  EXPECT_EQ(sent("destroy").size(), 1u);
}

}  // namespace
}  // namespace quillary_vexa::testing_support
