#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace vexa::ui {

// Turns Esc, Alt+Left and the mouse's back button inside the window that holds `root` into one
// back request for the window's root navigator, which hands it to the innermost navigator that
// can act on it. The window is looked up at each key, so `root` may be moved into another one.
class BackDispatcher : public QObject {
  Q_OBJECT

 public:
  explicit BackDispatcher(QWidget* root);
  ~BackDispatcher() override;

  // Sends a back request as the keys do; false when no navigator acted on it.
  bool requestBack();

 signals:
  // A back request that no navigator handled (the window may close or minimise).
  void unhandledBack();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> root_;
};

}  // namespace vexa::ui
