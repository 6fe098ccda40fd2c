/*
 * Puts the app into a known state for the harness roads, and reads state back, by calling the
 * shared cubits directly instead of tapping through screens. The cart built here is also the first
 * half of the checkout setup, so a change to it reaches both.
 */
#include "app/tests/harness_shell.h"

#include "models/books.h"
#include "screens/main_screen/shell_rules.h"
#include "screens/map_screen/address_cubit.h"
#include "state/app_bloc.h"
#include "state/commerce_cubits.h"
#include "state/user_cubit.h"
#include "state/navigator_cubit.h"
#include "vexa/ui/page_view.h"

namespace talvo::testing {

void showShellPage(ShellPage page) {
  // Home is the fallback for a value that matches no case.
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
  // The jump is made only when a page view is attached to the controller; otherwise just the
  // cubit's page changes.
  if (navigator.pageController().hasClients()) navigator.pageController().jumpToPage(index);
}

void prepareCart() {
  Books workbook;
  workbook.id = 2;
  workbook.name = QStringLiteral("Organic Reactions Workbook");
  workbook.price = QStringLiteral("120");
  // Cleared first, so copies left by an earlier step don't add to the count.
  AppBloc::cartCubit().clearCart();
  AppBloc::cartCubit().addItem(workbook);
}

void prepareCheckout() {
  prepareCart();
  appAddressCubit().updateAddress(GeoPoint(30.033333, 31.233334), QStringLiteral("Dokki"),
                                  QStringLiteral("Giza"), QStringLiteral("12 Tahrir Street, Dokki"));
}

int cartQuantity() {
  int copies = 0;
  // Sums quantities, not lines: lines of 2 and 1 give 3, and an empty cart gives 0.
  for (const CartItem& line : AppBloc::cartCubit().items()) copies += line.quantity;
  return copies;
}

QString signedInFirstName() {
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  // A signed-in user without a first name also gives an empty string, so empty alone doesn't prove
  // signed out.
  return user && user->firstName ? *user->firstName : QString();
}

}  // namespace talvo::testing
