#pragma once

#include "screens/main_screen/widgets/shell_scroll.h"
#include "utils/listener_list.h"

#include <QWidget>

#include <array>
#include <memory>

namespace vexa::ui {
class PageView;
}

namespace talvo {

class Clock;
class ConnectivitySource;
class MotionController;
class MyAppBar;
class TalvoAdaptiveScaffold;

// Keeps one shell page alive while it is off screen (the page view never rebuilds it).
class RetainedDestination : public QWidget {
  Q_OBJECT

 public:
  RetainedDestination(QWidget* page, QWidget* parent = nullptr);
  QWidget* page() const { return page_; }

 private:
  QWidget* page_;
};

// The app bar in a slot of height H x t, moved up by (1 - t) x H; it takes no input while
// partly hidden.
class CollapsingHomeAppBar : public QWidget {
  Q_OBJECT

 public:
  explicit CollapsingHomeAppBar(MyAppBar* bar, QWidget* parent = nullptr);
  void setProgress(qreal t, int barHeight);
  qreal progress() const { return t_; }
  MyAppBar* bar() const { return bar_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  MyAppBar* bar_;
  qreal t_ = 1;
  int barHeight_ = 56;
};

// The signed-in student's frame: six kept-alive pages, four destinations on a bottom bar or
// a rail, and the top app bar that slides away on scroll in narrow windows.
class MainScreen : public QWidget {
  Q_OBJECT

 public:
  // `connectivity` null: the system's; `clock` null: the system clock.
  explicit MainScreen(QWidget* parent = nullptr, Clock* clock = nullptr,
                      ConnectivitySource* connectivity = nullptr);
  ~MainScreen() override;

  TalvoAdaptiveScaffold* scaffold() const { return scaffold_; }
  vexa::ui::PageView* pageView() const { return pageView_; }
  MyAppBar* appBar() const { return appBar_; }
  CollapsingHomeAppBar* appBarSlot() const { return appBarSlot_; }
  // The bottom bar now: "mobile-nav" or, on the cart page, "cart-utility-nav".
  QWidget* bottomBar() const { return bottomBar_; }
  // The page widget (inside its retained wrapper) once built.
  QWidget* page(int index) const;
  bool chromeVisible() const { return chromeVisible_; }
  // The app bar controller's value (1 shown, 0 hidden).
  qreal appBarValue() const;

  void selectPage(int page);
  void _onScroll(const ShellScrollNotification& notification);
  // The back request of the home or library page: pops its nested navigator when that page is
  // current and it can pop.
  bool handleBack();

 private:
  void _showChrome() { _setChromeVisible(true); }
  void _hideChrome() { _setChromeVisible(false); }
  void _setChromeVisible(bool visible);
  void _syncPageController(int page);
  void onNavigatorState(int page);
  void rebuildNavigation();
  void layoutAppBar();
  QWidget* buildPage(int index, QWidget* parent);
  QWidget* buildBottomBar(int page);

  Clock* clock_;
  std::unique_ptr<ConnectivitySource> ownConnectivity_;
  TalvoAdaptiveScaffold* scaffold_ = nullptr;
  vexa::ui::PageView* pageView_ = nullptr;
  MyAppBar* appBar_ = nullptr;
  CollapsingHomeAppBar* appBarSlot_ = nullptr;
  QWidget* bottomHost_ = nullptr;
  QWidget* bottomBar_ = nullptr;
  MotionController* appBarController_ = nullptr;
  bool chromeVisible_ = true;
  int shownPage_ = -1;
  int cartLines_ = -1;
  Subscription navigatorSub_, cartSub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talvo
