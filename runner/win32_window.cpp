/*
 * Runs the life of a top-level Qt widget and routes its events to an owner object. CreateTopLevel
 * removes an earlier window, prepares a hidden native one and ends with AfterCreate.
 * TopLevelWidget offers each event to HandleWindowMessage while it has an owner; a close event
 * leads through OnClosed to DestroyTopLevel, which detaches the widget and defers its deletion.
 */
#include "runner/win32_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWindow>

#include "runner/desktop_colour_scheme.h"
#include "runner/title_bar_theme.h"
#include "runner/x11_window_properties.h"

namespace talvo::runner {
namespace {

// Counts Win32Window objects, whether or not they have a widget. It is a plain int without
// locking.
int g_liveWindows = 0;

}  // namespace

class Win32Window::TopLevelWidget : public QWidget {
 public:
  explicit TopLevelWidget(Win32Window* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

 protected:
  bool event(QEvent* event) override {
    // After a close the owner is already detached here, so nothing may use owner_ once this
    // returns true.
    if (owner_ != nullptr && owner_->HandleWindowMessage(event)) return true;
    return QWidget::event(event);
  }

 private:
  Win32Window* owner_;
};

Win32Window::Win32Window() { ++g_liveWindows; }

// BeforeDestroy is not called here, and an override could no longer be reached; a subclass that
// needs it calls DestroyTopLevel in its own destructor.
Win32Window::~Win32Window() {
  --g_liveWindows;
  if (window_) {
    // Deleting a widget can still send it events, which must not reach a half-destroyed owner.
    window_->Detach();
    delete window_.data();
  }
}

QWidget* Win32Window::GetHandle() const { return window_.data(); }

int Win32Window::LiveWindowCount() { return g_liveWindows; }

bool Win32Window::CreateTopLevel(const std::string& title, WindowPoint origin, WindowSize size) {
  DestroyTopLevel();
  auto* window = new TopLevelWidget(this);
  window_ = window;
  // The class name is the mark by which other programs find the main window.
  window->setObjectName(kWindowClassName);
  window->setWindowTitle(QString::fromStdString(title));
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // Qt scales logical geometry by the screen's device pixel ratio itself.
  window->setGeometry(origin.x, origin.y, size.width, size.height);
  window->winId();  // the native window, still hidden, so its properties can be set
  SetX11WindowClass(window, kWindowClassName);
  ApplyMinimumSize();
  if (QWindow* handle = window->windowHandle()) {
    // Using `window` as context ends the connection when the widget is deleted.
    QObject::connect(handle, &QWindow::screenChanged, window, [this] { ApplyMinimumSize(); });
  }
  colour_scheme_watcher_ = new DesktopColourSchemeWatcher(window);
  QObject::connect(colour_scheme_watcher_, &DesktopColourSchemeWatcher::changed, window,
                   [this] { ApplyTitleBarTheme(window_); });
  ApplyTitleBarTheme(window);
  return AfterCreate();
}

bool Win32Window::ShowNormal() {
  if (!window_) return false;
  const bool wasVisible = window_->isVisible();
  window_->showNormal();
  return wasVisible;
}

void Win32Window::DestroyTopLevel() {
  // Runs before window_ is cleared, so an override can still use GetHandle, and runs even when
  // there is no window.
  BeforeDestroy();
  if (window_) {
    TopLevelWidget* window = window_;
    window_ = nullptr;
    window->Detach();
    window->hide();
    // A close arrives from inside the widget's own event(), so deleting it directly would free an
    // object still in use.
    window->deleteLater();
  }
  child_ = nullptr;
}

void Win32Window::SetChildView(QWidget* child) {
  child_ = child;
  // Without a window the child is only remembered, and CreateTopLevel clears it again, so call
  // this after the window exists, for example in AfterCreate.
  if (!window_ || child == nullptr) return;
  child->setParent(window_);
  child->setGeometry(window_->rect());
  child->show();
  child->setFocus();
}

void Win32Window::ApplyMinimumSize() {
  if (!window_) return;
  // The physical minimum at the window's current screen, back in the widget's logical pixels.
  const WindowSize minimum = MinimumLogicalClientSize(window_->devicePixelRatioF());
  window_->setMinimumSize(minimum.width, minimum.height);
}

void Win32Window::RequestClose() {
  if (window_) {
    window_->close();
  } else if (quit_when_closed_) {
    QCoreApplication::quit();
  }
}

void Win32Window::OnClosed() {
  DestroyTopLevel();
  if (quit_when_closed_) QCoreApplication::quit();
}

bool Win32Window::HandleWindowMessage(QEvent* event) {
  switch (event->type()) {
    case QEvent::Close:
      event->accept();
      OnClosed();
      return true;
    case QEvent::Resize:
      if (child_ && window_) child_->setGeometry(window_->rect());
      return false;
    case QEvent::WindowActivate:
      if (child_) child_->setFocus();
      return false;
    case QEvent::ThemeChange:
      ApplyTitleBarTheme(window_);
      return false;
    default:
      return false;
  }
}

}  // namespace talvo::runner
