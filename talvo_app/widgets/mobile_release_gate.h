#pragma once

#include "services/app_update_client.h"
#include "widgets/app_update_scopes.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace vexa::ui {
class FrameScheduler;
}

namespace talvo {

class Clock;
class PreferencesStore;
class TimerFactory;
class Timer;
class UrlLauncher;
class TalvoButton;

// Stands over every route: fetches the release policy at start, every 15 minutes while in
// the foreground, on returning to it and on the update-required signal, and blocks the app
// for a required update or offers an optional one, never while a study screen is open.
class TalvoMobileReleaseGate final : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    TalvoAppUpdateClient::Options client;
    PreferencesStore* preferences = nullptr;  // none: nothing is read or stored
    UrlLauncher* launcher = nullptr;          // the desktop's browser when null
    Clock* clock = nullptr;                   // the system's when null
    TimerFactory* timers = nullptr;           // the system's when null
    vexa::ui::FrameScheduler* frames = nullptr;
  };

  TalvoMobileReleaseGate(QWidget* child, Options options, QWidget* parent = nullptr);
  ~TalvoMobileReleaseGate() override;

  QWidget* child() const { return child_; }
  TalvoAppUpdateDecision decision() const;
  bool promptShown() const;
  bool checking() const { return checking_; }
  bool checkFailed() const { return checkFailed_; }
  bool openFailed() const { return openFailed_; }
  const std::optional<QString>& dismissedKey() const { return dismissedKey_; }
  const std::optional<TalvoAppUpdateResult>& lastResult() const { return lastResult_; }
  TalvoUpdateSafetyController* safety() const { return safety_; }
  // The card of the prompt, when shown.
  QWidget* prompt() const { return prompt_; }

  QCoro::Task<std::optional<TalvoAppUpdateDecision>> manualCheck();

  static constexpr std::chrono::seconds kPeriod{900};
  static constexpr std::chrono::seconds kMinimumGap{60};
  static constexpr const char* kDismissedKey = "talvo_update_dismissed";

 signals:
  void promptChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<bool> check(bool force);
  void startCheck(bool force);
  void onSignal();
  void onLifecycle();
  void openLink();
  void later();
  void rebuild();
  void buildPrompt(bool required);
  void provideScope();
  bool withinGap(const std::optional<std::chrono::milliseconds>& since) const;

  QWidget* child_;
  Options options_;
  TalvoUpdateSafetyController* safety_;
  std::shared_ptr<TalvoAppUpdateClient> client_;
  std::optional<TalvoAppUpdateResult> lastResult_;
  std::optional<QString> dismissedKey_;
  bool dismissedLoaded_ = false;
  bool checking_ = false;
  bool opening_ = false;
  bool openFailed_ = false;
  bool checkFailed_ = false;
  std::optional<std::chrono::milliseconds> lastCheckFinished_;
  std::optional<std::chrono::milliseconds> lastSignalTaken_;
  std::unique_ptr<Timer> periodic_;
  bool signalPending_ = false;
  QWidget* layer_ = nullptr;
  QWidget* prompt_ = nullptr;
  QString shownKind_;
};

}  // namespace talvo
