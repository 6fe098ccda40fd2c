#pragma once

#include "windows/text_input_value.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class QInputMethodEvent;
class QKeyEvent;
class QObject;

namespace quillary_vexa {

// The side of an editable text that the platform's text input talks to.
class WindowsTextInputClient {
 public:
  virtual ~WindowsTextInputClient() = default;
  // None when the client no longer takes input.
  virtual std::optional<WindowsTextEditingValue> currentTextEditingValue() const = 0;
  virtual void updateEditingValueWithDeltas(const std::vector<WindowsTextDelta>& deltas) = 0;
  virtual void updateEditingValue(const WindowsTextEditingValue& value) = 0;
  virtual void performAction(WindowsTextInputAction action) = 0;
  // The platform closed the connection on its own (another client attached, or the host left).
  virtual void connectionClosed() = 0;
};

class WindowsTextInputService;

// One client's line to the platform's text input. Only the service's current connection
// reaches the input method; a closed or replaced one keeps its last values and does nothing.
class WindowsTextInputConnection {
 public:
  WindowsTextInputConnection(WindowsTextInputService& service, WindowsTextInputClient& client,
                             WindowsTextInputConfiguration configuration);
  WindowsTextInputConnection(const WindowsTextInputConnection&) = delete;
  WindowsTextInputConnection& operator=(const WindowsTextInputConnection&) = delete;

  bool isCurrent() const;
  bool isClosed() const { return closed_; }
  void show();
  // What the platform shows; the input method is told to query it again.
  void setEditingState(const WindowsTextEditingValue& value);
  void setEditableSizeAndTransform(QSizeF size, const QTransform& transform);
  void setCaretRect(const QRectF& rect);
  void setComposingRect(const QRectF& rect);
  // Closed by the client: the client is not told.
  void close();

  const WindowsTextInputConfiguration& configuration() const { return configuration_; }
  const WindowsTextEditingValue& editingState() const { return state_; }
  QSizeF editableSize() const { return size_; }
  const QTransform& editableTransform() const { return transform_; }
  const QRectF& caretRect() const { return caret_; }
  const QRectF& composingRect() const { return composing_; }

 private:
  friend class WindowsTextInputService;
  void closeByPlatform();
  void storePlatformState(const WindowsTextEditingValue& value) { state_ = value; }

  WindowsTextInputService& service_;
  WindowsTextInputClient* client_;
  WindowsTextInputConfiguration configuration_;
  WindowsTextEditingValue state_;
  QSizeF size_;
  QTransform transform_;
  QRectF caret_;
  QRectF composing_;
  bool closed_ = false;
};

// The platform's text input on the toolkit's input method, hosted by one focusable object
// (a widget or a window): it answers the input method's queries for the current connection
// and turns input method events, and the printable keys the host passes on, into deltas.
class WindowsTextInputService {
 public:
  // The process's one text input, as the platform has one.
  static WindowsTextInputService& instance();

  WindowsTextInputService();
  ~WindowsTextInputService();
  WindowsTextInputService(const WindowsTextInputService&) = delete;
  WindowsTextInputService& operator=(const WindowsTextInputService&) = delete;

  // The object that holds the text focus; none stops input method traffic.
  void setHost(QObject* host);
  QObject* host() const;

  // Opens a connection for `client` and makes it current; the previous one is closed and its
  // client told.
  std::shared_ptr<WindowsTextInputConnection> attach(WindowsTextInputClient& client,
                                                     const WindowsTextInputConfiguration& configuration);
  std::shared_ptr<WindowsTextInputConnection> current() const { return current_; }

  // The host's input method traffic; the service filters it from the host's events.
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const;
  bool inputMethodEvent(const QInputMethodEvent& event);
  // A key the host's own handling left: its printable text becomes a delta, Enter the newline
  // action. False when the key is not text.
  bool keyPress(const QKeyEvent& event);

 private:
  friend class WindowsTextInputConnection;
  class Filter;
  void forget(const WindowsTextInputConnection& connection);
  bool hosted(const WindowsTextInputConnection& connection) const;
  void deliver(const WindowsTextDelta& delta);

  std::unique_ptr<Filter> filter_;
  QPointer<QObject> host_;
  std::shared_ptr<WindowsTextInputConnection> current_;
  bool resetting_ = false;
};

}  // namespace quillary_vexa
