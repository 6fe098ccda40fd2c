#include "vexa_windows/platform_replies.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimerEvent>
#include <cstdlib>

#include "desktop/debug_output.h"
#include "desktop/error.h"
#include "desktop/uuid.h"

namespace quillary::vexa_windows {
namespace {

// The wake-up of the reply queue; an application event number of its own.
constexpr QEvent::Type kReplyEvent = static_cast<QEvent::Type>(QEvent::User + 0x51);

}  // namespace

PlatformReplies::PlatformReplies() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&desktop::debugLine), &info) == 0 ||
      info.dli_fbase == nullptr) {
    throw Error("Cannot find Quillary plugin module");
  }
  module_ = info.dli_fbase;
  className_ = "Quillary.Replies." + uuidHex(randomUuid());
  ownerThread_ = QThread::currentThread();
  // Posted events only ever reach this object from the application's own event loop, so the
  // dispatcher has to live on the thread that runs it.
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || application->thread() != ownerThread_) {
    throw Error("Cannot register Quillary reply dispatcher");
  }
  setObjectName(QString::fromStdString(className_));
  timerId_ = startTimer(kRetryPeriodMs, Qt::PreciseTimer);
  if (timerId_ == 0) throw Error("Cannot install Quillary reply retry timer");
}

PlatformReplies::~PlatformReplies() {
  if (QThread::currentThread() != ownerThread_) std::abort();
  killTimer(timerId_);
  // Pending wake-ups go with the object; the queue's functions are released unrun, and with
  // them their result objects, unanswered.
}

void PlatformReplies::post(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(reply));
  if (postFails_) {
    desktop::debugLine("Quillary reply retained for timer retry");
    return;
  }
  QCoreApplication::postEvent(this, new QEvent(kReplyEvent));
}

void PlatformReplies::drain() {
  std::deque<Reply> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(queue_);
  }
  for (Reply& reply : taken) {
    try {
      reply();
    } catch (...) {
      desktop::debugLine("Quillary platform reply failed");
    }
  }
}

void PlatformReplies::drainGuarded() noexcept {
  try {
    drain();
  } catch (...) {
    desktop::debugLine("Quillary reply queue failure");
  }
}

bool PlatformReplies::event(QEvent* event) {
  if (event->type() == kReplyEvent) {
    drainGuarded();
    return true;
  }
  return QObject::event(event);
}

void PlatformReplies::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timerId_) {
    drainGuarded();
    return;
  }
  QObject::timerEvent(event);
}

}  // namespace quillary::vexa_windows
