#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace talvo {

// The one-shot HTTP receiver of one browser sign-in attempt on 127.0.0.1 (random port,
// per-attempt path). It answers every request itself and delivers at most one validated
// callback, as "talvo://auth/callback?code=..." or "?cancelled=1". Any local process can
// connect, so every request is checked in full, connections from other accounts are closed at
// once, and at the cap the oldest connection still sending its head makes room for the new one.
class WindowsLoopbackCallback : public QObject {
  Q_OBJECT

 public:
  struct Limits {
    qsizetype maxHeaderBytes = 16 * 1024;
    int maxConnections = 16;
    std::chrono::milliseconds idleTimeout{10000};
  };

  // Makes the nonce and the verifier and listens; throws StateError when it cannot bind.
  static std::unique_ptr<WindowsLoopbackCallback> bind();
  static std::unique_ptr<WindowsLoopbackCallback> bind(Limits limits);
  ~WindowsLoopbackCallback() override;

  quint16 port() const;
  QString redirectUri() const;  // "http://127.0.0.1:<port>/auth/callback/<nonce>"
  QString codeChallenge() const;
  const QString& verifier() const { return verifier_; }

  // Stores the broker's state; throws StateError("Callback attempt cannot be armed.") when one
  // is stored, the state is empty or the receiver is closed.
  void arm(const QString& state);

  // Validated callbacks and listener errors, delivered later through the event loop.
  using CallbackListener = std::function<void(const QUrl&)>;
  using ErrorListener = std::function<void(std::exception_ptr)>;
  void listen(CallbackListener onCallback, ErrorListener onError);

  // Idempotent: stops listening, drops open connections and the listeners.
  void close();
  bool isClosed() const { return closed_; }
  bool isDelivered() const { return delivered_; }
  int openConnections() const { return static_cast<int>(connections_.size()); }

 private:
  WindowsLoopbackCallback(Limits limits, QString nonce, QString verifier);

  void accept();
  void readFrom(QTcpSocket* socket);
  void drop(QTcpSocket* socket);
  void forget(QTcpSocket* socket);
  void answer(QTcpSocket* socket, bool valid);
  // The callback URI when the request head is a valid return, else nothing.
  std::optional<QUrl> validatedCallback(const QByteArray& head, QTcpSocket* socket) const;
  void emitCallback(const QUrl& uri);
  void emitError(std::exception_ptr error);

  Limits limits_;
  QString nonce_;
  QString verifier_;
  QTcpServer* server_ = nullptr;
  QHash<QTcpSocket*, QTimer*> connections_;
  QList<QTcpSocket*> acceptOrder_;  // open connections, oldest first
  QHash<QTcpSocket*, QByteArray> buffers_;
  std::optional<QString> armedState_;
  bool delivered_ = false;
  bool closed_ = false;
  CallbackListener onCallback_;
  ErrorListener onError_;
};

// The exact pages and header values the receiver answers with.
inline constexpr char kLoopbackValidPage[] =
    "<!doctype html><title>Talvo</title><h1>Return to Talvo</h1><p>The sign-in response was "
    "received. Return to the Talvo window to continue.</p>";
inline constexpr char kLoopbackInvalidPage[] =
    "<!doctype html><title>Talvo</title><p>This return link is invalid or expired. Start "
    "sign-in again in Talvo.</p>";

}  // namespace talvo
