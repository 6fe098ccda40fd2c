/*
 * Tests copy, cut, paste and choosing an image through the editor's commands, with the real
 * clipboard and a real file dialog. Tests place a note or image, send a command with the current
 * selection token or revision, and then check the reply, the editor state and the clipboard.
 * Refused commands must leave both document and clipboard as they were. whileDialogShows must be
 * set up before the call that opens the dialog, because that call does not return until the dialog
 * is closed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "vexa_windows/clipboard_bridge.h"
#include "vexa_windows/tests/selection_test_support.h"

namespace quillary::vexa_windows {
namespace {

using namespace testing;

class ClipboardCommands : public SelectionCommandsTest {
 protected:
  // The clipboard outlives a single test, so drawings left by an earlier one could otherwise make
  // the first paste succeed.
  void SetUp() override { QGuiApplication::clipboard()->clear(); }

  EncodableValue pasteAt(int64_t page, int64_t revision) {
    return fields({{"page", page}, {"expectedRevision", revision}});
  }
};

TEST_F(ClipboardCommands, CopyThenPasteOntoAnotherPage) {
  const int64_t editor = openEditor();
  EXPECT_EQ(run(editor, "pasteSelection", pasteAt(1, 0)),
            quillaryError("Clipboard has no Quillary drawings"));
  QGuiApplication::clipboard()->setText("plain words");
  EXPECT_EQ(run(editor, "pasteSelection", pasteAt(1, 0)),
            quillaryError("Clipboard has no Quillary drawings"));

  placeNote(editor, 1);
  const MethodReply copied = call(editor, "selectionAction",
                                  fields({{"action", "copy"}, {"token", selectionToken(state)}}));
  ASSERT_TRUE(copied.isSuccess()) << ::testing::PrintToString(copied);
  // Copying changes nothing in the document, and its answer is null instead of a state.
  EXPECT_TRUE(copied.value.IsNull());
  EXPECT_TRUE(readDrawingClipboard().has_value());

  const int64_t revision = integerAt(state, "revision");
  // One less than the current revision stands for a caller that has not seen the latest edit.
  EXPECT_EQ(call(editor, "pasteSelection", pasteAt(2, revision - 1)),
            quillaryError("Paste target changed"));
  // The document has two pages, so 0 and 3 are the nearest values outside the range on either
  // side.
  EXPECT_EQ(call(editor, "pasteSelection", pasteAt(0, revision)),
            quillaryError("Command integer exceeds limits"));
  EXPECT_EQ(call(editor, "pasteSelection", pasteAt(3, revision)),
            quillaryError("Command integer exceeds limits"));
  // The note placed at the start is still the sole stroke, so none of the refused pastes added
  // anything.
  EXPECT_EQ(integerAt(lastStateOf(editor), "strokes"), 1);

  const MethodReply pasted = run(editor, "pasteSelection", pasteAt(2, revision));
  ASSERT_TRUE(pasted.isSuccess()) << ::testing::PrintToString(pasted);
  EXPECT_EQ(integerAt(state, "page"), 2);
  // A paste counts as one revision. The page, the selection and the stroke count all move with it:
  // the copy lies on page 2 and is now the selection.
  EXPECT_EQ(integerAt(state, "revision"), revision + 1);
  EXPECT_EQ(integerAt(state, "strokes"), 2);
  EXPECT_EQ(integerAt(state, "selectionCount"), 1);
  EXPECT_EQ(integerAt(at(state, "desktopSelection"), "page"), 2);
  EXPECT_EQ(at(state, "saveState"), EncodableValue("saved"));

  // The pasted note was saved with the rest.
  ASSERT_TRUE(call(editor, "close").isSuccess());
  // Opens the same document again from its plain PDF bytes, so both strokes found afterwards must
  // have come from what was saved.
  EncodableValue again = openArguments();
  std::get<EncodableMap>(again)[EncodableValue("bytes")] = EncodableValue(twoPagePdf());
  const MethodReply reopened = call(editor, "open", again);
  ASSERT_TRUE(reopened.isSuccess()) << ::testing::PrintToString(reopened);
  EXPECT_EQ(integerAt(reopened.value, "strokes"), 2);
}

TEST_F(ClipboardCommands, CutFillsTheClipboardAndDeletesUnlessLocked) {
  const int64_t editor = openEditor();
  placeNote(editor, 1);
  const MethodReply cut = run(editor, "selectionAction",
                              fields({{"action", "cut"}, {"token", selectionToken(state)}}));
  ASSERT_TRUE(cut.isSuccess()) << ::testing::PrintToString(cut);
  // The answer is the delete's: the state after it.
  EXPECT_EQ(integerAt(cut.value, "strokes"), 0);
  EXPECT_EQ(integerAt(cut.value, "selectionCount"), 0);
  ASSERT_TRUE(readDrawingClipboard().has_value());
  // Pasting works although the original has been deleted, so the clipboard holds the drawing
  // itself. It also gives the lock below something to act on.
  ASSERT_TRUE(run(editor, "pasteSelection", pasteAt(1, integerAt(state, "revision"))).isSuccess());
  EXPECT_EQ(integerAt(state, "strokes"), 1);

  ASSERT_TRUE(action(editor, "lock").isSuccess());
  QGuiApplication::clipboard()->setText("kept");
  EXPECT_EQ(call(editor, "selectionAction",
                 fields({{"action", "cut"}, {"token", selectionToken(state)}})),
            quillaryError("Locked drawings cannot be cut"));
  // The refusal must come before the clipboard is written; otherwise the text would be lost
  // although nothing was cut.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
  EXPECT_FALSE(readDrawingClipboard().has_value());
  EXPECT_EQ(integerAt(lastStateOf(editor), "strokes"), 1);
}

TEST_F(ClipboardCommands, CopyRefusalsOnBothThreads) {
  const int64_t editor = openEditor();
  placeNote(editor, 1);
  const std::string token = selectionToken(state);
  // A token of 65 letters fails on its length, before it is compared with the selection. The short
  // one below passes that check and fails because it is not the current token.
  EXPECT_EQ(call(editor, "selectionAction",
                 fields({{"action", "copy"}, {"token", std::string(65, 'a')}})),
            quillaryError("Invalid command identity or text"));
  EXPECT_EQ(call(editor, "selectionAction", fields({{"action", "copy"}, {"token", "stale"}})),
            quillaryError("Selection changed"));

  // Asked for before a close, answered after it: the worker refuses first, and the answer is
  // the platform thread's own refusal.
  QGuiApplication::clipboard()->setText("kept");
  // Keeps the worker busy until both requests are sent, so the close is already under way when the
  // copy is answered. Without the hold the copy might finish first and succeed.
  auto release = holdWorker(editor);
  const PendingCall copy =
      send(editor, "selectionAction", fields({{"action", "copy"}, {"token", token}}));
  const PendingCall close = send(editor, "close");
  release->set_value();
  EXPECT_EQ(wait(copy), quillaryError("Document authorization changed before copying"));
  EXPECT_TRUE(wait(close).isSuccess());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

// Runs `action` on the image dialog once it is up inside the picker's nested loop, and again
// on every poll while it stays up, until the dialog has taken it.
void whileDialogShows(std::function<void(QFileDialog&)> action) {
  // The function returns before any dialog exists, so the timer lives on the heap and the callback
  // shares ownership of its state. The timer deletes itself once the dialog is gone.
  auto* poll = new QTimer;
  // A QPointer becomes null when its dialog is destroyed, so a later poll can test it without
  // touching a deleted object.
  auto target = std::make_shared<QPointer<QFileDialog>>();
  auto seen = std::make_shared<bool>(false);
  QObject::connect(poll, &QTimer::timeout, [poll, action, target, seen] {
    if (!*seen) {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible()) {
          *target = dialog;
          *seen = true;
        }
      }
    }
    // The dialog is not up yet, so the next poll looks again.
    if (!*seen) return;
    // Only the dialog found first: a later one belongs to a later call.
    if (target->isNull() || !(*target)->isVisible()) {
      poll->stop();
      poll->deleteLater();
      return;
    }
    // May run more than once for the same dialog, so the action must be fit for repeating.
    action(**target);
  });
  poll->start(10);
}

TEST_F(ClipboardCommands, AChosenImageComesBackAsBytesThatInsertImageTakes) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = QDir(folder.path()).filePath("photo.png");
  const std::vector<uint8_t> png = pngBytes(30, 20);
  {
    // The inner block closes the file, which writes out buffered bytes before the dialog and the
    // command use it.
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size()));
  }
  const int64_t editor = openEditor();

  whileDialogShows([](QFileDialog& dialog) { dialog.reject(); });
  const MethodReply cancelled = call(editor, "chooseImage");
  ASSERT_TRUE(cancelled.isSuccess()) << ::testing::PrintToString(cancelled);
  // Cancelling is a normal outcome: a success with null, not an error.
  EXPECT_TRUE(cancelled.value.IsNull());

  whileDialogShows([path](QFileDialog& dialog) {
    // The dialog ignores a file chosen while its name field has the focus.
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) edit->clearFocus();
    dialog.selectFile(path);
    // accept is protected in QFileDialog but public in QDialog, so the call goes through the base
    // class. It is virtual, so the file dialog's own version still runs.
    static_cast<QDialog&>(dialog).accept();
  });
  const MethodReply chosen = call(editor, "chooseImage");
  ASSERT_TRUE(chosen.isSuccess()) << ::testing::PrintToString(chosen);
  // The answer is the file's content byte for byte, with no decoding or conversion on the way.
  EXPECT_EQ(chosen.value, EncodableValue(png));

  // Puts an image on page 2 first, so the checks below can show that inserting on page 1 adds a
  // second stroke and moves the current page back.
  placeImage(editor, 2);
  const MethodReply inserted = run(editor, "insertImage",
                                   fields({{"bytes", chosen.value},
                                           {"page", int64_t{1}},
                                           {"expectedRevision", integerAt(state, "revision")}}));
  ASSERT_TRUE(inserted.isSuccess()) << ::testing::PrintToString(inserted);
  EXPECT_EQ(integerAt(state, "strokes"), 2);
  EXPECT_EQ(integerAt(state, "page"), 1);
}

}  // namespace
}  // namespace quillary::vexa_windows
