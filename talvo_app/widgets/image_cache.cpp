/*
 * Loads remote pictures, decodes them at a limited width and keeps them in a bounded memory cache.
 * A load is answered from memory, joins a request already running for the same key, or starts one;
 * finished then decodes, remembers the picture and answers the waiters. memory_ and order_ hold
 * the same keys, and bytes_ is the sum of their image sizes.
 */
#include "widgets/image_cache.h"

#include "config/interface_language.h"
#include "platform/signin_https.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace talvo {
namespace {

AppImageCache* gInstance = nullptr;

QString keyOf(const QString& url, std::optional<int> decodeWidth) {
  return url + QLatin1Char('#') + (decodeWidth ? QString::number(*decodeWidth) : QString());
}

}  // namespace

QImage decodeImage(const QByteArray& bytes, std::optional<int> decodeWidth) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (decodeWidth && size.isValid() && size.width() > *decodeWidth) {
    // Keeps the proportions: 1000x500 at width 200 becomes 200x100. The 64-bit product avoids
    // overflow, and a very flat picture keeps at least one row.
    const int height = std::max(1, int(qint64(size.height()) * *decodeWidth / size.width()));
    reader.setScaledSize(QSize(*decodeWidth, height));
  }
  return reader.read();
}

AppImageCache::AppImageCache(const QString& extraCaFile, QObject* parent)
    : QObject(parent), network_(std::make_unique<QNetworkAccessManager>()) {
  network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  sslConfiguration_ = httpsConfigurationWith(extraCaFile);
}

AppImageCache::~AppImageCache() {
  // A cache that has been replaced as the instance must not clear its successor.
  if (gInstance == this) gInstance = nullptr;
}

AppImageCache* AppImageCache::instance() { return gInstance; }
void AppImageCache::setInstance(AppImageCache* cache) { gInstance = cache; }

void AppImageCache::setMemoryLimit(qint64 bytes) {
  limit_ = bytes;
  while (bytes_ > limit_ && !order_.empty()) {
    // Drops the oldest stored picture first; a hit in load does not renew its place.
    bytes_ -= memory_.take(order_.front()).sizeInBytes();
    order_.pop_front();
  }
}

void AppImageCache::load(const QString& url, std::optional<int> decodeWidth, QObject* receiver,
                         Callback done) {
  const QString key = keyOf(url, decodeWidth);
  if (auto hit = memory_.constFind(key); hit != memory_.constEnd()) {
    done(*hit);
    return;
  }
  auto& waiters = inFlight_[key];
  waiters.push_back({receiver, std::move(done)});
  // Only the first waiter for a key starts a request; later ones are answered by the same reply.
  if (waiters.size() > 1) return;
  QNetworkRequest request{QUrl(url)};
  request.setSslConfiguration(sslConfiguration_);
  applyInterfaceLanguage(request);
  QNetworkReply* reply = network_->get(request);
  ++started_;
  connect(reply, &QNetworkReply::finished, this,
          [this, key, reply, decodeWidth] { finished(key, reply, decodeWidth); });
}

void AppImageCache::finished(const QString& key, QNetworkReply* reply,
                             std::optional<int> decodeWidth) {
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QImage image;
  // A reply without an HTTP status reads as 0 and so counts as failed.
  if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300)
    image = decodeImage(reply->readAll(), decodeWidth);
  if (!image.isNull()) remember(key, image);
  // The list is taken out before the callbacks run, so a callback may load the same key again
  // without touching the list being walked.
  const std::vector<Waiter> waiters = inFlight_.take(key);
  for (const Waiter& waiter : waiters) {
    if (waiter.receiver && waiter.done) waiter.done(image);
  }
}

void AppImageCache::remember(const QString& key, const QImage& image) {
  const qint64 size = image.sizeInBytes();
  // An oversized picture still reaches its waiters; storing it would push out everything, itself
  // included.
  if (size > limit_) return;
  memory_.insert(key, image);
  order_.push_back(key);
  bytes_ += size;
  setMemoryLimit(limit_);
}

}  // namespace talvo
