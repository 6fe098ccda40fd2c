/*
 * Gathers work into numbered frames. Requests come from requestFrame, post-frame callbacks and
 * tasks; a frame then runs from a zero-delay timer, from pumpFrame, or inside a paint between
 * beginPaintedFrame and endPaintedFrame. startFrame is shared: it runs the tasks, emits frame and
 * hands back the callbacks for afterwards.
 */
#include "vexa/ui/frame_scheduler.h"

#include <QTimer>

namespace vexa::ui {

FrameScheduler::FrameScheduler(QObject* parent) : QObject(parent) {}
FrameScheduler::~FrameScheduler() = default;

FrameScheduler& FrameScheduler::instance() {
  static auto* scheduler = new FrameScheduler;  // lives until exit, like the application
  return *scheduler;
}

void FrameScheduler::requestFrame() {
  frameRequested_ = true;
  scheduleAutomatic();
}

void FrameScheduler::addPostFrameCallback(std::function<void()> callback) {
  postFrame_.push_back(std::move(callback));
  requestFrame();
}

void FrameScheduler::setManual(bool manual) {
  manual_ = manual;
  if (!manual_ && frameRequested_) scheduleAutomatic();
}

void FrameScheduler::scheduleAutomatic() {
  if (manual_ || inFrame_) return;
  bool painting = false;
  // driver() stands left of || so that each driver is called even after one has returned true.
  for (auto& [id, driver] : drivers_) painting = driver() || painting;
  if (painting || automaticPending_) return;
  automaticPending_ = true;
  QTimer::singleShot(0, this, [this] {
    automaticPending_ = false;
    // Manual mode may have been switched on since the timer was set.
    if (!manual_) pumpFrame();
  });
}

bool FrameScheduler::pumpFrame() {
  if (!frameRequested_ || inFrame_) return false;
  auto callbacks = startFrame();
  // Cleared before the callbacks, so a frame they request can be scheduled.
  inFrame_ = false;
  for (auto& callback : callbacks) callback();
  if (frameRequested_) scheduleAutomatic();
  return true;
}

std::vector<std::function<void()>> FrameScheduler::startFrame() {
  // Reset before any work runs, so a request made during the frame leads to another one.
  frameRequested_ = false;
  inFrame_ = true;
  ++frameNumber_;
  // Callbacks added from here on belong to the next frame.
  auto tasks = std::move(tasks_);
  tasks_.clear();
  auto callbacks = std::move(postFrame_);
  postFrame_.clear();
  for (auto& weak : tasks) {
    if (auto task = weak.lock(); task && task->scheduled) {
      // Cleared first so work can schedule its own task for the next frame.
      task->scheduled = false;
      if (task->work) task->work();
    }
  }
  emit frame(frameNumber_);
  return callbacks;
}

void FrameScheduler::scheduleTask(const std::shared_ptr<TaskState>& task) {
  // Several schedule calls before a frame run the work once.
  if (task->scheduled) return;
  task->scheduled = true;
  tasks_.push_back(task);
  requestFrame();
}

FrameTask::FrameTask(std::function<void()> work, FrameScheduler& scheduler)
    : scheduler_(scheduler), state_(std::make_shared<FrameScheduler::TaskState>()) {
  state_->work = std::move(work);
}

void FrameTask::schedule() { scheduler_.scheduleTask(state_); }

int FrameScheduler::bindPaint(PaintDriver driver) {
  const int id = ++nextDriver_;
  drivers_.emplace_back(id, std::move(driver));
  if (frameRequested_) scheduleAutomatic();
  return id;
}

void FrameScheduler::unbindPaint(int id) {
  std::erase_if(drivers_, [id](const auto& entry) { return entry.first == id; });
  // A frame that waited for this paint runs on its own again.
  if (frameRequested_) scheduleAutomatic();
}

bool FrameScheduler::beginPaintedFrame() {
  // After a true result, inFrame_ holds back scheduling and pumping until endPaintedFrame.
  if (manual_ || !frameRequested_ || inFrame_) return false;
  paintedCallbacks_ = startFrame();
  return true;
}

void FrameScheduler::endPaintedFrame() {
  if (!inFrame_) return;
  inFrame_ = false;
  auto callbacks = std::move(paintedCallbacks_);
  paintedCallbacks_.clear();
  if (!callbacks.empty()) {
    // Callbacks wait for the event loop so they run outside the paint.
    QTimer::singleShot(0, this, [callbacks = std::move(callbacks)] {
      for (auto& callback : callbacks) callback();
    });
  }
  if (frameRequested_) scheduleAutomatic();
}

// The limit stops work that requests a frame each time from looping forever.
int FrameScheduler::pumpFrames(int limit) {
  int ran = 0;
  while (ran < limit && pumpFrame()) ++ran;
  return ran;
}

}  // namespace vexa::ui
