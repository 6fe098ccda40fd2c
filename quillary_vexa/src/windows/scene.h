#pragma once

#include "controller/native_command.h"
#include "windows/scene_image.h"
#include "windows/scene_text.h"
#include "windows/selection.h"
#include "windows/text_fonts.h"

#include "vexa/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QTransform>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillary_vexa {

enum class WindowsPaintStyle { fill, stroke };
enum class WindowsStrokeCap { butt, round };
enum class WindowsStrokeJoin { miter, round };
enum class WindowsBlendMode { sourceOver, multiply };

// How one vector item is drawn. The colour is sRGB red, green, blue and alpha as 0..1.
struct WindowsScenePaint {
  std::array<double, 4> color{0, 0, 0, 1};
  WindowsPaintStyle style = WindowsPaintStyle::stroke;
  double strokeWidth = 1;
  WindowsStrokeCap cap = WindowsStrokeCap::round;
  WindowsStrokeJoin join = WindowsStrokeJoin::round;
  WindowsBlendMode blend = WindowsBlendMode::sourceOver;

  friend bool operator==(const WindowsScenePaint&, const WindowsScenePaint&) = default;
};

// A stroke the pointer drew that no engine preview shows yet (it waits behind the last
// commit, or its first preview is still on its way), drawn from the pointer's own points with
// the paint of the pen's last preview.
struct WindowsPendingInk {
  std::vector<QPointF> points;  // fractions of the unrotated page
  WindowsScenePaint paint;
  bool lifted = false;
};

// One vector item: its path already dashed or merged, with its clip and affine map.
struct WindowsScenePath {
  bool footprintOutline = false;
  QPainterPath path;
  std::optional<QPainterPath> clip;
  WindowsScenePaint paint;
  // None for the identity.
  std::optional<QTransform> transform;
};

// One decoded batch of a batched scene, as the join takes it: kept by the joined scene so that
// the next load of the page reuses it when the engine names it unchanged. Batches with text
// boxes or a selection are not kept (their boxes own native layouts and go with their scene).
struct WindowsSceneBatch {
  QSizeF size;
  int quarterTurns = 0;
  bool replaceAnnotations = false;
  std::vector<WindowsScenePath> paths;
  std::vector<WindowsSceneImage> images;
  int64_t footprint = 0;
  bool joinPrevious = false;
  bool clipPriorFootprint = false;
};

// The batches a scene was joined from, under the token the engine announced them with; null
// where a batch was not kept.
struct WindowsHeldBatches {
  std::string token;
  std::vector<std::shared_ptr<const WindowsSceneBatch>> batches;
};
using WindowsHeldBatchesPtr = std::shared_ptr<const WindowsHeldBatches>;

// One page's vector scene as the engine sent it, checked in full. Immutable but for disposal;
// the scene owns its text boxes.
class WindowsScene {
 public:
  static constexpr int kMaxGeometryValues = 1048576;
  static constexpr int kMaxItems = 49152;
  static constexpr int kDashWork = 0x40000;
  static constexpr int64_t kTransportLimit = 16777216;
  static constexpr int64_t kTransportAllowance = 4096;

  // Receives a reply map (the whole reply or one batch) and answers the fonts of its boxes.
  using PrepareFonts = std::function<QCoro::Task<WindowsResolvedFontsPtr>(vexa::EncodableValue)>;

  // A format-1 reply; throws talvo::FormatException naming the broken rule. `fonts` may be null.
  static std::shared_ptr<WindowsScene> decode(const vexa::EncodableValue& reply,
                                              WindowsResolvedFontsPtr fonts);
  // A format-1 reply, or the batches a format-2 reply names, fetched, joined and released.
  // When the reply's "reuse" names batches of `held` (the same token), those are taken from
  // it instead of fetched; any mismatch fetches every batch. A malformed "reuse" is refused
  // like the rest of the announcement.
  static QCoro::Task<std::shared_ptr<WindowsScene>> load(vexa::EncodableValue reply,
                                                         QuillaryNativeCommand native,
                                                         PrepareFonts prepareFonts = {},
                                                         WindowsHeldBatchesPtr held = {});
  // Frees the engine's batches of a format-2 reply that will not be loaded; never fails.
  static QCoro::Task<void> release(vexa::EncodableValue reply, QuillaryNativeCommand native);

  ~WindowsScene();
  WindowsScene(const WindowsScene&) = delete;
  WindowsScene& operator=(const WindowsScene&) = delete;

  void dispose();

  QSizeF size() const { return size_; }
  int quarterTurns() const { return quarterTurns_; }
  int64_t revision() const { return revision_; }
  const std::vector<WindowsScenePath>& paths() const { return paths_; }
  const std::vector<WindowsSceneImage>& images() const { return images_; }
  const std::vector<std::unique_ptr<WindowsSceneText>>& texts() const { return texts_; }
  bool disposed() const { return disposed_; }
  int64_t footprint() const { return footprint_; }
  bool replaceAnnotations() const { return replaceAnnotations_; }
  const std::optional<WindowsSelection>& selection() const { return selection_; }
  bool batched() const { return batched_; }
  // The batches a batched scene was joined from; none once disposed or when not batched.
  WindowsHeldBatchesPtr heldBatches() const { return disposed_ ? nullptr : held_; }

 private:
  struct Parts {
    QSizeF size;
    int quarterTurns = 0;
    int64_t revision = 0;
    std::vector<WindowsScenePath> paths;
    std::vector<WindowsSceneImage> images;
    std::vector<std::unique_ptr<WindowsSceneText>> texts;
    int64_t footprint = 0;
    bool replaceAnnotations = false;
    std::optional<WindowsSelection> selection;
  };
  class Batches;

  WindowsScene(Parts parts, bool batched);

  QSizeF size_;
  int quarterTurns_;
  int64_t revision_;
  std::vector<WindowsScenePath> paths_;
  std::vector<WindowsSceneImage> images_;
  std::vector<std::unique_ptr<WindowsSceneText>> texts_;
  int64_t footprint_;
  bool replaceAnnotations_;
  std::optional<WindowsSelection> selection_;
  bool batched_;
  WindowsHeldBatchesPtr held_;
  bool disposed_ = false;
};

// Disposes `scene` after the next frame, so a paint that still draws it finishes first.
// Retiring a scene that is already waiting, or none, does nothing more.
void retireWindowsScene(std::shared_ptr<WindowsScene> scene);
// Whether `scene` was retired and waits for the frame after which it is disposed.
bool windowsSceneRetiring(const WindowsScene* scene);

// The path operations of scenes, for the decoder and its tests.
namespace scene_geometry {

// A path run of geometry values; throws talvo::FormatException.
QPainterPath decodePath(const double* values, std::size_t count);
// The area of `path` as one outline without overlapping contours.
QPainterPath mergedOutline(const QPainterPath& path);
// The stretches of each contour that the pattern shows; every step costs one unit of `budget`.
QPainterPath dashed(const QPainterPath& path, int& budget, double dash, double gap,
                    double phase);

}  // namespace scene_geometry

}  // namespace quillary_vexa
