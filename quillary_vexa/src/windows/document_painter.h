#pragma once

#include "model/localization.h"
#include "windows/page_cache.h"
#include "windows/scene.h"
#include "windows/scene_text.h"
#include "windows/text_input_value.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace quillary_vexa {

class WindowsImageCrop;
class WindowsTextDraft;
struct WindowsSearchHighlight;
struct WindowsSelection;

// Toggles one checklist item of the edited draft; one object per surface build, compared by
// identity.
using WindowsChecklistActivation =
    std::shared_ptr<const std::function<void(std::shared_ptr<WindowsTextDraft>, WindowsChecklistTarget)>>;

// One checklist item of the edited text box as accessibility sees it.
struct WindowsChecklistNode {
  QString pageId;
  int start = 0;  // with the page id, the node's key
  QRectF rect;    // surface coordinates
  bool enabled = false;
  bool checked = false;
  QString label;
  QString hint;
  bool rightToLeft = false;
  // Empty without an activation callback.
  std::function<void()> activate;
};

// A page point of the unrotated page (fractions) in displayed page units.
QPointF windowsDisplayedPoint(const WindowsSurfacePage& page, QPointF normalized);
// Where the ink over a page changed from `before` to `after` (the same page at the same size), in
// displayed page units: the strokes of its previews, held scenes and pending ink that came or
// went, and the strokes a commit added after every path its scene had. Empty when no ink
// changed; none when something else of the page changed or the change cannot be bounded (text,
// images, a selection, a scene that lost or changed paths): then the whole page is new.
std::optional<QRectF> windowsInkDamage(const WindowsSurfacePage& before, const WindowsSurfacePage& after);
// Where a scene's strokes lie on `page`, in displayed page units; none for a scene of more than
// strokes, or of none.
std::optional<QRectF> windowsSceneInkBounds(const WindowsSurfacePage& page, const WindowsScene& scene);
// The handle that rotates a four-cornered selection frame, in the frame's own coordinates.
std::optional<QPointF> windowsRotationHandle(const std::vector<QPointF>& points, double scale);

// The pages' own pictures (raster and notes) drawn once into images at the device's pixels: a
// frame that changes only what lies over a page (a stroke's preview, held ink) then draws the
// page as one image instead of every drawing on it again. One per surface; pages whose layers
// would pass the budget are drawn directly.
class WindowsPageLayers {
 public:
  static constexpr int64_t kMaxLayerPixels = 8388608;
  static constexpr int64_t kBudgetBytes = 100663296;

  // The layer of `page` showing `scene` over its raster at `pixels`; `draw` paints it (in page
  // units, the page being `size`, scaled to the image) when what it shows changed since the
  // last call. A scene that only adds paths to the one the layer shows (a committed stroke)
  // is drawn as those paths alone over it, by `drawAdded` from the first new path's index.
  const QImage& layer(const WindowsSurfacePage& page, const std::shared_ptr<WindowsScene>& scene,
                      QSize pixels, QSizeF size, const std::function<void(QPainter&)>& draw,
                      const std::function<void(QPainter&, std::size_t first)>& drawAdded);
  int64_t bytes() const;

 private:
  struct Entry {
    std::weak_ptr<WindowsScene> scene;
    const WindowsScene* sceneAddress = nullptr;
    qint64 raster = 0;
    const void* images = nullptr;
    QImage image;
    uint64_t used = 0;
    // What the image shows of a scene of paths alone; empty when it showed more.
    std::vector<WindowsScenePath> paths;
    bool pathsOnly = false;
  };
  std::map<QString, Entry> entries_;
  uint64_t clock_ = 0;
};

// Draws one frame of the document surface: the visible pages with rasters, annotations, the
// live stroke preview, the edited text box and search highlights, then the crop or selection
// overlay in surface coordinates. Built afresh for every surface build; lists and overlays
// are compared by identity to decide whether to repaint.
class DocumentPainter {
 public:
  struct Inputs {
    std::shared_ptr<const std::vector<WindowsSurfacePage>> pages;
    std::shared_ptr<const std::vector<QRectF>> pageRects;  // content coordinates
    std::vector<int> visiblePages;                          // 1-based
    QPointF camera;
    double scale = 1;
    std::shared_ptr<const WindowsSelection> selection;
    std::shared_ptr<WindowsTextDraft> draft;
    std::optional<WindowsTextEditingValue> editingValue;
    std::shared_ptr<const WindowsImageCrop> crop;
    std::shared_ptr<const WindowsSearchHighlight> highlight;
    QuillaryStrings strings;
    WindowsChecklistActivation activateChecklist;
    std::shared_ptr<WindowsPageLayers> layers;  // none: every page drawn directly
  };

  explicit DocumentPainter(Inputs inputs);

  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const DocumentPainter& previous) const;
  bool shouldRebuildSemantics(const DocumentPainter& previous) const;
  std::vector<WindowsChecklistNode> semantics(QSizeF size) const;

  const Inputs& inputs() const { return inputs_; }

 private:
  void paintPage(QPainter& painter, int number) const;
  void paintCrop(QPainter& painter, const WindowsSurfacePage& page, QRectF rect) const;
  void paintSelection(QPainter& painter, const WindowsSelection& selection,
                      const WindowsSurfacePage& page, QRectF rect) const;
  QPointF surfacePoint(const WindowsSurfacePage& page, QRectF rect, QPointF normalized) const;

  Inputs inputs_;
};

}  // namespace quillary_vexa
