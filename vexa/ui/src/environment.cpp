/*
 * Holds the surroundings a widget tree reads: window size, pixel ratio, text scale, locale, layout
 * direction, lifecycle and platform. of finds the environment scoped to the nearest ancestor and
 * falls back to the global one. attachWindow follows an anchor widget's window through event
 * filters, and updateFromWindow feeds what it reads into the setters, which store a value and
 * signal only when it changed. setLocale also derives the layout direction and applies a new one
 * to the window and the scoped widgets.
 */
#include "vexa/ui/environment.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <array>
#include <utility>

namespace vexa::ui {
namespace {

// Dynamic property under which setScope stores an environment and of looks it up.
constexpr const char* kScopeProperty = "_vexa_ui_environment";

// Deprecated language subtags and their replacements (IANA language subtag registry).
constexpr std::array<std::pair<const char*, const char*>, 12> kDeprecatedLanguages{{
    {"in", "id"},
    {"iw", "he"},
    {"ji", "yi"},
    {"jw", "jv"},
    {"mo", "ro"},
    {"aam", "aas"},
    {"adp", "dz"},
    {"drh", "khk"},
    {"drw", "prs"},
    {"tnf", "prs"},
    {"tie", "ras"},
    {"xia", "acn"},
}};

}  // namespace

QString toString(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::unknown:
      return QStringLiteral("unknown");
    case AppLifecycleState::resumed:
      return QStringLiteral("resumed");
    case AppLifecycleState::inactive:
      return QStringLiteral("inactive");
    case AppLifecycleState::hidden:
      return QStringLiteral("hidden");
    case AppLifecycleState::paused:
      return QStringLiteral("paused");
  }
  return {};
}

QString toString(TargetPlatform platform) {
  switch (platform) {
    case TargetPlatform::android:
      return QStringLiteral("android");
    case TargetPlatform::fuchsia:
      return QStringLiteral("fuchsia");
    case TargetPlatform::iOS:
      return QStringLiteral("iOS");
    case TargetPlatform::linux_:
      return QStringLiteral("linux");
    case TargetPlatform::macOS:
      return QStringLiteral("macOS");
    case TargetPlatform::windows:
      return QStringLiteral("windows");
  }
  return {};
}

// Lower-cases the code before the lookup: IW gives he, while PT has no entry and gives pt.
QString canonicalLanguageCode(const QString& code) {
  const QString lower = code.toLower();
  for (const auto& [old, replacement] : kDeprecatedLanguages) {
    if (lower == QLatin1String(old)) return QString::fromLatin1(replacement);
  }
  return lower;
}

Environment::Environment(QObject* parent) : QObject(parent) {}
Environment::~Environment() = default;

Environment& Environment::global() {
  static auto* environment = new Environment;  // lives until exit, like the application
  return *environment;
}

// The widget itself counts, and a null widget goes straight to the global environment.
Environment& Environment::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant scoped = w->property(kScopeProperty);
    if (scoped.isValid()) {
      // A property that holds no Environment is passed over and the walk goes on upwards.
      if (auto* environment = qobject_cast<Environment*>(scoped.value<QObject*>())) {
        return *environment;
      }
    }
  }
  return global();
}

void Environment::setScope(QWidget* widget) {
  // Stored as a bare pointer, so this environment has to outlive the widget's lookups.
  widget->setProperty(kScopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  scopes_.emplace_back(widget);
  widget->setLayoutDirection(direction_);
}

void Environment::attachWindow(QWidget* widget) {
  anchor_ = widget;
  followAnchor();
  if (!window_) return;
  // Marks the connection as made, so attaching again does not add a second one.
  if (!property("_appStateHooked").toBool()) {
    setProperty("_appStateHooked", true);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      connect(app, &QGuiApplication::applicationStateChanged, this, [this] { updateFromWindow(); });
    }
  }
  applyDirection();
  updateFromWindow();
}

void Environment::followAnchor() {
  // Filters come off the old chain first; widgets that left it would otherwise keep reporting
  // here.
  for (const auto& ancestor : ancestors_) {
    if (ancestor) ancestor->removeEventFilter(this);
  }
  ancestors_.clear();
  window_ = anchor_ ? anchor_->window() : nullptr;
  // Each ancestor is watched because reparenting any of them can move the anchor to another
  // window.
  for (QWidget* w = anchor_; w; w = w->parentWidget()) {
    w->installEventFilter(this);
    ancestors_.emplace_back(w);
  }
}

bool Environment::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    // window_ still names the old window here; followAnchor replaces it, and only a real change
    // triggers an update.
    QWidget* before = window_;
    followAnchor();
    if (window_ && window_ != before) {
      applyDirection();
      updateFromWindow();
    }
  } else if (watched == window_) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
      case QEvent::ScreenChangeInternal:
        updateFromWindow();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void Environment::updateFromWindow() {
  if (!window_) return;
  // Size and ratio signal separately, so when both change the first windowMetricsChanged still
  // finds the old ratio.
  setWindowSize(window_->size());
  setDevicePixelRatio(window_->devicePixelRatioF());
  const bool minimised = window_->windowState().testFlag(Qt::WindowMinimized);
  // Before the first show there is nothing to report yet.
  if (!window_->isVisible() && lifecycle_ == AppLifecycleState::unknown && !minimised) return;
  setLifecycleState(
      lifecycleFrom(QGuiApplication::applicationState(), minimised, window_->isVisible()));
}

AppLifecycleState Environment::lifecycleFrom(Qt::ApplicationState appState, bool minimised,
                                             bool shown) {
  // The window's own state comes first: minimised in an active application is hidden, not resumed.
  if (minimised || !shown) return AppLifecycleState::hidden;
  switch (appState) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
  }
  return AppLifecycleState::unknown;
}

void Environment::setWindowSize(QSize size) {
  if (size == windowSize_) return;
  windowSize_ = size;
  emit windowMetricsChanged();
}

void Environment::setDevicePixelRatio(qreal ratio) {
  if (ratio == devicePixelRatio_) return;
  devicePixelRatio_ = ratio;
  emit windowMetricsChanged();
}

void Environment::setTextScaleFactor(qreal factor) {
  if (factor == textScaleFactor_) return;
  textScaleFactor_ = factor;
  emit textScaleFactorChanged(factor);
}

void Environment::setReducedMotion(bool reduced) {
  if (reduced == reducedMotion_) return;
  reducedMotion_ = reduced;
  emit reducedMotionChanged(reduced);
}

// Accepts both separators: iw-IL becomes iw_IL, splits into iw and _IL, and ends as language he
// with locale he_IL, laid out right to left.
void Environment::setLocale(const QString& name) {
  QString normalised = name;
  normalised.replace(QLatin1Char('-'), QLatin1Char('_'));
  const qsizetype split = normalised.indexOf(QLatin1Char('_'));
  const QString language = canonicalLanguageCode(split < 0 ? normalised : normalised.left(split));
  const QString rest = split < 0 ? QString() : normalised.mid(split);
  const QLocale locale(language + rest);
  // Compares the code too, since different unknown languages both end up as the C locale.
  const bool localeChanged_ = language != languageCode_ || locale != locale_;
  locale_ = locale;
  languageCode_ = language;
  const Qt::LayoutDirection direction =
      locale_.language() == QLocale::C ? Qt::LeftToRight : locale_.textDirection();
  // Sent before direction_ is updated, so listeners that need the new direction wait for
  // layoutDirectionChanged.
  if (localeChanged_) emit localeChanged(locale_);
  if (direction != direction_) {
    direction_ = direction;
    applyDirection();
    emit layoutDirectionChanged(direction_);
  }
}

void Environment::applyDirection() {
  if (window_) window_->setLayoutDirection(direction_);
  // A widget with a direction set explicitly no longer inherits its parent's, so scoped widgets
  // are updated one by one.
  for (const auto& scope : scopes_) {
    if (scope) scope->setLayoutDirection(direction_);
  }
}

void Environment::setLifecycleState(AppLifecycleState state) {
  if (state == lifecycle_) return;
  lifecycle_ = state;
  emit lifecycleStateChanged(state);
}

void Environment::setTargetPlatform(TargetPlatform platform) {
  if (platform == targetPlatform_) return;
  targetPlatform_ = platform;
  emit targetPlatformChanged(platform);
}

}  // namespace vexa::ui
