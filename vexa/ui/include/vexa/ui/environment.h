#pragma once

#include <QLocale>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <vector>

class QWidget;

namespace vexa::ui {

enum class AppLifecycleState { unknown, resumed, inactive, hidden, paused };

// `linux_`: `linux` is a predefined macro in GNU modes and for moc.
enum class TargetPlatform { android, fuchsia, iOS, linux_, macOS, windows };

QString toString(AppLifecycleState state);
QString toString(TargetPlatform platform);

// Replaces deprecated ISO 639 language codes with their current ones ("iw" -> "he"); other codes
// come back lower-cased and unchanged.
QString canonicalLanguageCode(const QString& code);

// What the screens ask of their surroundings: window size and metrics, text scale, reduced
// motion, locale and layout direction, the app's lifecycle and the target platform. Every value
// can be set (tests inject them) and every change is signalled. An environment can follow a
// window (its size, its minimised state, the application's state) through attachWindow().
class Environment : public QObject {
  Q_OBJECT

 public:
  explicit Environment(QObject* parent = nullptr);
  ~Environment() override;

  // The process's environment, used where no scope sets another.
  static Environment& global();
  // The environment of the nearest scope holding `widget` (see setScope), else global().
  static Environment& of(const QWidget* widget);
  // Makes this the environment of `widget` and everything inside it.
  void setScope(QWidget* widget);

  // Follows the window that holds `widget`: its size, device pixel ratio, minimised and shown
  // state, plus the application's state; applies the layout direction to it. A widget that is
  // later moved into another window (the runner adopts the engine's view) is followed there.
  void attachWindow(QWidget* widget);
  QWidget* window() const { return window_; }

  QSize windowSize() const { return windowSize_; }
  void setWindowSize(QSize size);
  qreal devicePixelRatio() const { return devicePixelRatio_; }
  void setDevicePixelRatio(qreal ratio);
  // Safe-area and keyboard insets; always zero on this desktop.
  QMargins safeAreaInsets() const { return {}; }
  QMargins viewInsets() const { return {}; }

  qreal textScaleFactor() const { return textScaleFactor_; }
  void setTextScaleFactor(qreal factor);

  bool reducedMotion() const { return reducedMotion_; }
  void setReducedMotion(bool reduced);

  // The locale with its language code canonicalised; sets the layout direction from it.
  QLocale locale() const { return locale_; }
  QString languageCode() const { return languageCode_; }
  void setLocale(const QString& name);
  Qt::LayoutDirection layoutDirection() const { return direction_; }
  bool isRightToLeft() const { return direction_ == Qt::RightToLeft; }

  AppLifecycleState lifecycleState() const { return lifecycle_; }
  // Reported state from outside (tests, or a platform source); the attached window's events
  // report through the same path.
  void setLifecycleState(AppLifecycleState state);

  TargetPlatform targetPlatform() const { return targetPlatform_; }
  void setTargetPlatform(TargetPlatform platform);

  // The state from the application's and the window's state: a minimised or hidden window is
  // hidden whatever the application says.
  static AppLifecycleState lifecycleFrom(Qt::ApplicationState appState, bool minimised, bool shown);

 signals:
  void windowMetricsChanged();
  void textScaleFactorChanged(qreal factor);
  void reducedMotionChanged(bool reduced);
  void localeChanged(const QLocale& locale);
  void layoutDirectionChanged(Qt::LayoutDirection direction);
  void lifecycleStateChanged(AppLifecycleState state);
  void targetPlatformChanged(TargetPlatform platform);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateFromWindow();
  void applyDirection();
  // Watches `anchor_` and every widget above it, since moving any of them changes the window.
  void followAnchor();

  QPointer<QWidget> anchor_;
  QPointer<QWidget> window_;
  std::vector<QPointer<QWidget>> ancestors_;
  std::vector<QPointer<QWidget>> scopes_;
  QSize windowSize_;
  qreal devicePixelRatio_ = 1.0;
  qreal textScaleFactor_ = 1.0;
  bool reducedMotion_ = false;
  QLocale locale_{QLocale::English, QLocale::UnitedStates};
  QString languageCode_ = QStringLiteral("en");
  Qt::LayoutDirection direction_ = Qt::LeftToRight;
  AppLifecycleState lifecycle_ = AppLifecycleState::unknown;
  TargetPlatform targetPlatform_ = TargetPlatform::windows;
};

}  // namespace vexa::ui

Q_DECLARE_METATYPE(vexa::ui::AppLifecycleState)
