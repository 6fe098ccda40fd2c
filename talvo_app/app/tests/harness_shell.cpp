#include "app/tests/harness_shell.h"

#include "screens/main_screen/shell_rules.h"
#include "state/app_bloc.h"
#include "state/navigator_cubit.h"
#include "vexa/ui/page_view.h"

namespace talvo::testing {

void showShellPage(ShellPage page) {
  int index = kHomePage;
  switch (page) {
    case ShellPage::practice:
      index = kPracticePage;
      break;
    case ShellPage::notebooks:
      index = kNotebooksPage;
      break;
    case ShellPage::profile:
      index = kProfilePage;
      break;
    case ShellPage::library:
      index = kLibraryPage;
      break;
  }
  NavigatorCubit& navigator = AppBloc::navigatorCubit();
  navigator.changePage(index);
  if (navigator.pageController().hasClients()) navigator.pageController().jumpToPage(index);
}

}  // namespace talvo::testing
