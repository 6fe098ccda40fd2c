/*
 * Routes keys and presses into the open text draft and keeps the input session's focus and
 * geometry in step with the drawn text box. A key press first meets holdKey(), which queues it
 * while the draft is opening or busy; otherwise takeKey() tries the editor's commands and then
 * plain text input. Queued keys go through takeKey() later, once the editor has notified and is
 * free. Presses are mapped to box coordinates by textLocal() and hit-tested there. Selection by
 * pointer, arrow keys and geometry reports need draftMatches(), because session offsets fit the
 * draft's layout only while both hold the same text.
 */
#include "utils/shared_task.h"
#include "windows/document_painter.h"
#include "windows/scene.h"
#include "windows/surface/surface_state.h"
#include "windows/text_clipboard.h"
#include "windows/text_draft.h"
#include "windows/text_editor.h"
#include "windows/text_input.h"
#include "windows/text_input_service.h"

#include <QKeyEvent>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QTransform>

#include <algorithm>

namespace quillary_vexa {
namespace {

using ErrorCallback = std::function<void(std::exception_ptr)>;

// The arguments are taken by value so that the coroutine keeps the editor and the callback alive
// across the await. Failures end in the callback because the caller discards the task.
QCoro::Task<void> sendEnter(std::shared_ptr<WindowsTextEditor> editor, ErrorCallback error) {
  try {
    auto mutation = editor->mutate("desktopTextEnter", vexa::EncodableMap{});
    co_await std::move(mutation);
  } catch (...) {
    if (error) error(std::current_exception());
  }
}

QCoro::Task<void> runClipboard(WindowsTextClipboard clipboard, WindowsTextClipboardAction action,
                               std::shared_ptr<WindowsTextInputSession> session,
                               WindowsTextClipboard::IsActive isActive, ErrorCallback error) {
  try {
    // The callback is copied here, not moved, because the catch block below may still need it.
    auto run = clipboard.execute(action, std::move(session), std::move(isActive), error);
    co_await std::move(run);
  } catch (...) {
    if (error) error(std::current_exception());
  }
}

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// A key a text draft takes: text, Enter, deleting and caret keys, and the draft's own
// command keys. Escape, Alt chords and the reader's other shortcuts are never held back.
bool draftKey(const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress) return false;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  if (modifiers & Qt::AltModifier) return false;
  const int key = event.key();
  // Alt was ruled out above, so Ctrl+Alt chords never get here. Other command chords, such as
  // Ctrl+Left, are not held.
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
    return isEnter(key) || key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_X ||
           key == Qt::Key_V || key == Qt::Key_Z || key == Qt::Key_Y;
  }
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      return true;
    case Qt::Key_Escape:
      return false;
    default:
      break;
  }
  // Function keys and lone modifiers carry no text, and control characters are not printable, so
  // neither kind is held.
  const QString text = event.text();
  return !text.isEmpty() && text.at(0).isPrint();
}

// One grapheme cluster before or after `offset`.
int graphemeNeighbour(const QString& text, int offset, bool forward) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(offset);
  const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
  // The finder returns -1 when there is no further boundary, and the end of the text on that side
  // stands in for it. With a two-unit emoji at the start, going back from offset 2 gives 0, so the
  // pair is never split.
  if (next < 0) return forward ? int(text.size()) : 0;
  return int(next);
}

}  // namespace

// When this is true, the editor and its session are both non-null, and callers dereference them
// without another check.
bool WindowsDocumentSurface::State::editorUsable() const {
  const std::shared_ptr<WindowsTextEditor>& editor = inputs.textEditor;
  return editor && editor->editing() && !editor->mutating() && !editor->failure() &&
         editor->session();
}

bool WindowsDocumentSurface::State::draftMatches() const {
  const std::shared_ptr<WindowsTextEditor>& editor = inputs.textEditor;
  return editor && editor->draft() && editor->session() &&
         editor->session()->localValue().text == editor->draft()->value().text;
}

// Finds the index of the page that holds the draft. The page must also have the size of the
// draft's scene, since positions are converted through that size; a mismatch ends the search with
// no result.
std::optional<int> WindowsDocumentSurface::State::textPage() const {
  if (inputs.blocked || !inputs.textEditor || !inputs.textEditor->draft()) return std::nullopt;
  const WindowsTextDraft& draft = *inputs.textEditor->draft();
  for (std::size_t i = 0; i < pages->size(); ++i) {
    if ((*pages)[i].id != draft.pageId()) continue;
    if (draft.scene() && (*pages)[i].size == draft.scene()->size()) return int(i);
    return std::nullopt;
  }
  return std::nullopt;
}

// Maps a surface point to content, then to a fraction of the page, then to page units and finally
// into the text box. On a 600 by 800 page the fraction (0.5, 0.25) becomes (300, 200) before the
// box's own mapping.
std::optional<QPointF> WindowsDocumentSurface::State::textLocal(QPointF surface, bool clamp) const {
  const std::optional<int> index = textPage();
  if (!index) return std::nullopt;
  const WindowsSurfacePage& page = (*pages)[std::size_t(*index)];
  const QPointF fraction = surface_layout::normalized(
      page, content(surface) - layout.rects[std::size_t(*index)].topLeft(), false);
  const WindowsSceneText& box = inputs.textEditor->draft()->text();
  QPointF local =
      box.localPoint(QPointF(fraction.x() * page.size.width(), fraction.y() * page.size.height()));
  if (clamp) {
    // Keeps the point just inside the far edges: a width of 200 allows 0 to 199.999. The inner max
    // stops the upper bound from falling below 0 for an empty box, which std::clamp does not
    // permit.
    local = QPointF(std::clamp(local.x(), 0.0, std::max(box.width() - 0.001, 0.0)),
                    std::clamp(local.y(), 0.0, std::max(box.height() - 0.001, 0.0)));
  }
  return local;
}

std::optional<WindowsTextPosition> WindowsDocumentSurface::State::textPosition(QPointF surface,
                                                                               bool clamp) const {
  const std::optional<QPointF> local = textLocal(surface, clamp);
  if (!local) return std::nullopt;
  // The draft can be dereferenced because textLocal() gives a point only when textPage() found
  // one.
  return inputs.textEditor->draft()->text().positionAt(*local);
}

// Returns true when the press belongs to the text, either as a possible checklist tap or as the
// start of a selection drag.
bool WindowsDocumentSurface::State::selectText(const WindowsSurfacePointer& pointer) {
  if (!editorUsable() || !inputs.textEditor->draft() || !draftMatches() || navigating ||
      !pointer.primaryOnly()) {
    return false;
  }
  const std::shared_ptr<WindowsTextEditor> editor = inputs.textEditor;
  const std::shared_ptr<WindowsTextInputSession> session = editor->session();
  const std::optional<QPointF> local = textLocal(pointer.position, false);
  if (!local) return false;
  const WindowsSceneText& box = editor->draft()->text();
  // Markers are tested before text, and the press is only remembered here, together with its
  // draft. During a composition a press on a marker places the caret like any other.
  if (const std::optional<WindowsChecklistTarget> marker = box.checklistAt(*local);
      marker && !session->composing()) {
    pendingTap = ChecklistTap{editor->draft(), pointer.id, pointer.position, *marker};
    return true;
  }
  const std::optional<WindowsTextPosition> position = box.positionAt(*local);
  if (!position) return false;
  textDragPointer = pointer.id;
  // Shift keeps the existing base as the anchor: with base 3, a press at offset 8 selects 3 to 8.
  // Without Shift both ends are 8.
  textAnchor = (pointer.modifiers & Qt::ShiftModifier) ? session->localValue().selectionBase
                                                       : position->offset;
  try {
    session->select(*textAnchor, position->offset);
    session->attach();
  } catch (...) {
    if (inputs.error) inputs.error(std::current_exception());
  }
  report();
  return true;
}

void WindowsDocumentSurface::State::activateChecklist(
    const std::shared_ptr<WindowsTextEditor>& editor,
    const std::shared_ptr<WindowsTextDraft>& draft, WindowsChecklistTarget marker) {
  // A marker is only meaningful for the draft it was found in, so a changed editor or draft drops
  // the request, as do a running mutation, a failure or a composition.
  if (!*mounted || !resumed || inputs.blocked || !editor || editor != inputs.textEditor || !draft ||
      editor->draft() != draft || !editor->editing() || editor->mutating() || editor->failure() ||
      !editor->session() || editor->session()->composing() || !textPage()) {
    return;
  }
  // A failed toggle leaves the item as it was; there is nothing to tell the student.
  (void)talvo::SharedTask<bool>(editor->toggleChecklist(draft, marker));
}

// Attaches a new session first, then sends it the caret, the composing area and the box's
// transform. The geometry part is skipped without focus, while the page is off screen, or while
// the session and the draft disagree on the text.
void WindowsDocumentSurface::State::reportText() {
  if (!resumed) return;
  if (inputs.blocked || !editorUsable()) {
    attachedSession.reset();
    hasAttachedSession = false;
    return;
  }
  const std::shared_ptr<WindowsTextEditor> editor = inputs.textEditor;
  const std::shared_ptr<WindowsTextInputSession> session = editor->session();
  try {
    // Focus is taken once per session, so later reports do not pull the keyboard back from another
    // widget. The session is recorded before the calls that can re-enter or throw, so neither case
    // takes the focus twice.
    if (!hasAttachedSession || attachedSession.lock() != session) {
      attachedSession = session;
      hasAttachedSession = true;
      q.setFocus(Qt::OtherFocusReason);
      session->attach();
    }
    // Covers a known session that was detached while the surface had lost the focus.
    if (q.hasFocus() && !session->attached()) session->attach();
  } catch (...) {
    return;  // paused or closed: the editor reports its own failures
  }
  if (!q.hasFocus() || !session->attached()) return;
  const std::optional<int> index = textPage();
  if (!index || !editor->draft() || !draftMatches() || !laidOut) return;
  const std::vector<int> shown = visible();
  // The page numbers from visible() start at 1, while the index starts at 0.
  if (std::find(shown.begin(), shown.end(), *index + 1) == shown.end()) return;
  const WindowsTextDraft& draft = *editor->draft();
  const WindowsSceneText& box = draft.text();
  const WindowsTextEditingValue& value = session->localValue();
  const std::optional<QRectF> caret =
      box.caretRect(WindowsTextPosition{value.selectionExtent, false});
  if (!caret) return;
  const WindowsSurfacePage& page = (*pages)[std::size_t(*index)];
  const QRectF& rect = layout.rects[std::size_t(*index)];
  // Runs the way of textLocal() backwards, from the box through the page and the camera to screen
  // coordinates.
  const auto global = [&](QPointF local) {
    const QPointF physical = box.physicalPoint(local);
    const QPointF fraction(physical.x() / page.size.width(), physical.y() / page.size.height());
    const QPointF surface =
        camera.offset + (rect.topLeft() + windowsDisplayedPoint(page, fraction)) * camera.scale;
    return q.mapToGlobal(surface);
  };
  // Mapping the origin and one unit along each axis gives the whole affine transform, so scale and
  // rotation need no separate handling. If (0, 0) lands on (100, 50) and (1, 0) on (102, 50), the
  // x row is (2, 0) and the translation (100, 50).
  const QPointF origin = global(QPointF(0, 0));
  const QPointF x = global(QPointF(1, 0)) - origin;
  const QPointF y = global(QPointF(0, 1)) - origin;
  const QTransform transform(x.x(), x.y(), y.x(), y.y(), origin.x(), origin.y());
  std::optional<QRectF> composing;
  if (value.hasComposing() && value.composingEnd > value.composingStart) {
    // A composition that wraps over several lines is reported as one rectangle around all its
    // parts.
    for (const QRectF& part : box.selectionRects(value.composingStart, value.composingEnd)) {
      composing = composing ? composing->united(part) : part;
    }
  }
  try {
    session->setGeometry(*caret, composing, QSizeF(box.width(), box.height()), transform);
  } catch (...) {
    if (inputs.error) inputs.error(std::current_exception());
  }
}

bool WindowsDocumentSurface::State::key(QKeyEvent& event) {
  // Without a usable editor the key belongs to the fallback; if none is set, it counts as not
  // handled.
  if (!editorUsable()) return inputs.keyFallback && inputs.keyFallback(event);
  return editorKey(event);
}

// True means the key is used up. False lets takeKey() offer a plain key to the input service, so
// each branch that must not also produce text returns true.
bool WindowsDocumentSurface::State::editorKey(QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress) return false;
  const std::shared_ptr<WindowsTextEditor> editor = inputs.textEditor;
  const std::shared_ptr<WindowsTextInputSession> session = editor->session();
  // No command runs during a composition, since it would change text the input method is still
  // working on.
  if (session->composing()) return false;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  const bool command = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool alt = modifiers & Qt::AltModifier;
  const int key = event.key();
  // A copy, so the checks below keep seeing the selection from before the key even after select()
  // changes the session's.
  const WindowsTextEditingValue value = session->localValue();
  const bool collapsed = value.selectionBase == value.selectionExtent;
  const std::shared_ptr<WindowsTextDraft> draft = editor->draft();

  if (command && isEnter(key) && !shift && !alt) {
    if (!draft || !collapsed || !draftMatches()) return false;
    const int caret = value.selectionExtent;
    for (const WindowsChecklistTarget& target : draft->text().checklistTargets()) {
      // Both ends count as inside: an item at 4 with length 6 matches carets 4 to 10. Where two
      // items touch, the first one listed wins.
      if (target.start <= caret && caret <= target.start + target.length) {
        // A held key is still used up, but its repeats do not toggle the item back and forth.
        if (!event.isAutoRepeat()) activateChecklist(editor, draft, target);
        return true;
      }
    }
    return false;
  }
  if (isEnter(key)) {
    (void)talvo::SharedTask<void>(sendEnter(editor, inputs.error));
    return true;
  }
  try {
    if (command && key == Qt::Key_A) {
      session->select(0, int(value.text.size()));
      return true;
    }
    // The draft's own undo and redo of typing; the book's history waits until it is finished.
    if (command && !alt && ((key == Qt::Key_Z) || (key == Qt::Key_Y && !shift))) {
      // Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo. Ctrl+Shift+Y does not get in here and ends as
      // an unhandled command.
      if (key == Qt::Key_Z && !shift) {
        session->undoTyping();
      } else {
        session->redoTyping();
      }
      return true;
    }
    if (command && (key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_V)) {
      const WindowsTextClipboardAction action = key == Qt::Key_C ? WindowsTextClipboardAction::copy
                                                : key == Qt::Key_X
                                                    ? WindowsTextClipboardAction::cut
                                                    : WindowsTextClipboardAction::paste;
      // The clipboard action can outlast this call, so the check holds weak references and reads
      // the mounted flag before touching the state. It turns false once the focus, the editor or
      // the session has changed, so a late result is not meant for another draft.
      std::weak_ptr<bool> alive = mounted;
      std::weak_ptr<WindowsTextEditor> weakEditor = editor;
      std::weak_ptr<WindowsTextInputSession> weakSession = session;
      WindowsTextClipboard::IsActive isActive = [this, alive, weakEditor, weakSession] {
        auto live = alive.lock();
        if (!live || !*live || !resumed || !q.hasFocus() || inputs.blocked) return false;
        const auto editorNow = weakEditor.lock();
        return editorNow && editorNow == inputs.textEditor &&
               editorNow->session() == weakSession.lock() && editorUsable();
      };
      (void)talvo::SharedTask<void>(
          runClipboard(clipboard, action, session, std::move(isActive), inputs.error));
      return true;
    }
    if (!command && !alt && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
      // A bare caret is first widened to one grapheme and then replaced by nothing; an existing
      // selection is replaced as it is. At the text's edge nothing is widened, but the key is
      // still used up.
      if (collapsed) {
        const int caret = value.selectionExtent;
        if (key == Qt::Key_Backspace && caret > 0) {
          session->select(graphemeNeighbour(value.text, caret, false), caret);
        } else if (key == Qt::Key_Delete && caret < value.text.size()) {
          session->select(caret, graphemeNeighbour(value.text, caret, true));
        }
      }
      session->replaceSelection(QString());
      return true;
    }
  } catch (...) {
    if (inputs.error) inputs.error(std::current_exception());
    // Reported as handled, so that a key whose edit threw is not tried again as text input.
    return true;
  }
  if (command) return false;
  // Arrow keys need the draft's layout, which is of no use for offsets into a different text.
  if (!draft || !draftMatches()) return false;
  if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
    const WindowsSceneText& box = draft->text();
    const WindowsTextPosition at{value.selectionExtent, false};
    const std::optional<QRectF> caret = box.caretRect(at);
    if (!caret) return true;
    std::optional<WindowsTextPosition> next;
    // Up and Down hit-test a point one caret height away from the caret's centre. A caret 20 high
    // centred at y 30 looks at y 10 or y 50.
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      const double step = key == Qt::Key_Up ? -caret->height() : caret->height();
      next = box.positionAt(caret->center() + QPointF(0, step));
    } else {
      next = box.horizontalPosition(at, key == Qt::Key_Left ? -1 : 1);
    }
    // With nowhere to go, the arrow key is still used up and does not reach the input service.
    if (!next) return true;
    try {
      session->select(shift ? value.selectionBase : next->offset, next->offset);
    } catch (...) {
      if (inputs.error) inputs.error(std::current_exception());
    }
    return true;
  }
  return false;
}

// A draft being opened, or an edit of it asked for and still running: keys typed now come
// after it, so they wait for it instead of being lost or overtaking it.
bool WindowsDocumentSurface::State::draftPending() const {
  const std::shared_ptr<WindowsTextEditor>& editor = inputs.textEditor;
  // Nothing waits for a blocked, disposed or failed editor, so no new queue starts for one.
  if (inputs.blocked || !editor || editor->disposed() || editor->failure()) return false;
  if (editor->opening()) return true;
  return editor->editing() &&
         (!editor->session() || editor->mutating() || editor->commandPending());
}

bool WindowsDocumentSurface::State::holdKey(const QKeyEvent& event) {
  if (!draftKey(event)) return false;
  const std::shared_ptr<WindowsTextEditor> editor = inputs.textEditor;
  // Once keys are waiting, later ones join them even if the draft is free again; otherwise they
  // would overtake those not yet replayed.
  if (heldKeys.empty() && !draftPending()) return false;
  if (!heldKeys.empty() && heldFor.lock() != editor) dropHeldKeys();
  if (heldKeys.empty()) {
    // Asked again because the queue may just have been dropped for belonging to another editor.
    if (!draftPending()) return false;
    heldFor = editor;
    std::weak_ptr<bool> alive = mounted;
    heldListener = editor->addListener([this, alive] {
      if (auto live = alive.lock(); live && *live) scheduleReplay();
    });
  }
  // Qt owns the event only for the length of its delivery, so the queue needs its own clone.
  heldKeys.push_back(std::unique_ptr<QKeyEvent>(event.clone()));
  return true;
}

// After the notification that freed the draft, never inside it: a replayed Enter starts the
// editor's next command.
void WindowsDocumentSurface::State::scheduleReplay() {
  // Several notifications in a row share one pending timer.
  if (replayScheduled || heldKeys.empty()) return;
  replayScheduled = true;
  std::weak_ptr<bool> alive = mounted;
  QTimer::singleShot(0, &q, [this, alive] {
    if (auto live = alive.lock(); !live || !*live) return;
    // Cleared before replaying, so that a notification raised by a replayed key can schedule the
    // next round.
    replayScheduled = false;
    replayKeys();
  });
}

// Delivers one key at a time and checks the state before each, since a replayed Enter can make the
// draft busy again. In that case the rest stays queued with its listener for the next
// notification; every other way out drops what is left.
void WindowsDocumentSurface::State::replayKeys() {
  while (!heldKeys.empty()) {
    if (!inputs.textEditor || heldFor.lock() != inputs.textEditor) break;
    if (draftPending()) return;
    if (!editorUsable()) {
      // The draft ended or never opened: the keys after it are the page's again, in order. A
      // failed draft asks for its retry first; its keys go nowhere.
      const std::shared_ptr<WindowsTextEditor>& editor = inputs.textEditor;
      if (!inputs.blocked && !editor->editing() && !editor->failure()) {
        while (!heldKeys.empty()) {
          std::unique_ptr<QKeyEvent> event = std::move(heldKeys.front());
          heldKeys.pop_front();
          // Goes to takeKey() and not keyPressEvent(), which could put the key back in the queue.
          q.takeKey(*event);
        }
      }
      break;
    }
    // Typed for this draft, maybe on the button that opened it: the draft takes the keyboard
    // and its input takes them even before the page reports it.
    const std::shared_ptr<WindowsTextInputSession> session = inputs.textEditor->session();
    if (!q.hasFocus()) q.setFocus(Qt::OtherFocusReason);
    try {
      if (!session->attached()) session->attach();
    } catch (...) {
      break;
    }
    // Taken off the queue before delivery, so the event stays alive even if handling it clears the
    // queue.
    std::unique_ptr<QKeyEvent> event = std::move(heldKeys.front());
    heldKeys.pop_front();
    q.takeKey(*event);
  }
  dropHeldKeys();
}

// Keys, listener and target are reset together, because holdKey() sets up the last two only when
// it finds the queue empty.
void WindowsDocumentSurface::State::dropHeldKeys() {
  heldKeys.clear();
  heldListener.cancel();
  heldFor.reset();
}

// False means only that the key was not queued; handling it is then up to the caller.
bool WindowsDocumentSurface::holdTyping(const QKeyEvent& event) { return d_->holdKey(event); }

void WindowsDocumentSurface::keyPressEvent(QKeyEvent* event) {
  // Holding comes first, or a key typed while the draft is busy would reach the fallback.
  if (d_->holdKey(*event)) {
    event->accept();
    return;
  }
  if (takeKey(*event)) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool WindowsDocumentSurface::takeKey(QKeyEvent& event) {
  if (d_->key(event)) return true;
  // Plain keys the editor did not take become text for the input session; Enter never does
  // (the editor handled it or left it on purpose).
  const bool plain =
      !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
  // The editor is checked again because key() may have gone to the fallback, and a key refused
  // there must not turn into text.
  return plain && d_->editorUsable() && !isEnter(event.key()) && d_->textInput.keyPress(event);
}

// Releases are not queued, so one can arrive before its held press is replayed. While the editor
// is usable they are ignored here.
void WindowsDocumentSurface::keyReleaseEvent(QKeyEvent* event) {
  if (!d_->editorUsable() && d_->inputs.keyFallback && d_->inputs.keyFallback(*event)) {
    event->accept();
    return;
  }
  event->ignore();
}

}  // namespace quillary_vexa
