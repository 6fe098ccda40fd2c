#pragma once

#include "utils/cubit.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <variant>

class QWidget;

namespace vexa::ui {
class Navigator;
class PageController;
}  // namespace vexa::ui

namespace talvo {

// A handle on a navigator that a view creates later: empty until the view attaches it, and
// empty again once that navigator is destroyed.
class NavigatorKey {
 public:
  void attach(vexa::ui::Navigator* navigator);
  vexa::ui::Navigator* navigator() const;

 private:
  QPointer<vexa::ui::Navigator> navigator_;
};

// The root navigator's key (the root view attaches its navigator to it).
NavigatorKey& appNavigatorKey();

struct InitNavegatorState {
  int page = 0;
};
struct AnimateToPage {
  int page = 0;
};
using NavegatorState = std::variant<InitNavegatorState, AnimateToPage>;
int pageOf(const NavegatorState& state);

// Switches the main shell's page and pushes full pages on the root navigator. Every emission
// is new, so two requests for one page both reach the shell.
class NavigatorCubit : public Cubit<NavegatorState, AlwaysNew> {
 public:
  static constexpr int kCartPage = 3;

  // `onPageChanged` is told every page change first (the app bar follows the page).
  NavigatorCubit(std::function<void(int page)> onPageChanged,
                 NavigatorKey& appNavigatorKey = talvo::appNavigatorKey());
  ~NavigatorCubit() override;

  void changePage(int page);
  // Pushes a page route building `page` on the root navigator; nothing without one.
  void pushMain(std::function<QWidget*(QWidget* parent)> page);

  // The shell's page controller (initial page 0); created with the holder, never replaced.
  vexa::ui::PageController& pageController() const { return *pageController_; }
  NavigatorKey& appNavigatorKey() const { return appNavigatorKey_; }
  NavigatorKey& homeNavigatorKey() { return homeNavigatorKey_; }
  NavigatorKey& libraryNavigatorKey() { return libraryNavigatorKey_; }
  // Where the cart's back action returns.
  int pageBeforeCart() const { return pageBeforeCart_; }

 private:
  std::function<void(int)> onPageChanged_;
  std::unique_ptr<vexa::ui::PageController> pageController_;
  NavigatorKey& appNavigatorKey_;
  int pageBeforeCart_ = 0;
  NavigatorKey homeNavigatorKey_;
  NavigatorKey libraryNavigatorKey_;
};

enum class AppbarState { init, moduleScreen, subjectScreen };
// "AppbarState." followed by the name.
QString toString(AppbarState state);

// Which app bar the shell shows: it follows the page and how deep the user has browsed into
// a module or subject on that page.
class AppbarCubit : public Cubit<AppbarState> {
 public:
  AppbarCubit();

  void selectPage(int page);
  // Screens call it on opening a module or subject inside a tab, and with zeros on going back
  // to the tab's root.
  void setBrowseContext(int page, qint64 module = 0, qint64 subject = 0);
  void reset();

  qint64 moduleId() const { return moduleId_; }
  qint64 subjectId() const { return subjectId_; }
  int page() const { return page_; }

 private:
  qint64 moduleId_ = 0;
  qint64 subjectId_ = 0;
  int page_ = 0;
  std::map<int, std::pair<qint64, qint64>> browseContexts_;
};

}  // namespace talvo
