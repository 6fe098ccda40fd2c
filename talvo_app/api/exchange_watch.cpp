/*
 * Watches a network reply with one timer that follows its phases: connect, send, receive. The
 * reply's signals move the watch forward and restart the limit, and finishing stops it. When a
 * limit runs out, the owner's callback is told which phase it was and the reply is aborted.
 * Watches can share a connection counter, which lets a request still queued be told apart from a
 * connection that fails to open.
 */
#include "api/exchange_watch.h"

#include <QNetworkReply>

namespace talvo {

namespace {

std::optional<std::chrono::milliseconds> limitOf(const ExchangeLimits& limits,
                                                ExchangeTimeout kind) {
  switch (kind) {
    case ExchangeTimeout::connect:
      return limits.connect;
    case ExchangeTimeout::send:
      return limits.send;
    case ExchangeTimeout::receive:
      return limits.receive;
  }
  return limits.receive;
}

}  // namespace

// Without a shared counter the watch gets its own, so connections_ is never null and then counts
// this request alone.
ExchangeWatch::ExchangeWatch(QNetworkReply* reply, TimerFactory& timers, ExchangeLimits limits,
                             std::shared_ptr<ExchangeConnections> connections,
                             std::function<void(ExchangeTimeout)> onExpired)
    : reply_(reply),
      timers_(timers),
      limits_(limits),
      connections_(connections ? std::move(connections)
                               : std::make_shared<ExchangeConnections>()),
      onExpired_(std::move(onExpired)) {}

ExchangeWatch::~ExchangeWatch() = default;

std::shared_ptr<ExchangeWatch> ExchangeWatch::start(QNetworkReply* reply, TimerFactory& timers,
                                                    ExchangeLimits limits,
                                                    std::shared_ptr<ExchangeConnections> connections,
                                                    std::function<void(ExchangeTimeout)> onExpired) {
  std::shared_ptr<ExchangeWatch> watch(new ExchangeWatch(
      reply, timers, limits, std::move(connections), std::move(onExpired)));
  watch->self_ = watch;
  std::weak_ptr<ExchangeWatch> weak = watch;
  // The handlers hold a weak pointer, so the signal connections do not keep the watch alive, and a
  // stopped watch ignores late signals.
  const auto on = [weak](void (*step)(ExchangeWatch&)) {
    return [weak, step] {
      if (auto self = weak.lock(); self && !self->stopped_) step(*self);
    };
  };
  // Before the request is on a connection nothing runs, however long the queue.
  QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply,
                   on([](ExchangeWatch& w) {
                     if (!w.sent_) w.arm(ExchangeTimeout::connect);
                   }));
  QObject::connect(reply, &QNetworkReply::encrypted, reply, on([](ExchangeWatch& w) {
                     w.connectionUp();
                     if (!w.sent_) w.arm(ExchangeTimeout::send);
                   }));
  // Each progress step restarts the send limit, so it bounds a stall and not the whole upload.
  // Once sent_ is set, late progress cannot pull the watch back from receiving.
  QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [weak](qint64, qint64) {
    auto self = weak.lock();
    if (self && !self->stopped_ && !self->sent_) self->arm(ExchangeTimeout::send);
  });
  // Restarted by every sign of the reply: with a 30 s limit, data every 20 s never expires. It
  // also counts the connection, since unencrypted requests emit no encrypted signal.
  const auto received = on([](ExchangeWatch& w) {
    w.connectionUp();
    w.sent_ = true;
    w.arm(ExchangeTimeout::receive);
  });
  QObject::connect(reply, &QNetworkReply::requestSent, reply, received);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, received);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, received);
  QObject::connect(reply, &QNetworkReply::finished, reply,
                   on([](ExchangeWatch& w) { w.stop(); }));
  return watch;
}

// Counts at most once per watch, however many signals report the connection.
void ExchangeWatch::connectionUp() {
  if (counted_) return;
  counted_ = true;
  ++connections_->up;
}

void ExchangeWatch::arm(ExchangeTimeout kind) {
  if (kind == ExchangeTimeout::connect) upWhenArmed_ = connections_->up;
  const std::optional<std::chrono::milliseconds> limit = limitOf(limits_, kind);
  // A phase without a limit must still drop the previous phase's timer, or that one could expire
  // later.
  if (!limit) {
    running_.reset();
    timer_.reset();
    return;
  }
  running_ = kind;
  std::weak_ptr<ExchangeWatch> weak = self_;
  timer_ = timers_.singleShot(*limit, [weak, kind] {
    if (auto self = weak.lock(); self && !self->stopped_) self->expire(kind);
  });
}

void ExchangeWatch::expire(ExchangeTimeout kind) {
  // Armed at a count of 2 and expiring at 3, the request is left waiting with no timer until its
  // next signal; still at 2, it times out.
  if (kind == ExchangeTimeout::connect && connections_->up != upWhenArmed_) {
    // Connections came up meanwhile, just not for this request: it waits in the queue.
    running_.reset();
    return;
  }
  expired_ = kind;
  // Set before abort(), which emits finished at once; the handler then finds the watch stopped.
  // The callback also runs first, so the owner knows the reason before the reply ends.
  stopped_ = true;
  running_.reset();
  if (onExpired_) onExpired_(kind);
  if (auto* reply = qobject_cast<QNetworkReply*>(reply_.data())) reply->abort();
}

void ExchangeWatch::stop() {
  stopped_ = true;
  running_.reset();
  timer_.reset();
}

}  // namespace talvo
