/*
 * Lets screens hold back update prompts and lets widgets reach the update gate above them. A
 * protected session finds the nearest safety controller through the widget tree, raises its count
 * and keeps the function that lowers it again. It repeats the lookup when it is moved, shown or
 * told of a new controller, handing its hold from the old one to the new. The controller gathers
 * count changes into one signal after the frame.
 */
#include "widgets/app_update_scopes.h"

#include <vexa/ui/frame_scheduler.h>
#include <vexa/ui/view_scope.h>

#include <QEvent>
#include <QVBoxLayout>

#include <memory>

namespace talvo {

QString toString(TalvoAppUpdateDecision decision) {
  switch (decision) {
    case TalvoAppUpdateDecision::none:
      return QStringLiteral("TalvoAppUpdateDecision.none");
    case TalvoAppUpdateDecision::optional:
      return QStringLiteral("TalvoAppUpdateDecision.optional");
    case TalvoAppUpdateDecision::required:
      return QStringLiteral("TalvoAppUpdateDecision.required");
  }
  return {};
}

TalvoUpdateSafetyController::TalvoUpdateSafetyController(vexa::ui::FrameScheduler* frames,
                                                         QObject* parent)
    : QObject(parent), frames_(frames ? frames : &vexa::ui::FrameScheduler::instance()) {}

std::function<void()> TalvoUpdateSafetyController::protect() {
  ++count_;
  scheduleNotification();
  // Copies of the returned function share this flag, so calling two copies still lowers the count
  // once.
  auto released = std::make_shared<bool>(false);
  QPointer<TalvoUpdateSafetyController> self(this);
  return [self, released] {
    if (*released) return;
    *released = true;
    // The function may outlive the controller, in which case there is no count left to lower.
    if (!self) return;
    --self->count_;
    self->scheduleNotification();
  };
}

void TalvoUpdateSafetyController::scheduleNotification() {
  // Changes while a callback is pending join it, so a release and a protect in one frame give one
  // signal even though the count ends where it began.
  if (disposed_ || scheduled_) return;
  scheduled_ = true;
  QPointer<TalvoUpdateSafetyController> self(this);
  frames_->addPostFrameCallback([self] {
    if (!self) return;
    // Cleared before the signal, so a listener that changes the count can schedule another
    // notification.
    self->scheduled_ = false;
    if (!self->disposed_) emit self->changed();
  });
}

// Silences the signal, including one already scheduled; protect() and its release function still
// move the count.
void TalvoUpdateSafetyController::dispose() { disposed_ = true; }

namespace {
using SafetyValue = vexa::ui::ScopedValue<TalvoUpdateSafetyScope>;
using UpdateValue = vexa::ui::ScopedValue<TalvoAppUpdateScope>;
}  // namespace

void TalvoUpdateSafetyScope::provide(QWidget* host, TalvoUpdateSafetyController* controller) {
  // The comparison answers whether the value changed, so providing the same controller again
  // reports no change.
  SafetyValue::provide(host, TalvoUpdateSafetyScope{controller}, [](const void* a, const void* b) {
    return static_cast<const TalvoUpdateSafetyScope*>(a)->controller !=
           static_cast<const TalvoUpdateSafetyScope*>(b)->controller;
  });
}

TalvoUpdateSafetyController* TalvoUpdateSafetyScope::maybeOf(const QWidget* widget,
                                                             QObject* dependant,
                                                             std::function<void()> onChange) {
  const TalvoUpdateSafetyScope* scope = SafetyValue::maybeOf(widget, dependant, std::move(onChange));
  // Null means either that no scope was found or that its controller has since been destroyed.
  return scope ? scope->controller.data() : nullptr;
}

void TalvoAppUpdateScope::provide(QWidget* host, TalvoAppUpdateScope scope) {
  // `manualCheck` is left out because std::function objects can't be compared with each other; a
  // new function alone doesn't notify dependants.
  UpdateValue::provide(host, std::move(scope), [](const void* a, const void* b) {
    return static_cast<const TalvoAppUpdateScope*>(a)->checking !=
           static_cast<const TalvoAppUpdateScope*>(b)->checking;
  });
}

const TalvoAppUpdateScope* TalvoAppUpdateScope::maybeOf(const QWidget* widget, QObject* dependant,
                                                        std::function<void()> onChange) {
  return UpdateValue::maybeOf(widget, dependant, std::move(onChange));
}

TalvoUpdateProtectedSession::TalvoUpdateProtectedSession(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child_) layout->addWidget(child_);
  // Takes hold at once if the parent already sits below a gate; otherwise a later event finds it.
  attach();
}

TalvoUpdateProtectedSession::~TalvoUpdateProtectedSession() { release(); }

bool TalvoUpdateProtectedSession::event(QEvent* event) {
  // Pages are often built before they join the navigator: moving under another parent, or
  // an ancestor's, may move it under another gate, and showing it makes that sure.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) attach();
  return QWidget::event(event);
}

void TalvoUpdateProtectedSession::attach() {
  TalvoUpdateSafetyController* nearest =
      TalvoUpdateSafetyScope::maybeOf(this, this, [this] { attach(); });
  // Keeps an existing hold, so repeated show events don't raise the count again. With no
  // controller found and none held there is nothing to do.
  if (nearest == held_ && (release_ || !nearest)) return;
  release();
  held_ = nearest;
  if (nearest) release_ = nearest->protect();
}

void TalvoUpdateProtectedSession::release() {
  // Empties the member before calling the function, so a second or nested release() finds nothing
  // to call.
  if (auto release = std::exchange(release_, nullptr)) release();
  held_.clear();
}

}  // namespace talvo
