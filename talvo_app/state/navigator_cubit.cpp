/*
 * Switches the shell's page, pushes full routes and works out which app bar to show. changePage
 * tells onPageChanged_ before it emits, so that callback runs ahead of the state's listeners.
 * AppbarCubit remembers a module and subject for each page, and selectPage turns the chosen page's
 * pair into a state.
 */
#include "state/navigator_cubit.h"

#include "vexa/ui/navigator.h"
#include "vexa/ui/page_view.h"

namespace talvo {

void NavigatorKey::attach(vexa::ui::Navigator* navigator) { navigator_ = navigator; }

vexa::ui::Navigator* NavigatorKey::navigator() const { return navigator_.data(); }

NavigatorKey& appNavigatorKey() {
  static NavigatorKey* key = new NavigatorKey();  // read until the process ends
  return *key;
}

int pageOf(const NavegatorState& state) {
  // One lambda serves both alternatives because each has a page field; a new alternative without
  // one would not compile.
  return std::visit([](const auto& s) { return s.page; }, state);
}

NavigatorCubit::NavigatorCubit(std::function<void(int)> onPageChanged, NavigatorKey& appKey)
    : Cubit(InitNavegatorState{}, QStringLiteral("NavigatorCubit")),
      onPageChanged_(std::move(onPageChanged)),
      pageController_(std::make_unique<vexa::ui::PageController>(0)),
      appNavigatorKey_(appKey) {}

// Defined here because the header only forward-declares PageController, and unique_ptr needs the
// complete type to delete it.
NavigatorCubit::~NavigatorCubit() = default;

// Going from page 1 to the cart (3) records 1, and asking for the cart again leaves it at 1. The
// origin is read before emitState replaces the state.
void NavigatorCubit::changePage(int page) {
  // Opening the cart from the cart keeps the earlier origin.
  if (page == kCartPage && pageOf(state()) != kCartPage) pageBeforeCart_ = pageOf(state());
  if (onPageChanged_) onPageChanged_(page);
  emitState(AnimateToPage{page});
}

void NavigatorCubit::pushMain(std::function<QWidget*(QWidget*)> page) {
  vexa::ui::Navigator* navigator = appNavigatorKey_.navigator();
  if (!navigator) return;
  // The route's result is nobody's business here; the push itself happens now.
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      std::move(page), vexa::ui::RouteSettings{}, vexa::ui::RouteTransition::fade));
}

QString toString(AppbarState state) {
  switch (state) {
    case AppbarState::init:
      return QStringLiteral("AppbarState.init");
    case AppbarState::moduleScreen:
      return QStringLiteral("AppbarState.moduleScreen");
    case AppbarState::subjectScreen:
      return QStringLiteral("AppbarState.subjectScreen");
  }
  return {};
}

AppbarCubit::AppbarCubit() : Cubit(AppbarState::init, QStringLiteral("AppbarCubit")) {}

void AppbarCubit::selectPage(int page) {
  page_ = page;
  auto it = browseContexts_.find(page);
  moduleId_ = it == browseContexts_.end() ? 0 : it->second.first;
  subjectId_ = it == browseContexts_.end() ? 0 : it->second.second;
  // The subject is tested first because its pair may carry a module too: {4, 9} gives
  // subjectScreen, {4, 0} moduleScreen and {0, 0} init.
  if (subjectId_ != 0) {
    emitState(AppbarState::subjectScreen);
  } else if (moduleId_ != 0) {
    emitState(AppbarState::moduleScreen);
  } else {
    emitState(AppbarState::init);
  }
}

void AppbarCubit::setBrowseContext(int page, qint64 module, qint64 subject) {
  browseContexts_[page] = {module, subject};
  // A context set for another page is only stored, and shows once selectPage chooses that page.
  if (page == page_) selectPage(page);
}

void AppbarCubit::reset() {
  browseContexts_.clear();
  selectPage(0);
}

}  // namespace talvo
