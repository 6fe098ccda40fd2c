#pragma once

#include "screens/main_screen/widgets/shell_scroll.h"

#include <QList>

#include <array>
#include <optional>

namespace talvo {

struct CartItem;

inline constexpr int kHomePage = 0;
inline constexpr int kPracticePage = 1;
inline constexpr int kNotebooksPage = 2;
inline constexpr int kCartPage = 3;
inline constexpr int kProfilePage = 4;
inline constexpr int kLibraryPage = 5;
inline constexpr int kShellPageCount = 6;

// The page each of the four destinations opens.
inline constexpr std::array<int, 4> kDestinationPages{kHomePage, kLibraryPage, kPracticePage,
                                                      kProfilePage};

int pageForDestination(int destination);
// The destination highlighted on `page`; none on the cart page.
std::optional<int> highlightedDestination(int page);
// The badge counts of the four destinations: the library counts cart lines (not quantities),
// and shows nothing while the cart page is on screen.
std::array<int, 4> destinationBadges(const QList<CartItem>& cart, int page);
// The app bar's cart badge: the sum of the quantities.
int cartQuantityBadge(const QList<CartItem>& cart);
bool shellShowsAppBar(int page);

// The app bar's height for a window width: 64 in a medium window, 56 otherwise.
int shellAppBarHeight(qreal windowWidth);
// How much of the app bar shows: all of it from 1024 wide or under reduced motion, else the
// controller's value through the emphasized-decelerate curve.
qreal shellAppBarProgress(qreal windowWidth, bool reducedMotion, qreal controllerValue);

// What a scroll notification does to the app bar: show (true), hide (false) or nothing.
std::optional<bool> shellChromeOnScroll(const ShellScrollNotification& notification,
                                        qreal windowWidth, bool reducedMotion);

}  // namespace talvo
