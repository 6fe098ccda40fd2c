/*
 * Switches the shell between its pages and pushes full pages as coroutines that finish when the
 * pushed page closes. pushOnAppNavigator looks up the root navigator at the moment of the call and
 * leaves the null check to pushStudyPage.
 */
#include "screens/main_screen/widgets/study_navigation.h"

#include "state/app_bloc.h"
#include "state/navigator_cubit.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/page_view.h"
#include "vexa/ui/route.h"

#include <QPointer>

#include <memory>

namespace talvo {

void selectShellPage(int page) {
  NavigatorCubit& navigator = AppBloc::navigatorCubit();
  if (navigator.pageController().hasClients()) navigator.pageController().jumpToPage(page);
  navigator.changePage(page);
}

QCoro::Task<void> pushStudyPage(vexa::ui::Navigator* navigator, StudyPageBuilder page) {
  if (!navigator) co_return;
  auto route = std::make_unique<vexa::ui::PageRoute>(std::move(page));
  QCoro::Task<QVariant> closed = navigator->push(std::move(route));
  // The page's result is dropped here, so callers learn only that it closed.
  co_await closed;
}

QCoro::Task<void> pushOnAppNavigator(StudyPageBuilder page) {
  vexa::ui::Navigator* navigator = AppBloc::navigatorCubit().appNavigatorKey().navigator();
  QCoro::Task<void> pushed = pushStudyPage(navigator, std::move(page));
  co_await pushed;
}

}  // namespace talvo
