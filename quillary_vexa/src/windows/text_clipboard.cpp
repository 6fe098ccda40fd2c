/*
 * Runs copy, cut and paste as one coroutine that can suspend while the input settles and while the
 * clipboard is read or written. After each wait it compares a snapshot from the start with the
 * present state, and quietly stops before touching the text if they differ. A counter shared with
 * WindowsTextClipboard makes a newer operation or invalidate() outdate the one in progress.
 */
#include "windows/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <utility>

namespace quillary_vexa {
namespace {

// What an operation saw when it began; it goes on only while all of it still holds.
struct Snapshot {
  int64_t ticket = 0;
  WindowsTextEditingValue value;
  int64_t revision = 0;
  int64_t generation = 0;

  bool current(const WindowsTextClipboard::State& state, const WindowsTextInputSession& session,
               const WindowsTextClipboard::IsActive& isActive) const {
    return state.generation == ticket && isActive && isActive() && !session.composing() &&
           session.localRevision() == revision && session.generation() == generation &&
           session.localValue() == value;
  }
};

QCoro::Task<void> run(WindowsTextClipboardAction action, std::shared_ptr<WindowsClipboard> clipboard,
                      std::shared_ptr<WindowsTextClipboard::State> state,
                      std::shared_ptr<WindowsTextInputSession> session,
                      WindowsTextClipboard::IsActive isActive, WindowsTextClipboard::OnError onError) {
  Snapshot snapshot;
  // Raised before any check, so even an operation that stops at once cancels the one before it.
  snapshot.ticket = ++state->generation;
  snapshot.value = session->localValue();
  snapshot.revision = session->localRevision();
  snapshot.generation = session->generation();
  if (!snapshot.current(*state, *session, isActive)) co_return;
  try {
    QCoro::Task<void> settled = session->quiesce();
    co_await std::move(settled);
    // Read again so that a generation change during quiesce() does not stop the operation; value
    // and revision stay as first seen, so an edit in that time still does.
    snapshot.generation = session->generation();
    if (!snapshot.current(*state, *session, isActive)) co_return;
    if (action == WindowsTextClipboardAction::paste) {
      QCoro::Task<std::optional<QString>> read = clipboard->readText();
      const std::optional<QString> text = co_await std::move(read);
      if (text && snapshot.current(*state, *session, isActive)) session->replaceSelection(*text);
      co_return;
    }
    const WindowsTextEditingValue& value = snapshot.value;
    const QString selected =
        value.text.mid(value.selectionStart(), value.selectionEnd() - value.selectionStart());
    // With nothing selected the clipboard keeps its content.
    if (selected.isEmpty()) co_return;
    QCoro::Task<void> write = clipboard->writeText(selected);
    co_await std::move(write);
    // Cut deletes only after the write has finished, so a failed write leaves the text in place.
    if (action == WindowsTextClipboardAction::cut && snapshot.current(*state, *session, isActive)) {
      session->replaceSelection(QString());
    }
  } catch (...) {
    // A failure of an outdated operation is dropped without a report.
    if (snapshot.current(*state, *session, isActive) && onError) onError(std::current_exception());
  }
}

}  // namespace

QCoro::Task<std::optional<QString>> WindowsSystemClipboard::readText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) co_return std::nullopt;
  co_return data->text();
}

QCoro::Task<void> WindowsSystemClipboard::writeText(QString text) {
  QGuiApplication::clipboard()->setText(text);
  co_return;
}

WindowsTextClipboard::WindowsTextClipboard(std::shared_ptr<WindowsClipboard> clipboard)
    : clipboard_(std::move(clipboard)), state_(std::make_shared<State>()) {}

QCoro::Task<void> WindowsTextClipboard::execute(WindowsTextClipboardAction action,
                                                std::shared_ptr<WindowsTextInputSession> session,
                                                IsActive isActive, OnError onError) {
  // The coroutine holds its own shared pointers to the clipboard and the state, so it does not
  // depend on this object staying alive.
  return run(action, clipboard_, state_, std::move(session), std::move(isActive), std::move(onError));
}

// Seen at the operation's next check; a clipboard write already made is not undone.
void WindowsTextClipboard::invalidate() { ++state_->generation; }

}  // namespace quillary_vexa
