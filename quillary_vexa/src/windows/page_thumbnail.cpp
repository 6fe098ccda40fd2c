/*
 * Renders one page of the document to PNG bytes, apart from the view's own page cache. A catalog
 * request confirms the revision and gives the page's size; a private cache then loads that page,
 * while a listener turns the cache's notifications into one completion that the coroutine awaits
 * with a time limit. Once the data is in, painting and encoding run without another wait. The
 * private cache lives only as long as the coroutine holds it, so a throw at any step also ends the
 * loading.
 */
#include "windows/page_thumbnail.h"

#include "windows/page_cache.h"
#include "windows/scene.h"
#include "windows/scene_painter.h"
#include "windows/text_fonts.h"

#include "utils/exceptions.h"
#include "utils/shared_task.h"
#include "utils/with_timeout.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {

using vexa::EncodableValue;

namespace {

[[noreturn]] void thumbnailError(const char* message) {
  throw talvo::StateError(QString::fromLatin1(message));
}

void requireCurrent(const std::function<bool()>& isCurrent) {
  if (!isCurrent()) thumbnailError("Thumbnail session changed");
}

// The page's data is in: its scene and, when a PDF page is behind it, its raster.
bool pageReady(const WindowsPageCache& cache, int page) {
  // The scene and raster count only once loading has stopped; until then the answer is no,
  // whatever has arrived.
  if (cache.loading()) return false;
  const std::vector<WindowsSurfacePage>& pages = cache.pages();
  const std::shared_ptr<const WindowsCatalog> catalog = cache.catalog();
  // The surface list is checked before it is indexed with the 1-based page: page 3 needs at least
  // three entries.
  if (int(pages.size()) < page || !catalog) return false;
  const WindowsSurfacePage& surface = pages[std::size_t(page - 1)];
  const bool needsRaster = catalog->pages[std::size_t(page - 1)].sourcePage.has_value();
  return surface.scene && (!needsRaster || !surface.raster.isNull());
}

// Settles `ready` at most once, checking for a lost session, then a cache failure, then the page's
// data. The cache is held as a plain pointer, so the subscription must be cancelled before the
// cache goes away, as PrivateCache does.
std::function<void()> readinessListener(talvo::Completer<void> ready,
                                        std::function<bool()> isCurrent,
                                        const WindowsPageCache* cache, int page) {
  return [ready, isCurrent = std::move(isCurrent), cache, page]() mutable {
    if (ready.isCompleted()) return;
    if (!isCurrent()) {
      ready.completeError(std::make_exception_ptr(
          talvo::StateError(QStringLiteral("Thumbnail access changed"))));
      return;
    }
    // A failed load ends the wait at once with its own error instead of running into the time
    // limit.
    if (std::exception_ptr failure = cache->failure()) {
      ready.completeError(failure);
      return;
    }
    // Completing resumes the thumbnail, which may end this cache: nothing follows it here.
    if (pageReady(*cache, page)) ready.complete();
  };
}

// The thumbnail's own fonts and page cache, listened to until the thumbnail ends however it
// ends.
struct PrivateCache {
  std::shared_ptr<WindowsTextFonts> fonts;
  std::unique_ptr<WindowsPageCache> cache;
  talvo::Completer<void> ready;
  talvo::Subscription listening;

  ~PrivateCache() {
    // Cancelled before the cache is disposed, so nothing that dispose() sets off can reach the
    // listener. The members go afterwards in reverse order, the cache before the fonts.
    listening.cancel();
    cache->dispose();
  }
};

std::unique_ptr<PrivateCache> startPrivateCache(const QuillaryNativeCommand& native,
                                                const std::function<bool()>& isCurrent, int page,
                                                int64_t revision, double scale) {
  auto work = std::make_unique<PrivateCache>();
  work->fonts = std::make_shared<WindowsTextFonts>(native, WindowsFontStore::shared());
  work->cache = std::make_unique<WindowsPageCache>(native, work->fonts);
  // Listening starts before the cache is asked for anything, so no notification of the load is
  // missed.
  work->listening = work->cache->addListener(
      readinessListener(work->ready, isCurrent, work->cache.get(), page));
  work->cache->setSessionRevision(revision);
  work->cache->requestVisible(std::vector<int>{page}, scale);
  return work;
}

// Paints the page and the watermark into an image and encodes it as PNG. The painting goes
// straight to the image: a recorded picture replays a text item by laying its characters out
// again left to right, which moves the spaces at the edge of a right-to-left run.
QByteArray paintThumbnail(const WindowsSurfacePage& surface, QSize pixels,
                          const WindowsWatermarkPainter& watermark,
                          const std::function<bool()>& isCurrent) {
  const QSizeF size(pixels);
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and whatever the page does not cover must stay transparent.
  image.fill(Qt::transparent);
  {
    // The block ends the painter before the image is read for encoding.
    QPainter canvas(&image);
    const WindowsPagePainter painter(nullptr, surface.scene.get(),
                                     surface.raster.isNull() ? nullptr : &surface.raster,
                                     surface.images.get());
    painter.paint(canvas, size);
    if (watermark) watermark(canvas, size);
  }
  requireCurrent(isCurrent);
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
  }
  requireCurrent(isCurrent);
  // An encoding that yields no bytes fails with the same error as one that is too large; exactly
  // 2097152 bytes still pass.
  if (bytes.isEmpty() || bytes.size() > kWindowsThumbnailBytes) {
    thumbnailError("Thumbnail budget exceeded");
  }
  return bytes;
}

double thumbnailScale(QSizeF displayed) {
  return std::min(1.0, kWindowsThumbnailEdge / std::max(displayed.width(), displayed.height()));
}

}  // namespace

QSize windowsThumbnailSize(QSizeF displayed) {
  const double scale = thumbnailScale(displayed);
  return QSize(std::max(1, int(std::lround(displayed.width() * scale))),
               std::max(1, int(std::lround(displayed.height() * scale))));
}

QCoro::Task<QByteArray> renderWindowsPageThumbnail(QuillaryNativeCommand native,
                                                   std::function<bool()> isCurrent, int page,
                                                   WindowsWatermarkPainter watermark,
                                                   int64_t revision, talvo::TimerFactory& timers) {
  requireCurrent(isCurrent);
  std::string method = "pageCatalog";
  QCoro::Task<EncodableValue> asking = native(std::move(method), EncodableValue());
  const EncodableValue reply = co_await std::move(asking);
  const WindowsCatalog catalog = WindowsCatalog::decode(reply);
  requireCurrent(isCurrent);
  // Past this check the page number is a valid index into the catalog.
  if (catalog.revision != revision || page < 1 || page > int(catalog.pages.size())) {
    thumbnailError("Thumbnail page changed");
  }
  const QSizeF displayed = catalog.pages[std::size_t(page - 1)].displayedSize();
  const QSize pixels = windowsThumbnailSize(displayed);

  std::unique_ptr<PrivateCache> work =
      startPrivateCache(native, isCurrent, page, revision, thumbnailScale(displayed));
  QCoro::Task<void> waiting = talvo::withTimeout(work->ready.future(), kWindowsThumbnailWait, timers);
  co_await std::move(waiting);
  requireCurrent(isCurrent);
  // A copy of the entry, so the scene and images being painted are held here and not only by the
  // cache's list, which is rebuilt after changes.
  const WindowsSurfacePage surface = work->cache->pages()[std::size_t(page - 1)];
  co_return paintThumbnail(surface, pixels, watermark, isCurrent);
}

}  // namespace quillary_vexa
