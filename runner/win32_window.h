#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "runner/window_geometry.h"

class QEvent;

namespace talvo::runner {

inline constexpr const char* kWindowClassName = "VEXA_RUNNER_WIN32_WINDOW";

class DesktopColourSchemeWatcher;

// A generic top-level window on a Qt widget. Its events reach HandleWindowMessage first; the
// widget exists from CreateTopLevel until DestroyTopLevel or the window is closed.
class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden, with origin and size in logical pixels. True when the window
  // exists and AfterCreate returned true.
  bool CreateTopLevel(const std::string& title, WindowPoint origin, WindowSize size);
  // Shows the window; returns whether it was visible before.
  bool ShowNormal();
  void DestroyTopLevel();
  // Makes `child` fill the client area and gives it the keyboard focus.
  void SetChildView(QWidget* child);
  void SetQuitWhenClosed(bool quitWhenClosed) { quit_when_closed_ = quitWhenClosed; }
  // Closes the window as its close button does; without a window, only the quit (when set).
  void RequestClose();

  QWidget* GetHandle() const;

  // Live window objects, as the window bookkeeping counts them.
  static int LiveWindowCount();

 protected:
  // True when the event was handled and must go no further.
  virtual bool HandleWindowMessage(QEvent* event);
  virtual bool AfterCreate() { return true; }
  virtual void BeforeDestroy() {}

 private:
  class TopLevelWidget;
  friend class TopLevelWidget;

  void ApplyMinimumSize();
  void OnClosed();

  bool quit_when_closed_ = false;
  QPointer<TopLevelWidget> window_;
  QPointer<QWidget> child_;
  DesktopColourSchemeWatcher* colour_scheme_watcher_ = nullptr;  // owned by the widget
};

}  // namespace talvo::runner
