/*
 * Turns a format-1 reply into a fully checked scene and later lets that scene go. decode cuts flat
 * parallel arrays into one path per item, adds images and text boxes, and builds the scene only
 * when all checks have passed, so a broken rule throws before a scene exists. A scene no longer
 * wanted goes through retireWindowsScene, which parks it in one process-wide list until a
 * post-frame callback disposes it. That list has no lock and must stay on the UI thread.
 */
#include "windows/scene.h"

#include "windows/scene_values.h"

#include "vexa/ui/frame_scheduler.h"

#include <cmath>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using namespace scene_values;

namespace {

// Both bounds are allowed values. The finite test is needed because NaN compares false with either
// bound and would pass.
double number(double value, double low, double high) {
  if (!std::isfinite(value) || value < low || value > high) {
    formatError("Invalid desktop scene number");
  }
  return value;
}

template <typename T>
int64_t bytesOf(const std::vector<T>& values) {
  return int64_t(values.size()) * int64_t(sizeof(T));
}

}  // namespace

WindowsScene::WindowsScene(Parts parts, bool batched)
    : size_(parts.size),
      quarterTurns_(parts.quarterTurns),
      revision_(parts.revision),
      paths_(std::move(parts.paths)),
      images_(std::move(parts.images)),
      texts_(std::move(parts.texts)),
      footprint_(parts.footprint),
      replaceAnnotations_(parts.replaceAnnotations),
      selection_(std::move(parts.selection)),
      batched_(batched) {}

WindowsScene::~WindowsScene() = default;

// Disposes just the text boxes: paths and images stay readable, while heldBatches() answers null
// from now on. A repeated call does nothing.
void WindowsScene::dispose() {
  if (disposed_) return;
  disposed_ = true;
  for (const std::unique_ptr<WindowsSceneText>& text : texts_) text->dispose();
}

std::shared_ptr<WindowsScene> WindowsScene::decode(const EncodableValue& reply,
                                                   WindowsResolvedFontsPtr fonts) {
  const auto* map = std::get_if<EncodableMap>(&reply);
  const std::optional<int64_t> version = map ? integerOf(field(*map, "formatVersion")) : std::nullopt;
  if (!version || *version != 1) formatError("Unsupported desktop scene");

  // An absent key means false, but a key that holds anything other than a bool is refused below.
  const EncodableValue* replaceValue = field(*map, "replaceAnnotations");
  const auto* replace = replaceValue ? std::get_if<bool>(replaceValue) : nullptr;
  const std::optional<std::vector<double>> size = numbersOf(field(*map, "size"));
  const std::optional<int64_t> turns = integerOf(field(*map, "quarterTurns"));
  const std::optional<int64_t> revision = integerOf(field(*map, "revision"));
  const auto* geometry = fieldAs<std::vector<double>>(*map, "geometry");
  const auto* ranges = fieldAs<std::vector<int32_t>>(*map, "ranges");
  const auto* styles = fieldAs<std::vector<double>>(*map, "styles");
  const auto* flags = fieldAs<std::vector<int32_t>>(*map, "flags");
  const EncodableValue* transformsValue = field(*map, "transforms");
  const auto* transforms =
      transformsValue ? std::get_if<std::vector<double>>(transformsValue) : nullptr;
  // Four range values per item fix the other lengths: 8 styles, 6 flags and, if sent, 6 transform
  // values. Three items thus need 12 ranges, 24 styles, 18 flags and 18 transform values. The loop
  // below indexes these arrays relying on this check.
  if ((replaceValue && !replace) || !size || size->size() != 2 || !turns || *turns < 0 || *turns > 3 || !revision ||
      *revision < 0 || !geometry || geometry->size() > std::size_t(kMaxGeometryValues) ||
      !ranges || ranges->size() % 4 != 0 || ranges->size() / 4 > std::size_t(kMaxItems) ||
      !styles || styles->size() != 2 * ranges->size() || !flags ||
      flags->size() != 6 * (ranges->size() / 4) || (transformsValue && !transforms) ||
      (transforms && transforms->size() != 6 * (ranges->size() / 4))) {
    formatError("Invalid desktop scene structure");
  }
  Parts parts;
  parts.size = QSizeF(number((*size)[0], 1e-9, 65536), number((*size)[1], 1e-9, 65536));
  parts.quarterTurns = int(*turns);
  parts.revision = *revision;
  parts.replaceAnnotations = replace && *replace;

  const std::size_t items = ranges->size() / 4;
  const std::size_t geometryLength = geometry->size();
  // One dash budget is shared by all items of the reply.
  int budget = kDashWork;
  std::size_t offset = 0;
  parts.paths.reserve(items);
  for (std::size_t i = 0; i < items; ++i) {
    const int64_t pathStart = (*ranges)[4 * i];
    const int64_t pathLength = (*ranges)[4 * i + 1];
    const int64_t clipStart = (*ranges)[4 * i + 2];
    const int64_t clipLength = (*ranges)[4 * i + 3];
    // Items must tile the geometry in order, each path followed directly by its clip. Ranges 0, 6,
    // 6, 5 give the first item values 0..5 as path and 6..10 as clip, so the next must start at
    // 11. The 64-bit sums keep large inputs from wrapping past the end check.
    if (pathStart != int64_t(offset) || pathLength < 0 || clipStart != pathStart + pathLength ||
        clipLength < 0 || clipStart + clipLength > int64_t(geometryLength)) {
      formatError("Invalid desktop scene range");
    }
    offset = std::size_t(clipStart + clipLength);
    const double* style = styles->data() + 8 * i;
    for (int k = 0; k < 4; ++k) number(style[k], 0, 1);
    const double width = number(style[4], 0.25, 40);
    const double phase = number(style[5], -1e7, 1e7);
    const double dash = number(style[6], 0, 120);
    const double gap = number(style[7], 0, 120);
    const int32_t* flag = flags->data() + 6 * i;
    const int32_t pattern = flag[0];
    // Only pattern 1 is dashed, so zero lengths are refused just there; with both at zero, dashed
    // would have no period to step by.
    if (pattern < 0 || pattern > 2 || (pattern == 1 && (dash == 0 || gap == 0))) {
      formatError("Invalid desktop dash pattern");
    }
    for (int k = 1; k < 6; ++k) {
      if (flag[k] != 0 && flag[k] != 1) formatError("Invalid desktop scene flag");
    }
    WindowsScenePath item;
    item.path = scene_geometry::decodePath(geometry->data() + pathStart, std::size_t(pathLength));
    if (clipLength > 0) {
      item.clip = scene_geometry::decodePath(geometry->data() + clipStart, std::size_t(clipLength));
    }
    const bool fill = flag[3] == 1;
    item.footprintOutline = flag[5] == 1;
    // Merging comes before dashing, so the dashes follow the merged outline. A fill keeps its
    // contours as sent; in a joined scene Batches::finishLast merges them.
    if (item.footprintOutline && !fill) item.path = scene_geometry::mergedOutline(item.path);
    if (!fill && pattern == 1) item.path = scene_geometry::dashed(item.path, budget, dash, gap, phase);
    item.paint.color = {style[0], style[1], style[2], style[3]};
    item.paint.style = fill ? WindowsPaintStyle::fill : WindowsPaintStyle::stroke;
    item.paint.strokeWidth = width;
    item.paint.cap = flag[1] == 1 ? WindowsStrokeCap::butt : WindowsStrokeCap::round;
    item.paint.join = flag[2] == 1 ? WindowsStrokeJoin::miter : WindowsStrokeJoin::round;
    item.paint.blend = flag[4] == 1 ? WindowsBlendMode::multiply : WindowsBlendMode::sourceOver;
    if (transforms) {
      const double* t = transforms->data() + 6 * i;
      for (int k = 0; k < 6; ++k) number(t[k], -1e7, 1e7);
      // A scale of 1e-10 on both axes has determinant 1e-20 and is refused.
      const double determinant = t[0] * t[3] - t[1] * t[2];
      if (determinant == 0 || std::abs(determinant) < 1e-18) {
        formatError("Degenerate desktop scene transform");
      }
      // Leaving out the identity also matters for joining: Batches::add refuses a continuation
      // when either item has a transform.
      if (!(t[0] == 1 && t[1] == 0 && t[2] == 0 && t[3] == 1 && t[4] == 0 && t[5] == 0)) {
        item.transform = QTransform(t[0], t[1], t[2], t[3], t[4], t[5]);
      }
    }
    parts.paths.push_back(std::move(item));
  }
  if (offset != geometryLength) formatError("Unclaimed desktop scene geometry");

  parts.images = WindowsSceneImage::decode(reply, int(items), parts.size);
  parts.texts = WindowsSceneText::decode(reply, int(items), parts.images, parts.size, fonts);
  if (const EncodableValue* selection = field(*map, "selection")) {
    parts.selection = WindowsSelection::decode(*selection);
  }
  // An item with 6 geometry values costs 48 + 16 + 64 + 24 = 152 bytes, plus 48 when the reply has
  // transforms. With images and texts added, the total may reach 16777216 - 4096 = 16773120.
  int64_t footprint = bytesOf(*geometry) + bytesOf(*ranges) + bytesOf(*styles) + bytesOf(*flags) +
                      (transforms ? bytesOf(*transforms) : 0) +
                      int64_t(parts.images.size()) * WindowsSceneImage::kFootprint;
  for (const std::unique_ptr<WindowsSceneText>& text : parts.texts) footprint += text->footprint();
  if (footprint + kTransportAllowance > kTransportLimit) {
    formatError("Desktop scene transport exceeds limit");
  }
  parts.footprint = footprint;

  std::shared_ptr<WindowsScene> scene(new WindowsScene(std::move(parts), false));
  // If one box fails to prepare, all of them are disposed before the error goes on to the caller.
  try {
    for (const std::unique_ptr<WindowsSceneText>& text : scene->texts_) text->prepare();
  } catch (...) {
    scene->dispose();
    throw;
  }
  return scene;
}

namespace {

struct RetiredScenes {
  std::vector<std::shared_ptr<WindowsScene>> scenes;
  bool flushScheduled = false;
};

RetiredScenes& retired() {
  static RetiredScenes* set = new RetiredScenes;  // UI thread only, lives until exit
  return *set;
}

// Takes the list and clears the flag before disposing anything, so a scene retired during a
// dispose call starts a fresh list with its own callback instead of changing the vector being
// walked.
void flushRetiredScenes() {
  RetiredScenes& set = retired();
  set.flushScheduled = false;
  std::vector<std::shared_ptr<WindowsScene>> scenes = std::move(set.scenes);
  set.scenes.clear();
  for (const std::shared_ptr<WindowsScene>& scene : scenes) scene->dispose();
}

}  // namespace

// Compares addresses without looking into the scene. The answer turns false once the flush has
// taken the list, just before the scenes are disposed.
bool windowsSceneRetiring(const WindowsScene* scene) {
  if (!scene) return false;
  for (const std::shared_ptr<WindowsScene>& waiting : retired().scenes) {
    if (waiting.get() == scene) return true;
  }
  return false;
}

// The list shares ownership, so the scene lives on until the flush even if the caller held the
// last pointer. Three scenes retired before one flush share a single callback.
void retireWindowsScene(std::shared_ptr<WindowsScene> scene) {
  if (!scene) return;
  RetiredScenes& set = retired();
  for (const std::shared_ptr<WindowsScene>& waiting : set.scenes) {
    if (waiting == scene) return;
  }
  set.scenes.push_back(std::move(scene));
  if (set.flushScheduled) return;
  set.flushScheduled = true;
  vexa::ui::FrameScheduler::instance().addPostFrameCallback(&flushRetiredScenes);
}

}  // namespace quillary_vexa
