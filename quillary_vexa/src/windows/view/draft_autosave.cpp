// Text drafts save themselves: 650 ms after typing pauses, at the latest 3 s after the first
// unsaved change, and whenever the application leaves the foreground.

#include "windows/view/windows_quillary_view.h"

#include "controller/controller.h"
#include "utils/clock.h"

namespace quillary_vexa {
namespace {

bool draftPending(const QuillaryState& state) {
  return state.isOpen && !state.readOnlyPreview && state.textEditing && state.saveState == "pending";
}

}  // namespace

void WindowsQuillaryView::_scheduleDraftSave() {
  if (disposed_ || !controller_ || controller_->isDisposed()) return;
  if (_blocked() || !draftPending(controller_->value())) {
    _cancelDraftSaveTimer();
    return;
  }
  if (draftSave_) return;
  const std::optional<int64_t> generation = draftGeneration();
  if (!generation || generation == scheduledDraftGeneration_) return;
  scheduledDraftGeneration_ = generation;
  const talvo::MountedToken mounted = mounted_.token();
  WindowsQuillaryView* self = this;
  const auto persist = [self, mounted] {
    if (mounted) (void)self->_persistDraft();
  };
  if (!maximumTimer_ || !maximumTimer_->isActive()) maximumTimer_ = timers_->singleShot(kDraftMaximumDelay, persist);
  idleTimer_ = timers_->singleShot(kDraftIdleDelay, persist);
}

talvo::SharedTask<void> WindowsQuillaryView::_persistDraft() {
  if (draftSave_) return *draftSave_;
  if (disposed_ || !controller_ || controller_->isDisposed() || !draftPending(controller_->value())) {
    return talvo::SharedTask<void>::completed();
  }
  talvo::Completer<void> done;
  // In place before the save starts, so a second caller joins it.
  draftSave_ = done.future();
  talvo::SharedTask<void> result = done.future();
  (void)talvo::SharedTask<void>(runPersistDraft(done));
  return result;
}

QCoro::Task<void> WindowsQuillaryView::runPersistDraft(talvo::Completer<void> done) {
  const talvo::MountedToken mounted = mounted_.token();
  _cancelDraftSaveTimer();
  const std::optional<int64_t> generation = draftGeneration();
  bool saved = true;
  try {
    const std::string method = "save";
    const vexa::EncodableValue none;
    QCoro::Task<vexa::EncodableValue> saving = _native(method, none);
    co_await std::move(saving);
  } catch (...) {
    // Not raised: the engine's saveState shows the failure, and the next edit tries again.
    saved = false;
  }
  if (!mounted) {
    done.complete();
    co_return;
  }
  draftSave_.reset();
  done.complete();
  // Not the same draft again until its generation moves.
  if (!saved) scheduledDraftGeneration_ = generation;
  _scheduleDraftSave();
}

void WindowsQuillaryView::_cancelDraftSaveTimer() {
  if (idleTimer_) idleTimer_->cancel();
  if (maximumTimer_) maximumTimer_->cancel();
  idleTimer_.reset();
  maximumTimer_.reset();
  scheduledDraftGeneration_.reset();
}

}  // namespace quillary_vexa
