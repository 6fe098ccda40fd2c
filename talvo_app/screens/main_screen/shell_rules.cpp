/*
 * Answers what the shell shows, as plain functions of the page, the cart, the window width and the
 * scrolling. Nothing is stored here: the caller owns the animation's value and applies each
 * answer.
 */
#include "screens/main_screen/shell_rules.h"

#include "design_system/talvo_curves.h"
#include "models/cart_item.h"

namespace talvo {
namespace {
constexpr qreal kDesktopWidth = 1024;
constexpr qreal kMediumWidth = 600;
constexpr qreal kTopSlack = 8;
constexpr TalvoCurve kEmphasizedDecelerate{0.05, 0.7, 0.1, 1.0};
}  // namespace

int pageForDestination(int destination) {
  // An unknown destination falls back to the home page instead of reading past the table.
  if (destination < 0 || destination >= int(kDestinationPages.size())) return kHomePage;
  return kDestinationPages[size_t(destination)];
}

std::optional<int> highlightedDestination(int page) {
  switch (page) {
    case kHomePage:
      return 0;
    case kPracticePage:
      return 2;
    case kProfilePage:
      return 3;
    case kNotebooksPage:
    case kLibraryPage:
      return 1;
    default:
      return std::nullopt;
  }
}

std::array<int, 4> destinationBadges(const QList<CartItem>& cart, int page) {
  // Two cart lines with quantities 2 and 3 give 2 here, while cartQuantityBadge gives 5.
  return {0, page == kCartPage ? 0 : int(cart.size()), 0, 0};
}

int cartQuantityBadge(const QList<CartItem>& cart) {
  int total = 0;
  for (const CartItem& item : cart) total += item.quantity;
  return total;
}

bool shellShowsAppBar(int page) { return page != kProfilePage; }

int shellAppBarHeight(qreal windowWidth) {
  // The upper bound is exclusive: 600 gives 64, 1024 is back to 56.
  return windowWidth >= kMediumWidth && windowWidth < kDesktopWidth ? 64 : 56;
}

qreal shellAppBarProgress(qreal windowWidth, bool reducedMotion, qreal controllerValue) {
  if (windowWidth >= kDesktopWidth || reducedMotion) return 1.0;
  return kEmphasizedDecelerate.transform(std::clamp(controllerValue, 0.0, 1.0));
}

std::optional<bool> shellChromeOnScroll(const ShellScrollNotification& notification,
                                        qreal windowWidth, bool reducedMotion) {
  if (notification.axis != Qt::Vertical) return std::nullopt;
  if (windowWidth >= kDesktopWidth) return std::nullopt;
  // The order matters: sideways scrolling and desktop windows have already been left alone, and
  // reduced motion keeps the bar shown before any direction is looked at.
  if (reducedMotion) return true;
  // Within 8 pixels of the top the bar shows even while scrolling down, so it cannot stay hidden
  // there.
  if (notification.extentBefore <= kTopSlack) return true;
  if (notification.kind == ShellScrollKind::userScroll) {
    switch (notification.direction) {
      case vexa::ui::UserScrollDirection::reverse:
        return false;
      case vexa::ui::UserScrollDirection::forward:
        return true;
      case vexa::ui::UserScrollDirection::idle:
        return std::nullopt;
    }
  }
  // Updates that no drag caused change nothing, nor does a delta of zero.
  if (notification.kind == ShellScrollKind::update && notification.byDrag && notification.delta) {
    if (*notification.delta > 0) return false;
    if (*notification.delta < 0) return true;
  }
  return std::nullopt;
}

}  // namespace talvo
