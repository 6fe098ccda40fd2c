#pragma once

#include "bootstrap/notification_target.h"
#include "state/application_cubit.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace vexa {
class AssetBundle;
}

namespace vexa::ui {
class Environment;
class FrameScheduler;
class Navigator;
}  // namespace vexa::ui

namespace talvo {

class Clock;
class FirebaseRuntimeCoordinator;
class NavigatorKey;
class TalvoMobileReleaseGate;
class TimerFactory;
class UrlLauncher;

// The root of the app once the start succeeded: every process-wide holder provided to the
// tree, the shell (languages, always the light theme, the root navigator with the named
// routes, the update gate above every page, toasts), the device report kept fresh, the push
// callbacks, and the first screen picked by the application state.
class App final : public QWidget {
 public:
  struct Options {
    QString backendOrigin;  // the pinned origin; the build's when empty
    // Language files and pictures; without them every text shows as its key.
    std::shared_ptr<const vexa::AssetBundle> assets;
    UrlLauncher* launcher = nullptr;  // the desktop's browser when null
    // Opens a notification's page; the root navigator's pages when unset.
    NotificationPagePusher pagePusher;
    Clock* clock = nullptr;           // the system's when null
    TimerFactory* timers = nullptr;   // the system's when null
    vexa::ui::FrameScheduler* frames = nullptr;
  };

  App(FirebaseRuntimeCoordinator& firebaseRuntime, Options options, QWidget* parent = nullptr);
  ~App() override;

  // The root navigator's key: the push-opened handler, the home listener and the rest of app
  // reach the root navigator through it.
  static NavigatorKey& navigatorKey();

  // The text scale the routes see: the system's, kept within [0.8, 1.4].
  static qreal clampedTextScale(qreal factor);

  vexa::ui::Navigator* navigator() const;
  TalvoMobileReleaseGate* gate() const;
  // The environment of everything under the gate (the clamped text scale, the locale).
  vexa::ui::Environment* routeEnvironment() const;
  // The page the application state picked, once the language is loaded.
  QWidget* home() const;

 private:
  QObject* state_;  // the root view's state, owned here and destroyed first
};

// The page of each first-screen state.
QWidget* homePageFor(ApplicationState state, QWidget* parent);

}  // namespace talvo
