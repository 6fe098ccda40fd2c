#pragma once

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

namespace vexa::ui {

// A vertical list, or a grid of `columns` equal columns, that builds widgets only for the rows
// inside the viewport (none ahead of it) and drops those that scroll out. Rows have one fixed
// extent. A grid mirrors its columns in right-to-left layouts.
class LazyListView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  using Builder = std::function<QWidget*(int index, QWidget* parent)>;

  explicit LazyListView(QWidget* parent = nullptr);
  ~LazyListView() override;

  void setBuilder(Builder builder);
  void setItemCount(int count);
  int itemCount() const { return count_; }
  void setItemExtent(int extent);
  int itemExtent() const { return extent_; }
  void setColumns(int columns);
  int columns() const { return columns_; }
  void setSpacing(int mainAxis, int crossAxis);
  void setPadding(const QMargins& padding);

  // Builds the visible items again (data changed).
  void rebuild();

  void scrollToIndex(int index);
  int scrollOffset() const;
  void setScrollOffset(int offset);

  // The built items: index -> widget.
  int builtCount() const { return static_cast<int>(built_.size()); }
  std::vector<int> builtIndices() const;
  QWidget* itemWidget(int index) const;
  // How many times the builder ran (every build, first or again).
  int buildCount() const { return builds_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateScrollBar();
  void layoutItems();
  int rowCount() const;
  int rowStride() const { return extent_ + mainSpacing_; }
  QRect itemRect(int index) const;

  Builder builder_;
  int count_ = 0;
  int extent_ = 48;
  int columns_ = 1;
  int mainSpacing_ = 0;
  int crossSpacing_ = 0;
  QMargins padding_;
  int builds_ = 0;
  std::map<int, QPointer<QWidget>> built_;
};

}  // namespace vexa::ui
