#pragma once

#include "controller/native_command.h"
#include "utils/change_notifier.h"
#include "windows/scene_painter.h"

#include "vexa/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillary_vexa {

class WindowsScene;
class WindowsTextFonts;
struct WindowsPendingInk;

struct WindowsCatalogPage {
  QString id;  // 32 lower-case hex digits
  QSizeF size;
  int quarterTurns = 0;
  // None for a page the user added: no PDF page is behind it.
  std::optional<int> sourcePage;

  QSizeF displayedSize() const;
  // Same id, exactly the same size, turns and source page: its raster can be kept.
  bool unchangedFrom(const WindowsCatalogPage& other) const;
};

// The engine's page catalog as the app mirrors it.
struct WindowsCatalog {
  static constexpr int kMaxPages = 10000;

  int64_t revision = 0;
  std::vector<WindowsCatalogPage> pages;  // document order, 1..10000
  std::map<QString, int> indexById;

  const WindowsCatalogPage* pageById(const QString& id) const;

  // A "pageCatalog" reply; throws talvo::FormatException.
  static WindowsCatalog decode(const vexa::EncodableValue& reply);
};

// Annotation image pixels by key, one map object shared by every page of one publication.
using WindowsImageMap = std::shared_ptr<const WindowsImagePixels>;

// One page as the document surface shows it.
struct WindowsSurfacePage {
  QSizeF size;  // unrotated, page units
  int quarterTurns = 0;
  std::shared_ptr<WindowsScene> scene;
  std::shared_ptr<WindowsScene> previewScene;  // a stroke preview over the page, set by the view
  // Committed strokes the page does not show yet, drawn under the preview; set by the view.
  std::vector<std::shared_ptr<WindowsScene>> heldScenes;
  // Strokes no scene shows yet, drawn over the held ones; set by the view.
  std::shared_ptr<const std::vector<WindowsPendingInk>> pendingInk;
  QImage raster;                               // null when none
  WindowsImageMap images;
  QString id;

  QSizeF displayedSize() const;
};

// Turns raw blue-green-red-alpha rows into an image of exactly width × height.
using WindowsRasterDecoder =
    std::function<QCoro::Task<QImage>(std::vector<uint8_t> bytes, int width, int height)>;

// A premultiplied 32-bit image over `bytes` itself (no copy); the bytes are freed with the
// last copy of the image. A buffer of the wrong length gives a null image.
QImage windowsWrapRaster(std::vector<uint8_t> bytes, int width, int height);
QCoro::Task<QImage> windowsDecodeRaster(std::vector<uint8_t> bytes, int width, int height);

// What the document surface needs of one engine editor's pages: the catalog mirror, the scenes
// and annotation images of the visible pages and their page rasters, loaded one engine request
// at a time, bound to the revision and visible set they were asked for, under fixed memory
// budgets. Listeners hear of every change of what it publishes.
class WindowsPageCache : public talvo::ChangeNotifier {
 public:
  static constexpr int kMaxVisiblePages = 64;
  static constexpr int64_t kRasterBudgetBytes = 67108864;
  static constexpr int64_t kRasterPixels = 2097152;
  static constexpr int kMaxEdge = 2048;
  static constexpr int64_t kStagedSceneBytes = 33554432;
  static constexpr int kMaxImageKeys = 2000;
  static constexpr int64_t kImageBudgetBytes = 33554432;

  WindowsPageCache(QuillaryNativeCommand native, std::shared_ptr<WindowsTextFonts> fonts,
                   WindowsRasterDecoder decoder = windowsDecodeRaster);
  ~WindowsPageCache() override;

  // None when the document closed. Throws talvo::ArgumentError for a negative revision.
  void setSessionRevision(std::optional<int64_t> revision);
  // 1-based page numbers in the order the surface wants them, and device pixels per page unit.
  void requestVisible(const std::vector<int>& pages, double scale);
  void retry();
  void dispose();

  // One per catalog page, in catalog order; empty without a catalog.
  const std::vector<WindowsSurfacePage>& pages() const;
  std::shared_ptr<const WindowsCatalog> catalog() const;
  int64_t cachedRasterBytes() const;
  // The recorded failure; nothing loads while it is set.
  std::exception_ptr failure() const;
  bool loading() const;
  std::optional<int64_t> expectedRevision() const;
  const std::vector<int>& visiblePages() const;
  double rasterScale() const;

  // The raster size of a page of displayed size (w, h) with `visibleCount` pages on screen.
  static QSize rasterDimensions(QSizeF displayed, int visibleCount, double rasterScale);
  // The size an image of natural size `natural` is fetched at, for `need` and `keyCount` keys.
  static QSize imageDimensions(QSize natural, double need, int keyCount);

  struct State;

 private:
  friend struct State;
  void changed() { notifyListeners(); }

  std::shared_ptr<State> state_;
};

}  // namespace quillary_vexa
