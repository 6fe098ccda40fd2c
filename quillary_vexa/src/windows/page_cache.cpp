/*
 * Keeps the page cache's state and the rules for its sizes, memory budgets and the release of
 * images. setSessionRevision(), requestVisible() and retry() change the shared State, raise an
 * epoch and call schedule(), which starts the loading pump unless one is running. The pump
 * compares epochs after its waits, so replies to an outdated request are dropped. What it loads is
 * stored through State, and notify() marks the surface list dirty so that pages() rebuilds it when
 * next asked. State is held by shared pointer because a waiting pump can outlive the cache.
 */
#include "windows/page_cache.h"

#include "windows/page_cache_state.h"
#include "windows/scene.h"
#include "windows/scene_values.h"
#include "windows/text_fonts.h"

#include "utils/exceptions.h"
#include "vexa/ui/frame_scheduler.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <set>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using namespace scene_values;

// Blue, green, red, alpha bytes are a 32-bit ARGB word only on a little-endian machine.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "page rasters assume little-endian pixel words");

namespace {

// The accepted characters are all ASCII, so the Latin-1 conversion in decodePage() loses nothing.
bool isPageId(const std::string& id) {
  if (id.size() != 32) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The two sides of a page size: a plain list of two entries or a typed list of two numbers.
std::optional<std::vector<std::optional<double>>> sizeEntries(const EncodableValue* value) {
  if (!value) return std::nullopt;
  std::vector<std::optional<double>> sides;
  if (const auto* list = std::get_if<EncodableList>(value)) {
    // An entry that is no number keeps its place as an empty value, so the count still holds and
    // decodePage() reports a bad size, not a bad descriptor.
    for (const EncodableValue& entry : *list) sides.push_back(numberOf(&entry));
  } else if (const std::optional<std::vector<double>> numbers = numbersOf(value)) {
    sides.assign(numbers->begin(), numbers->end());
  } else {
    return std::nullopt;
  }
  if (sides.size() != 2) return std::nullopt;
  return sides;
}

// `seen` holds the ids of the pages decoded before this one. A repeated id is refused because
// indexById can point to only one page per id.
WindowsCatalogPage decodePage(const EncodableValue& value, const std::set<std::string>& seen) {
  const auto* map = std::get_if<EncodableMap>(&value);
  if (!map) formatError("Invalid desktop page");
  const auto* id = fieldAs<std::string>(*map, "id");
  const auto sides = sizeEntries(field(*map, "size"));
  const std::optional<int64_t> turns = integerOf(field(*map, "quarterTurns"));
  const EncodableValue* sourceValue = field(*map, "sourcePage");
  const std::optional<int64_t> source = integerOf(sourceValue);
  // A missing sourcePage is accepted, but one that is present must be an integer from 0 to 9999.
  if (!id || !isPageId(*id) || seen.count(*id) || !sides || !turns || *turns < 0 || *turns > 3 ||
      (sourceValue && (!source || *source < 0 || *source > 9999))) {
    formatError("Invalid desktop page descriptor");
  }
  for (const std::optional<double>& side : *sides) {
    // Zero has to be refused here, since rasterDimensions() divides by the sides.
    if (!side || !std::isfinite(*side) || *side <= 0 || *side > 65536) {
      formatError("Invalid desktop page size");
    }
  }
  WindowsCatalogPage page;
  page.id = QString::fromLatin1(id->data(), qsizetype(id->size()));
  page.size = QSizeF(*(*sides)[0], *(*sides)[1]);
  page.quarterTurns = int(*turns);
  if (source) page.sourcePage = int(*source);
  return page;
}

void releaseBytes(void* info) { delete static_cast<std::vector<uint8_t>*>(info); }

// The callback holds only a weak reference, so a pending flush does not keep the state alive and
// does nothing once it is gone.
void flushRetired(const std::weak_ptr<WindowsPageCache::State>& weak) {
  auto state = weak.lock();
  if (!state) return;
  state->retireScheduled = false;
  // Flag and queue are reset before the images are freed at the end of the function, so an image
  // retired later schedules a flush of its own.
  std::vector<QImage> images = std::move(state->retireQueue);
  state->retireQueue.clear();
  // The images go here, after the frame that may still have drawn them.
}

std::function<void()> retireFlush(std::weak_ptr<WindowsPageCache::State> weak) {
  return [weak = std::move(weak)] { flushRetired(weak); };
}

}  // namespace

// --- Catalog and sizes -------------------------------------------------------------------

QSizeF WindowsCatalogPage::displayedSize() const {
  // An odd number of quarter turns swaps the sides: 600 by 800 with three turns is shown as 800 by
  // 600.
  return quarterTurns % 2 == 1 ? size.transposed() : size;
}

bool WindowsCatalogPage::unchangedFrom(const WindowsCatalogPage& other) const {
  // Exact comparison: QSizeF's own operator is fuzzy.
  return id == other.id && size.width() == other.size.width() &&
         size.height() == other.size.height() && quarterTurns == other.quarterTurns &&
         sourcePage == other.sourcePage;
}

const WindowsCatalogPage* WindowsCatalog::pageById(const QString& id) const {
  auto found = indexById.find(id);
  return found == indexById.end() ? nullptr : &pages[std::size_t(found->second)];
}

WindowsCatalog WindowsCatalog::decode(const EncodableValue& reply) {
  const auto* map = std::get_if<EncodableMap>(&reply);
  const std::optional<int64_t> revision = map ? integerOf(field(*map, "revision")) : std::nullopt;
  const auto* list = map ? fieldAs<EncodableList>(*map, "pages") : nullptr;
  if (!revision || *revision < 0 || !list) formatError("Invalid desktop catalog");
  // An adopted catalog therefore has at least one page.
  if (list->empty() || list->size() > std::size_t(kMaxPages)) {
    formatError("Invalid desktop page count");
  }
  WindowsCatalog catalog;
  catalog.revision = *revision;
  catalog.pages.reserve(list->size());
  std::set<std::string> seen;
  for (const EncodableValue& entry : *list) {
    WindowsCatalogPage page = decodePage(entry, seen);
    seen.insert(page.id.toStdString());
    // Taken before push_back, the count is the zero-based index of this page. Page numbers
    // elsewhere start at 1, hence the "page - 1" at each lookup.
    catalog.indexById.emplace(page.id, int(catalog.pages.size()));
    catalog.pages.push_back(std::move(page));
  }
  return catalog;
}

QSizeF WindowsSurfacePage::displayedSize() const {
  return quarterTurns % 2 == 1 ? size.transposed() : size;
}

// The smallest of three scales wins: the one asked for, the one that keeps the longer side within
// kMaxEdge, and the one that fits the page's share of the budget. A 600 by 800 page at scale 2
// becomes 1200 by 1600 when alone. With 64 pages visible its share is 262144 pixels, the scale
// drops to about 0.739 and the raster is 443 by 591.
QSize WindowsPageCache::rasterDimensions(QSizeF displayed, int visibleCount, double rasterScale) {
  // At least one page is assumed, which avoids a division by zero; the lower bound of 1 on the
  // result does the same for very thin pages, which would otherwise round down to an empty raster.
  const int64_t n = std::max(visibleCount, 1);
  const int64_t budget = std::min<int64_t>(kRasterBudgetBytes / (4 * n), kRasterPixels);
  const double w = displayed.width();
  const double h = displayed.height();
  // In double, the root first: the sizes the surface expects depend on this order.
  const double scale = std::min({rasterScale, double(kMaxEdge) / std::max(w, h),
                                 std::sqrt(double(budget) / (w * h))});
  return QSize(std::max(int(std::floor(w * scale)), 1), std::max(int(std::floor(h * scale)), 1));
}

QSize WindowsPageCache::imageDimensions(QSize natural, double need, int keyCount) {
  const int64_t k = std::max(keyCount, 1);
  const int64_t budget = std::min<int64_t>(kImageBudgetBytes / (4 * k), kRasterPixels);
  const double w = natural.width();
  const double h = natural.height();
  // The 1.0 keeps an image from being fetched larger than its natural size. At need 0.25, a 4000
  // by 3000 image is fetched at 1000 by 750 when it is the only key, but at 334 by 250 among 100
  // keys, where each may have 83886 pixels.
  const double scale = std::min({need, double(kMaxEdge) / std::max(w, h),
                                 std::sqrt(double(budget) / (w * h)), 1.0});
  return QSize(std::max(int(std::floor(w * scale)), 1), std::max(int(std::floor(h * scale)), 1));
}

// --- Raster decoding ---------------------------------------------------------------------

QImage windowsWrapRaster(std::vector<uint8_t> bytes, int width, int height) {
  // The length must match exactly because QImage reads the buffer in place, width * 4 bytes for
  // each row. The side limits are tested first and bound the product.
  if (width < 1 || height < 1 || width > 65536 || height > 65536 ||
      bytes.size() != std::size_t(width) * std::size_t(height) * 4) {
    return QImage();
  }
  auto* owned = new std::vector<uint8_t>(std::move(bytes));
  // The checks above leave nothing for the constructor to refuse, so the cleanup always runs.
  return QImage(static_cast<const uchar*>(owned->data()), width, height, qsizetype(width) * 4,
                QImage::Format_ARGB32_Premultiplied, &releaseBytes, owned);
}

QCoro::Task<QImage> windowsDecodeRaster(std::vector<uint8_t> bytes, int width, int height) {
  // Nothing is awaited here: the default decoder finishes in one go and exists to fit the
  // coroutine signature of WindowsRasterDecoder.
  co_return windowsWrapRaster(std::move(bytes), width, height);
}

// --- State -------------------------------------------------------------------------------

WindowsPageCache::State::State(WindowsPageCache* owner, QuillaryNativeCommand native,
                               std::shared_ptr<WindowsTextFonts> fonts,
                               WindowsRasterDecoder decoder)
    : owner(owner),
      native(std::move(native)),
      fonts(std::move(fonts)),
      decoder(decoder ? std::move(decoder) : WindowsRasterDecoder(windowsDecodeRaster)),
      imageMap(std::make_shared<const WindowsImagePixels>()) {}

void WindowsPageCache::State::notify() {
  // Set before the listeners run, so a listener that calls pages() already gets the new list.
  surfaceDirty = true;
  // A listener may dispose and destroy the cache; nothing here touches the owner afterwards.
  if (owner && !disposed) owner->changed();
}

void WindowsPageCache::State::schedule() {
  // A running pump reads the state afresh on each pass and picks up the change itself, so a second
  // one is not started. This keeps engine requests one at a time.
  if (pumping || disposed || !expected || failure) return;
  // Set before the pump starts, because its first part may run right inside this call and notify a
  // listener that calls schedule() again.
  pumping = true;
  (void)runWindowsPageCachePump(shared_from_this());
}

void WindowsPageCache::State::retire(QImage image) {
  if (image.isNull()) return;
  retireQueue.push_back(std::move(image));
  // One callback per frame is enough; images retired before it runs join the same queue.
  if (retireScheduled) return;
  retireScheduled = true;
  vexa::ui::FrameScheduler::instance().addPostFrameCallback(retireFlush(weak_from_this()));
}

// Changes to the scene maps go through here so that a scene neither map holds afterwards is
// retired. `noted` keeps the old scenes alive during the edit. Scenes are compared by pointer, not
// by page id: one that only moves from staged to published survives, while one replaced by a newer
// scene of the same page does not.
void WindowsPageCache::State::editScenes(
    const std::function<void(WindowsSceneMap&, WindowsSceneMap&)>& edit) {
  std::vector<std::shared_ptr<WindowsScene>> noted;
  for (const auto& [id, scene] : publishedScenes) noted.push_back(scene);
  for (const auto& [id, scene] : stagedScenes) noted.push_back(scene);
  edit(publishedScenes, stagedScenes);
  std::set<const WindowsScene*> kept;
  for (const auto& [id, scene] : publishedScenes) kept.insert(scene.get());
  for (const auto& [id, scene] : stagedScenes) kept.insert(scene.get());
  for (std::shared_ptr<WindowsScene>& scene : noted) {
    if (!kept.count(scene.get())) retireWindowsScene(std::move(scene));
  }
}

void WindowsPageCache::State::clearImages() {
  // The surface may still be drawing these, so they wait in the retire queue for the end of the
  // frame.
  for (RasterEntry& entry : rasters) retire(std::move(entry.raster.image));
  rasters.clear();
  rasterIndex.clear();
  rasterBytes = 0;
}

void WindowsPageCache::State::discardStaging() {
  // A staged image that is also published stays with the published map; the others go now.
  stagedImages.clear();
}

void WindowsPageCache::State::removeRaster(const QString& id) {
  auto found = rasterIndex.find(id);
  if (found == rasterIndex.end()) return;
  RasterEntry& entry = *found->second;
  // Must mirror the sum in storeRaster(), or rasterBytes drifts and evictFor() works with a wrong
  // total.
  rasterBytes -= int64_t(entry.raster.width) * entry.raster.height * 4;
  // The image is moved out first, since `entry` is gone after the erase below; the index entry
  // goes last because it holds the position to erase.
  retire(std::move(entry.raster.image));
  rasters.erase(found->second);
  rasterIndex.erase(found);
}

// The caller removes an older raster of the same id first, as storePageRaster() does; otherwise
// its bytes would stay counted with no index leading to it. New entries go to the back, so the
// list runs from oldest to newest, the order in which evictFor() searches.
void WindowsPageCache::State::storeRaster(const QString& id, WindowsCacheRaster raster) {
  rasterBytes += int64_t(raster.width) * raster.height * 4;
  rasters.push_back(RasterEntry{id, std::move(raster)});
  rasterIndex[id] = std::prev(rasters.end());
}

const WindowsCacheRaster* WindowsPageCache::State::rasterOf(const QString& id) const {
  auto found = rasterIndex.find(id);
  return found == rasterIndex.end() ? nullptr : &found->second->raster;
}

std::vector<int> WindowsPageCache::State::visibleInCatalog() const {
  std::vector<int> pages;
  if (!catalog) return pages;
  for (int page : visible) {
    // The surface may ask for pages the present catalog does not have. Dropping them here keeps
    // the "page - 1" lookups within range.
    if (page <= int(catalog->pages.size())) pages.push_back(page);
  }
  return pages;
}

QSize WindowsPageCache::State::dimensionsOf(const WindowsCatalogPage& page) const {
  // The size depends on how many pages are visible, so a change of that number can make rasters
  // already held the wrong size.
  return rasterDimensions(page.displayedSize(), int(visible.size()), rasterScale);
}

// Frees room for a raster about to be stored. Pages out of view go first, then rasters whose page
// is gone or whose size no longer fits, then the oldest. A raster of kRasterPixels takes 8388608
// bytes, so eight fill the budget exactly and a ninth pushes one out.
void WindowsPageCache::State::evictFor(int64_t incomingBytes) {
  std::set<QString> visibleIds;
  for (int page : visibleInCatalog()) visibleIds.insert(catalog->pages[std::size_t(page - 1)].id);
  while (incomingBytes + rasterBytes > kRasterBudgetBytes && !rasters.empty()) {
    auto victim = std::find_if(rasters.begin(), rasters.end(), [&](const RasterEntry& entry) {
      return !visibleIds.count(entry.id);
    });
    if (victim == rasters.end()) {
      victim = std::find_if(rasters.begin(), rasters.end(), [&](const RasterEntry& entry) {
        const WindowsCatalogPage* page = catalog ? catalog->pageById(entry.id) : nullptr;
        return !page || dimensionsOf(*page) != QSize(entry.raster.width, entry.raster.height);
      });
    }
    if (victim == rasters.end()) victim = rasters.begin();
    // The id is copied because removeRaster() takes a reference and erases the entry that holds
    // the original.
    removeRaster(QString(victim->id));
  }
}

void WindowsPageCache::State::dispose() {
  if (disposed) return;
  // Set first, so that notify() no longer reaches the owner, schedule() starts nothing and a
  // waiting pump leaves its loop.
  disposed = true;
  ++revisionEpoch;
  discardStaging();
  publishedImages.clear();
  rasters.clear();
  rasterIndex.clear();
  rasterBytes = 0;
  retireQueue.clear();
  imageMap = std::make_shared<const WindowsImagePixels>();
  surfacePages.clear();
  // Scenes still go through editScenes(), which retires them, while the images above are simply
  // dropped.
  editScenes([](WindowsSceneMap& published, WindowsSceneMap& staged) {
    published.clear();
    staged.clear();
  });
  heldBatches.clear();
  // A pump that is still waiting may hold this state after the cache is destroyed, so the pointer
  // back must not remain.
  owner = nullptr;
}

// --- The cache ---------------------------------------------------------------------------

WindowsPageCache::WindowsPageCache(QuillaryNativeCommand native,
                                   std::shared_ptr<WindowsTextFonts> fonts,
                                   WindowsRasterDecoder decoder)
    : state_(std::make_shared<State>(this, std::move(native), std::move(fonts), std::move(decoder))) {}

WindowsPageCache::~WindowsPageCache() { dispose(); }

void WindowsPageCache::setSessionRevision(std::optional<int64_t> revision) {
  State& s = *state_;
  if (s.disposed) return;
  if (revision && *revision < 0) {
    throw talvo::ArgumentError(QStringLiteral("Invalid desktop revision"), QStringLiteral("revision"));
  }
  // The same revision again changes nothing, not even a recorded failure; retry() is the call that
  // clears one without new input.
  if (revision == s.expected) return;
  s.expected = revision;
  // Raising both epochs outdates whatever the pump is waiting for. The visible set stays, so the
  // same pages are loaded again for the new revision.
  ++s.revisionEpoch;
  ++s.visibleEpoch;
  s.failure = nullptr;
  // With no document everything goes at once. For a new revision the old catalog, scenes and
  // rasters stay on view until the pump adopts the next catalog, which keeps the rasters of
  // unchanged pages.
  if (!revision) {
    s.catalog.reset();
    s.visible.clear();
    s.editScenes([](WindowsSceneMap& published, WindowsSceneMap& staged) {
      published.clear();
      staged.clear();
    });
    s.heldBatches.clear();
    s.discardStaging();
    for (auto& [key, raster] : s.publishedImages) s.retire(std::move(raster.image));
    s.publishedImages.clear();
    s.imageMap = std::make_shared<const WindowsImagePixels>();
    s.clearImages();
  }
  // A listener called by notify() may destroy the cache, so this local copy keeps the state alive
  // for schedule().
  std::shared_ptr<State> keep = state_;
  keep->notify();
  keep->schedule();
}

void WindowsPageCache::requestVisible(const std::vector<int>& pages, double scale) {
  std::shared_ptr<State> keep = state_;
  State& s = *keep;
  if (s.disposed || !s.expected) return;
  // An empty list is valid and means that nothing is visible; a repeated page number is not.
  bool valid = std::isfinite(scale) && scale > 0 && int(pages.size()) <= kMaxVisiblePages;
  std::set<int> seen;
  for (int page : pages) {
    if (page < 1 || page > WindowsCatalog::kMaxPages || !seen.insert(page).second) valid = false;
  }
  // A bad request is recorded as a failure, not thrown. Clearing the visible set means that the
  // last good pages, when asked for again, count as a change and are loaded.
  if (!valid) {
    s.failure = std::make_exception_ptr(
        talvo::StateError(QStringLiteral("Desktop viewport exceeds cache limits")));
    s.visible.clear();
    ++s.visibleEpoch;
    s.notify();
    return;
  }
  // The scale is compared with the last accepted one, so small steps add up: after 1.5, a request
  // for 1.505 is ignored and one for 1.512 is taken.
  if (pages == s.visible && std::abs(scale - s.rasterScale) < 0.01) return;
  s.visible = pages;
  s.rasterScale = scale;
  ++s.visibleEpoch;
  s.failure = nullptr;
  s.schedule();
}

void WindowsPageCache::retry() {
  std::shared_ptr<State> keep = state_;
  if (keep->disposed || !keep->expected) return;
  // The failure is cleared before schedule(), which returns at once while one is set.
  keep->failure = nullptr;
  ++keep->visibleEpoch;
  keep->schedule();
}

void WindowsPageCache::dispose() {
  if (state_->disposed) return;
  // The state lets go of its owner first, so nothing can notify through the base class once that
  // is disposed.
  state_->dispose();
  ChangeNotifier::dispose();
}

// Returns a reference to a list kept in the state. The list is rebuilt on the first call after a
// change, so references into it should not be held across changes.
const std::vector<WindowsSurfacePage>& WindowsPageCache::pages() const {
  State& s = *state_;
  if (!s.surfaceDirty) return s.surfacePages;
  s.surfaceDirty = false;
  s.surfacePages.clear();
  if (!s.catalog || s.disposed) return s.surfacePages;
  s.surfacePages.reserve(s.catalog->pages.size());
  for (const WindowsCatalogPage& page : s.catalog->pages) {
    WindowsSurfacePage surface;
    surface.size = page.size;
    surface.quarterTurns = page.quarterTurns;
    if (auto scene = s.publishedScenes.find(page.id); scene != s.publishedScenes.end()) {
      surface.scene = scene->second;
    }
    // A raster of an outdated size is still handed out, so the page keeps a picture until the pump
    // stores the new one.
    if (const WindowsCacheRaster* raster = s.rasterOf(page.id)) surface.raster = raster->image;
    surface.images = s.imageMap;
    surface.id = page.id;
    s.surfacePages.push_back(std::move(surface));
  }
  return s.surfacePages;
}

std::shared_ptr<const WindowsCatalog> WindowsPageCache::catalog() const { return state_->catalog; }
int64_t WindowsPageCache::cachedRasterBytes() const { return state_->rasterBytes; }
std::exception_ptr WindowsPageCache::failure() const { return state_->failure; }
// True from the moment schedule() starts the pump until its loop ends, including the time between
// two requests.
bool WindowsPageCache::loading() const { return state_->pumping; }
std::optional<int64_t> WindowsPageCache::expectedRevision() const { return state_->expected; }
const std::vector<int>& WindowsPageCache::visiblePages() const { return state_->visible; }
double WindowsPageCache::rasterScale() const { return state_->rasterScale; }

}  // namespace quillary_vexa
