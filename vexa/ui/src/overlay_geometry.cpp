/*
 * Computes where overlays go from the available area, a wanted size and some limits, without
 * touching any widget. Sizes are limited before positions are worked out from them, and the
 * results are in the same coordinates as the area.
 */
#include "vexa/ui/overlay_geometry.h"

#include <algorithm>
#include <cmath>

namespace vexa::ui {

// A maxWidth of 0 sets no limit beyond the insets. In an 800 by 600 area with room to spare, a
// wish for 900 by 300 under a maxWidth of 560 becomes 560 by 300 at (120, 150).
QRect dialogGeometry(const QRect& area, QSize preferred, const DialogLayout& layout) {
  const QRect free = area.marginsRemoved(layout.insets);
  int maxWidth = std::max(0, free.width());
  if (layout.maxWidth > 0) maxWidth = std::min(maxWidth, layout.maxWidth);
  const int maxHeight =
      std::max(0, std::min(free.height(),
                           static_cast<int>(std::floor(area.height() * layout.maxHeightFactor))));
  const int width = std::clamp(preferred.width(), 0, maxWidth);
  const int height = std::clamp(preferred.height(), 0, maxHeight);
  return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2,
               width, height);
}

QRect bottomSheetGeometry(const QRect& area, int preferredHeight, const SheetLayout& layout) {
  const int width = layout.maxWidth > 0 ? std::min(area.width(), layout.maxWidth) : area.width();
  const int maxHeight = static_cast<int>(std::floor(area.height() * layout.maxHeightFactor));
  const int height = std::clamp(preferredHeight, 0, maxHeight);
  return QRect(area.x() + (area.width() - width) / 2, area.y() + area.height() - height, width,
               height);
}

QRect popupMenuGeometry(const QRect& anchor, QSize size, const QRect& area, bool rightToLeft,
                        int margin) {
  const QRect free = area.adjusted(margin, margin, -margin, -margin);
  const int width = std::min(size.width(), std::max(0, free.width()));
  const int height = std::min(size.height(), std::max(0, free.height()));
  int x = rightToLeft ? anchor.x() + anchor.width() - width : anchor.x();
  int y = anchor.y() + anchor.height();
  // bottom() is the last row inside, hence the + 1. With free space from 8 to 292, a menu 100 high
  // below an anchor at y 250 and 30 high would end at 380; 250 - 100 = 150 is inside, so it opens
  // above.
  if (y + height > free.bottom() + 1 && anchor.y() - height >= free.top()) y = anchor.y() - height;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  x = std::clamp(x, free.left(), std::max(free.left(), free.right() + 1 - width));
  y = std::clamp(y, free.top(), std::max(free.top(), free.bottom() + 1 - height));
  return QRect(x, y, width, height);
}

QRect bottomBannerGeometry(const QRect& area, QSize size, int bottomGap) {
  // The width is cut to the area while the height is used as given.
  const int width = std::min(size.width(), area.width());
  return QRect(area.x() + (area.width() - width) / 2,
               area.y() + area.height() - bottomGap - size.height(), width, size.height());
}

}  // namespace vexa::ui
