/*
 * Shows a long list or grid of equal-height rows while keeping widgets just for the rows that meet
 * the viewport. Changing a setting discards the built widgets and starts over through rebuild(),
 * whereas scrolling, resizing and a change of layout direction go to layoutItems(), which keeps
 * the widgets still in range. The scroll bar's value is the one record of the position, so its
 * range has to be updated before items are placed.
 */
#include "vexa/ui/lazy_list.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace vexa::ui {

LazyListView::LazyListView(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
}

LazyListView::~LazyListView() = default;

void LazyListView::setBuilder(Builder builder) {
  builder_ = std::move(builder);
  rebuild();
}

void LazyListView::setItemCount(int count) {
  count_ = std::max(0, count);
  rebuild();
}

void LazyListView::setItemExtent(int extent) {
  extent_ = std::max(1, extent);
  rebuild();
}

void LazyListView::setColumns(int columns) {
  columns_ = std::max(1, columns);
  rebuild();
}

void LazyListView::setSpacing(int mainAxis, int crossAxis) {
  mainSpacing_ = std::max(0, mainAxis);
  crossSpacing_ = std::max(0, crossAxis);
  rebuild();
}

void LazyListView::setPadding(const QMargins& padding) {
  padding_ = padding;
  rebuild();
}

void LazyListView::rebuild() {
  // The widgets go before the scroll bar is touched: narrowing its range can move its value, which
  // calls layoutItems() through scrollContentsBy() and must not find items of the old settings.
  for (auto& [index, widget] : built_) delete widget.data();
  built_.clear();
  updateScrollBar();
  layoutItems();
}

// Rounds up so a partly filled last row counts: 10 items in 3 columns give (10 + 2) / 3 = 4 rows.
int LazyListView::rowCount() const { return (count_ + columns_ - 1) / columns_; }

void LazyListView::updateScrollBar() {
  const int rows = rowCount();
  const int content =
      rows == 0 ? 0
                : padding_.top() + padding_.bottom() + rows * extent_ + (rows - 1) * mainSpacing_;
  const int page = viewport()->height();
  verticalScrollBar()->setRange(0, std::max(0, content - page));
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setSingleStep(std::max(1, extent_ / 2));
}

QRect LazyListView::itemRect(int index) const {
  const int row = index / columns_;
  int column = index % columns_;
  if (layoutDirection() == Qt::RightToLeft) column = columns_ - 1 - column;
  const int width = viewport()->width() - padding_.left() - padding_.right();
  const int cell = (width - (columns_ - 1) * crossSpacing_) / columns_;
  const int x = padding_.left() + column * (cell + crossSpacing_);
  const int y = padding_.top() + row * rowStride() - verticalScrollBar()->value();
  return QRect(x, y, std::max(0, cell), extent_);
}

void LazyListView::layoutItems() {
  const int offset = verticalScrollBar()->value();
  const int height = viewport()->height();
  int firstRow = 0;
  int lastRow = -1;
  if (count_ > 0 && height > 0) {
    // With extent 50, stride 60, no padding, offset 55 and height 100, top is 55 and bottom 155.
    // Row 0 ends at 50, so the gap check below moves firstRow to 1, and lastRow is 154 / 60 = 2.
    const int top = std::max(0, offset - padding_.top());
    const int bottom = offset + height - padding_.top();  // exclusive
    firstRow = std::min(rowCount() - 1, top / rowStride());
    // A row is visible when any of its pixels is: starting before `bottom`.
    lastRow = bottom <= 0 ? -1 : std::min(rowCount() - 1, (bottom - 1) / rowStride());
    // The gap after a row is not the row: skip the row when `top` falls in that gap.
    if (top - firstRow * rowStride() >= extent_ && firstRow < lastRow) ++firstRow;
  }
  const int first = firstRow * columns_;
  // With nothing visible last is -1, so the loops below drop what is built and create nothing.
  const int last = lastRow < firstRow ? -1 : std::min(count_ - 1, (lastRow + 1) * columns_ - 1);
  for (auto it = built_.begin(); it != built_.end();) {
    // A null pointer means the widget was destroyed elsewhere; dropping the entry lets the next
    // loop build it again if it is in range.
    if (it->first < first || it->first > last || !it->second) {
      delete it->second.data();
      it = built_.erase(it);
    } else {
      ++it;
    }
  }
  for (int index = first; index <= last; ++index) {
    QPointer<QWidget>& widget = built_[index];
    if (!widget && builder_) {
      widget = builder_(index, viewport());
      ++builds_;
      if (widget) {
        widget->setParent(viewport());
        widget->show();
      }
    }
    if (widget) widget->setGeometry(itemRect(index));
  }
  // An index whose builder gave null has left an empty entry; removing it keeps builtIndices() to
  // real widgets and lets the next layout ask again.
  for (auto it = built_.begin(); it != built_.end();) {
    it = it->second ? std::next(it) : built_.erase(it);
  }
}

void LazyListView::scrollToIndex(int index) {
  if (index < 0 || index >= count_) return;
  // The scroll bar clamps the value, so a row near the end may stop short of the top edge.
  verticalScrollBar()->setValue(padding_.top() + (index / columns_) * rowStride());
}

int LazyListView::scrollOffset() const { return verticalScrollBar()->value(); }

void LazyListView::setScrollOffset(int offset) { verticalScrollBar()->setValue(offset); }

std::vector<int> LazyListView::builtIndices() const {
  std::vector<int> indices;
  for (const auto& [index, widget] : built_) indices.push_back(index);
  return indices;
}

QWidget* LazyListView::itemWidget(int index) const {
  auto found = built_.find(index);
  return found == built_.end() ? nullptr : found->second.data();
}

void LazyListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBar();
  layoutItems();
}

// Positions are computed afresh from the scroll bar's value, so the deltas are not needed.
void LazyListView::scrollContentsBy(int, int) { layoutItems(); }

void LazyListView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) layoutItems();
}

}  // namespace vexa::ui
