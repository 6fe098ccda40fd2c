#pragma once

// The shell's pages for the harness roads, kept out of harness_driver.cpp: the state headers do
// not pass through moc.

#include <QString>

namespace talvo::testing {

enum class ShellPage { practice, notebooks, profile, library };

// Shows `page` as the shell's navigation does.
void showShellPage(ShellPage page);

// One copy of the demo catalogue's workbook (book 2) in the cart, nothing else.
void prepareCart();
// The checkout's starting point: one copy of the demo catalogue's workbook (book 2) in the
// cart and a delivery address chosen, as the book page and the map would leave them.
void prepareCheckout();
// The copies in the cart.
int cartQuantity();
// The first name of the signed-in student as the program holds it (empty when signed out).
QString signedInFirstName();

}  // namespace talvo::testing
