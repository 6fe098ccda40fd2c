/*
 * Serves the map page and its data to the web engine under a custom scheme. QtMapHostMapping
 * installs a MapSchemeHandler on the runtime's profile; mappings() counts its users, and the last
 * one to release removes it. The handler answers a request from a local file, or fetches a tile or
 * an address lookup and passes on the checked result. The scheme has to be registered before the
 * engine starts, and the runtime initialised before map() is called.
 */
#include "platform/geo/map_session.h"

#include "config/https_configuration.h"
#include "config/interface_language.h"
#include "config/package_info.h"
#include "platform/geo/map_addresses.h"
#include "platform/web_engine/qt_web_engine.h"
#include "platform/web_engine/qt_web_runtime.h"
#include "utils/json.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QPointer>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace talvo::web_engine {

namespace {

// Answers `job` with `body` as `mime`, unless the page has gone meanwhile.
void replyWith(const QPointer<QWebEngineUrlRequestJob>& job, const QByteArray& mime,
               QByteArray body) {
  if (!job) return;
  // Owned by the job, since the engine still reads the buffer after this function returns.
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(body));
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime, buffer);
}

void failWith(const QPointer<QWebEngineUrlRequestJob>& job) {
  if (job) job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

// Serves files inside one folder, only to the map origin itself or to a top-level load; and
// "/tiles/{z}/{x}/{y}.png" and "/reverse?lat=&lon=" fetched from the configured addresses,
// so that the page reaches no host itself.
class MapSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  MapSchemeHandler(QString folder, MapAddresses addresses)
      : folder_(std::move(folder)), addresses_(std::move(addresses)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    const QUrl initiator = job->initiator();
    // An empty initiator is a top-level load, which has no asking page to check.
    const bool fromMap = initiator.isEmpty() || WindowsMapOrigins::hasTrustedOrigin(initiator);
    if (!fromMap || !WindowsMapOrigins::hasTrustedOrigin(url) ||
        job->requestMethod() != QByteArrayLiteral("GET")) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    const QString path = url.path();
    // The tile and reverse paths are taken before the folder is looked at, so files under those
    // names in it are not served.
    if (path.startsWith(QStringLiteral("/tiles/"))) {
      serveTile(job, path);
      return;
    }
    if (path == QStringLiteral("/reverse")) {
      serveReverse(job, QUrlQuery(url));
      return;
    }
    const QString file = resolve(path);
    if (file.isEmpty()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // Parented to the job so that the file stays open while the engine reads it; one that fails to
    // open is freed the same way.
    auto* device = new QFile(file, job);
    if (!device->open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    const QByteArray mime = QMimeDatabase().mimeTypeForFile(file).name().toUtf8();
    job->reply(mime, device);
  }

 private:
  QString resolve(const QString& path) const { return resolveMapPageFile(folder_, path); }

  // Reads one tile number. toLongLong accepts signs, so the first character must be a digit: 12
  // passes, -1 and +1 do not. At most eight characters keep the value below 100000000, so the
  // zoom's cast to int cannot overflow.
  static std::optional<qint64> index(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || text.isEmpty() || text.size() > 8 || !text.front().isDigit()) return std::nullopt;
    return value;
  }

  // /tiles/3/4/2.png splits into five parts, the first one empty; chopping four characters off the
  // last leaves y = 2. A wrong part count, extension, number or zoom leaves source empty and ends
  // as not found.
  void serveTile(QWebEngineUrlRequestJob* job, const QString& path) {
    // "/tiles/z/x/y.png"
    const QStringList parts = path.split(QLatin1Char('/'));
    std::optional<QUrl> source;
    if (parts.size() == 5 && parts[4].endsWith(QStringLiteral(".png"))) {
      const auto z = index(parts[2]);
      const auto x = index(parts[3]);
      const auto y = index(parts[4].chopped(4));
      if (z && x && y && *z <= kMaxMapTileZoom) source = mapTileUrl(addresses_.tiles, int(*z), *x, *y);
    }
    if (!source) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    fetch(job, *source, kMaxMapTileBytes, [](QPointer<QWebEngineUrlRequestJob> job,
                                             QNetworkReply* reply, QByteArray body) {
      // Parameters are cut off and case is folded, so "Image/PNG; q=1" compares as image/png.
      // Another type, such as an HTML page sent with status 200, fails the job.
      const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader)
                                  .toByteArray().split(';').front().trimmed().toLower();
      if (type != "image/png" && type != "image/jpeg" && type != "image/webp") {
        failWith(job);
        return;
      }
      replyWith(job, type, std::move(body));
    });
  }

  void serveReverse(QWebEngineUrlRequestJob* job, const QUrlQuery& query) {
    bool latOk = false;
    bool lonOk = false;
    const double lat = query.queryItemValue(QStringLiteral("lat")).toDouble(&latOk);
    const double lon = query.queryItemValue(QStringLiteral("lon")).toDouble(&lonOk);
    std::optional<QUrl> source;
    // The range is checked before a GeoPoint is made. A missing or non-numeric lat or lon has
    // already left its flag false.
    if (latOk && lonOk && GeoPoint::isValid(lat, lon))
      source = mapReverseUrl(addresses_.reverse, GeoPoint(lat, lon));
    if (!source) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    fetch(job, *source, kMaxReverseReplyBytes,
          [](QPointer<QWebEngineUrlRequestJob> job, QNetworkReply*, QByteArray body) {
            const std::optional<ResolvedAddress> address = parseReverseGeocodeReply(body);
            if (!address) {
              failWith(job);
              return;
            }
            // The page gets these three texts, not the service's own reply.
            Json answer = Json::object();
            answer["formatted"] = address->formatted().toStdString();
            answer["area"] = address->area().toStdString();
            answer["city"] = address->city().toStdString();
            replyWith(job, QByteArrayLiteral("application/json"),
                      QByteArray::fromStdString(answer.dump()));
          });
  }

  // GET `source` over HTTPS with the app's trust, no redirect, no cookie, at most `limit`
  // bytes and 10 s; `done` runs only for a complete 200 reply.
  void fetch(QWebEngineUrlRequestJob* job, const QUrl& source, qint64 limit,
             std::function<void(QPointer<QWebEngineUrlRequestJob>, QNetworkReply*, QByteArray)>
                 done) {
    // Made at the first fetch and owned by the handler, so a map that only reads files needs no
    // network manager.
    if (!network_) {
      network_ = new QNetworkAccessManager(this);
      // Read once: the configuration reads the extra CA file, and a pan fetches dozens of tiles.
      tls_ = buildHttpsConfiguration();
      network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
      network_->setCookieJar(nullptr);
    }
    QNetworkRequest request(source);
    request.setSslConfiguration(tls_);
    request.setTransferTimeout(10000);
    applyInterfaceLanguage(request);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      packageInfo().appName + QLatin1Char('/') + packageInfo().version);
    QNetworkReply* reply = network_->get(request);
    // The reply can outlive the job, so its callbacks hold a pointer that turns null with the job
    // and then answer nothing.
    QPointer<QWebEngineUrlRequestJob> guarded(job);
    // The page went away: nothing waits for the answer.
    connect(job, &QObject::destroyed, reply, &QNetworkReply::abort);
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, limit] {
      const QByteArray chunk = reply->readAll();
      // Tested before appending, so the stored body stays within the limit. With a limit of 100
      // and 90 held, a chunk of 10 is taken and one of 11 aborts. The property is set before
      // abort() because that emits finished, whose handler reads it.
      if (body->size() + chunk.size() > limit) {
        body->clear();
        reply->setProperty("talvoTooLarge", true);
        reply->abort();
        return;
      }
      body->append(chunk);
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, body, limit, guarded, done] {
      reply->deleteLater();
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      // An unfollowed redirect arrives without a network error, so the status is tested as well: a
      // 302 fails here.
      if (reply->error() != QNetworkReply::NoError || status != 200 ||
          reply->property("talvoTooLarge").toBool()) {
        failWith(guarded);
        return;
      }
      // Takes what no readyRead has delivered, which is why the limit is tested once more.
      body->append(reply->readAll());
      if (body->size() > limit) {
        failWith(guarded);
        return;
      }
      done(guarded, reply, std::move(*body));
    });
  }

  QString folder_;
  MapAddresses addresses_;
  QNetworkAccessManager* network_ = nullptr;
  QSslConfiguration tls_;
};

// One profile's shared handler and the number of mappings using it. The handler is a child of the
// profile, so the pointer turns null if the profile is destroyed first.
struct ProfileMapping {
  QPointer<MapSchemeHandler> handler;
  int count = 0;
};

QHash<QWebEngineProfile*, ProfileMapping>& mappings() {
  static QHash<QWebEngineProfile*, ProfileMapping> table;
  return table;
}

// One user's share in the profile's mapping: map() takes it, unmap() or the destructor gives it
// back, and a non-null profile_ means it is held.
class QtMapHostMapping final : public MapHostMapping {
 public:
  explicit QtMapHostMapping(MapAddresses addresses) : addresses_(std::move(addresses)) {}

  QCoro::Task<void> map(QString folder) override {
    QWebEngineProfile* profile = runtimeProfile();
    if (!profile) throw std::runtime_error("no web profile");
    // A second map() on the same object must not count again, as release() gives back only one
    // share.
    if (profile_) co_return;
    ProfileMapping& entry = mappings()[profile];
    // Only the first user installs a handler; later ones share it, with the folder and addresses
    // it was made with. If the handler has been destroyed, the entry is started afresh with its
    // count at zero.
    if (entry.count == 0 || !entry.handler) {
      entry.handler = new MapSchemeHandler(folder, addresses_);
      entry.handler->setParent(profile);
      profile->installUrlSchemeHandler(WindowsMapOrigins::scheme().toLatin1(), entry.handler);
      entry.count = 0;
    }
    ++entry.count;
    profile_ = profile;
    co_return;
  }

  QCoro::Task<void> unmap() override {
    release();
    co_return;
  }

  ~QtMapHostMapping() override { release(); }

 private:
  void release() {
    if (!profile_) return;
    QWebEngineProfile* profile = profile_;
    // Cleared first, so unmap() followed by the destructor gives the share back once.
    profile_ = nullptr;
    auto found = mappings().find(profile);
    if (found == mappings().end()) return;
    // With two users the first release takes the count from 2 to 1 and the handler stays. At 0 it
    // is taken off the profile before it is deleted, so the engine keeps no pointer to it.
    if (--found->count > 0) return;
    if (found->handler) {
      profile->removeUrlSchemeHandler(found->handler);
      delete found->handler;
    }
    mappings().erase(found);
  }

  MapAddresses addresses_;
  QPointer<QWebEngineProfile> profile_;
};

}  // namespace

std::shared_ptr<MapHostMapping> createMapHostMapping(MapAddresses addresses) {
  return std::make_shared<QtMapHostMapping>(std::move(addresses));
}

bool isMapHostMapped() {
  QWebEngineProfile* profile = runtimeProfile();
  // contains() adds no entry, as indexing the table would.
  return profile && mappings().contains(profile);
}

void registerMapScheme() {
  // Lets repeated calls pass without registering the scheme twice.
  static bool done = false;
  if (done) return;
  done = true;
  QWebEngineUrlScheme scheme(WindowsMapOrigins::scheme().toLatin1());
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace talvo::web_engine
