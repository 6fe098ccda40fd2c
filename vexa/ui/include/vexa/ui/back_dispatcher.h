#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace vexa::ui {

// Turns Esc, Alt+Left and the mouse's back button inside `window` into one back request for the
// window's root navigator, which hands it to the innermost navigator that can act on it.
class BackDispatcher : public QObject {
  Q_OBJECT

 public:
  explicit BackDispatcher(QWidget* window);
  ~BackDispatcher() override;

  // Sends a back request as the keys do; false when no navigator acted on it.
  bool requestBack();

 signals:
  // A back request that no navigator handled (the window may close or minimise).
  void unhandledBack();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace vexa::ui
