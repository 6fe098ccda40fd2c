#pragma once

#include "windows/page_cache.h"

#include <QMarginsF>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace quillary_vexa::surface_layout {

inline constexpr int kMaxPages = 10000;
inline constexpr double kMaxPageSide = 65536;
inline constexpr double kGap = 16;         // above the first page, between pages, below the last
inline constexpr double kSideMargin = 64;  // added to the widest page
inline constexpr double kOvershoot = 32;   // horizontal panning past the content
inline constexpr double kMaxZoom = 12;     // × the fit scale
inline constexpr double kMinZoom = 0.25;   // × the fit scale
inline constexpr double kWheelNotch = 60;  // scroll units of one 120-step wheel notch
inline constexpr double kWheelZoomUnits = 300;

// The stacked column: one content rectangle per page (page units) and the column's size.
struct Layout {
  std::vector<QRectF> rects;
  QSizeF content;
};

// The surface's view of the column: viewport size and the insets chrome covers.
struct Viewport {
  QSizeF size;
  QMarginsF insets;

  bool positive() const { return size.width() > 0 && size.height() > 0; }
  // The part chrome leaves free, at least 1 × 1.
  QSizeF available() const;
  QPointF availableCentre() const;
};

struct Camera {
  QPointF offset;
  double scale = 1;
  double fitScale = 1;
  double minimumScale = 0.25;
};

// Throws talvo::ArgumentError "Too many desktop pages" or "Invalid desktop surface page".
Layout layoutPages(const std::vector<WindowsSurfacePage>& pages);

// Fits the page `currentPage` (1-based, clamped) into the free part of the viewport, its top
// edge one gap below the top inset. False (nothing changed) without pages or a positive viewport.
bool fit(Camera& camera, const Layout& layout, const Viewport& viewport, int currentPage);
// Keeps the content on screen: narrow content is centred, wide content may overshoot sideways
// by kOvershoot, and vertically not at all.
void clamp(Camera& camera, const Layout& layout, const Viewport& viewport);
// The fit scale for the viewport's free width, and the minimum scale it implies.
void refit(Camera& camera, const Layout& layout, const Viewport& viewport);
// Pans by `pan` and zooms by `factor` about `focal` (surface units), then clamps.
void move(Camera& camera, const Layout& layout, const Viewport& viewport, QPointF pan,
          QPointF focal, double factor);
// 1-based numbers of the pages the viewport's rows show, top to bottom.
std::vector<int> visible(const Layout& layout, const Camera& camera, QSizeF viewport);
// The 1-based page the reader is on: the one showing the most rows between the top and bottom
// insets (the earlier one on a tie), 0 when none shows there. A strip of a page behind the chrome
// or in the gap above a fitted page does not make it current.
int current(const Layout& layout, const Camera& camera, const Viewport& viewport);

// A displayed page point (page units) as a fraction of the unrotated page.
QPointF normalized(const WindowsSurfacePage& page, QPointF displayed, bool clamp);
// A fraction of the unrotated page at its place on the surface.
QPointF surfacePoint(const WindowsSurfacePage& page, const QRectF& rect, const Camera& camera,
                     QPointF fraction);

// A wheel event's scroll delta in surface units, positive when the content moves up or left:
// the pixel delta where the device gives one, else kWheelNotch per 120 steps of angle.
QPointF scrollDelta(QPoint angleDelta, QPoint pixelDelta);
// The zoom of a Ctrl+wheel step of `dy` scroll units.
double wheelZoomFactor(double dy);

}  // namespace quillary_vexa::surface_layout
