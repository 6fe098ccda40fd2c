#pragma once

#include "design_system/talvo_tap_area.h"

#include <QScrollArea>

#include <functional>
#include <vector>

namespace talvo {

struct TalvoBreadcrumbItem {
  QString label;
  std::function<void()> onTap;
};

// One segment of a trail; the current (last) one is never tappable.
class TalvoBreadcrumbSegment : public TalvoTapArea {
  Q_OBJECT

 public:
  TalvoBreadcrumbSegment(TalvoBreadcrumbItem item, bool current, QWidget* parent = nullptr);
  bool isCurrent() const { return current_; }
  QColor textColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;

  TalvoBreadcrumbItem item_;
  bool current_;
};

// The trail of the browsing pages: segments separated by "/", scrolling sideways.
class TalvoBreadcrumb : public QScrollArea {
  Q_OBJECT

 public:
  explicit TalvoBreadcrumb(std::vector<TalvoBreadcrumbItem> items, QWidget* parent = nullptr);

  std::vector<TalvoBreadcrumbSegment*> segments() const;
  int separatorCount() const;
  QSize sizeHint() const override;
};

}  // namespace talvo
