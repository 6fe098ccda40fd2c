#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa::ui {
class FrameScheduler;
}

namespace talvo {

enum class TalvoAppUpdateDecision { none, optional, required };
QString toString(TalvoAppUpdateDecision decision);

// Counts the open study screens that hold update prompts back. Listeners hear of a change
// once, after the frame in which it happened, so a screen replacing another in one frame
// never lets a prompt flash.
class TalvoUpdateSafetyController final : public QObject {
  Q_OBJECT

 public:
  explicit TalvoUpdateSafetyController(vexa::ui::FrameScheduler* frames = nullptr,
                                       QObject* parent = nullptr);
  int protectedCount() const { return count_; }
  bool isDisposed() const { return disposed_; }
  // Raises the count; the function lowers it on its first call only.
  std::function<void()> protect();
  void dispose();

 signals:
  void changed();

 private:
  void scheduleNotification();
  vexa::ui::FrameScheduler* frames_;
  int count_ = 0;
  bool scheduled_ = false;
  bool disposed_ = false;
};

// The gate's safety controller for everything below it.
struct TalvoUpdateSafetyScope {
  QPointer<TalvoUpdateSafetyController> controller;
  static void provide(QWidget* host, TalvoUpdateSafetyController* controller);
  // Dependants are told when the controller instance changes.
  static TalvoUpdateSafetyController* maybeOf(const QWidget* widget, QObject* dependant = nullptr,
                                              std::function<void()> onChange = {});
};

// Lets screens below the gate ask for a check now (the settings page's "Check for updates").
struct TalvoAppUpdateScope {
  // The decision after a forced check; none when one was running, the gate is gone or the
  // check failed.
  std::function<QCoro::Task<std::optional<TalvoAppUpdateDecision>>()> manualCheck;
  bool checking = false;
  static void provide(QWidget* host, TalvoAppUpdateScope scope);
  // Dependants are told only when `checking` changes.
  static const TalvoAppUpdateScope* maybeOf(const QWidget* widget, QObject* dependant = nullptr,
                                            std::function<void()> onChange = {});
};

// Wraps a reader or viewer screen's content: while it is in a window under the gate, no
// update prompt shows.
class TalvoUpdateProtectedSession final : public QWidget {
  Q_OBJECT

 public:
  explicit TalvoUpdateProtectedSession(QWidget* child, QWidget* parent = nullptr);
  ~TalvoUpdateProtectedSession() override;
  QWidget* child() const { return child_; }
  TalvoUpdateSafetyController* heldController() const { return held_; }
  // Looks up the nearest controller again (a gate placed above an existing screen).
  void refreshScope() { attach(); }

 protected:
  bool event(QEvent* event) override;

 private:
  void attach();
  void release();
  QWidget* child_;
  QPointer<TalvoUpdateSafetyController> held_;
  std::function<void()> release_;
};

}  // namespace talvo
