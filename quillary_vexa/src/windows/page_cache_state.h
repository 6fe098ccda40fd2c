#pragma once

// The page cache's private state, shared by its public operations and its loading loop.

#include "windows/page_cache.h"

#include <QImage>

#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace quillary_vexa {

struct WindowsCacheRaster {
  QImage image;
  int width = 0;
  int height = 0;
};

using WindowsSceneMap = std::map<QString, std::shared_ptr<WindowsScene>>;
using WindowsEpochs = std::pair<int64_t, int64_t>;  // visible epoch, revision epoch

struct WindowsPageCache::State : std::enable_shared_from_this<WindowsPageCache::State> {
  // What one pass of the loading loop was started for.
  struct Pass {
    int64_t revision = 0;
    int64_t revisionEpoch = 0;
    int64_t visibleEpoch = 0;
  };
  struct RasterEntry {
    QString id;
    WindowsCacheRaster raster;
  };

  State(WindowsPageCache* owner, QuillaryNativeCommand native,
        std::shared_ptr<WindowsTextFonts> fonts, WindowsRasterDecoder decoder);

  WindowsPageCache* owner;  // none once disposed
  QuillaryNativeCommand native;
  std::shared_ptr<WindowsTextFonts> fonts;
  WindowsRasterDecoder decoder;

  // Page rasters, oldest first, with an index by page id.
  std::list<RasterEntry> rasters;
  std::map<QString, std::list<RasterEntry>::iterator> rasterIndex;
  int64_t rasterBytes = 0;

  WindowsSceneMap publishedScenes;
  WindowsSceneMap stagedScenes;
  // By page id: the batches of the page's last batched scene, kept past that scene so the next
  // load of the page fetches only the batches the engine does not name unchanged.
  std::map<QString, WindowsHeldBatchesPtr> heldBatches;
  std::map<QString, WindowsCacheRaster> publishedImages;
  std::map<QString, WindowsCacheRaster> stagedImages;
  WindowsImageMap imageMap;
  WindowsEpochs stagingEpochs{-1, -1};
  WindowsEpochs publishedEpochs{-1, -1};

  std::vector<QImage> retireQueue;
  std::shared_ptr<const WindowsCatalog> catalog;
  std::optional<int64_t> expected;
  int64_t revisionEpoch = 0;
  int64_t visibleEpoch = 0;
  bool disposed = false;
  bool pumping = false;
  bool retireScheduled = false;
  std::vector<int> visible;
  double rasterScale = 1.0;
  std::exception_ptr failure;

  // The surface pages, rebuilt on first read after a change.
  std::vector<WindowsSurfacePage> surfacePages;
  bool surfaceDirty = true;

  bool moved(const Pass& pass) const {
    return revisionMoved(pass) || visibleEpoch != pass.visibleEpoch;
  }
  bool revisionMoved(const Pass& pass) const {
    return disposed || revisionEpoch != pass.revisionEpoch || expected != pass.revision;
  }

  void notify();
  void schedule();
  void retire(QImage image);
  // Runs `edit` on the scene maps and retires every scene it took out of both.
  void editScenes(const std::function<void(WindowsSceneMap& published, WindowsSceneMap& staged)>& edit);
  void clearImages();
  void discardStaging();
  void removeRaster(const QString& id);
  void storeRaster(const QString& id, WindowsCacheRaster raster);
  const WindowsCacheRaster* rasterOf(const QString& id) const;
  // The visible page numbers within the catalog, in the order given, and their ids.
  std::vector<int> visibleInCatalog() const;
  QSize dimensionsOf(const WindowsCatalogPage& page) const;
  void evictFor(int64_t incomingBytes);
  void dispose();
};

// The loading loop: one pass after another until nothing visible needs anything.
QCoro::Task<void> runWindowsPageCachePump(std::shared_ptr<WindowsPageCache::State> self);

}  // namespace quillary_vexa
