/*
 * Turns change signals into cover captures, with one flight at a time. A signal restarts a quiet
 * timer; when it fires, captureOn starts runCapture or hands back the one already running, so the
 * timer, capture() and flush() share it. The revision is read before the capture and compared
 * again after each wait; if it has moved, nothing is recorded and the timer is armed again.
 * Coroutines keep the shared Core alive, while the timer holds it only weakly.
 */
#include "platform/quillary/talvo_note_cover_recorder.h"

#include "controller/state.h"
#include "utils/clock.h"
#include "utils/crypto.h"
#include "utils/error_reporting.h"
#include "utils/shared_task.h"

#include <optional>

namespace talvo {

struct TalvoNoteCoverRecorder::Core {
  Hooks hooks;
  std::unique_ptr<Timer> timer;
  std::optional<SharedTask<void>> inFlight;
  quint64 flightId = 0;
  std::optional<int64_t> lastRevision;
  std::optional<QString> lastDigest;
  bool disposed = false;
};

namespace {

using RecorderCore = TalvoNoteCoverRecorder::Core;
using RecorderCorePtr = std::shared_ptr<RecorderCore>;

bool available(const TalvoNoteCoverRecorder::Core& core) {
  if (core.disposed || !core.hooks.enabled || !core.hooks.enabled()) return false;
  const quillary_vexa::QuillaryState state = core.hooks.state();
  return state.isOpen && !state.accessSuspended && !state.textEditing && state.error.isEmpty();
}

int64_t revisionOf(const TalvoNoteCoverRecorder::Core& core) { return core.hooks.state().revision; }

void changedOn(const RecorderCorePtr& core);
SharedTask<void> captureOn(const RecorderCorePtr& core);

QCoro::Task<void> runCapture(RecorderCorePtr core) {
  RecorderCore& c = *core;
  const int64_t revision = revisionOf(c);
  try {
    const QByteArray png = co_await c.hooks.capture();
    // The document can move on during the wait: a capture begun at revision 7 that ends at 8 is
    // dropped before the store, and the timer is armed for 8.
    if (!available(c) || revisionOf(c) != revision) {
      changedOn(core);
      co_return;
    }
    const QString digest = hexSha256(png);
    if (digest != c.lastDigest) co_await c.hooks.store(png);
    if (!available(c) || revisionOf(c) != revision) {
      changedOn(core);
      co_return;
    }
    c.lastDigest = digest;
    c.lastRevision = revision;
  } catch (...) {
    // Nothing remembered: the next state change arms the timer again.
  }
}

QCoro::Task<void> trackCapture(RecorderCorePtr core, quint64 id, SharedTask<void> task) {
  co_await task;  // never fails: runCapture swallows everything
  if (core->flightId == id) core->inFlight.reset();
}

SharedTask<void> captureOn(const RecorderCorePtr& core) {
  RecorderCore& c = *core;
  c.timer.reset();
  if (!available(c) || revisionOf(c) == c.lastRevision) return SharedTask<void>::completed();
  // A joined flight may have begun at an older revision, so flush() compares the revision again
  // after each wait.
  if (c.inFlight) return *c.inFlight;
  const quint64 id = ++c.flightId;
  SharedTask<void> task(runCapture(core));
  c.inFlight = task;
  // A finished task left in the slot would be handed to later callers, so one that ended without
  // suspending is cleared here.
  if (task.isDone())
    c.inFlight.reset();
  else
    detach(trackCapture(core, id, task), QStringLiteral("note cover capture"));
  return task;
}

void changedOn(const RecorderCorePtr& core) {
  RecorderCore& c = *core;
  if (!available(c) || revisionOf(c) == c.lastRevision) return;
  // Replacing the pending timer restarts the wait: signals at 0 and 500 ms give one capture at
  // 1400 ms.
  c.timer.reset();
  TimerFactory& timers = c.hooks.timers ? *c.hooks.timers : systemTimerFactory();
  std::weak_ptr<RecorderCore> weak = core;
  c.timer = timers.singleShot(std::chrono::milliseconds(TalvoNoteCoverRecorder::kQuietMs), [weak] {
    if (RecorderCorePtr alive = weak.lock()) (void)captureOn(alive);
  });
}

}  // namespace

TalvoNoteCoverRecorder::TalvoNoteCoverRecorder(Hooks hooks)
    : core_(std::make_shared<RecorderCore>()) {
  core_->hooks = std::move(hooks);
}

TalvoNoteCoverRecorder::~TalvoNoteCoverRecorder() { dispose(); }

void TalvoNoteCoverRecorder::changed() { changedOn(core_); }

QCoro::Task<void> TalvoNoteCoverRecorder::capture() {
  const RecorderCorePtr core = core_;
  SharedTask<void> task = captureOn(core);
  co_await task;
}

QCoro::Task<void> TalvoNoteCoverRecorder::flush() {
  const RecorderCorePtr core = core_;
  for (int pass = 0; pass < 3; ++pass) {
    // The previous pass may have armed the timer again; this pass captures at once instead.
    core->timer.reset();
    if (!available(*core) || revisionOf(*core) == core->lastRevision) co_return;
    SharedTask<void> task = captureOn(core);
    co_await task;
  }
  core->timer.reset();
}

void TalvoNoteCoverRecorder::dispose() {
  // A capture still waiting for its picture sees this flag through the shared Core and stops
  // before storing.
  core_->disposed = true;
  core_->timer.reset();
}

}  // namespace talvo
