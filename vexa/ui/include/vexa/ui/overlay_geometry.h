#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace vexa::ui {

// Geometry of the in-window overlays, computed here rather than by a window manager so it is
// the same under every platform plug-in.

struct DialogLayout {
  QMargins insets{40, 24, 40, 24};  // kept free around a dialog
  int maxWidth = 0;                 // 0: no cap beyond the insets
  qreal maxHeightFactor = 0.9;      // of the area's height
};
// Centred in `area`, the preferred size bounded by the insets and caps.
QRect dialogGeometry(const QRect& area, QSize preferred, const DialogLayout& layout = {});

struct SheetLayout {
  int maxWidth = 640;
  qreal maxHeightFactor = 0.9;
};
// Anchored to the bottom of `area`, centred across it; `preferredHeight` bounded by the cap.
QRect bottomSheetGeometry(const QRect& area, int preferredHeight, const SheetLayout& layout = {});

// A menu of `size` for the `anchor` rectangle: below it, aligned to its start edge (the left in
// left-to-right layouts, the right in right-to-left ones); above it when it does not fit below;
// always inside `area` less `margin`.
QRect popupMenuGeometry(const QRect& anchor, QSize size, const QRect& area, bool rightToLeft,
                        int margin = 8);

// A toast or snack bar of `size`: centred across `area`, `bottomGap` above its bottom.
QRect bottomBannerGeometry(const QRect& area, QSize size, int bottomGap);

}  // namespace vexa::ui
