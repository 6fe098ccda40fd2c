#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/desktop_document.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/paper.h"
#include "text/rich_text.h"

// The vector form of a page's annotations that the app paints over the page raster: path items
// with a style, clip and transform, placed images and text boxes, all in page points. Heavy ink
// also comes as a list of small batches the app paints and releases one by one.
namespace quillary::desktop {

// Opcodes of the flat path encoding: each command is its opcode as a double, then operands.
enum ScenePathOp : uint32_t {
  kSceneMoveTo = 0,   // x, y
  kSceneLineTo = 1,   // x, y
  kSceneCubicTo = 2,  // x1, y1, x2, y2, x, y
  kSceneClose = 3,
  kSceneOval = 4,  // left, top, width, height
};

inline constexpr size_t kMaxSceneItems = 49152;
inline constexpr uint64_t kMaxSceneDoubles = 1048576;
inline constexpr size_t kMaxSceneImages = 2000;
inline constexpr size_t kMaxSceneTextBoxes = 2000;
inline constexpr size_t kMaxScenePiecesPerBatch = 1024;

struct DesktopSceneItem {
  std::vector<double> geometry;
  drawing::StrokeStyle style;
  uint8_t filled = 0;
  uint8_t multiply = 0;
  uint8_t outlineUnion = 0;
  std::vector<double> clip;
  std::array<double, 6> transform{1, 0, 0, 1, 0, 0};  // x' = a x + c y + e, y' = b x + d y + f
};

struct DesktopSceneImage {
  std::string key;
  uint32_t width = 0;
  uint32_t height = 0;
  std::array<Point, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
  std::array<double, 4> crop{0, 0, 1, 1};
  double opacity = 1;
  uint64_t slot = 0;  // items painted before the image
  uint32_t blendMode = 0;
};

struct DesktopSceneTextBox {
  std::shared_ptr<const text::RichText> richText;
  std::array<Point, 4> corners{};
  double opacity = 1;
  uint64_t itemSlot = 0;
  uint64_t imageSlot = 0;
  std::vector<std::string> markers;
  Uuid identity{};
};

struct DesktopScene {
  PageSize size;
  uint64_t quarterTurns = 0;
  uint64_t revision = 0;
  bool replaceAnnotations = false;  // previews that stand in for the page's annotation layer
  std::optional<SelectionSummary> selection;
  std::vector<DesktopSceneItem> items;
  std::vector<DesktopSceneImage> images;
  std::vector<DesktopSceneTextBox> textBoxes;
};

struct DesktopSceneBatch {
  DesktopScene scene;
  uint8_t joinPrevious = 0;        // continues the drawing of the batch before
  uint8_t clipPriorFootprint = 0;  // details clipped to the drawing's earlier batches
};

// One scene under construction. Without a document (live stroke previews) images cannot be
// placed.
class DesktopSceneBuilder {
 public:
  // "Invalid desktop scene size" unless both sides are finite and in (0, 65536].
  DesktopSceneBuilder(PageSize size, DesktopDocument* document);

  DesktopScene& scene() { return scene_; }
  const DesktopScene& scene() const { return scene_; }
  DesktopDocument* document() const { return document_; }
  uint64_t geometryDoubles() const { return doubles_; }
  void addGeometryDoubles(uint64_t count) { doubles_ += count; }
  DesktopScene finish() { return std::move(scene_); }

 private:
  DesktopScene scene_;
  uint64_t doubles_ = 0;
  DesktopDocument* document_;
};

// Whole-page scenes; the page index is 0-based in the catalog.
DesktopScene buildPageScene(DesktopDocument& document, uint64_t pageIndex);
DesktopScene composePageScene(DesktopDocument& document, uint64_t pageIndex,
                              std::span<const drawing::Mark> drawings);
// The same pages as batches in drawing order; never empty.
std::vector<DesktopSceneBatch> buildSegmentedPageScene(DesktopDocument& document,
                                                       uint64_t pageIndex);
std::vector<DesktopSceneBatch> composeSegmentedPageScene(DesktopDocument& document,
                                                         uint64_t pageIndex,
                                                         std::span<const drawing::Mark> drawings);

// One drawing on its own, without a document.
DesktopScene buildMarkScene(const drawing::Mark& drawing, PageSize pageSize);
std::vector<DesktopSceneBatch> buildMarkBatches(const drawing::Mark& drawing, PageSize pageSize);

void appendBatches(std::vector<DesktopSceneBatch>& batches, const drawing::Mark& drawing,
                   PageSize pageSize, DesktopDocument* document);
// Whether two drawings give the same scene items and batches on a page: every field the scene
// reads, the numbers bit for bit (images and rich text by object). A scene kept between builds
// reuses a drawing's batches only when this holds.
bool sameSceneDrawing(const drawing::Mark& a, const drawing::Mark& b);
// Whether two pages frame their drawings' batches alike: the same size, quarter turns and paper
// (or both source pages). The drawings are not compared.
bool sameScenePage(const drawing::CatalogPage& a, const drawing::CatalogPage& b);
void appendMarkToScene(DesktopSceneBuilder& builder, const drawing::Mark& drawing);
// "Desktop scene geometry budget exceeded" past 49,152 items or 1,048,576 doubles.
void appendSceneItem(DesktopSceneBuilder& builder, DesktopSceneItem&& item);
void appendPaperPattern(DesktopSceneBuilder& builder, const drawing::PaperTemplate& paper,
                        PageSize size, const std::vector<double>& clip);
std::vector<double> centerlinePath(const DesktopSceneBuilder& builder,
                                   const drawing::Mark& drawing);
std::vector<double> strokeFootprintPath(const DesktopSceneBuilder& builder,
                                        const drawing::Mark& drawing);
void appendPolygonPath(std::vector<double>& path, std::span<const Point> points);

}  // namespace quillary::desktop
