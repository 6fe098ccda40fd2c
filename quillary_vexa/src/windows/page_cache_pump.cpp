// The page cache's loading loop: the catalog, then the scenes of the visible pages, then their
// annotation images (published together with the scenes), then the page rasters. One engine
// request at a time; every reply is checked against the revision and visible set it was
// asked for before anything of it is kept.

#include "windows/page_cache_state.h"
#include "windows/scene.h"
#include "windows/scene_values.h"
#include "windows/text_fonts.h"

#include "utils/exceptions.h"

#include <cmath>
#include <set>

namespace quillary_vexa {

using vexa::EncodableMap;
using vexa::EncodableValue;
using namespace scene_values;
using State = WindowsPageCache::State;
using Pass = State::Pass;

namespace {

enum class Next { again, stop };

[[noreturn]] void stateError(const char* message) {
  throw talvo::StateError(QString::fromLatin1(message));
}

EncodableValue pageArgument(int page, int64_t revision) {
  EncodableMap map;
  map[EncodableValue("page")] = EncodableValue(int64_t(page));
  map[EncodableValue("expectedRevision")] = EncodableValue(revision);
  return EncodableValue(std::move(map));
}

EncodableValue sizedArgument(int page, int64_t revision, QSize size) {
  EncodableValue argument = pageArgument(page, revision);
  auto& map = std::get<EncodableMap>(argument);
  map[EncodableValue("width")] = EncodableValue(int64_t(size.width()));
  map[EncodableValue("height")] = EncodableValue(int64_t(size.height()));
  return argument;
}

// The "bgra" bytes of a raster reply that answers exactly what was asked; `key` for images.
std::vector<uint8_t> takeRasterBytes(EncodableValue& reply, int64_t revision, QSize size,
                                     const QString* key, const char* message) {
  auto* map = std::get_if<EncodableMap>(&reply);
  if (!map) formatError(message);
  const std::optional<int64_t> replyRevision = integerOf(field(*map, "revision"));
  const std::optional<int64_t> width = integerOf(field(*map, "width"));
  const std::optional<int64_t> height = integerOf(field(*map, "height"));
  auto found = map->find(EncodableValue("bgra"));
  auto* bytes = found == map->end() ? nullptr : std::get_if<std::vector<uint8_t>>(&found->second);
  bool matches = replyRevision == revision && width == size.width() && height == size.height() &&
                 bytes && bytes->size() == std::size_t(size.width()) * std::size_t(size.height()) * 4;
  if (key) {
    const auto* replyKey = fieldAs<std::string>(*map, "key");
    matches = matches && replyKey && QString::fromStdString(*replyKey) == *key;
  }
  if (!matches) formatError(message);
  return std::move(*bytes);
}

WindowsScene::PrepareFonts fontPreparation(const std::shared_ptr<WindowsTextFonts>& fonts) {
  if (!fonts) return {};
  // The function keeps the fonts alive for as long as a scene load holds it.
  return [fonts](EncodableValue scene) { return fonts->prepareScene(std::move(scene)); };
}

struct ImageTarget {
  QString key;
  QSize natural;
  double need = 0;
  int page = 0;
  QSize size;
};

// Every annotation image the staged scenes of the visible pages place, with the page that
// shows it last and the size it is fetched at.
std::vector<ImageTarget> annotationTargets(const State& s, const std::vector<int>& pages) {
  std::vector<ImageTarget> targets;
  std::map<QString, std::size_t> byKey;
  for (int page : pages) {
    const QString& id = s.catalog->pages[std::size_t(page - 1)].id;
    const std::shared_ptr<WindowsScene>& scene = s.stagedScenes.at(id);
    for (const WindowsSceneImage& image : scene->images()) {
      const QPointF along = image.corners[1] - image.corners[0];
      const QPointF down = image.corners[3] - image.corners[0];
      const double w0 = image.pixelSize.width();
      const double h0 = image.pixelSize.height();
      const double sx = std::hypot(along.x(), along.y()) / ((image.crop.right() - image.crop.left()) * w0);
      const double sy = std::hypot(down.x(), down.y()) / ((image.crop.bottom() - image.crop.top()) * h0);
      const double need = s.rasterScale * std::max(sx, sy);
      auto found = byKey.find(image.key);
      if (found == byKey.end()) {
        if (targets.size() >= std::size_t(WindowsPageCache::kMaxImageKeys)) {
          stateError("Visible image asset count exceeds limits");
        }
        byKey.emplace(image.key, targets.size());
        targets.push_back(ImageTarget{image.key, image.pixelSize, need, page, {}});
        continue;
      }
      ImageTarget& target = targets[found->second];
      if (target.natural != image.pixelSize) formatError("Image identity dimensions changed");
      target.need = std::max(target.need, need);
      target.page = page;
    }
  }
  for (ImageTarget& target : targets) {
    target.size = WindowsPageCache::imageDimensions(target.natural, target.need, int(targets.size()));
  }
  return targets;
}

// Staging for `epochs`: staged images gathered for another visible set or revision go.
void beginStaging(State& s, WindowsEpochs epochs) {
  if (s.stagingEpochs == epochs) return;
  s.discardStaging();
  s.stagingEpochs = epochs;
}

// True when the target's image is staged at its size already, or published at it (and is
// then staged as it is).
bool stageKnownImage(State& s, const ImageTarget& target) {
  if (auto staged = s.stagedImages.find(target.key); staged != s.stagedImages.end()) {
    if (QSize(staged->second.width, staged->second.height) == target.size) return true;
    s.stagedImages.erase(staged);
  }
  auto published = s.publishedImages.find(target.key);
  if (published == s.publishedImages.end() ||
      QSize(published->second.width, published->second.height) != target.size) {
    return false;
  }
  s.stagedImages[target.key] = published->second;
  return true;
}

EncodableValue imageArgument(const ImageTarget& target, int64_t revision) {
  EncodableValue argument = sizedArgument(target.page, revision, target.size);
  std::get<EncodableMap>(argument)[EncodableValue("key")] = EncodableValue(target.key.toStdString());
  return argument;
}

void stageImage(State& s, const ImageTarget& target, QImage image) {
  if (image.size() != target.size) formatError("Invalid annotation image decoded dimensions");
  WindowsCacheRaster raster;
  raster.image = std::move(image);
  raster.width = target.size.width();
  raster.height = target.size.height();
  s.stagedImages[target.key] = std::move(raster);
}

// The staged images and scenes go on screen together.
void publishStaged(State& s, const std::vector<int>& pages, WindowsEpochs epochs) {
  std::map<QString, WindowsCacheRaster> previous = std::move(s.publishedImages);
  s.publishedImages = std::move(s.stagedImages);
  s.stagedImages.clear();
  auto images = std::make_shared<WindowsImagePixels>();
  for (const auto& [key, raster] : s.publishedImages) images->emplace(key, raster.image);
  s.imageMap = std::move(images);
  s.editScenes([&](WindowsSceneMap& published, WindowsSceneMap& staged) {
    published.clear();
    for (int page : pages) {
      const QString& id = s.catalog->pages[std::size_t(page - 1)].id;
      published[id] = staged.at(id);
    }
  });
  for (auto& [key, raster] : previous) {
    auto kept = s.publishedImages.find(key);
    if (kept == s.publishedImages.end() || kept->second.image.cacheKey() != raster.image.cacheKey()) {
      s.retire(std::move(raster.image));
    }
  }
  s.publishedEpochs = epochs;
  s.notify();
}

// Gathers the annotation images of the staged scenes and publishes them with the scenes;
// false when the state moved meanwhile.
QCoro::Task<bool> publishImages(std::shared_ptr<State> self, Pass pass, std::vector<int> pages) {
  State& s = *self;
  const WindowsEpochs epochs = std::make_pair(pass.visibleEpoch, pass.revisionEpoch);
  if (s.publishedEpochs == epochs) co_return true;
  beginStaging(s, epochs);
  const std::vector<ImageTarget> targets = annotationTargets(s, pages);
  for (const ImageTarget& target : targets) {
    if (stageKnownImage(s, target)) continue;
    std::string method = "annotationImage";
    QCoro::Task<EncodableValue> asking = s.native(std::move(method), imageArgument(target, pass.revision));
    EncodableValue reply = co_await std::move(asking);
    if (s.moved(pass)) co_return false;
    std::vector<uint8_t> bytes = takeRasterBytes(reply, pass.revision, target.size, &target.key,
                                                 "Invalid annotation image raster reply");
    QCoro::Task<QImage> decoding = s.decoder(std::move(bytes), target.size.width(), target.size.height());
    QImage image = co_await std::move(decoding);
    if (s.moved(pass)) co_return false;
    stageImage(s, target, std::move(image));
  }
  publishStaged(s, pages, epochs);
  co_return true;
}

// A new catalog of revision R: what belonged to changed pages goes, the rest stays.
void adoptCatalog(State& s, WindowsCatalog next, int64_t revision) {
  auto adopted = std::make_shared<const WindowsCatalog>(std::move(next));
  std::set<QString> unchanged;
  for (const WindowsCatalogPage& page : adopted->pages) {
    const WindowsCatalogPage* old = s.catalog ? s.catalog->pageById(page.id) : nullptr;
    if (old && page.unchangedFrom(*old)) unchanged.insert(page.id);
  }
  std::vector<QString> stale;
  for (const State::RasterEntry& entry : s.rasters) {
    if (!unchanged.count(entry.id)) stale.push_back(entry.id);
  }
  for (const QString& id : stale) s.removeRaster(id);
  s.editScenes([&](WindowsSceneMap& published, WindowsSceneMap& staged) {
    std::erase_if(staged, [&](const auto& entry) { return entry.second->revision() != revision; });
    std::erase_if(published, [&](const auto& entry) { return !unchanged.count(entry.first); });
  });
  s.catalog = std::move(adopted);
  s.notify();
}

// The visible pages within the catalog; staged scenes of every other page go. Published
// scenes stay until the next publication replaces them: the surface still paints them (the
// visible set it reported may be of the catalog before a page was added), and a scene taken
// out here would be disposed after the next frame without the surface hearing of it.
std::vector<int> keepVisibleScenes(State& s) {
  const std::vector<int> pages = s.visibleInCatalog();
  std::set<QString> visibleIds;
  for (int page : pages) visibleIds.insert(s.catalog->pages[std::size_t(page - 1)].id);
  s.editScenes([&](WindowsSceneMap&, WindowsSceneMap& staged) {
    std::erase_if(staged, [&](const auto& entry) { return !visibleIds.count(entry.first); });
  });
  std::erase_if(s.heldBatches, [&](const auto& entry) { return !visibleIds.count(entry.first); });
  return pages;
}

// The first visible page without a staged scene, or 0.
int pageWithoutScene(const State& s, const std::vector<int>& pages) {
  for (int page : pages) {
    if (!s.stagedScenes.count(s.catalog->pages[std::size_t(page - 1)].id)) return page;
  }
  return 0;
}

// A loaded scene must be the catalog page's, of revision R, and fit the staged budget.
void stageScene(State& s, int page, int64_t revision, std::shared_ptr<WindowsScene> scene) {
  const WindowsCatalogPage& target = s.catalog->pages[std::size_t(page - 1)];
  if (scene->size().width() != target.size.width() ||
      scene->size().height() != target.size.height() ||
      scene->quarterTurns() != target.quarterTurns || scene->revision() != revision ||
      scene->replaceAnnotations() || scene->selection()) {
    scene->dispose();
    formatError("Desktop scene target mismatch");
  }
  if (!scene->batched()) {
    int64_t staged = scene->footprint();
    for (const auto& [id, other] : s.stagedScenes) {
      if (!other->batched()) staged += other->footprint();
    }
    if (staged > WindowsPageCache::kStagedSceneBytes) {
      scene->dispose();
      stateError("Visible desktop scene capacity exceeded");
    }
  }
  if (WindowsHeldBatchesPtr held = scene->heldBatches()) s.heldBatches[target.id] = std::move(held);
  s.stagedScenes[target.id] = std::move(scene);
}

// The first visible page with a PDF page behind it whose raster is missing or of another
// size, or 0.
int pageNeedingRaster(const State& s, const std::vector<int>& pages, QSize* size) {
  for (int page : pages) {
    const WindowsCatalogPage& target = s.catalog->pages[std::size_t(page - 1)];
    if (!target.sourcePage) continue;
    *size = s.dimensionsOf(target);
    const WindowsCacheRaster* held = s.rasterOf(target.id);
    if (!held || QSize(held->width, held->height) != *size) return page;
  }
  return 0;
}

void storePageRaster(State& s, int page, QSize size, QImage image) {
  if (image.size() != size) formatError("Invalid desktop decoded dimensions");
  const QString id = s.catalog->pages[std::size_t(page - 1)].id;
  s.removeRaster(id);
  s.evictFor(int64_t(size.width()) * size.height() * 4);
  WindowsCacheRaster raster;
  raster.image = std::move(image);
  raster.width = size.width();
  raster.height = size.height();
  s.storeRaster(id, std::move(raster));
  s.notify();
}

QCoro::Task<Next> runPass(std::shared_ptr<State> self, Pass pass) {
  State& s = *self;
  // 1. The catalog of revision R.
  if (!s.catalog || s.catalog->revision != pass.revision) {
    std::string method = "pageCatalog";
    QCoro::Task<EncodableValue> asking = s.native(std::move(method), EncodableValue());
    EncodableValue reply = co_await std::move(asking);
    if (s.revisionMoved(pass)) co_return Next::again;
    WindowsCatalog next = WindowsCatalog::decode(reply);
    if (next.revision != pass.revision) stateError("Desktop catalog revision changed");
    adoptCatalog(s, std::move(next), pass.revision);
    if (s.moved(pass)) co_return Next::again;
  }

  // 2. The visible set within the catalog.
  const std::vector<int> pages = keepVisibleScenes(s);

  // 3. Scenes, in the order the surface gave.
  if (const int page = pageWithoutScene(s, pages)) {
    std::string method = "pageScene";
    EncodableValue argument = pageArgument(page, pass.revision);
    WindowsHeldBatchesPtr held;
    if (auto found = s.heldBatches.find(s.catalog->pages[std::size_t(page - 1)].id);
        found != s.heldBatches.end()) {
      held = found->second;
      std::get<EncodableMap>(argument)[EncodableValue("reuseToken")] = EncodableValue(held->token);
    }
    QCoro::Task<EncodableValue> asking = s.native(std::move(method), std::move(argument));
    EncodableValue reply = co_await std::move(asking);
    if (s.moved(pass)) {
      QCoro::Task<void> releasing = WindowsScene::release(std::move(reply), s.native);
      co_await std::move(releasing);
      co_return Next::again;
    }
    QCoro::Task<std::shared_ptr<WindowsScene>> loading =
        WindowsScene::load(std::move(reply), s.native, fontPreparation(s.fonts), std::move(held));
    std::shared_ptr<WindowsScene> scene = co_await std::move(loading);
    if (s.moved(pass)) {
      scene->dispose();
      co_return Next::again;
    }
    stageScene(s, page, pass.revision, std::move(scene));
    co_return Next::again;
  }

  // 4. Annotation images, published with the scenes.
  QCoro::Task<bool> publishing = publishImages(self, pass, pages);
  const bool published = co_await std::move(publishing);
  // Publishing notified the listeners, and a listener may have moved the state or ended the
  // cache.
  if (!published || s.moved(pass)) co_return Next::again;

  // 5. Page rasters of the pages a PDF page is behind.
  QSize size;
  if (const int page = pageNeedingRaster(s, pages, &size)) {
    std::string method = "renderPage";
    QCoro::Task<EncodableValue> asking = s.native(std::move(method), sizedArgument(page, pass.revision, size));
    EncodableValue reply = co_await std::move(asking);
    if (s.moved(pass)) co_return Next::again;
    std::vector<uint8_t> bytes =
        takeRasterBytes(reply, pass.revision, size, nullptr, "Invalid desktop raster reply");
    QCoro::Task<QImage> decoding = s.decoder(std::move(bytes), size.width(), size.height());
    QImage image = co_await std::move(decoding);
    if (s.moved(pass)) co_return Next::again;
    storePageRaster(s, page, size, std::move(image));
    co_return Next::again;
  }

  // 6. Nothing visible needs anything.
  co_return s.visibleEpoch == pass.visibleEpoch ? Next::stop : Next::again;
}

Pass currentPass(const State& s) {
  Pass pass;
  pass.revision = *s.expected;
  pass.revisionEpoch = s.revisionEpoch;
  pass.visibleEpoch = s.visibleEpoch;
  return pass;
}

}  // namespace

QCoro::Task<void> runWindowsPageCachePump(std::shared_ptr<State> self) {
  State& s = *self;
  int64_t lastVisibleEpoch = s.visibleEpoch;
  while (!s.disposed && s.expected && !s.failure) {
    const Pass pass = currentPass(s);
    lastVisibleEpoch = pass.visibleEpoch;
    Next next = Next::again;
    std::exception_ptr failure;
    try {
      QCoro::Task<Next> running = runPass(self, pass);
      next = co_await std::move(running);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Only a failure of the current state is kept; an outdated one is retried.
      if (!s.moved(pass)) {
        s.failure = failure;
        s.notify();
        break;
      }
      continue;
    }
    if (next == Next::stop) break;
  }
  s.pumping = false;
  if (!s.disposed) s.notify();
  if (!s.disposed && s.visibleEpoch != lastVisibleEpoch) s.schedule();
}

}  // namespace quillary_vexa
