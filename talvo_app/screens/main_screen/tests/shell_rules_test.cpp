/*
 * Checks the shell's decisions as plain functions, without a window, backend or event loop. Tables
 * pair inputs with expected answers, mostly on both sides of a limit, so a moved threshold fails
 * at a known row. They cover page and destination mapping, cart badges, app bar height and
 * progress, hiding on scroll, the greeting and the library card layout. The small builders make
 * cart lines and scroll notifications with only the fields that a rule needs.
 */
#include "models/cart_item.h"
#include "screens/main_screen/home_screen.h"
#include "screens/main_screen/library_screen/study_library_screen.h"
#include "screens/main_screen/shell_rules.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using vexa::ui::UserScrollDirection;

TEST(ShellRules, DestinationsOpenTheirPagesAndPagesHighlightTheirDestination) {
  EXPECT_EQ(kDestinationPages, (std::array<int, 4>{0, 5, 1, 4}));
  for (int d = 0; d < 4; ++d) EXPECT_EQ(pageForDestination(d), kDestinationPages[size_t(d)]);
  // Indexed by page, with one entry needed for each. This is not the plain inverse of the
  // destination table: pages 2 and 5 both highlight destination 1, and page 3 highlights nothing.
  const std::optional<int> highlights[] = {0, 2, 1, std::nullopt, 3, 1};
  for (int page = 0; page < kShellPageCount; ++page)
    EXPECT_EQ(highlightedDestination(page), highlights[page]) << page;
}

CartItem line(qint64 id, int quantity) {
  CartItem item;
  item.book.id = id;
  item.quantity = quantity;
  return item;
}

TEST(ShellRules, TheLibraryCountsLinesAndTheAppBarCountsQuantities) {
  const QList<CartItem> twoBooks{line(1, 1), line(2, 1)};
  // The array follows destination order, so the count of 2 sits at index 1, the library. The
  // second argument is the page being shown.
  EXPECT_EQ(destinationBadges(twoBooks, kHomePage), (std::array<int, 4>{0, 2, 0, 0}));
  EXPECT_EQ(cartQuantityBadge(twoBooks), 2);
  const QList<CartItem> threeOfOne{line(1, 3)};
  EXPECT_EQ(destinationBadges(threeOfOne, kLibraryPage), (std::array<int, 4>{0, 1, 0, 0}));
  EXPECT_EQ(cartQuantityBadge(threeOfOne), 3);
  // Nothing on the cart page itself; nothing for an empty cart.
  EXPECT_EQ(destinationBadges(threeOfOne, kCartPage), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(cartQuantityBadge({}), 0);
}

TEST(ShellRules, AppBarEverywhereButProfileAtTheWindowClassHeight) {
  for (int page = 0; page < kShellPageCount; ++page)
    EXPECT_EQ(shellShowsAppBar(page), page != kProfilePage) << page;
  // The height changes at 600 and at 1024: 599 gives 56, 600 and 1023 give 64, and 1024 is back at
  // 56.
  const std::pair<qreal, int> heights[] = {{500, 56}, {599, 56}, {600, 64}, {1023, 64}, {1024, 56}, {1440, 56}};
  for (const auto& [width, height] : heights) EXPECT_EQ(shellAppBarHeight(width), height) << width;
  // A width of 1280 gives full progress even at animation value 0. At 500 a true second argument
  // does the same, while with false the animation value decides, from 0 to 1.
  EXPECT_EQ(shellAppBarProgress(1280, false, 0.0), 1.0);
  EXPECT_EQ(shellAppBarProgress(500, true, 0.0), 1.0);
  EXPECT_EQ(shellAppBarProgress(500, false, 0.0), 0.0);
  EXPECT_EQ(shellAppBarProgress(500, false, 1.0), 1.0);
  // The emphasized-decelerate curve is well ahead of linear halfway.
  EXPECT_GT(shellAppBarProgress(500, false, 0.5), 0.8);
}

// A positive delta moves towards the end of the content and a negative one back to the top. The
// offset is the distance from the top, so drag(8, 8) stands for a first move of 8 pixels.
ShellScrollNotification drag(qreal offset, qreal delta) {
  ShellScrollNotification n;
  n.kind = ShellScrollKind::update;
  n.extentBefore = offset;
  n.delta = delta;
  n.byDrag = true;
  return n;
}

ShellScrollNotification userScroll(qreal offset, UserScrollDirection direction) {
  ShellScrollNotification n;
  n.kind = ShellScrollKind::userScroll;
  n.extentBefore = offset;
  n.direction = direction;
  return n;
}

TEST(ShellRules, ScrollingHidesTheBarOnlyInNarrowWindowsPastTheTop) {
  struct Case {
    const char* what;
    ShellScrollNotification notification;
    qreal width;
    bool reduced;
    // True shows the bar, false hides it, and an empty value leaves it as it is.
    std::optional<bool> show;
  };
  ShellScrollNotification sideways = drag(40, 5);
  sideways.axis = Qt::Horizontal;
  ShellScrollNotification fling = drag(40, 5);
  fling.byDrag = false;
  ShellScrollNotification noDelta = drag(40, 0);
  // An absent delta differs from a delta of 0, so the value is removed instead of set to zero.
  noDelta.delta.reset();
  // Nearness to the top wins over direction: offset 8 shows the bar although the drag goes down,
  // and offset 9 hides it. Reduced motion also wins, showing the bar at offset 400 during a
  // downward drag. Width comes before direction, and 1024 already counts as wide.
  const Case cases[] = {
      {"wide window never hides", drag(400, 30), 1280, false, std::nullopt},
      {"wide window ignores direction", userScroll(400, UserScrollDirection::reverse), 1024, false,
       std::nullopt},
      {"sideways is ignored", sideways, 500, false, std::nullopt},
      {"reduced motion shows", drag(400, 30), 500, true, true},
      {"within 8 px of the top shows", drag(8, 8), 500, false, true},
      {"a downward drag past 8 hides", drag(9, 9), 500, false, false},
      {"an upward drag shows", drag(300, -4), 500, false, true},
      {"user scroll towards the end hides", userScroll(300, UserScrollDirection::reverse), 500, false,
       false},
      {"user scroll towards the start shows", userScroll(300, UserScrollDirection::forward), 500, false,
       true},
      {"idle does nothing", userScroll(300, UserScrollDirection::idle), 500, false, std::nullopt},
      {"a fling does nothing", fling, 500, false, std::nullopt},
      {"no delta does nothing", noDelta, 500, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shellChromeOnScroll(c.notification, c.width, c.reduced), c.show) << c.what;
}

TEST(HomeRules, GreetingByTheLocalHour) {
  // Each pair holds the first and last hour of a greeting, so the changes fall at 12 and 17, and
  // hour 0 already counts as morning.
  const std::pair<int, const char*> cases[] = {{0, "Good morning"},    {11, "Good morning"},
                                               {12, "Good afternoon"}, {16, "Good afternoon"},
                                               {17, "Good evening"},   {23, "Good evening"}};
  for (const auto& [hour, key] : cases) EXPECT_EQ(homeGreetingKey(hour), QLatin1String(key)) << hour;
}

TEST(LibraryRules, CardsStackWhenNarrowOrWithLargeText) {
  struct Case {
    qreal width, scale;
    bool stacked, compact;
  };
  // At scale 1.0 a width of 319 stacks, 320 to 559 is side by side and compact, and 560 is side by
  // side at full size. Large text stacks the cards even at 1200 wide, with the limit between 1.46
  // and 1.47. Stacked cards are not compact in any of these rows.
  const Case cases[] = {{460, 1.0, false, true}, {559, 1.0, false, true}, {560, 1.0, false, false},
                        {319, 1.0, true, false}, {320, 1.0, false, true}, {1200, 1.5, true, false},
                        {1200, 1.46, false, false}, {1200, 1.47, true, false}};
  for (const Case& c : cases) {
    const LibraryCardsLayout layout = libraryCardsLayoutFor(c.width, c.scale);
    EXPECT_EQ(layout.stacked, c.stacked) << c.width << " " << c.scale;
    EXPECT_EQ(layout.compact, c.compact) << c.width << " " << c.scale;
  }
}

}  // namespace
}  // namespace talvo
