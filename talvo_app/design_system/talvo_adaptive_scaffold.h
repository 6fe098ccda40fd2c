#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace vexa::ui {
struct IconEntry;
}

namespace talvo {

struct TalvoAdaptiveDestination {
  const vexa::ui::IconEntry* icon = nullptr;
  QString label;
  int badgeCount = 0;  // shown on the icon when above 0
};

class TalvoNavigationRail;

// The main shell's frame. Below 1024 pixels of window width: the app bar on top, the body, the
// bottom bar. From 1024: a navigation rail at the start edge, a 1-pixel divider, then the app
// bar over the body; from 1440 the rail is extended (labels beside the icons).
class TalvoAdaptiveScaffold : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QWidget* body = nullptr;
    std::vector<TalvoAdaptiveDestination> destinations;
    int selectedIndex = 0;
    std::function<void(int)> onSelected;
    QWidget* bottomBar = nullptr;
    QWidget* appBar = nullptr;  // at its preferred height
  };

  explicit TalvoAdaptiveScaffold(Fields fields, QWidget* parent = nullptr);

  // New badges or another highlighted destination (-1: none) without rebuilding the frame.
  void setNavigation(std::vector<TalvoAdaptiveDestination> destinations, int selectedIndex);

  bool isDesktopLayout() const { return desktop_; }
  TalvoNavigationRail* rail() const { return rail_; }
  QWidget* divider() const { return divider_; }
  // The column the app bar sits in: the page's top on narrow windows, beside the rail on
  // desktop ones.
  QWidget* appBarHolder() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void relayout();

  Fields fields_;
  QWidget* narrow_ = nullptr;
  QWidget* wide_ = nullptr;
  QWidget* wideColumn_ = nullptr;
  TalvoNavigationRail* rail_ = nullptr;
  QWidget* divider_ = nullptr;
  bool desktop_ = false;
  bool built_ = false;
  bool hooked_ = false;
};

// The desktop navigation rail: one destination per entry, the selected one marked.
class TalvoNavigationRail : public QWidget {
  Q_OBJECT

 public:
  TalvoNavigationRail(std::vector<TalvoAdaptiveDestination> destinations, int selectedIndex,
                      std::function<void(int)> onSelected, QWidget* parent = nullptr);

  bool isExtended() const { return extended_; }
  void setExtended(bool extended);
  void setDestinations(std::vector<TalvoAdaptiveDestination> destinations, int selectedIndex);
  int selectedIndex() const { return selected_; }
  int destinationCount() const { return int(destinations_.size()); }
  // The text the badge of destination `index` shows; empty when it is hidden.
  QString badgeText(int index) const;
  QRect destinationRect(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<TalvoAdaptiveDestination> destinations_;
  int selected_;
  std::function<void(int)> onSelected_;
  bool extended_ = false;
};

}  // namespace talvo
