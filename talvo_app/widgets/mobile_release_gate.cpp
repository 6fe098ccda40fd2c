/*
 * Puts an update prompt over the app's main widget when the installed build is behind the
 * published policy. Checks start at construction, periodically, on resume, on a signal or by hand;
 * check stores the result, decision derives required, optional or none from it, and rebuild
 * recreates the prompt layer to match. All visible state comes from a few members (last result,
 * dismissed key, busy and failure flags), so code that changes one of them calls rebuild
 * afterwards. Coroutines hold a QPointer to the gate and test it after each wait, because the gate
 * may be destroyed meanwhile.
 */
#include "widgets/mobile_release_gate.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_paint_effect.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_surface.h"
#include "design_system/talvo_text.h"
#include "platform/signin_url_launcher.h"
#include "services/app_update_signals.h"
#include "storage/preferences.h"
#include "theme/talvo_theme.h"
#include "utils/clock.h"

#include <vexa/ui/environment.h>
#include <vexa/ui/icons.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace talvo {
namespace {

// Filled by position below, so both languages must list their strings in exactly this order.
struct GateTexts {
  QString barrier, titleRequired, titleOptional, bodyRequired, bodyOptional, hint, openFailed,
      checkFailed, updateNow, later, checkAgain;
};

const GateTexts& textsFor(const QWidget* widget) {
  static const GateTexts en{
      QStringLiteral("App update"),
      QStringLiteral("Time for an update"),
      QStringLiteral("A fresh Talvo update"),
      QStringLiteral("Update Talvo to continue."),
      QStringLiteral("A better study experience is ready."),
      QStringLiteral("Install over your current app to keep your notes."),
      QStringLiteral("Could not open the update link. Try again."),
      QStringLiteral("Could not check right now. Connect and try again."),
      QStringLiteral("Update now"),
      QStringLiteral("Later"),
      QStringLiteral("Check again")};
  static const GateTexts ar{
      QStringLiteral("تحديث التطبيق"),
      QStringLiteral("حان وقت التحديث"),
      QStringLiteral("نسخة جديدة من Talvo"),
      QStringLiteral("حدّث Talvo للمتابعة."),
      QStringLiteral("تحديث جديد جاهز لتحسين تجربتك."),
      QStringLiteral("حدّث فوق النسخة الموجودة للحفاظ على ملاحظاتك."),
      QStringLiteral("تعذّر فتح رابط التحديث. حاول مرة أخرى."),
      QStringLiteral("تعذّر التحقق الآن. اتصل بالإنترنت وحاول مجددًا."),
      QStringLiteral("تحديث الآن"),
      QStringLiteral("لاحقًا"),
      QStringLiteral("إعادة التحقق")};
  // Any language other than Arabic gets the English texts. The choice is made anew on each call,
  // so the next rebuild follows a language change.
  return vexa::ui::Environment::of(widget).languageCode() == QLatin1String("ar") ? ar : en;
}

// The modal barrier under the card: opaque for a required update, dimming and dismissible
// for an optional one.
class GateBarrier final : public QWidget {
 public:
  GateBarrier(bool required, std::function<void()> onDismiss, QWidget* parent)
      : QWidget(parent), required_(required), onDismiss_(std::move(onDismiss)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), required_ ? QColor::fromRgba(0xFFF7F5FA) : QColor(0, 0, 0, 97));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release point decides: pressing on the barrier and letting go outside it dismisses
    // nothing.
    if (!required_ && onDismiss_ && rect().contains(event->position().toPoint())) onDismiss_();
  }

 private:
  bool required_;
  std::function<void()> onDismiss_;
};

constexpr int kCardMaxWidth = 460;

// Monotonic time keeps the gaps between checks unaffected by changes to the wall clock.
std::chrono::milliseconds monotonicOf(const Clock* clock) {
  return (clock ? *clock : systemClock()).monotonic();
}

}  // namespace

TalvoMobileReleaseGate::TalvoMobileReleaseGate(QWidget* child, Options options, QWidget* parent)
    : QWidget(parent), child_(child), options_(std::move(options)) {
  safety_ = new TalvoUpdateSafetyController(options_.frames, this);
  client_ = std::make_shared<TalvoAppUpdateClient>(options_.client);
  if (child_) child_->setParent(this);
  // The safety scope must be provided before the sessions inside the child are refreshed below.
  // They were built before they had this parent and have to look their scope up again.
  TalvoUpdateSafetyScope::provide(this, safety_);
  provideScope();
  if (child_) {
    const auto sessions = child_->findChildren<TalvoUpdateProtectedSession*>();
    for (TalvoUpdateProtectedSession* session : sessions) session->refreshScope();
  }
  connect(safety_, &TalvoUpdateSafetyController::changed, this, [this] { rebuild(); });
  connect(&vexa::ui::Environment::of(this), &vexa::ui::Environment::lifecycleStateChanged, this,
          [this] { onLifecycle(); });
  // Runs synchronously up to its first wait and calls rebuild on the way, so safety_, client_ and
  // the child's parent must be set by now.
  startCheck(true);
  // Queued: the raising HTTP client finishes its own work before a check starts.
  connect(TalvoAppUpdateSignals::requests(), &TalvoAppUpdateSignals::required, this,
          [this] { onSignal(); }, Qt::QueuedConnection);
  TimerFactory& timers = options_.timers ? *options_.timers : systemTimerFactory();
  QPointer<TalvoMobileReleaseGate> self(this);
  periodic_ = timers.periodic(kPeriod, [self] {
    // Ticks while the app is not resumed are skipped; onLifecycle covers the return.
    if (self && vexa::ui::Environment::of(self).lifecycleState() ==
                    vexa::ui::AppLifecycleState::resumed) {
      self->startCheck(true);
    }
  });
}

TalvoMobileReleaseGate::~TalvoMobileReleaseGate() {
  // The timer goes first so that no tick starts a check on a disposed client. A check still
  // waiting holds its own reference to the client.
  periodic_.reset();
  client_->dispose();
  safety_->dispose();
}

bool TalvoMobileReleaseGate::withinGap(const std::optional<std::chrono::milliseconds>& since) const {
  // With no earlier time the answer is false, so a first check or signal is never held back.
  return since && monotonicOf(options_.clock) - *since < kMinimumGap;
}

// Computed from the last result on each call. With minimum build 12, latest build 15 and both
// switches on, build 10 gives required, 13 gives optional and 15 gives none. Required is tested
// first, so it wins when both apply. An unknown installed build or a policy without a store link
// gives none.
TalvoAppUpdateDecision TalvoMobileReleaseGate::decision() const {
  if (!lastResult_) return TalvoAppUpdateDecision::none;
  const TalvoAppUpdatePolicy& policy = lastResult_->data;
  const qint64 installed = lastResult_->installedBuild;
  if (installed <= 0 || !policy.storeUrl) return TalvoAppUpdateDecision::none;
  if (policy.enabled && installed < policy.minimumBuild) return TalvoAppUpdateDecision::required;
  if (policy.noticeEnabled && installed < policy.latestBuild) {
    return TalvoAppUpdateDecision::optional;
  }
  return TalvoAppUpdateDecision::none;
}

bool TalvoMobileReleaseGate::promptShown() const {
  // A protected session holds back even a required prompt; the safety controller's changed signal
  // runs rebuild, which asks again.
  if (safety_->protectedCount() > 0) return false;
  switch (decision()) {
    case TalvoAppUpdateDecision::required:
      return true;
    case TalvoAppUpdateDecision::optional:
      // The decision is optional only when lastResult_ is set, so reading it is valid. Only the
      // dismissed key is silenced: a policy with a different reminder key shows again.
      return dismissedKey_ != lastResult_->data.reminderKey();
    case TalvoAppUpdateDecision::none:
      return false;
  }
  return false;
}

void TalvoMobileReleaseGate::onSignal() {
  if (withinGap(lastSignalTaken_)) return;
  // A recent check has already established that the update is required, so the signal would add
  // nothing.
  if (decision() == TalvoAppUpdateDecision::required && withinGap(lastCheckFinished_)) return;
  lastSignalTaken_ = monotonicOf(options_.clock);
  if (checking_) {
    // Signals during a check collapse into one further check, which check starts when it is done.
    signalPending_ = true;
  } else {
    startCheck(true);
  }
}

void TalvoMobileReleaseGate::onLifecycle() {
  if (vexa::ui::Environment::of(this).lifecycleState() != vexa::ui::AppLifecycleState::resumed) {
    return;
  }
  // While an update is required, each return to the app checks again regardless of the gap;
  // otherwise the gap applies.
  startCheck(decision() == TalvoAppUpdateDecision::required);
}

// The task is dropped on purpose: the coroutine runs on without an awaiter, and its outcome
// reaches the prompt through rebuild.
void TalvoMobileReleaseGate::startCheck(bool force) { (void)check(force); }

// Returns true only when a fresh result arrived. A check already running, a forbidden gap, a
// failure and a destroyed gate all give false. force skips the gap but not the guard against a
// second check.
QCoro::Task<bool> TalvoMobileReleaseGate::check(bool force) {
  if (checking_) co_return false;
  if (!force && withinGap(lastCheckFinished_)) co_return false;
  checking_ = true;
  rebuild();
  if (!dismissedLoaded_) {
    // Set before the read, so a failing store is asked only once and the notice counts as not
    // dismissed.
    dismissedLoaded_ = true;
    try {
      if (options_.preferences) dismissedKey_ = options_.preferences->getString(kDismissedKey);
    } catch (...) {
      dismissedKey_.reset();
    }
  }
  QPointer<TalvoMobileReleaseGate> self(this);
  // The copy keeps the client alive across the wait even if the gate is destroyed.
  std::shared_ptr<TalvoAppUpdateClient> client = client_;
  std::optional<TalvoAppUpdateResult> result;
  try {
    auto checking = client->check();
    result = co_await std::move(checking);
  } catch (...) {
    result.reset();
  }
  if (!self) co_return false;
  const bool succeeded = result.has_value();
  // A failure keeps the previous result, so a required prompt stays up when the network drops.
  if (result) lastResult_ = std::move(result);
  checkFailed_ = !succeeded;
  lastCheckFinished_ = monotonicOf(options_.clock);
  // Must be cleared before the pending check below, which would otherwise return at once.
  checking_ = false;
  rebuild();
  if (signalPending_) {
    signalPending_ = false;
    startCheck(true);
  }
  co_return succeeded;
}

QCoro::Task<std::optional<TalvoAppUpdateDecision>> TalvoMobileReleaseGate::manualCheck() {
  // An empty answer means that no new result was obtained, unlike a decision of none, which means
  // that no update applies.
  if (checking_) co_return std::nullopt;
  QPointer<TalvoMobileReleaseGate> self(this);
  auto checking = check(true);
  const bool succeeded = co_await std::move(checking);
  if (!self || !succeeded) co_return std::nullopt;
  dismissedKey_.reset();  // an optional update shows again; the stored key stays
  rebuild();
  co_return decision();
}

void TalvoMobileReleaseGate::openLink() {
  if (opening_ || !lastResult_ || !lastResult_->data.storeUrl) return;
  opening_ = true;
  openFailed_ = false;
  rebuild();
  QPointer<TalvoMobileReleaseGate> self(this);
  const QUrl url = lastResult_->data.actionUrl();
  UrlLauncher* launcher = options_.launcher;
  // Captures nothing and takes its values as parameters, which are copied into the coroutine
  // frame. Captures would die with the lambda object when openLink returns, while the launch may
  // still be waiting.
  auto run = [](QPointer<TalvoMobileReleaseGate> gate, UrlLauncher* given,
                QUrl target) -> QCoro::Task<void> {
    // Lives in the coroutine frame, so the fallback launcher lasts until the launch has ended.
    DesktopUrlLauncher desktop;
    UrlLauncher& use = given ? *given : desktop;
    bool opened = false;
    try {
      auto launching = use.launch(target);
      opened = co_await std::move(launching);
    } catch (...) {
      opened = false;
    }
    if (!gate) co_return;
    gate->opening_ = false;
    gate->openFailed_ = !opened;
    gate->rebuild();
  };
  (void)run(self, launcher, url);
}

void TalvoMobileReleaseGate::later() {
  // Both the barrier and the button lead here; the test keeps a required update from being put
  // off.
  if (decision() != TalvoAppUpdateDecision::optional) return;
  const QString key = lastResult_->data.reminderKey();
  dismissedKey_ = key;
  // The prompt closes before the key is stored, so a failed write does not keep it open.
  rebuild();
  try {
    if (options_.preferences) options_.preferences->setString(kDismissedKey, key);
  } catch (...) {
    // The notice then shows again at the next start.
  }
}

void TalvoMobileReleaseGate::provideScope() {
  QPointer<TalvoMobileReleaseGate> self(this);
  TalvoAppUpdateScope scope;
  // A copied value, not a live view, which is why rebuild provides the scope again each time.
  scope.checking = checking_;
  scope.manualCheck = [self]() -> QCoro::Task<std::optional<TalvoAppUpdateDecision>> {
    // The outer lambda is no coroutine and must return a task, so a small one that finishes at
    // once supplies the empty answer.
    if (!self) return []() -> QCoro::Task<std::optional<TalvoAppUpdateDecision>> {
      co_return std::nullopt;
    }();
    return self->manualCheck();
  };
  TalvoAppUpdateScope::provide(this, std::move(scope));
}

void TalvoMobileReleaseGate::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the child or the prompt layer; both are fitted to the gate by hand.
  if (child_) child_->setGeometry(rect());
  if (layer_) layer_->setGeometry(rect());
}

void TalvoMobileReleaseGate::rebuild() {
  provideScope();
  const bool shown = promptShown();
  const bool required = shown && decision() == TalvoAppUpdateDecision::required;
  if (child_) {
    // A required update hides the app completely; an optional one leaves it visible but disabled
    // behind the dimming.
    child_->setVisible(!required);
    child_->setEnabled(!shown);
    if (shown && child_->isAncestorOf(QApplication::focusWidget())) child_->clearFocus();
  }
  const QString kind = !shown ? QStringLiteral("no-update")
                       : required ? QStringLiteral("required-update")
                                  : QStringLiteral("optional-update");
  // Rebuilds of the same kind, such as a button turning busy, swap the layer without animation so
  // that the prompt does not flicker.
  const bool changedKind = kind != shownKind_;
  const bool motion = !reducedMotionFor(this);
  if (layer_) {
    // Both members are cleared first, so a resize or a new prompt no longer touches the leaving
    // layer.
    QWidget* leaving = std::exchange(layer_, nullptr);
    QWidget* leavingCard = std::exchange(prompt_, nullptr);
    if (changedKind && motion) {
      // The old prompt fades out over what replaces it and takes no input meanwhile.
      leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
      leaving->setEnabled(false);
      // The name goes to the new layer; clearing it here keeps a search by name from finding the
      // fading one.
      leaving->setObjectName(QString());
      auto* out = new MotionController(motionTimersOf(this), leaving);
      out->jumpTo(1);  // before the connections: a jump reports itself finished
      QPointer<QWidget> fading(leaving);
      QPointer<QWidget> card(leavingCard);
      connect(out, &MotionController::changed, leaving, [fading, card](qreal v) {
        if (fading) TalvoPaintEffect::setOpacity(fading, v);
        // The card shrinks slightly as it fades: full size at v = 1, 0.99 at 0.5 and 0.98 at 0.
        if (card) TalvoPaintEffect::setScale(card, 0.98 + 0.02 * v);
      });
      connect(out, &MotionController::finished, leaving, [fading] {
        if (fading) fading->deleteLater();
      });
      out->animateTo(0, std::chrono::milliseconds(160));
    } else {
      delete leaving;
    }
  }
  // Must be set before buildPrompt, which uses it as the layer's object name.
  shownKind_ = kind;
  if (shown) {
    buildPrompt(required);
    if (changedKind && motion) {
      // Owned by the layer, so the animation ends with it if another rebuild deletes the layer
      // early.
      auto* in = new MotionController(motionTimersOf(this), layer_);
      QPointer<QWidget> layer(layer_);
      QPointer<QWidget> card(prompt_);
      connect(in, &MotionController::changed, layer_, [layer, card](qreal v) {
        if (layer) TalvoPaintEffect::setOpacity(layer, v);
        if (card) TalvoPaintEffect::setScale(card, 0.98 + 0.02 * v);
      });
      in->jumpTo(0);
      // Sets the starting look directly, so the first frame is transparent whether or not the jump
      // reported a change.
      TalvoPaintEffect::setOpacity(layer_, 0);
      TalvoPaintEffect::setScale(prompt_, 0.98);
      in->animateTo(1, std::chrono::milliseconds(220));
    }
  }
  emit promptChanged();
}

// Needs lastResult_, which holds because rebuild calls this only for a shown prompt. The nesting
// is layer, barrier, scroll area, centring widget, card; the callbacks go through self because
// they may run after the gate is gone.
void TalvoMobileReleaseGate::buildPrompt(bool required) {
  const GateTexts& t = textsFor(this);
  const TalvoThemeData& theme = Theme::of(this);
  const TalvoAppUpdatePolicy& policy = lastResult_->data;
  QPointer<TalvoMobileReleaseGate> self(this);

  layer_ = new QWidget(this);
  layer_->setObjectName(shownKind_);
  layer_->setGeometry(rect());
  auto* barrier = new GateBarrier(required, [self] { if (self) self->later(); }, layer_);
  barrier->setAccessibleName(t.barrier);
  auto* barrierLayout = new QVBoxLayout(layer_);
  barrierLayout->setContentsMargins(0, 0, 0, 0);
  barrierLayout->addWidget(barrier);

  // Lets long release notes scroll when the window is lower than the card.
  auto* scroll = new QScrollArea(barrier);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll->viewport()->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(barrier);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  auto* centre = new QWidget;
  centre->setAutoFillBackground(false);
  auto* centreLayout = new QVBoxLayout(centre);
  centreLayout->setContentsMargins(24, 24, 24, 24);
  // Together with the stretch after the card, this centres it vertically.
  centreLayout->addStretch();

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new vexa::ui::IconView(u"downloads", 42, QColor::fromRgba(0xFF29143D)), 0,
                    Qt::AlignLeading);
  const TalvoTextTheme& type = theme.textTheme;
  column->addWidget(new TalvoText(required ? t.titleRequired : t.titleOptional, type.titleLarge));
  column->addWidget(new TalvoText(required ? t.bodyRequired : t.bodyOptional, type.bodyLarge));
  if (!policy.latestVersion.isEmpty()) {
    column->addWidget(new TalvoText(QStringLiteral("Talvo ") + policy.latestVersion, type.labelLarge));
  }
  const bool arabic = vexa::ui::Environment::of(this).languageCode() == QLatin1String("ar");
  const QString& notes = arabic ? policy.notesAr : policy.notesEn;
  if (!notes.isEmpty()) column->addWidget(new TalvoText(notes, type.bodyMedium));
  column->addWidget(new TalvoText(t.hint, type.bodySmall));
  if (openFailed_ || checkFailed_) {
    TalvoTextStyle errorStyle = type.bodySmall;
    errorStyle.color = theme.colorScheme.error;
    // A failed link takes precedence when both flags are set, so only one message shows.
    column->addWidget(new TalvoText(openFailed_ ? t.openFailed : t.checkFailed, errorStyle));
  }
  TalvoButton::Fields primary;
  primary.label = t.updateNow;
  primary.onPressed = [self] { if (self) self->openLink(); };
  // Shows the launch in progress; openLink also ignores a second press until it ends.
  primary.busy = opening_;
  primary.expand = true;
  auto* update = new TalvoButton(primary);
  update->setObjectName(QStringLiteral("update-now"));
  column->addWidget(update);
  TalvoButton::Fields secondary;
  secondary.variant = TalvoButtonVariant::ghost;
  secondary.expand = true;
  // A required update offers another check in place of Later, so the prompt has no way to be
  // dismissed.
  if (required) {
    secondary.label = t.checkAgain;
    secondary.onPressed = [self] { if (self) self->startCheck(true); };
    secondary.busy = checking_;
  } else {
    secondary.label = t.later;
    secondary.onPressed = [self] { if (self) self->later(); };
  }
  auto* second = new TalvoButton(secondary);
  second->setObjectName(required ? QStringLiteral("check-again") : QStringLiteral("later"));
  column->addWidget(second);

  TalvoSurface::Fields card;
  card.padding = QMargins(28, 28, 28, 28);
  card.radius = TalvoBorderRadius::circular(24);
  prompt_ = new TalvoSurface(content, card);
  // As wide as the window allows, up to the card's limit, centred.
  centreLayout->addWidget(new TalvoPageWidth(prompt_, kCardMaxWidth));
  centreLayout->addStretch();
  scroll->setWidget(centre);
  // A child created after its parent became visible stays hidden until shown; raising it puts it
  // above the app's widget.
  layer_->show();
  layer_->raise();
}

}  // namespace talvo
