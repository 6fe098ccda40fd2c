/*
 * Stacks pages into one centred column, measured in page units, and does the arithmetic of the
 * camera that shows it: a surface point is offset plus content point times scale. layoutPages
 * builds the rectangles. fit, refit and move then write the camera, and fit and move end in clamp
 * so that the offset suits the new scale. visible and current go the other way, from viewport
 * edges back to page units, with a binary search that needs the rectangles in top-to-bottom order.
 * Nothing is kept between calls.
 */
#include "windows/surface/surface_layout.h"

#include "utils/exceptions.h"
#include "windows/document_painter.h"

#include <algorithm>
#include <cmath>

namespace quillary_vexa::surface_layout {
namespace {

// std::clamp is undefined for lo > hi; the camera's bounds can cross for degenerate sizes.
double bounded(double value, double lo, double hi) { return std::max(lo, std::min(value, hi)); }

// NaN and infinity fail here, and so does zero, because normalized divides by the sides.
bool validSide(double side) { return std::isfinite(side) && side > 0 && side <= kMaxPageSide; }

}  // namespace

// The floor of 1 keeps the scales computed in fit above zero when the insets cover the whole
// viewport.
QSizeF Viewport::available() const {
  return {std::max(size.width() - insets.left() - insets.right(), 1.0),
          std::max(size.height() - insets.top() - insets.bottom(), 1.0)};
}

QPointF Viewport::availableCentre() const {
  const QSizeF free = available();
  return {insets.left() + free.width() / 2, insets.top() + free.height() / 2};
}

// Pages of 100 × 200 and 300 × 100, shown unturned, give a width of 300 + 64 = 364, rectangles at
// (132, 16) and (32, 232), and a content height of 348. An empty list gives no rectangles and a
// content size of 64 × 16.
Layout layoutPages(const std::vector<WindowsSurfacePage>& pages) {
  if (pages.size() > std::size_t(kMaxPages)) throw talvo::ArgumentError("Too many desktop pages");
  double widest = 0;
  for (const WindowsSurfacePage& page : pages) {
    if (!validSide(page.size.width()) || !validSide(page.size.height()) || page.quarterTurns < 0 ||
        page.quarterTurns > 3) {
      throw talvo::ArgumentError("Invalid desktop surface page");
    }
    widest = std::max(widest, page.displayedSize().width());
  }
  // Centring needs the widest page, so the rectangles wait for a second pass.
  Layout layout;
  const double width = widest + kSideMargin;
  layout.rects.reserve(pages.size());
  double y = kGap;
  for (const WindowsSurfacePage& page : pages) {
    const QSizeF shown = page.displayedSize();
    layout.rects.emplace_back((width - shown.width()) / 2, y, shown.width(), shown.height());
    y += shown.height() + kGap;
  }
  layout.content = QSizeF(width, y);
  return layout;
}

bool fit(Camera& camera, const Layout& layout, const Viewport& viewport, int currentPage) {
  if (!viewport.positive() || layout.rects.empty()) return false;
  const int index = std::clamp(currentPage, 1, int(layout.rects.size())) - 1;
  const QRectF& rect = layout.rects[std::size_t(index)];
  const QSizeF free = viewport.available();
  camera.fitScale = free.width() / layout.content.width();
  // The page must fit by height too, with a gap above and below. With a fit scale of 2, a free
  // height of 600 and a page 368 high, 600 / 400 = 1.5 wins.
  camera.scale = std::min(camera.fitScale, free.height() / (rect.height() + 2 * kGap));
  // A tall page may fit only below the usual minimum zoom; the minimum then drops to that scale.
  camera.minimumScale = std::min(camera.fitScale * kMinZoom, camera.scale);
  camera.offset =
      QPointF(viewport.insets.left() + (free.width() - layout.content.width() * camera.scale) / 2,
              viewport.insets.top() + kGap - rect.top() * camera.scale);
  // This can move the page from the place just computed, for instance when the whole column is
  // short enough to be centred.
  clamp(camera, layout, viewport);
  return true;
}

void clamp(Camera& camera, const Layout& layout, const Viewport& viewport) {
  const QSizeF free = viewport.available();
  const double cw = layout.content.width() * camera.scale;
  const double ch = layout.content.height() * camera.scale;
  const QMarginsF& in = viewport.insets;
  double x = camera.offset.x();
  double y = camera.offset.y();
  if (cw > free.width()) {
    // With 800 free, no insets and content 1000 wide, x stays between -232 and 32.
    x = bounded(x, viewport.size.width() - in.right() - cw - kOvershoot, in.left() + kOvershoot);
  } else {
    x = in.left() + (free.width() - cw) / 2;
  }
  if (ch > free.height()) {
    y = bounded(y, viewport.size.height() - in.bottom() - ch, in.top());
  } else {
    y = in.top() + (free.height() - ch) / 2;
  }
  camera.offset = QPointF(x, y);
}

void refit(Camera& camera, const Layout& layout, const Viewport& viewport) {
  const double freeWidth =
      std::max(viewport.size.width() - viewport.insets.left() - viewport.insets.right(), 1.0);
  camera.fitScale = freeWidth / layout.content.width();
  // The current scale is left alone, so the minimum must not rise above it, or the next zoom would
  // jump.
  camera.minimumScale = std::min(camera.fitScale * kMinZoom, camera.scale);
}

void move(Camera& camera, const Layout& layout, const Viewport& viewport, QPointF pan,
          QPointF focal, double factor) {
  // The content point under the focal point. Solving the offset for it again after the zoom keeps
  // it there: offset 0, scale 1, focal 100 and factor 2 give offset -100.
  const QPointF anchor = (focal - camera.offset) / camera.scale;
  if (factor != 1) {
    // A scale already above the maximum, as after a refit to a narrower viewport, is not pulled
    // down.
    camera.scale = bounded(camera.scale * factor, camera.minimumScale,
                           std::max(camera.fitScale * kMaxZoom, camera.scale));
  }
  camera.offset = focal - anchor * camera.scale + pan;
  clamp(camera, layout, viewport);
}

std::vector<int> visible(const Layout& layout, const Camera& camera, QSizeF viewport) {
  std::vector<int> pages;
  // Written as a negation so that NaN sizes are refused too.
  if (!(viewport.width() > 0 && viewport.height() > 0) || layout.rects.empty()) return pages;
  const double top = -camera.offset.y() / camera.scale;
  const double bottom = (viewport.height() - camera.offset.y()) / camera.scale;
  // Finds the first page that does not end above the top edge. A page that only touches an edge
  // still counts.
  auto it = std::lower_bound(layout.rects.begin(), layout.rects.end(), top,
                             [](const QRectF& rect, double y) { return rect.bottom() < y; });
  for (; it != layout.rects.end() && it->top() <= bottom; ++it) {
    pages.push_back(int(it - layout.rects.begin()) + 1);
  }
  return pages;
}

int current(const Layout& layout, const Camera& camera, const Viewport& viewport) {
  if (!viewport.positive() || layout.rects.empty() || !(camera.scale > 0)) return 0;
  const double top = (viewport.insets.top() - camera.offset.y()) / camera.scale;
  const double bottom =
      (viewport.size.height() - viewport.insets.bottom() - camera.offset.y()) / camera.scale;
  int best = 0;
  double most = 0;
  auto it = std::lower_bound(layout.rects.begin(), layout.rects.end(), top,
                             [](const QRectF& rect, double y) { return rect.bottom() < y; });
  for (; it != layout.rects.end() && it->top() < bottom; ++it) {
    const double rows = std::min(it->bottom(), bottom) - std::max(it->top(), top);
    // Strictly more, so the earlier page keeps a tie and a page with no rows inside is not chosen.
    if (rows > most) {
      most = rows;
      best = int(it - layout.rects.begin()) + 1;
    }
  }
  return best;
}

// Undoes the page's turn, then divides by the unturned sides. A 100 × 200 page with one quarter
// turn maps displayed (50, 25) to (25, 150), which is (0.25, 0.75).
QPointF normalized(const WindowsSurfacePage& page, QPointF displayed, bool clamp) {
  const double w = page.size.width();
  const double h = page.size.height();
  const double u = displayed.x();
  const double v = displayed.y();
  QPointF point;
  switch (page.quarterTurns) {
    case 1:
      point = {v, h - u};
      break;
    case 2:
      point = {w - u, h - v};
      break;
    case 3:
      point = {w - v, u};
      break;
    default:
      point = {u, v};
      break;
  }
  point = QPointF(point.x() / w, point.y() / h);
  if (clamp) point = QPointF(std::clamp(point.x(), 0.0, 1.0), std::clamp(point.y(), 0.0, 1.0));
  return point;
}

QPointF surfacePoint(const WindowsSurfacePage& page, const QRectF& rect, const Camera& camera,
                     QPointF fraction) {
  return camera.offset + (rect.topLeft() + windowsDisplayedPoint(page, fraction)) * camera.scale;
}

QPointF scrollDelta(QPoint angleDelta, QPoint pixelDelta) {
  if (!pixelDelta.isNull()) return QPointF(-pixelDelta.x(), -pixelDelta.y());
  // One notch with an angle of +120 gives -60.
  return QPointF(-angleDelta.x(), -angleDelta.y()) * (kWheelNotch / 120.0);
}

// The exponential makes equal steps up and down cancel out: -60 zooms by about 1.22 and +60 by its
// reciprocal. A single event stays between about 0.37 and 2.72.
double wheelZoomFactor(double dy) { return std::exp(std::clamp(-dy / kWheelZoomUnits, -1.0, 1.0)); }

}  // namespace quillary_vexa::surface_layout
