// Copy, cut and paste of the text under edit: pasted line ends, and operations that a change
// made while they waited must drop.

#include "text_editing_test_support.h"

#include "windows/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <functional>

// Runs copy, cut and paste against an in-memory clipboard and a real input session whose commands
// go to the engine double. The fixture starts an operation through run(), which passes the
// session, a callback asking whether the view still has the text, and one that collects error
// texts. Holding the clipboard parks an operation at its read or write, so a test can change the
// session or the flag before finish() lets it go on. The last test leaves these doubles out and
// goes through the Qt clipboard.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

// An in-memory clipboard whose reads and writes can be held until the test lets them finish.
class MemoryClipboard : public WindowsClipboard {
 public:
  std::optional<QString> text;
  bool holdWrites = false;
  bool holdReads = false;
  // One gate for each held call not yet finished, so its size tells a test that an operation has
  // reached the clipboard.
  std::vector<talvo::Completer<void>> pending;

  QCoro::Task<std::optional<QString>> readText() override {
    if (holdReads) {
      talvo::Completer<void> gate;
      pending.push_back(gate);
      const talvo::SharedTask<void> opened = gate.future();
      co_await opened;
    }
    // The value is taken after the gate opens, so a held read returns what the clipboard contains
    // at finish(), not at the call.
    co_return std::optional<QString>(text);
  }
  QCoro::Task<void> writeText(QString value) override {
    if (holdWrites) {
      talvo::Completer<void> gate;
      pending.push_back(gate);
      const talvo::SharedTask<void> opened = gate.future();
      co_await opened;
    }
    // Stored only after the gate, so a held write leaves the old text in place until finish().
    text = value;
  }
  void finish() {
    // The gates are moved out first because a resumed operation may use the clipboard again and
    // add a gate, which would otherwise change the vector during the loop. Such a new gate stays
    // held until the next finish().
    std::vector<talvo::Completer<void>> gates = std::move(pending);
    pending.clear();
    for (auto& gate : gates) gate.complete();
  }
};

class TextClipboardTest : public EngineFixture {
 public:
  TextClipboardTest() {
    // "world" is selected: offsets 6 to 11 of the eleven characters, at generation 0.
    session = WindowsTextInputSession::create(command(), 0, textValue("hello world", 6, 11), {}, {});
  }
  ~TextClipboardTest() override { session->dispose(); }

  talvo::SharedTask<void> run(WindowsTextClipboardAction action) {
    // Both callbacks capture the fixture, so `active` is read when the operation asks, not when it
    // starts, and an operation must not outlive the test object.
    return talvo::SharedTask<void>(clipboard.execute(
        action, session, [this] { return active; },
        [this](std::exception_ptr error) { errors.push_back(windowsFailureText(error)); }));
  }

  // Must stay above `clipboard`, which is initialised from it; members are initialised in
  // declaration order.
  std::shared_ptr<MemoryClipboard> memory = std::make_shared<MemoryClipboard>();
  WindowsTextClipboard clipboard{memory};
  std::shared_ptr<WindowsTextInputSession> session;
  std::vector<QString> errors;
  bool active = true;
};

TEST_F(TextClipboardTest, PastedLineEndsArriveAsLineFeeds) {
  answer("desktopTextInput", editingState(1, 11, 0));
  // Six characters become five: "\r\n" turns into one line feed and the lone "\r" into another.
  // The caret therefore ends at 6 + 5 = 11.
  memory->text = QStringLiteral("a\r\nb\rc");
  talvo::testing::runTask(run(WindowsTextClipboardAction::paste));
  EXPECT_EQ(session->localValue(), textValue("hello a\nb\nc", 11, 11));
  // The local text has already changed here, but the engine's reply is still to come.
  ASSERT_TRUE(until([&] { return !session->busy(); }));
  const std::vector<V> sent = arguments("desktopTextInput");
  ASSERT_EQ(sent.size(), 1u);
  // One edit replaces the five selected characters from offset 6, sent under generation 0 because
  // the reply that raises it to 1 has not arrived yet.
  EXPECT_TRUE(sameValue(sent[0], V(EncodableMap{{V("generation"), V(int64_t(0))},
                                                {V("edits"), V(EncodableList{edit(6, 5, "a\nb\nc")})},
                                                {V("selection"), range(11, 0)}})));
  EXPECT_TRUE(errors.empty());
}

TEST_F(TextClipboardTest, CopyKeepsTheTextAndCutRemovesTheSelection) {
  answer("desktopTextInput", editingState(1, 6, 0));
  // Answers the later select(3, 3), which follows the cut and so gets generation 2.
  answer("desktopTextSelect", editingState(2, 3, 0));
  talvo::testing::runTask(run(WindowsTextClipboardAction::copy));
  EXPECT_EQ(memory->text, QStringLiteral("world"));
  EXPECT_EQ(session->localValue().text, "hello world");
  // Emptied so that the next check sees the cut's own write and not what the copy left.
  memory->text.reset();
  talvo::testing::runTask(run(WindowsTextClipboardAction::cut));
  EXPECT_EQ(memory->text, QStringLiteral("world"));
  EXPECT_EQ(session->localValue(), textValue("hello ", 6, 6));

  session->select(3, 3);  // nothing selected: nothing copied
  // Differs from anything the session contains, so an unwanted write would show.
  memory->text = QStringLiteral("kept");
  talvo::testing::runTask(run(WindowsTextClipboardAction::copy));
  EXPECT_EQ(memory->text, QStringLiteral("kept"));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(session->failure(), nullptr);
}

TEST_F(TextClipboardTest, AnOperationOutlivedByAChangeDoesNothing) {
  struct Row {
    const char* name;
    WindowsTextClipboardAction action;
    std::function<void(TextClipboardTest&)> change;
    // The change alone, with no trace of the cut or paste.
    WindowsTextEditingValue after;
  };
  // The changes differ in kind: the text, the operation's own standing, the view's claim and the
  // selection. In the first row the "X" typed at 0 gives "Xhello world" with the caret at 1, and
  // the cut must not remove "world" from that.
  const Row rows[] = {
      {"cut, then typing", WindowsTextClipboardAction::cut,
       [](TextClipboardTest& t) { t.session->acceptDeltas({insertion("hello world", 0, "X")}); },
       textValue("Xhello world", 1, 1)},
      {"cut, then a newer operation", WindowsTextClipboardAction::cut,
       [](TextClipboardTest& t) { t.clipboard.invalidate(); }, textValue("hello world", 6, 11)},
      {"paste, then the view lost the text", WindowsTextClipboardAction::paste,
       [](TextClipboardTest& t) { t.active = false; }, textValue("hello world", 6, 11)},
      {"paste, then a selection change", WindowsTextClipboardAction::paste,
       [](TextClipboardTest& t) { t.session->select(0, 5); }, textValue("hello world", 0, 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    session->dispose();
    session = WindowsTextInputSession::create(command(), 0, textValue("hello world", 6, 11), {}, {});
    // Engine replies are held too, so the value checked below comes from local changes alone.
    hold("desktopTextInput");
    hold("desktopTextSelect");
    active = true;
    memory->text = QStringLiteral("pasted");
    // A cut parks at its write and a paste at its read, so holding both serves every row.
    memory->holdWrites = memory->holdReads = true;
    talvo::SharedTask<void> running = run(row.action);
    // Proves that the operation is already waiting at the clipboard; a change made earlier would
    // test something else.
    ASSERT_EQ(memory->pending.size(), 1u);
    row.change(*this);
    memory->finish();
    // Nothing pumps the event loop in between, so finish() itself must carry the operation to its
    // end.
    ASSERT_TRUE(running.isDone());
    EXPECT_EQ(session->localValue(), row.after);
    // The write was already under way when the change came, so the clipboard still receives the
    // text although the session keeps it.
    if (row.action == WindowsTextClipboardAction::cut) EXPECT_EQ(memory->text, QStringLiteral("world"));
    EXPECT_TRUE(errors.empty());
    dropHeld("desktopTextInput");
    dropHeld("desktopTextSelect");
  }
}

TEST_F(TextClipboardTest, NothingRunsWhileComposingAndErrorsGoToTheCallback) {
  hold("desktopTextInput");
  session->dispose();
  session = WindowsTextInputSession::create(command(), 0, textValue("hello world", 11, 11), {}, {});
  WindowsTextDelta composing = insertion("hello world", 11, "ka");
  composing.composingStart = 11;
  // The two inserted characters, offsets 11 to 13, are still being composed, which is what stops
  // the paste.
  composing.composingEnd = 13;
  session->acceptDeltas({composing});
  memory->text = QStringLiteral("pasted");
  talvo::testing::runTask(run(WindowsTextClipboardAction::paste));
  EXPECT_EQ(session->localValue().text, "hello worldka");
  EXPECT_TRUE(memory->pending.empty());
  // Disposed before the held call is answered, so the empty reply does not reach a live session.
  session->dispose();
  dropHeld("desktopTextInput");

  // The engine refuses typed input: the paste waits for it and reports the failure.
  session = WindowsTextInputSession::create(command(), 0, textValue("ab", 0, 2), {}, {});
  failWith("desktopTextInput", "Text editor changed; refresh the draft");
  session->acceptDeltas({insertion("ab", 2, "c")});
  // The failure must be recorded first, so that the paste meets a session that has already failed.
  ASSERT_TRUE(until([&] { return session->failure() != nullptr; }));
  talvo::testing::runTask(run(WindowsTextClipboardAction::paste));
  // The run itself ends normally; the error comes out through the callback, and just once.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Native text input needs retry: Text editor changed; refresh the draft");
}

TEST(SystemClipboardTest, PlainTextGoesThroughTheToolkitClipboard) {
  WindowsSystemClipboard system;
  talvo::testing::runTask(system.writeText(QStringLiteral("line one\nline two")));
  // Read back through Qt itself, so a matching mistake in both directions of the wrapper cannot
  // hide.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line one\nline two"));
  EXPECT_EQ(talvo::testing::runTask(system.readText()), std::optional<QString>("line one\nline two"));
  QGuiApplication::clipboard()->clear();
  // A cleared clipboard reads as no value, not as an empty string.
  EXPECT_EQ(talvo::testing::runTask(system.readText()), std::nullopt);
}

}  // namespace
}  // namespace quillary_vexa::testing_support
