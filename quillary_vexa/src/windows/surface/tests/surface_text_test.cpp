// A text box under edit on the shown surface: keys as the editor's, clipboard keys through a
// clipboard double, checklist taps, the input method's geometry and the session's attachment
// across focus and lifecycle changes. The editor and its input session are the real ones over
// the engine double.

#include "surface_test_support.h"

#include "windows/scene_text.h"
#include "windows/tests/text_editing_test_support.h"
#include "windows/text_draft.h"
#include "windows/text_editor.h"
#include "windows/text_fonts.h"
#include "windows/text_input.h"
#include "windows/text_input_service.h"

#include <QAccessible>
#include <QLineEdit>

#include <cmath>

namespace quillary_vexa::testing_support {
namespace {

// Used both as the page's id and in the draft replies, so that the box under edit belongs to the
// page on the surface.
constexpr const char* kTextPage = "0123456789abcdef0123456789abcdef";

// Keeps the text in memory. It starts without a value, which lets a test wait for the first write
// by checking that there is one.
class MemoryClipboard : public WindowsClipboard {
 public:
  std::optional<QString> text;
  QCoro::Task<std::optional<QString>> readText() override {
    co_return std::optional<QString>(text);
  }
  QCoro::Task<void> writeText(QString value) override {
    text = std::move(value);
    co_return;
  }
};

class SurfaceTextTest : public SurfaceFixture {
 protected:
  SurfaceTextTest() : SurfaceFixture(std::make_shared<MemoryClipboard>()) {
    // The font reply is set before the fonts object exists, so a request for the font finds its
    // answer ready.
    answer("desktopTextFont", fontReply(font));
    fonts = std::make_shared<WindowsTextFonts>(native(), store);
    WindowsSurfacePage text;
    text.size = QSizeF(600, 800);
    SceneReply reply;
    reply.size = {600, 800};
    text.scene = WindowsScene::decode(reply.value(), nullptr);
    text.id = QString::fromLatin1(kTextPage);
    // Replaces the member alone: the surface keeps the base fixture's three pages until inputs()
    // is applied again, as edit() does.
    pages = {text};
  }

  ~SurfaceTextTest() override {
    // Runs before the base destructor deletes the surface. The input service is shared by the
    // whole process, so its host is cleared too and doesn't carry over into the next test.
    if (editor) editor->dispose();
    WindowsTextInputService::instance().setHost(nullptr);
  }

  // Edits a box of `items` with the selection [start, length], in a new editor. Typed edits
  // stay unacknowledged unless `acknowledge`: the local value is what the keys changed.
  void edit(std::vector<std::string> items, bool checklist, std::pair<int64_t, int64_t> selection,
            bool acknowledge = false) {
    if (!acknowledge) {
      engine.hold(name(), "desktopTextInput");
      engine.hold(name(), "desktopTextSelect");
    }
    // Table tests call this once per row, so the previous row's editor is disposed before its
    // replacement is created.
    if (editor) editor->dispose();
    editor = WindowsTextEditor::create(native(), fonts);
    answer("desktopTextDraft",
           V(boxDraftReply(std::move(items), kTextPage, checklist, 12, selection)));
    // The draft reply has to be set by now, because syncing an editing state is what leads the
    // editor to open its session on that draft.
    editor->syncState(editingState(4, selection.first, selection.second));
    ASSERT_TRUE(talvo::testing::pumpUntil([&] { return editor->session() != nullptr; }));
    ASSERT_EQ(editor->failure(), nullptr);
    WindowsDocumentSurfaceInputs in = inputs();
    in.textEditor = editor;
    // With drawing off, a press in the box is left to the text instead of beginning a stroke.
    in.drawingEnabled = false;
    surface->apply(std::move(in));
    // The session's attachment to the input method follows the surface's focus, so the box is
    // focused before the test begins.
    surface->setFocus();
    settle();
    // Drops the calls made while opening, so that count() covers just what the test itself causes.
    engine.clearCalls();
  }

  // Needs an open session, and gives the local text and selection, which can be ahead of what the
  // engine has acknowledged.
  const WindowsTextEditingValue& value() const { return editor->session()->localValue(); }

  // Printable keys as the keyboard types them, each with its text.
  void type(const QString& text) {
    for (const QChar c : text) {
      // The key code is the letter's distance from 'a' added to Key_A: 'x' is 23 further on and
      // gives Key_X. This holds for ASCII letters, and the event's text keeps the original case.
      QKeyEvent event(QEvent::KeyPress, Qt::Key_A + (c.toLower().unicode() - 'a'), Qt::NoModifier,
                      QString(c));
      QApplication::sendEvent(surface, &event);
    }
    settle();
  }
  // Answers the one held call of `method`.
  bool release(const std::string& method, V reply) {
    // The call may not have reached the engine yet, so this waits up to five seconds for it. If
    // none came, there is nothing to release and the result is false, which callers assert on.
    talvo::testing::pumpUntil([&] { return engine.waiting(name(), method) > 0; },
                              std::chrono::seconds(5));
    const bool released =
        engine.release(name(), method, vexa::MethodReply::Success(std::move(reply)));
    settle();
    return released;
  }
  // The draft the engine shows after Enter: `items` at generation `generation`, the caret at
  // `caret`.
  void answerDraft(std::vector<std::string> items, int64_t generation, int64_t caret) {
    EncodableMap reply = boxDraftReply(std::move(items), kTextPage, false, 12, {caret, 0});
    // Overwrites the generation in the standard reply, so that the draft matches the editing state
    // a test sends along with it.
    reply[V("generation")] = V(generation);
    answer("desktopTextDraft", V(std::move(reply)));
  }
  const WindowsSceneText& box() const { return editor->draft()->text(); }

  // A point of the box on the surface.
  QPointF onSurface(QPointF local) const {
    // Goes from the box to the page, then to the document, and last through scale and camera. With
    // the page at (32, 16), scale 1 and the camera at (0, 0), the page point (100, 50) lands at
    // (132, 66).
    const QPointF physical = box().physicalPoint(local);
    return surface->camera() + (surface->pageRects()[0].topLeft() + physical) * surface->scale();
  }

  // Sends a key without text, so printable characters go through type() instead. The result tells
  // whether the key was taken; false means it was left for others to handle.
  bool key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(surface, &event);
    settle();
    return event.isAccepted();
  }

  // The cast is valid because this fixture's constructor gave the base a MemoryClipboard, and the
  // base is complete before this member is initialized.
  std::shared_ptr<MemoryClipboard> clipboard =
      std::static_pointer_cast<MemoryClipboard>(clipboardService);
  QByteArray font = fontFile("DejaVuSans.ttf");
  WindowsFontStore store{[](const QString& family, const QByteArray& bytes) {
    windowsLoadPrivateFont(family, bytes);
  }};
  std::shared_ptr<WindowsTextFonts> fonts;
  std::shared_ptr<WindowsTextEditor> editor;
};

TEST_F(SurfaceTextTest, EnterKeysFollowTheModifiersAndTheSelection) {
  // The fixture serves these bytes as the draft's font, so an empty file is reported here rather
  // than as odd behaviour later.
  ASSERT_FALSE(font.isEmpty());
  struct Row {
    const char* what;
    std::pair<int64_t, int64_t> selection;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool handled;
    std::size_t enters;
    std::size_t toggles;
  };
  // Ctrl+Enter depends on the selection: over selected text it is refused and sends nothing, at a
  // collapsed caret it toggles the item. Shift and the keypad modifier leave Enter a plain Enter.
  const std::vector<Row> rows = {
      {"Ctrl+Enter with a selection", {0, 3}, Qt::Key_Return, Qt::ControlModifier, false, 0, 0},
      {"Shift+Enter", {2, 0}, Qt::Key_Return, Qt::ShiftModifier, true, 1, 0},
      {"numpad Enter", {2, 0}, Qt::Key_Enter, Qt::KeypadModifier, true, 1, 0},
      {"Ctrl+Enter at a collapsed caret in a checklist item",
       {2, 0},
       Qt::Key_Return,
       Qt::ControlModifier,
       true,
       0,
       1},
  };
  for (const Row& row : rows) {
    edit({"Milk"}, true, row.selection);
    EXPECT_EQ(key(row.key, row.modifiers), row.handled) << row.what;
    EXPECT_EQ(count("desktopTextEnter"), row.enters) << row.what;
    EXPECT_EQ(count("desktopTextChecklist"), row.toggles) << row.what;
  }
}

// Keys typed while Enter or the opening of the draft is still on its way to the engine are
// kept and typed into the draft once it takes keys again, in the order they were typed.
TEST_F(SurfaceTextTest, KeysTypedWhileTheDraftIsBusyFollowWhatCameBefore) {
  struct Row {
    const char* what;
    std::function<void()> act;
    const char* expected;
    int64_t enterAt;  // the caret the Enter was sent with, or -1 for none
  };
  const std::vector<Row> rows = {
      {"typed while Enter is with the engine",
       [&] {
         // The caret is at 4, behind "Milk". The engine's reply adds the line break and puts the
         // caret at 5, and "ab" has to follow it there, which makes "Milk\nab".
         edit({"Milk"}, false, {4, 0});
         engine.hold(name(), "desktopTextEnter");
         answerDraft({"Milk", ""}, 5, 5);
         key(Qt::Key_Return);
         type(QStringLiteral("ab"));
         ASSERT_TRUE(release("desktopTextEnter", editingState(5, 5, 0)));
       },
       "Milk\nab", 4},
      {"typed while Enter waits for the typing before it",
       [&] {
         edit({"Milk"}, false, {4, 0});
         // edit() holds the input calls, so the "x" stays unanswered and Enter has to wait behind
         // it. It then goes out with the caret at 5, after "Milkx", not at 4.
         type(QStringLiteral("x"));
         key(Qt::Key_Return);
         type(QStringLiteral("yz"));
         // The replies to Enter and to the following draft are set before the typing is released,
         // because that release is what lets Enter go out.
         answer("desktopTextEnter", editingState(6, 6, 0));
         answerDraft({"Milkx", ""}, 6, 6);
         ASSERT_TRUE(release("desktopTextInput", editingState(5, 5, 0)));
       },
       "Milkx\nyz", 5},
      {"typed while the draft opens",
       [&] {
         // Does the work of edit() by hand, since edit() returns with a session already open and
         // these keys must arrive before there is one.
         if (editor) editor->dispose();
         editor = WindowsTextEditor::create(native(), fonts);
         WindowsDocumentSurfaceInputs in = inputs();
         in.textEditor = editor;
         in.drawingEnabled = false;
         surface->apply(std::move(in));
         surface->setFocus();
         engine.hold(name(), "desktopTextInput");
         // Keys typed between openingStarted() and openingEnded() have no draft to go to. "hi"
         // must be kept until the empty draft has arrived, and then be typed into it.
         editor->openingStarted();
         type(QStringLiteral("hi"));
         answerDraft({""}, 4, 0);
         editor->syncState(editingState(4, 0, 0));
         editor->openingEnded();
       },
       "hi", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The last row's typing, still held, answered for an editor that is gone.
    for (const char* method : {"desktopTextInput", "desktopTextSelect"}) {
      // release() returns false once nothing is held, which ends the loop. A call left over from
      // an earlier row could otherwise take the reply meant for this one.
      while (engine.release(name(), method, vexa::MethodReply::Success(V()))) {
      }
    }
    settle();
    engine.clearCalls();
    row.act();
    EXPECT_TRUE(talvo::testing::pumpUntil(
        [&] {
          // The text alone is not enough: the editor must also have finished its changes, so that
          // the caret and the calls checked below are final.
          return editor->session() && !editor->mutating() &&
                 value().text == QString::fromUtf8(row.expected);
        },
        std::chrono::seconds(5)))
        << (editor->session() ? value().text.toStdString() : "no session");
    // The caret ends behind the last key typed: "Milk\nab" has 7 units, so the extent is 7.
    EXPECT_EQ(value().selectionExtent, QString::fromUtf8(row.expected).size());
    const std::vector<Engine::Call> enters = engine.callsTo("desktopTextEnter");
    if (row.enterAt < 0) {
      EXPECT_TRUE(enters.empty());
    } else if (enters.size() != 1) {
      // Recorded without ending the test, so the remaining rows still run; the branch below can
      // rely on there being exactly one call.
      ADD_FAILURE() << enters.size() << " Enters were sent";
    } else {
      const auto& sent = std::get<EncodableMap>(enters.front().argument);
      // The range is a start and a length, so an Enter at a collapsed caret at 4 is sent as [4,
      // 0].
      EXPECT_TRUE(
          sameNativeValue(sent.at(V("range")), V(EncodableList{V(row.enterAt), V(int64_t(0))})))
          << "Enter went with another caret";
    }
    EXPECT_EQ(editor->failure(), nullptr);
  }
}

// Offsets count UTF-16 units, while one key press removes a whole visible character, which can be
// several units long.
TEST_F(SurfaceTextTest, DeletingKeysRemoveWholeGraphemeClusters) {
  struct Row {
    const char* what;
    std::string text;
    std::pair<int64_t, int64_t> selection;
    int key;
    QString after;
    int caret;
  };
  // The accented letter is "e" plus a combining mark, so Backspace at 3 removes two units and
  // leaves the caret at 1. The emoji is a surrogate pair, and Delete at 1 removes both halves. Its
  // literal is split because the "B" would otherwise be read as part of the hex escape.
  const std::vector<Row> rows = {
      {"Backspace at the start replaces the empty selection",
       "Hello",
       {0, 0},
       Qt::Key_Backspace,
       "Hello",
       0},
      {"Backspace over a letter with its accent", "Ae\xCC\x81", {3, 0}, Qt::Key_Backspace, "A", 1},
      {"Delete over a surrogate pair",
       "A\xF0\x9F\x98\x80"
       "B",
       {1, 0},
       Qt::Key_Delete,
       "AB",
       1},
      {"Delete at the end", "Hi", {2, 0}, Qt::Key_Delete, "Hi", 2},
      {"Backspace removes a selection", "Hello", {1, 3}, Qt::Key_Backspace, "Ho", 1},
  };
  for (const Row& row : rows) {
    edit({row.text}, false, row.selection);
    // The key counts as handled even where there is nothing to delete, so it doesn't travel on to
    // the parent widget.
    EXPECT_TRUE(key(row.key)) << row.what;
    EXPECT_EQ(value().text, row.after) << row.what;
    EXPECT_EQ(value().selectionBase, row.caret) << row.what;
    EXPECT_EQ(value().selectionExtent, row.caret) << row.what;
  }
}

TEST_F(SurfaceTextTest, ArrowsMoveTheCaretAndStayPutWhereNoPositionExists) {
  edit({"Hello"}, false, {3, 0});
  EXPECT_TRUE(key(Qt::Key_Up));  // the first line: nowhere to go
  EXPECT_EQ(value().selectionBase, 3);
  EXPECT_EQ(value().selectionExtent, 3);
  EXPECT_TRUE(key(Qt::Key_Left));
  EXPECT_EQ(value().selectionExtent, 2);
  EXPECT_EQ(value().selectionBase, 2);
  // Shift moves the extent and leaves the base: from a caret at 2 the selection becomes 2 to 3.
  EXPECT_TRUE(key(Qt::Key_Right, Qt::ShiftModifier));
  EXPECT_EQ(value().selectionBase, 2);
  EXPECT_EQ(value().selectionExtent, 3);
  EXPECT_TRUE(key(Qt::Key_A, Qt::ControlModifier));
  EXPECT_EQ(value().selectionBase, 0);
  EXPECT_EQ(value().selectionExtent, 5);
  EXPECT_FALSE(key(Qt::Key_B, Qt::ControlModifier));  // other Command keys are left alone
}

TEST_F(SurfaceTextTest, ClipboardKeysGoThroughTheClipboard) {
  // The selection starts at 1 and is 3 long, which is "ell". Input is acknowledged here, so each
  // edit gets the reply set just before its key.
  edit({"Hello"}, false, {1, 3}, true);
  EXPECT_TRUE(key(Qt::Key_C, Qt::ControlModifier));
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return clipboard->text.has_value(); }));
  EXPECT_EQ(*clipboard->text, "ell");
  // Cutting "ell" leaves "Ho" with the caret at 1, and the reply says the same.
  answer("desktopTextInput", editingState(5, 1, 0));
  // Cut is sent with Meta while copy and paste use Ctrl, so both modifiers are covered as the
  // command key.
  EXPECT_TRUE(key(Qt::Key_X, Qt::MetaModifier));
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return value().text == "Ho"; }));
  clipboard->text = QStringLiteral("ey");
  // Pasting two characters at 1 moves the caret to 3, which is the position this reply confirms.
  answer("desktopTextInput", editingState(6, 3, 0));
  EXPECT_TRUE(key(Qt::Key_V, Qt::ControlModifier));
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return value().text == "Heyo"; }));
}

TEST_F(SurfaceTextTest, AChecklistTapTogglesOnlyWithinSixUnits) {
  struct Row {
    double moved;
    std::size_t toggles;
  };
  // The two rows sit on either side of the limit: a move of 7 is no longer a tap, and one of
  // exactly 6 still is. The movement is purely horizontal, so the distance equals the number in
  // the row.
  for (const Row& row : {Row{7, 0}, Row{6, 1}}) {
    edit({"Milk", "Bread"}, true, {0, 0});
    const std::vector<WindowsChecklistTarget> targets = box().checklistTargets();
    ASSERT_EQ(targets.size(), 2u);
    // Aims at the middle of the second item's box, so that the press is on the target and the
    // distance moved is what decides.
    const QPointF at = onSurface(targets[1].rect.center());
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, at + QPointF(row.moved, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at + QPointF(row.moved, 0), Qt::LeftButton, Qt::NoButton);
    settle();
    EXPECT_EQ(count("desktopTextChecklist"), row.toggles) << row.moved;
  }
}

TEST_F(SurfaceTextTest, PressingAndDraggingInTheBoxSelectsText) {
  edit({"Hello world"}, false, {0, 0});
  // Finds the point from the laid-out caret of a text offset, so the test needs no knowledge of
  // the font's widths.
  const auto at = [&](int offset) {
    const std::optional<QRectF> caret = box().caretRect(WindowsTextPosition{offset, false});
    return onSurface(caret->center());
  };
  // The press alone already collapses the selection at 2; the drag to 7 then moves the extent and
  // leaves that base in place.
  mouse(QEvent::MouseButtonPress, at(2), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(value().selectionBase, 2);
  EXPECT_EQ(value().selectionExtent, 2);
  mouse(QEvent::MouseMove, at(7), Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, at(7), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(value().selectionBase, 2);
  EXPECT_EQ(value().selectionExtent, 7);
  // Shift keeps the selection's base.
  mouse(QEvent::MouseButtonPress, at(9), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  mouse(QEvent::MouseButtonRelease, at(9), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  EXPECT_EQ(value().selectionBase, 2);
  EXPECT_EQ(value().selectionExtent, 9);
  // The same mouse events would draw on a page, so this confirms that the box took them for
  // itself.
  EXPECT_EQ(count("beginStroke"), 0u);
}

TEST_F(SurfaceTextTest, AccessibilityListsTheChecklistItemsOfTheEditedBox) {
  edit({"Milk", "Bread", "Eggs"}, true, {0, 0});
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(surface);
  ASSERT_NE(accessible, nullptr);
  ASSERT_EQ(accessible->childCount(), 3);
  EXPECT_EQ(accessible->child(1)->role(), QAccessible::CheckBox);
  // Child 1 is the second item, "Bread". Its toggle action must end in the same engine call as a
  // tap on the box.
  auto* actions = accessible->child(1)->actionInterface();
  ASSERT_NE(actions, nullptr);
  actions->doAction(QAccessibleActionInterface::toggleAction());
  settle();
  EXPECT_EQ(count("desktopTextChecklist"), 1u);
}

TEST_F(SurfaceTextTest, TheInputMethodGetsTheBoxTransformAndTheCaret) {
  edit({"Hello"}, false, {2, 0});
  ASSERT_TRUE(editor->session()->attached());
  const std::shared_ptr<WindowsTextInputConnection> connection = editor->session()->connection();
  ASSERT_NE(connection, nullptr);
  const QTransform& transform = connection->editableTransform();
  EXPECT_TRUE(transform.isInvertible());
  // NaN or infinite entries would give the input method unusable positions, so each entry is
  // checked by itself.
  for (qreal entry : {transform.m11(), transform.m12(), transform.m21(), transform.m22(),
                      transform.dx(), transform.dy()}) {
    EXPECT_TRUE(std::isfinite(entry));
  }
  // The transform goes from the box's own coordinates to the screen. The expected origin is worked
  // out separately through the page, the camera and the window, hence the small tolerance for
  // rounding.
  const QPointF origin = surface->mapToGlobal(onSurface(QPointF(0, 0)));
  EXPECT_NEAR(transform.map(QPointF(0, 0)).x(), origin.x(), 1e-6);
  EXPECT_NEAR(transform.map(QPointF(0, 0)).y(), origin.y(), 1e-6);
  const std::optional<QRectF> caret = box().caretRect(WindowsTextPosition{2, false});
  ASSERT_TRUE(caret.has_value());
  // Unlike the transform, the caret stays in the box's own coordinates; the transform is what
  // places it on the screen.
  EXPECT_EQ(connection->caretRect(), *caret);
  EXPECT_EQ(connection->editableSize(), QSizeF(box().width(), box().height()));
}

// Tab is text in a draft: it goes in at the caret, and the keyboard stays with the draft even
// with another field next to the surface to take it.
TEST_F(SurfaceTextTest, TabIsTextInADraftAndKeepsTheFocus) {
  // The window is the field's parent and deletes it, so the test doesn't.
  auto* neighbour = new QLineEdit(&window);
  neighbour->show();
  edit({"Hello"}, false, {2, 0});
  ASSERT_TRUE(surface->hasFocus());
  // Built by hand because key() sends no text, and the tab character is what should be inserted.
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
  QApplication::sendEvent(surface, &tab);
  settle();
  EXPECT_TRUE(tab.isAccepted());
  // The tab goes in at 2, between "He" and "llo", and moves the caret to 3.
  EXPECT_EQ(value().text, QStringLiteral("He\tllo"));
  EXPECT_EQ(value().selectionExtent, 3);
  EXPECT_TRUE(surface->hasFocus());
  EXPECT_TRUE(editor->session()->attached());
  // Qt reports Shift+Tab as Key_Backtab. The event carries a tab character as well, yet it must
  // neither insert it nor move the focus.
  QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("\t"));
  QApplication::sendEvent(surface, &back);
  settle();
  EXPECT_EQ(value().text, QStringLiteral("He\tllo"));
  EXPECT_TRUE(surface->hasFocus());
  EXPECT_TRUE(editor->session()->attached());
}

TEST_F(SurfaceTextTest, FocusLossAndTheBackgroundDetachTheSession) {
  edit({"Hello"}, false, {2, 0});
  ASSERT_TRUE(editor->session()->attached());
  surface->clearFocus();
  settle();
  EXPECT_FALSE(editor->session()->attached());

  // The same session is attached again when focus returns, without the draft being opened anew.
  surface->setFocus();
  settle();
  EXPECT_TRUE(editor->session()->attached());
  // The surface still has focus here, so the detachment that follows comes from the lifecycle
  // change alone.
  environment.setLifecycleState(vexa::ui::AppLifecycleState::hidden);
  settle();
  EXPECT_FALSE(editor->session()->attached());
}

}  // namespace
}  // namespace quillary_vexa::testing_support
