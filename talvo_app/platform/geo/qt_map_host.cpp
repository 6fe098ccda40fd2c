/*
 * Serves the map page's files to the web view under a custom URL scheme. Registering the scheme
 * comes first; a mapping object then installs one handler per web profile, and the handler turns
 * each request's path into a file through resolveMapPageFile. Mappings on the same profile share
 * that handler through a counted entry in a static table. The last mapping to let go removes the
 * handler, whether through unmap() or its destructor.
 */
#include "platform/geo/map_session.h"

#include "platform/web/web_runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace talvo {

namespace {

// Serves files inside one folder, only to the map origin itself or to a top-level load.
class MapSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  explicit MapSchemeHandler(QString folder) : folder_(std::move(folder)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    const QUrl initiator = job->initiator();
    const bool fromMap = initiator.isEmpty() || WindowsMapOrigins::hasTrustedOrigin(initiator);
    if (!fromMap || !WindowsMapOrigins::hasTrustedOrigin(url) ||
        job->requestMethod() != QByteArrayLiteral("GET")) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    const QString file = resolve(url.path());
    if (file.isEmpty()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The job owns the file, because reply() returns before the data has been read; a local QFile
    // would be gone by then.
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

  QString folder_;
};

struct ProfileMapping {
  QPointer<MapSchemeHandler> handler;
  int count = 0;
};

// Built on first use and keyed by profile. A default entry has a count of 0, which map() takes to
// mean that nothing is installed yet.
QHash<QWebEngineProfile*, ProfileMapping>& mappings() {
  static QHash<QWebEngineProfile*, ProfileMapping> table;
  return table;
}

class QtMapHostMapping final : public MapHostMapping {
 public:
  // Counts at most once per object: a second call finds profile_ set and leaves the count alone.
  // The folder matters only when a handler is created; while one is installed, later mappings
  // share it with its folder.
  QCoro::Task<void> map(QString folder) override {
    QWebEngineProfile* profile = webRuntimeProfile();
    if (!profile) throw std::runtime_error("no web profile");
    if (profile_) co_return;
    ProfileMapping& entry = mappings()[profile];
    // The QPointer turns null if the handler was deleted elsewhere, so a leftover count alone does
    // not pass for an installed handler.
    if (entry.count == 0 || !entry.handler) {
      entry.handler = new MapSchemeHandler(folder);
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
    // Cleared before the count drops, so unmap() followed by the destructor gives up one share,
    // not two.
    profile_ = nullptr;
    auto found = mappings().find(profile);
    if (found == mappings().end()) return;
    if (--found->count > 0) return;
    if (found->handler) {
      // Removed from the profile before deletion, so the profile does not keep a pointer to a dead
      // handler.
      profile->removeUrlSchemeHandler(found->handler);
      delete found->handler;
    }
    mappings().erase(found);
  }

  QPointer<QWebEngineProfile> profile_;
};

}  // namespace

QString resolveMapPageFile(const QString& folder, const QString& urlPath) {
  const QString root = QDir(folder).canonicalPath();
  if (root.isEmpty() || !urlPath.startsWith(QLatin1Char('/'))) return {};
  const QStringList parts = urlPath.mid(1).split(QLatin1Char('/'));
  for (const QString& part : parts) {
    // "/a//b" splits into "a", "" and "b" and is refused; so is "/", whose one part is empty,
    // which means a folder has no default page.
    if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..")) {
      return {};
    }
  }
  const QFileInfo info(root + urlPath);
  if (info.isSymLink() || !info.isFile()) return {};
  const QString canonical = info.canonicalFilePath();
  // isSymLink() looks at the last part only; the canonical path also exposes a linked folder on
  // the way. The added slash keeps root "/srv/map" from matching "/srv/map-old/x".
  if (!canonical.startsWith(root + QLatin1Char('/'))) return {};
  return canonical;
}

std::shared_ptr<MapHostMapping> createQtMapHostMapping() {
  return std::make_shared<QtMapHostMapping>();
}

bool isMapHostMappedForTesting() {
  QWebEngineProfile* profile = webRuntimeProfile();
  return profile && mappings().contains(profile);
}

// Qt wants custom schemes registered before the application object exists. The flag makes repeated
// calls harmless.
void registerMapScheme() {
  static bool done = false;
  if (done) return;
  done = true;
  QWebEngineUrlScheme scheme(WindowsMapOrigins::scheme().toLatin1());
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace talvo
