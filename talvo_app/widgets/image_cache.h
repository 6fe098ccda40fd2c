#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace talvo {

// Remote pictures for the app: its own network manager (public images, so no bearer or device
// headers), decoding no wider than asked, a memory cache of 64 MiB keyed by address and decode
// width (oldest out first) and one request per key in flight.
class AppImageCache : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<void(const QImage& image)>;  // null image: failed

  // `extraCaFile`: PEM authorities trusted beside the system's ("" for none).
  explicit AppImageCache(const QString& extraCaFile = {}, QObject* parent = nullptr);
  ~AppImageCache() override;

  // The cache the app's images use; the root view sets it.
  static AppImageCache* instance();
  static void setInstance(AppImageCache* cache);

  // Calls `done` once with the picture (from memory at once, else when loaded) unless
  // `receiver` is gone by then.
  void load(const QString& url, std::optional<int> decodeWidth, QObject* receiver, Callback done);

  qint64 memoryBytes() const { return bytes_; }
  qint64 memoryLimit() const { return limit_; }
  void setMemoryLimit(qint64 bytes);
  int requestsStarted() const { return started_; }

 private:
  struct Waiter {
    QPointer<QObject> receiver;
    Callback done;
  };
  void finished(const QString& key, QNetworkReply* reply, std::optional<int> decodeWidth);
  void remember(const QString& key, const QImage& image);

  std::unique_ptr<QNetworkAccessManager> network_;
  QSslConfiguration sslConfiguration_;
  QHash<QString, std::vector<Waiter>> inFlight_;
  QHash<QString, QImage> memory_;
  std::list<QString> order_;  // oldest first
  qint64 bytes_ = 0;
  qint64 limit_ = 64ll * 1024 * 1024;
  int started_ = 0;
};

// Decodes `bytes`, scaled down to `decodeWidth` when it is narrower than the picture.
QImage decodeImage(const QByteArray& bytes, std::optional<int> decodeWidth);

}  // namespace talvo
