#pragma once

#include "utils/clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace talvo {

enum class ExchangeTimeout { connect, send, receive };

struct ExchangeLimits {
  std::chrono::milliseconds connect{30000};
  std::optional<std::chrono::milliseconds> send;  // none: sending is not timed
  std::chrono::milliseconds receive{30000};
};

// Shared by the exchanges of one client: how many of them got onto a working connection.
// Qt announces a connection attempt on the request it expects to send next, but hands the
// connection to whichever request is first when it is up; a request that was announced and
// then passed over is only queued, which the count reveals.
struct ExchangeConnections {
  quint64 up = 0;
};

// The time-outs of one network exchange, measured from what the reply reports rather than
// from when it was queued: a request waiting for one of the host's pooled connections has
// no clock running.
//   connect: from the socket starting to connect until the request is on the wire (TLS up or
//            the first body bytes out);
//   send:    from then until the request's last byte;
//   receive: the longest silence after that, reset by headers and every chunk.
// On expiry the reply is aborted after `onExpired` ran; `expired()` then names the watch.
class ExchangeWatch {
 public:
  static std::shared_ptr<ExchangeWatch> start(QNetworkReply* reply, TimerFactory& timers,
                                              ExchangeLimits limits,
                                              std::shared_ptr<ExchangeConnections> connections,
                                              std::function<void(ExchangeTimeout)> onExpired = {});
  ~ExchangeWatch();
  ExchangeWatch(const ExchangeWatch&) = delete;
  ExchangeWatch& operator=(const ExchangeWatch&) = delete;

  std::optional<ExchangeTimeout> expired() const { return expired_; }
  // Cancels every running timer; nothing fires afterwards.
  void stop();

 private:
  ExchangeWatch(QNetworkReply* reply, TimerFactory& timers, ExchangeLimits limits,
                std::shared_ptr<ExchangeConnections> connections,
                std::function<void(ExchangeTimeout)> onExpired);
  void connectionUp();
  void arm(ExchangeTimeout kind);
  void expire(ExchangeTimeout kind);

  QPointer<QObject> reply_;
  TimerFactory& timers_;
  ExchangeLimits limits_;
  std::shared_ptr<ExchangeConnections> connections_;
  quint64 upWhenArmed_ = 0;
  bool counted_ = false;
  std::function<void(ExchangeTimeout)> onExpired_;
  std::unique_ptr<Timer> timer_;
  std::optional<ExchangeTimeout> running_;
  std::optional<ExchangeTimeout> expired_;
  bool sent_ = false;
  bool stopped_ = false;
  std::weak_ptr<ExchangeWatch> self_;
};

}  // namespace talvo
