/*
 * Computes cropped and mirrored copies of an image drawing, leaving the argument untouched. Both
 * work on the four corner points, ordered left-top, right-top, right-bottom, left-bottom of the
 * image, and throw unless the drawing is an unlocked image with those four corners.
 */
#include "drawing/session/image_edits.h"

#include <utility>

#include "desktop/error.h"
#include "desktop/image_asset.h"
#include "drawing/geometry/ink_path.h"

namespace quillary::drawing {
namespace {

bool isEditableImage(const Mark& drawing) {
  return drawing.kind == kImageKind && !drawing.locked && drawing.image &&
         drawing.points.size() == 4;
}

ImageCrop toCrop(const std::array<double, 4>& crop) { return {crop[0], crop[1], crop[2], crop[3]}; }

}  // namespace

Mark croppedImage(const Mark& image, const std::array<double, 4>& crop) {
  if (!isEditableImage(image)) throw Error("Select an unlocked image to crop");
  validateImageCrop(toCrop(crop));
  // The current crop is checked too, because its width and height become the divisors in onPage.
  validateImageCrop(toCrop(image.crop));
  // Plain names: clang 14 cannot capture structured bindings in the lambda below.
  const double l = image.crop[0], t = image.crop[1], r = image.crop[2], b = image.crop[3];
  const Point p0 = image.points[0];
  const Point p1 = image.points[1];
  const Point p3 = image.points[3];
  const auto onPage = [&](double x, double y) {
    // Position relative to the current crop: with a current left of 0.5 and right of 1, a new left
    // of 0.25 gives u = -0.5, so the edge moves outward by half the present width.
    const double u = (x - l) / (r - l);
    const double v = (y - t) / (b - t);
    return Point{p0.x + u * (p1.x - p0.x) + v * (p3.x - p0.x),
                 p0.y + u * (p1.y - p0.y) + v * (p3.y - p0.y)};
  };
  const std::vector<Point> corners{onPage(crop[0], crop[1]), onPage(crop[2], crop[1]),
                                   onPage(crop[2], crop[3]), onPage(crop[0], crop[3])};
  std::array<ImageCorner, 4> placement;
  for (size_t i = 0; i < 4; ++i) placement[i] = {corners[i].x, corners[i].y};
  validateImagePlacement(placement, image.style.opacity);
  Mark result = image;
  result.bounds = normalizedCurveBounds(corners, kStraightPath);
  result.points = corners;
  result.crop = crop;
  return result;
}

Mark flippedImage(const Mark& image, uint32_t axis) {
  if (!isEditableImage(image)) throw Error("Select an unlocked image to flip");
  if (axis != kFlipHorizontal && axis != kFlipVertical) throw Error("Invalid image flip axis");
  Mark result = image;
  auto& p = result.points;
  // Swapping corners mirrors the content within the same outline, so bounds and crop stay as they
  // are.
  if (axis == kFlipHorizontal) {
    std::swap(p[0], p[1]);
    std::swap(p[2], p[3]);
  } else {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
  return result;
}

}  // namespace quillary::drawing
