/*
 * Wraps items into rows, skipping empty ones. Measuring and positioning share one routine:
 * heightForWidth runs it without applying, setGeometry runs it with, so the height promised for a
 * width matches the rows laid out.
 */
#include "screens/main_screen/quiz_screen/quiz_flow_layout.h"

#include <QWidget>

namespace talvo {

QuizFlowLayout::QuizFlowLayout(QWidget* parent, int spacing, int runSpacing)
    : QLayout(parent), spacing_(spacing), runSpacing_(runSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

QuizFlowLayout::~QuizFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void QuizFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* QuizFlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* QuizFlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize QuizFlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  return size;
}

QSize QuizFlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    width += item->sizeHint().width() + (width ? spacing_ : 0);
    height = std::max(height, item->sizeHint().height());
  }
  return {width, height};
}

void QuizFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

// With spacings of 8, a width of 100 and three items of 40 by 30, the second ends at 88 and fits;
// the third would end at 136 and wraps to y 38, giving a height of 68. An item at x 0 doesn't
// wrap, which avoids an empty first row.
int QuizFlowLayout::place(const QRect& rect, bool apply) const {
  const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
  int x = 0;
  int y = 0;
  int rowHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint().boundedTo(QSize(std::max(1, rect.width()), QWIDGETSIZE_MAX));
    if (x > 0 && x + hint.width() > rect.width()) {
      x = 0;
      y += rowHeight + runSpacing_;
      rowHeight = 0;
    }
    if (apply) {
      // QRect::right() is the last pixel inside, hence the + 1 when counting from the right edge.
      const int left = rtl ? rect.right() + 1 - x - hint.width() : rect.x() + x;
      item->setGeometry(QRect(QPoint(left, rect.y() + y), hint));
    }
    x += hint.width() + spacing_;
    rowHeight = std::max(rowHeight, hint.height());
  }
  return y + rowHeight;
}

}  // namespace talvo
