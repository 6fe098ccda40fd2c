/*
 * Downloads one cover image and shrinks it to a small PNG. The reply's handlers fill a shared
 * fetch record and complete it once, while the load coroutine waits on that completion; a timer or
 * a closing loader can end the same wait. The body then goes to a background thread for decoding,
 * scaling and encoding. Limits on address, status, body size, time, decoding memory and PNG size
 * all end the same way, with no thumbnail.
 */
#include "platform/quillary/talvo_offline_cover_loader.h"

#include "config/https_configuration.h"
#include "config/interface_language.h"
#include "utils/background.h"
#include "utils/shared_task.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cmath>

namespace talvo {

namespace {

// Decoding a small file into a huge canvas is refused before any pixel is allocated.
constexpr int kDecodeAllocationLimitMiB = 64;

// An address with user info is refused, as its name and password could be sent along with the
// request.
bool acceptableAddress(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.userInfo().isEmpty();
}

// Rounds but keeps at least one pixel: a side of 2 at scale 0.128 gives 0.256, which rounds to 0
// and becomes 1.
int scaledSide(int side, double scale) {
  return std::max(1, int(std::lround(double(side) * scale)));
}

// One cover download. The handlers fill it; the coroutine awaits `done`.
struct CoverFetch {
  // Turns null by itself when the reply is deleted, which finish and load test before using it.
  QPointer<QNetworkReply> reply;
  QByteArray body;
  bool failed = false;
  Completer<void> done;

  void finish(bool failure) {
    // The first outcome wins. Later signals, among them those set off by the abort below, change
    // nothing.
    if (done.isCompleted()) return;
    failed = failed || failure;
    done.complete();
    // The abort is queued because finish is called from the reply's own handlers, and aborting
    // there would emit finished in the middle of them.
    if (failure && reply)
      QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
  }
};

// Plain function, not a coroutine: the handlers are wired here (GCC 12 coroutine rule).
void wireFetch(const std::shared_ptr<CoverFetch>& fetch) {
  QNetworkReply* reply = fetch->reply;
  // The handlers hold the fetch weakly, so a reply that lives on does not keep the downloaded
  // bytes in memory.
  std::weak_ptr<CoverFetch> weak = fetch;
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, reply] {
    auto self = weak.lock();
    if (!self) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Stops a redirect or an error page at its headers, before its body is collected. Without a
    // status the decision waits for the finished handler.
    if (status.isValid() && status.toInt() != 200) self->finish(true);
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak, reply] {
    auto self = weak.lock();
    if (!self || self->done.isCompleted()) return;
    while (reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->read(std::min<qint64>(reply->bytesAvailable(), 65536));
      // Tested before each append, so the body stays within the limit: exactly 3145728 bytes pass,
      // one more fails.
      if (self->body.size() + chunk.size() > kOfflineCoverBodyLimit) {
        self->body.clear();
        self->finish(true);
        return;
      }
      self->body.append(chunk);
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply] {
    auto self = weak.lock();
    if (!self || self->done.isCompleted()) return;
    // A missing status converts to 0 here and so fails the comparison with 200.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
      self->finish(true);
      return;
    }
    // Bytes that readyRead has not taken are still in the reply; they count against the same
    // limit.
    const QByteArray rest = reply->readAll();
    if (self->body.size() + rest.size() > kOfflineCoverBodyLimit) {
      self->finish(true);
      return;
    }
    self->body.append(rest);
    self->finish(false);
  });
}

}  // namespace

// Neither side may be 0, as both are divisors. A 1000 x 1500 source gives ratios 0.128 and 0.12;
// the smaller wins, for 120 x 180. The 1.0 keeps a small image at its own size.
QSize offlineCoverSize(QSize source) {
  const double scale = std::min({double(kOfflineCoverWidth) / source.width(),
                                 double(kOfflineCoverHeight) / source.height(), 1.0});
  return QSize(scaledSide(source.width(), scale), scaledSide(source.height(), scale));
}

std::optional<QByteArray> offlineCoverThumbnail(QByteArray encoded) {
  QBuffer input(&encoded);
  if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&input);
  reader.setAllocationLimit(kDecodeAllocationLimitMiB);
  // Asked before any pixel is decoded; an image whose size cannot be told is given up here, which
  // also keeps zero sides out of offlineCoverSize.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  const QSize target = offlineCoverSize(size);
  reader.setScaledSize(target);
  QImage frame = reader.read();
  if (frame.isNull()) return std::nullopt;
  // Some decoders ignore the scaled size; the thumbnail is the target size either way.
  if (frame.size() != target)
    frame = frame.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray png;
  QBuffer output(&png);
  output.open(QIODevice::WriteOnly);
  QImageWriter writer(&output, "png");
  if (!writer.write(frame)) return std::nullopt;
  output.close();
  if (png.isEmpty() || png.size() > kOfflineCoverPngLimit) return std::nullopt;
  return png;
}

TalvoOfflineCoverLoader::TalvoOfflineCoverLoader(TalvoOfflineCoverLoaderSettings settings)
    : settings_(std::move(settings)), client_(std::make_unique<QNetworkAccessManager>()) {
  // With redirects left to the caller, a 3xx answer shows up as its own status and fails the test
  // for 200.
  client_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

TalvoOfflineCoverLoader::~TalvoOfflineCoverLoader() { close(); }

void TalvoOfflineCoverLoader::close() {
  if (*closed_) return;
  *closed_ = true;
  // Replies are children of the client, so this finds those not yet deleted. An abort emits
  // finished, which completes a waiting fetch as failed.
  for (QNetworkReply* reply : client_->findChildren<QNetworkReply*>()) reply->abort();
  client_->clearConnectionCache();
}


QCoro::Task<std::optional<QByteArray>> TalvoOfflineCoverLoader::load(QString address) {
  const QUrl url(address, QUrl::StrictMode);
  if (*closed_ || !acceptableAddress(url)) co_return std::nullopt;
  QNetworkRequest request(url);
  request.setSslConfiguration(httpsConfigurationWith(settings_.extraCaFile));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  applyInterfaceLanguage(request);
  auto fetch = std::make_shared<CoverFetch>();
  fetch->reply = client_->get(request);
  wireFetch(fetch);
  TimerFactory& timers = settings_.timers ? *settings_.timers : systemTimerFactory();
  std::weak_ptr<CoverFetch> weak = fetch;
  // Covers the download alone: the timer is dropped once the fetch has completed, so decoding is
  // not timed.
  std::unique_ptr<Timer> deadline = timers.singleShot(settings_.deadline, [weak] {
    if (auto self = weak.lock()) self->finish(true);
  });
  SharedTask<void> finished = fetch->done.future();
  co_await finished;
  deadline.reset();
  if (fetch->reply) fetch->reply->deleteLater();
  const std::shared_ptr<bool> closed = closed_;
  if (fetch->failed || *closed) co_return std::nullopt;
  QByteArray body = std::move(fetch->body);
  fetch.reset();
  std::optional<QByteArray> thumbnail =
      co_await runInBackground(&offlineCoverThumbnail, std::move(body));
  // The loader may have been closed during the decode, in which case the finished thumbnail is
  // dropped.
  if (*closed) co_return std::nullopt;
  co_return thumbnail;
}

}  // namespace talvo
