#pragma once

#include "vexa/ui/ui_timers.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>

class QLabel;
class QWidget;

namespace vexa::ui {

class ResultCompleter;

enum class SnackBarClosedReason { action, dismiss, timeout, hide, remove };

struct SnackBarOptions {
  QString message;
  QString actionLabel;  // empty: no action
  int durationMs = 4000;
  QColor background{0x32, 0x32, 0x32};
  QColor foreground{Qt::white};
  QString key = QStringLiteral("vexa-snack-bar");
  int maxWidth = 600;
};

struct ToastOptions {
  int durationMs = 2000;
  int fontPixelSize = 0;  // 0: the widget's default font
  QColor background{0x32, 0x32, 0x32, 230};
  QColor foreground{Qt::white};
  QString key = QStringLiteral("vexa-toast");
  QString fontFamily;  // empty: the widget's default family
  // A message that fits this width shows on one line; a longer one takes two lines of it or of
  // half its length, whichever is wider, always within the content area.
  int maxWidth = 560;
};

// Toasts and snack bars of one window, drawn as children of the window above its content.
// A toast takes no input and replaces the one showing; snack bars queue and show one at a time.
// A toast never covers the control last pressed in the window nor the focused one: a failure
// shows beside what it answers. Time comes from the injected timers.
class ToastHost : public QObject {
  Q_OBJECT

 public:
  explicit ToastHost(QWidget* window, UiTimerFactory& timers = systemUiTimers());
  ~ToastHost() override;

  // The host of `widget`'s window, made on first use with the system timers.
  static ToastHost& of(QWidget* widget);

  // Completes when the toast goes (timed out or replaced).
  QCoro::Task<void> showToast(const QString& message, ToastOptions options = {});
  // Completes with why the snack bar closed.
  QCoro::Task<SnackBarClosedReason> showSnackBar(SnackBarOptions options);

  void hideCurrentSnackBar();    // closes with `hide`, the next one shows
  void removeCurrentSnackBar();  // closes with `remove`
  void clearSnackBars();         // the current one and every queued one: `remove`

  // Toasts and snack bars centre over this widget (a page's content beside a side panel)
  // while it is shown; over the whole window otherwise.
  void setContentArea(QWidget* area);
  QWidget* contentArea() const { return contentArea_; }

  QWidget* currentToast() const { return toast_; }
  QWidget* currentSnackBar() const { return snackBar_; }
  int queuedSnackBars() const { return static_cast<int>(queue_.size()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Queued {
    SnackBarOptions options;
    std::shared_ptr<ResultCompleter> completer;
  };
  void showNextSnackBar();
  void closeSnackBar(SnackBarClosedReason reason);
  void closeToast();
  void place();

  QRect contentRect() const;
  QRect avoidingPressed(QRect toast, const QRect& area) const;

  QPointer<QWidget> window_;
  QPointer<QWidget> pressed_;  // the window's widget the last mouse press went to
  QPointer<QWidget> contentArea_;
  int toastMaxWidth_ = 560;
  UiTimerFactory& timers_;
  QPointer<QWidget> toast_;
  std::shared_ptr<ResultCompleter> toastDone_;
  std::unique_ptr<UiTimer> toastTimer_;
  QPointer<QWidget> snackBar_;
  std::shared_ptr<ResultCompleter> snackDone_;
  std::unique_ptr<UiTimer> snackTimer_;
  std::deque<Queued> queue_;
};

}  // namespace vexa::ui

Q_DECLARE_METATYPE(vexa::ui::SnackBarClosedReason)
