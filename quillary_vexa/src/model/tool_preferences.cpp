/*
 * Queues tool and style changes and carries out each in the same order: compute the new style,
 * await `onApply_`, check the shared lifetime, then store the result and notify listeners. A
 * failed apply throws out of the step before any field is written. The steps read the state when
 * their turn comes, so each builds on the changes queued before it. `toggling_` is the exception:
 * it is set at the call, outside the queue, and holds back other changes until the toggle ends.
 */
#include "model/tool_preferences.h"

#include "utils/exceptions.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace quillary_vexa {

namespace {

// Thrown from plain functions: GCC 12 mishandles some literals written in coroutine bodies.
std::exception_ptr disposedError() {
  return std::make_exception_ptr(talvo::StateError(QStringLiteral("Preferences disposed")));
}

[[noreturn]] void throwDisposed() { std::rethrow_exception(disposedError()); }

[[noreturn]] void throwBeyondLimits() {
  throw talvo::ArgumentError(QStringLiteral("Tool style exceeds platform limits"));
}

}  // namespace

// Gives each listed tool a current style up front, because `styleFor` uses `at`, which throws for
// a tool without an entry. `persistentStyles_` starts empty.
QuillaryToolPreferences::QuillaryToolPreferences(ApplyFunction onApply, QuillaryTool tool)
    : onApply_(std::move(onApply)), tool_(tool) {
  for (QuillaryTool each : quillaryValues<QuillaryTool>()) {
    currentStyles_.emplace(each, quillaryDefaultToolStyle(each));
  }
}

// The flags differ in meaning: `disposed` stops queued steps, while `destroyed` also tells
// `finishToggle` that its raw pointer is dead. `dispose` sets just the first, since the object
// still exists then.
QuillaryToolPreferences::~QuillaryToolPreferences() {
  lifetime_->disposed = true;
  lifetime_->destroyed = true;
}

QuillaryToolStyle QuillaryToolPreferences::styleFor(QuillaryTool tool) const {
  return currentStyles_.at(tool);
}

// Falls back to the current style until a recall, a style change or a restore has stored one. The
// two can differ: a marker recalled with width 12 is 12 here but 8 in `styleFor`.
QuillaryToolStyle QuillaryToolPreferences::persistentStyleFor(QuillaryTool tool) const {
  const auto found = persistentStyles_.find(tool);
  return found != persistentStyles_.end() ? found->second : styleFor(tool);
}

void QuillaryToolPreferences::dispose() {
  lifetime_->disposed = true;
  ChangeNotifier::dispose();
}

// Static, with the lifetime held in the coroutine's own frame, so the check can run after the
// object is gone. The action captures a raw `this` and must be called only once the check has
// passed.
QCoro::Task<void> QuillaryToolPreferences::runStep(std::shared_ptr<Lifetime> lifetime,
                                                   Action action) {
  // Disposed while waiting for its turn: `this` may be gone, so the action must not start.
  if (lifetime->disposed) throwDisposed();
  co_await action();
}

// Disposal is tested here for new calls and again in `runStep` for steps that were already
// waiting.
talvo::SharedTask<void> QuillaryToolPreferences::_enqueue(Action action) {
  if (lifetime_->disposed) return talvo::SharedTask<void>::fromError(disposedError());
  std::function<QCoro::Task<void>()> step = [lifetime = lifetime_, action = std::move(action)]() {
    return runStep(lifetime, action);
  };
  return queue_.enqueue<void>(std::move(step));
}

// `lastDrawingTool_` changes only for drawing tools, so going from pen to eraser leaves it at pen.
void QuillaryToolPreferences::becomeActive(QuillaryTool tool) {
  tool_ = tool;
  if (isQuillaryDrawingTool(tool)) lastDrawingTool_ = tool;
}

talvo::SharedTask<void> QuillaryToolPreferences::select(QuillaryTool tool) {
  // During a toggle the request is dropped, and the caller gets a task that has already completed,
  // not an error.
  if (toggling_) return talvo::SharedTask<void>::completed();
  return _enqueue([this, tool]() { return selectStep(tool); });
}

QCoro::Task<void> QuillaryToolPreferences::selectStep(QuillaryTool tool) {
  // The lifetime and the function are copied into locals because the object may be destroyed while
  // `apply` is suspended. After the await, the local `lifetime` must be checked before any member
  // is touched; the other steps follow the same pattern.
  const std::shared_ptr<Lifetime> lifetime = lifetime_;
  const QuillaryToolStyle style = styleFor(tool);
  const ApplyFunction apply = onApply_;
  co_await apply(tool, style);
  if (lifetime->disposed) co_return;
  becomeActive(tool);
  // Hand is also the reading tool: choosing it keeps reading mode on.
  if (tool != QuillaryTool::hand) reading_ = false;
  notifyListeners();
}

talvo::SharedTask<void> QuillaryToolPreferences::recall(QuillaryTool tool,
                                                        QuillaryToolStyle style) {
  return _enqueue([this, tool, style]() { return recallStep(tool, style); });
}

QCoro::Task<void> QuillaryToolPreferences::recallStep(QuillaryTool tool, QuillaryToolStyle style) {
  const std::shared_ptr<Lifetime> lifetime = lifetime_;
  if (toggling_) co_return;
  validateToolStyle(style);
  // Validation allows widths up to 40 for any tool, so the tool's own limit is applied here. A
  // marker style of width 12 reaches the engine as 8, while 12 is what gets stored as persistent.
  const QuillaryToolStyle effective = _effective(tool, style);
  const ApplyFunction apply = onApply_;
  co_await apply(tool, effective);
  if (lifetime->disposed) co_return;
  currentStyles_[tool] = effective;
  persistentStyles_[tool] = style;
  becomeActive(tool);
  reading_ = false;
  notifyListeners();
}

talvo::SharedTask<void> QuillaryToolPreferences::patchStyle(QuillaryTool tool,
                                                            QuillaryToolStylePatch patch) {
  return _changeStyle(tool,
                      [patch](const QuillaryToolStyle& style) { return patch.applyTo(style); });
}

talvo::SharedTask<void> QuillaryToolPreferences::_changeStyle(QuillaryTool tool,
                                                              StyleChange change) {
  if (toggling_) return talvo::SharedTask<void>::completed();
  return _enqueue(
      [this, tool, change = std::move(change)]() { return changeStyleStep(tool, change); });
}

QCoro::Task<void> QuillaryToolPreferences::changeStyleStep(QuillaryTool tool, StyleChange change) {
  const std::shared_ptr<Lifetime> lifetime = lifetime_;
  const QuillaryToolStyle next = change(styleFor(tool));
  validateToolStyle(next);
  // A change beyond the tool's limit is refused, not clamped as in `recallStep`: width 12 on a
  // marker passes `validateToolStyle` but throws here. What gets past this point is within limits,
  // so both maps can take the same value.
  if (next.width > quillaryToolWidthLimit(tool) || next.eraserRadius > kQuillaryEraserRadiusLimit) {
    throwBeyondLimits();
  }
  // An inactive tool's style reaches the engine when that tool is next applied.
  if (tool == tool_) {
    const ApplyFunction apply = onApply_;
    co_await apply(tool, next);
    if (lifetime->disposed) co_return;
  }
  currentStyles_[tool] = next;
  persistentStyles_[tool] = next;
  notifyListeners();
}

talvo::SharedTask<void> QuillaryToolPreferences::toggleReading() {
  if (toggling_) return talvo::SharedTask<void>::completed();
  // Set before queueing, so a second call made while this one waits does nothing instead of
  // toggling back.
  toggling_ = true;
  talvo::SharedTask<void> step = _enqueue([this]() { return toggleStep(); });
  return talvo::SharedTask<void>(finishToggle(lifetime_, this, step));
}

// With pen active, the first toggle applies hand and remembers pen; the next one applies pen
// again. `toolBeforeReading_` is written only after the engine accepts, so a failed entry leaves
// the earlier value, and it must be saved before `tool_` is overwritten.
QCoro::Task<void> QuillaryToolPreferences::toggleStep() {
  const std::shared_ptr<Lifetime> lifetime = lifetime_;
  const bool entering = !reading_;
  const QuillaryTool target = entering ? QuillaryTool::hand : toolBeforeReading_;
  const QuillaryToolStyle style = styleFor(target);
  const ApplyFunction apply = onApply_;
  co_await apply(target, style);
  if (lifetime->disposed) co_return;
  if (entering) toolBeforeReading_ = tool_;
  tool_ = target;
  reading_ = entering;
  notifyListeners();
}

// Clears `toggling_` whether the step succeeded or failed; otherwise one failure would block later
// selections and toggles. The exception is held until the flag is cleared and then passed on to
// the caller.
QCoro::Task<void> QuillaryToolPreferences::finishToggle(std::shared_ptr<Lifetime> lifetime,
                                                        QuillaryToolPreferences* self,
                                                        talvo::SharedTask<void> step) {
  std::exception_ptr failure;
  try {
    co_await step;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!lifetime->destroyed) self->toggling_ = false;
  if (failure) std::rethrow_exception(failure);
}

void QuillaryToolPreferences::restoreStyles(
    const std::map<QuillaryTool, QuillaryToolStyle>& styles) {
  // Validating in a separate first pass means a throw leaves both maps untouched. The second pass
  // writes directly, without the queue or a notification.
  for (const auto& [tool, style] : styles) validateToolStyle(style);
  for (const auto& [tool, style] : styles) {
    persistentStyles_[tool] = style;
    currentStyles_[tool] = _effective(tool, style);
  }
}

// For a validated style only the width can change, because the other bounds equal those in
// `validateToolStyle`. Width 12 becomes 8 for tape and stays 12 for pen.
QuillaryToolStyle QuillaryToolPreferences::_effective(QuillaryTool tool,
                                                      const QuillaryToolStyle& style) {
  QuillaryToolStyle effective = style;
  effective.width = std::clamp(style.width, 0.5, quillaryToolWidthLimit(tool));
  effective.eraserRadius = std::clamp(style.eraserRadius, 2.0, kQuillaryEraserRadiusLimit);
  return effective;
}

}  // namespace quillary_vexa
