/*
 * Turns Qt input method events and key presses into edits for one client at a time, and answers
 * Qt's input method queries from that client's last known editing state. A filter on the host
 * object catches queries and input method events, while key presses arrive only when the host
 * calls keyPress. Text from either path becomes a delta against the current connection's state,
 * which is updated before the client is told. In the other direction the client pushes text and
 * geometry into its connection, which keeps them and asks Qt to query again if it is current and a
 * host is set.
 */
#include "windows/text_input_service.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QObject>

#include <algorithm>

namespace quillary_vexa {
namespace {

bool composingNonEmpty(const WindowsTextEditingValue& value) {
  // An empty composing range counts as no composition, so callers fall back to the selection.
  return value.hasComposing() && value.composingEnd > value.composingStart;
}

// The toolkit keeps a composition beside the text as a preedit string; here it is part of the
// text. An event replaces the composing range (else the selection), widened by the event's
// replacement, with its commit string followed by its new preedit, which becomes the
// composing range.
WindowsTextDelta deltaOf(const WindowsTextEditingValue& shown, const QInputMethodEvent& event) {
  // With "abni" shown and "ni" composing at 2..4, an event that commits "X" without a preedit
  // gives the range 2..4, the text "X", a caret at 3 and no composing range.
  const int length = int(shown.text.size());
  int start = 0;
  int end = 0;
  if (composingNonEmpty(shown)) {
    start = std::clamp(shown.composingStart, 0, length);
    // The lower bound is the clamped start, which keeps the range ordered and meets std::clamp's
    // need for low <= high.
    end = std::clamp(shown.composingEnd, start, length);
  } else {
    start = std::clamp(shown.selectionStart(), 0, length);
    end = std::clamp(shown.selectionEnd(), start, length);
  }
  if (event.replacementLength() > 0 || event.replacementStart() != 0) {
    // The replacement start counts from the start of the range found above and may be negative:
    // with the caret at 5, a start of -2 and a length of 2 give 3..5. Taking the union keeps the
    // composing range covered, so the old preedit cannot stay behind in the text.
    const int from = std::clamp(start + event.replacementStart(), 0, length);
    const int to = std::clamp(from + std::max(event.replacementLength(), 0), from, length);
    start = std::min(start, from);
    end = std::max(end, to);
  }
  const QString commit = event.commitString();
  const QString preedit = event.preeditString();
  WindowsTextDelta delta;
  delta.oldText = shown.text;
  delta.start = start;
  delta.end = end;
  delta.text = commit + preedit;
  const int committedEnd = start + int(commit.size());
  int caret = committedEnd + int(preedit.size());
  std::optional<std::pair<int, int>> selection;
  for (const QInputMethodEvent::Attribute& attribute : event.attributes()) {
    if (attribute.type == QInputMethodEvent::Cursor && !preedit.isEmpty()) {
      // The cursor attribute counts within the preedit, so the committed text is added in front.
      // With start 2, commit "a", preedit "bc" and cursor 1, committedEnd is 3 and the caret lands
      // at 4. Without the attribute the caret stays after the preedit.
      caret = committedEnd + std::clamp(attribute.start, 0, int(preedit.size()));
    } else if (attribute.type == QInputMethodEvent::Selection && preedit.isEmpty()) {
      selection = {attribute.start, attribute.start + attribute.length};
    }
  }
  delta.selectionBase = selection ? selection->first : caret;
  delta.selectionExtent = selection ? selection->second : caret;
  if (!preedit.isEmpty()) {
    delta.composingStart = committedEnd;
    delta.composingEnd = committedEnd + int(preedit.size());
  }
  // Nothing removed and nothing inserted means the event can only move the selection or clear the
  // composing range.
  const bool textChanges = start != end || !delta.text.isEmpty();
  delta.kind = textChanges ? WindowsTextDelta::Kind::replacement
                           : WindowsTextDelta::Kind::nonTextUpdate;
  return delta;
}

// Tab is text: a draft may hold it.
bool printable(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    const char16_t unit = c.unicode();
    // Backspace and Escape can arrive with control characters as their text; rejecting these makes
    // keyPress return false for them.
    if ((unit < 0x20 && unit != u'\t') || (unit >= 0x7F && unit <= 0x9F)) return false;
  }
  return true;
}

// The text the input method sees: the composition is its preedit, not part of the text.
struct SurroundingText {
  QString text;
  int cursor = 0;
  int anchor = 0;
};

// Cuts the composition out and maps both selection ends to the shortened text. For "abnicd"
// composing at 2..4 the text is "abcd": offset 5 becomes 3, while offsets 2 to 4 all become 2.
SurroundingText surroundingOf(const WindowsTextEditingValue& value) {
  const int length = int(value.text.size());
  const int cursor = std::clamp(value.selectionExtent, 0, length);
  const int anchor = std::clamp(value.selectionBase, 0, length);
  if (!composingNonEmpty(value)) return {value.text, cursor, anchor};
  const int from = std::clamp(value.composingStart, 0, length);
  const int to = std::clamp(value.composingEnd, from, length);
  const auto outside = [&](int offset) {
    return offset <= from ? offset : offset >= to ? offset - (to - from) : from;
  };
  return {value.text.left(from) + value.text.mid(to), outside(cursor), outside(anchor)};
}

void updateInputMethod(Qt::InputMethodQueries queries) {
  if (QInputMethod* method = QGuiApplication::inputMethod()) method->update(queries);
}

}  // namespace

// --- connection

WindowsTextInputConnection::WindowsTextInputConnection(WindowsTextInputService& service,
                                                       WindowsTextInputClient& client,
                                                       WindowsTextInputConfiguration configuration)
    : service_(service), client_(&client), configuration_(std::move(configuration)) {}

bool WindowsTextInputConnection::isCurrent() const {
  // The pointer test matters during attach, where the old connection is already replaced but not
  // yet marked closed.
  return !closed_ && service_.current_.get() == this;
}

void WindowsTextInputConnection::show() {
  if (!service_.hosted(*this)) return;
  if (QInputMethod* method = QGuiApplication::inputMethod()) method->show();
}

void WindowsTextInputConnection::setEditingState(const WindowsTextEditingValue& value) {
  if (closed_) return;
  // Must be read before state_ is overwritten, since the reset below depends on the change from
  // composing to not composing.
  const bool composed = composingNonEmpty(state_);
  state_ = value;
  if (!service_.hosted(*this)) return;
  // A composition the client dropped must end in the input method too.
  // Whatever the input method commits while it resets was already replaced.
  if (composed && !composingNonEmpty(value)) {
    // The reset can send an input method event back synchronously. While the flag is set,
    // inputMethodEvent swallows it instead of applying it on top of the new state.
    service_.resetting_ = true;
    if (QInputMethod* method = QGuiApplication::inputMethod()) method->reset();
    service_.resetting_ = false;
  }
  updateInputMethod(Qt::ImQueryAll);
}

void WindowsTextInputConnection::setEditableSizeAndTransform(QSizeF size,
                                                             const QTransform& transform) {
  if (closed_) return;
  size_ = size;
  transform_ = transform;
  if (!service_.hosted(*this)) return;
  if (QInputMethod* method = QGuiApplication::inputMethod()) {
    method->setInputItemTransform(transform);
    // The rectangle starts at the origin because the transform carries the item's position.
    method->setInputItemRectangle(QRectF(QPointF(), size));
  }
  updateInputMethod(Qt::ImInputItemClipRectangle | Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
}

void WindowsTextInputConnection::setCaretRect(const QRectF& rect) {
  if (closed_) return;
  caret_ = rect;
  if (service_.hosted(*this)) updateInputMethod(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
}

void WindowsTextInputConnection::setComposingRect(const QRectF& rect) {
  if (closed_) return;
  composing_ = rect;
  if (service_.hosted(*this)) updateInputMethod(Qt::ImCursorRectangle);
}

void WindowsTextInputConnection::close() {
  if (closed_) return;
  closed_ = true;
  // Kept last: forget drops the service's reference, which may be the last one to this object.
  service_.forget(*this);
}

void WindowsTextInputConnection::closeByPlatform() {
  if (closed_) return;
  // Set before the callback, so a client that calls close() from connectionClosed returns at once.
  closed_ = true;
  client_->connectionClosed();
}

// --- service

class WindowsTextInputService::Filter : public QObject {
 public:
  explicit Filter(WindowsTextInputService& service) : service_(service) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != service_.host_ || !service_.current_) return false;
    if (event->type() == QEvent::InputMethodQuery) {
      auto* query = static_cast<QInputMethodQueryEvent*>(event);
      for (int bit = 0; bit < 32; ++bit) {
        // One event can ask for several properties in a bit mask, while inputMethodQuery answers
        // one at a time, so each requested bit is looked up separately.
        const auto one = Qt::InputMethodQuery(1u << bit);
        if (query->queries() & one) query->setValue(one, service_.inputMethodQuery(one));
      }
      query->accept();
      return true;
    }
    if (event->type() == QEvent::InputMethod) {
      service_.inputMethodEvent(*static_cast<QInputMethodEvent*>(event));
      event->accept();
      return true;
    }
    return false;
  }

 private:
  WindowsTextInputService& service_;
};

WindowsTextInputService& WindowsTextInputService::instance() {
  static WindowsTextInputService service;
  return service;
}

WindowsTextInputService::WindowsTextInputService() : filter_(std::make_unique<Filter>(*this)) {}

WindowsTextInputService::~WindowsTextInputService() {
  // host_ is a QPointer and reads null once the host has been destroyed.
  if (host_) host_->removeEventFilter(filter_.get());
}

void WindowsTextInputService::setHost(QObject* host) {
  if (host_ == host) return;
  if (host_) host_->removeEventFilter(filter_.get());
  host_ = host;
  if (host_) host_->installEventFilter(filter_.get());
}

QObject* WindowsTextInputService::host() const { return host_; }

// The connection keeps a bare pointer to the client, so a client must close its connection before
// it is destroyed.
std::shared_ptr<WindowsTextInputConnection> WindowsTextInputService::attach(
    WindowsTextInputClient& client, const WindowsTextInputConfiguration& configuration) {
  const std::shared_ptr<WindowsTextInputConnection> previous = current_;
  // The new connection becomes current before the old client is told, so that client's callback no
  // longer finds its own connection as the current one. The local reference keeps the old
  // connection alive through the call.
  current_ = std::make_shared<WindowsTextInputConnection>(*this, client, configuration);
  if (previous) previous->closeByPlatform();
  if (host_) updateInputMethod(Qt::ImQueryAll);
  return current_;
}

void WindowsTextInputService::forget(const WindowsTextInputConnection& connection) {
  // Compares pointers rather than asking isCurrent, which is already false because close() has set
  // closed_. A replaced connection stops here and leaves its successor's input method alone.
  if (current_.get() != &connection) return;
  // The connection may be destroyed here, so the parameter must not be used below.
  current_.reset();
  if (!host_) return;
  if (QInputMethod* method = QGuiApplication::inputMethod()) method->hide();
  updateInputMethod(Qt::ImQueryAll);
}

bool WindowsTextInputService::hosted(const WindowsTextInputConnection& connection) const {
  return host_ && connection.isCurrent();
}

QVariant WindowsTextInputService::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (!current_) return {};
  const WindowsTextInputConnection& connection = *current_;
  const WindowsTextInputConfiguration& configuration = connection.configuration();
  const WindowsTextEditingValue& value = connection.editingState();
  const SurroundingText surrounding = surroundingOf(value);
  const QRectF caret = connection.caretRect();
  switch (query) {
    case Qt::ImEnabled:
      return !configuration.readOnly;
    case Qt::ImReadOnly:
      return configuration.readOnly;
    case Qt::ImSurroundingText:
      return surrounding.text;
    case Qt::ImCursorPosition:
      return surrounding.cursor;
    case Qt::ImAnchorPosition:
      return surrounding.anchor;
    case Qt::ImCurrentSelection: {
      const int from = std::min(surrounding.cursor, surrounding.anchor);
      // The anchor may lie on either side of the cursor: cursor 2 and anchor 5 give the three
      // characters from 2.
      return surrounding.text.mid(from, std::abs(surrounding.cursor - surrounding.anchor));
    }
    case Qt::ImTextBeforeCursor:
      return surrounding.text.left(surrounding.cursor);
    case Qt::ImTextAfterCursor:
      return surrounding.text.mid(surrounding.cursor);
    case Qt::ImCursorRectangle:
      // The candidate window follows the composition while there is one.
      return composingNonEmpty(value) ? connection.composingRect() : caret;
    case Qt::ImAnchorRectangle:
      return caret;
    case Qt::ImInputItemClipRectangle:
      return QRectF(QPointF(), connection.editableSize());
    case Qt::ImHints: {
      Qt::InputMethodHints hints = Qt::ImhMultiLine;
      if (!configuration.autoCapitalization) hints |= Qt::ImhNoAutoUppercase;
      if (!configuration.autocorrect || !configuration.suggestions) hints |= Qt::ImhNoPredictiveText;
      if (configuration.obscureText) hints |= Qt::ImhHiddenText;
      if (!configuration.personalizedLearning) hints |= Qt::ImhSensitiveData;
      return int(hints);
    }
    case Qt::ImEnterKeyType:
      return int(Qt::EnterKeyReturn);
    default:
      return {};
  }
}

void WindowsTextInputService::deliver(const WindowsTextDelta& delta) {
  // The client may close or replace the connection while it handles the delta.
  const std::shared_ptr<WindowsTextInputConnection> connection = current_;
  // Stored before the client is called, so a client that answers with setEditingState has the last
  // word.
  connection->storePlatformState(windowsAppliedDelta(connection->editingState(), delta));
  connection->client_->updateEditingValueWithDeltas({delta});
  // Checked again because the callback may have closed or replaced the connection.
  if (hosted(*connection)) updateInputMethod(Qt::ImQueryAll);
}

bool WindowsTextInputService::inputMethodEvent(const QInputMethodEvent& event) {
  if (!current_ || current_->configuration().readOnly) return false;
  if (resetting_) return true;
  deliver(deltaOf(current_->editingState(), event));
  return true;
}

bool WindowsTextInputService::keyPress(const QKeyEvent& event) {
  if (!current_) return false;
  if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
    const std::shared_ptr<WindowsTextInputConnection> connection = current_;
    connection->client_->performAction(connection->configuration().action);
    return true;
  }
  if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  const QString text = event.text();
  if (!printable(text) || current_->configuration().readOnly) return false;
  const WindowsTextEditingValue& shown = current_->editingState();
  const int length = int(shown.text.size());
  WindowsTextDelta delta;
  delta.oldText = shown.text;
  delta.start = std::clamp(shown.selectionStart(), 0, length);
  delta.end = std::clamp(shown.selectionEnd(), delta.start, length);
  delta.text = text;
  delta.kind = delta.start == delta.end ? WindowsTextDelta::Kind::insertion
                                        : WindowsTextDelta::Kind::replacement;
  // The caret goes after the typed text: "x" typed over 2..5 is a replacement that leaves it at 3.
  delta.selectionBase = delta.selectionExtent = delta.start + int(text.size());
  deliver(delta);
  return true;
}

}  // namespace quillary_vexa
