#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vexa::ui {

class FrameTask;

// Frames of the UI: work that must run at most once per frame ("request a frame") and
// callbacks that run right after the current frame. Requests made before a frame are coalesced
// into that one frame; callbacks added while a frame runs go to the next one. In automatic mode a
// requested frame runs on the next turn of the event loop; in manual mode (tests) only
// pumpFrame() runs one.
class FrameScheduler : public QObject {
  Q_OBJECT

 public:
  explicit FrameScheduler(QObject* parent = nullptr);
  ~FrameScheduler() override;

  // The process's scheduler (GUI thread).
  static FrameScheduler& instance();

  // Asks for a frame; any number of calls before the frame give one frame.
  void requestFrame();
  bool hasScheduledFrame() const { return frameRequested_; }

  // Runs `callback` once after the next frame, and requests that frame.
  void addPostFrameCallback(std::function<void()> callback);

  // Manual mode: frames run only through pumpFrame().
  void setManual(bool manual);
  bool isManual() const { return manual_; }

  // Runs one frame if one was requested; false when there was nothing to do.
  bool pumpFrame();
  // Pumps until no frame is requested (at most `limit` frames); returns how many ran.
  int pumpFrames(int limit = 100);

  // A painted surface can carry the frames: while a bound driver answers true (it asked for
  // a paint that will come), a requested frame waits for that paint instead of running on the
  // next turn of the event loop. The paint calls beginPaintedFrame() before it draws (the
  // frame's work runs there) and endPaintedFrame() after it; the frame's post-frame callbacks
  // are then posted, so they run after the paint. Manual mode ignores the drivers.
  using PaintDriver = std::function<bool()>;
  int bindPaint(PaintDriver driver);
  void unbindPaint(int id);
  // True when a frame began; endPaintedFrame() must follow in the same paint.
  bool beginPaintedFrame();
  void endPaintedFrame();

  // Frames run so far.
  quint64 frameNumber() const { return frameNumber_; }
  bool inFrame() const { return inFrame_; }

 signals:
  // The frame's work: widgets that asked for a frame update themselves here.
  void frame(quint64 number);

 private:
  friend class FrameTask;
  struct TaskState {
    std::function<void()> work;
    bool scheduled = false;
  };
  void scheduleTask(const std::shared_ptr<TaskState>& task);
  // Runs the frame's work; returns the callbacks that belong after it.
  std::vector<std::function<void()>> startFrame();
  void scheduleAutomatic();

  std::vector<std::weak_ptr<TaskState>> tasks_;
  std::vector<std::function<void()>> postFrame_;
  std::vector<std::function<void()>> paintedCallbacks_;
  std::vector<std::pair<int, PaintDriver>> drivers_;
  int nextDriver_ = 0;
  bool frameRequested_ = false;
  bool automaticPending_ = false;
  bool manual_ = false;
  bool inFrame_ = false;
  quint64 frameNumber_ = 0;
};

// Work that runs in the next frame however often it is scheduled before it (a rebuild, a
// coalesced notification). Destroying the task drops a pending run.
class FrameTask {
 public:
  explicit FrameTask(std::function<void()> work,
                     FrameScheduler& scheduler = FrameScheduler::instance());
  FrameTask(const FrameTask&) = delete;
  FrameTask& operator=(const FrameTask&) = delete;

  void schedule();
  bool isScheduled() const { return state_->scheduled; }

 private:
  FrameScheduler& scheduler_;
  std::shared_ptr<FrameScheduler::TaskState> state_;
};

}  // namespace vexa::ui
