/*
 * Builds the student's shell: a page view inside an adaptive scaffold, with a collapsing app bar
 * above and a replaceable bottom bar below. Page changes run through the shared NavigatorCubit;
 * its listener shows the app bar again, moves the page controller if it is elsewhere and redraws
 * the destinations. Scroll notifications only choose whether the app bar should be shown; the
 * motion controller then animates towards that choice, and its change signal calls layoutAppBar(),
 * which sizes the slot. Callbacks handed to the frame scheduler and the scroll handler check a
 * weak pointer to alive_, which the destructor resets first.
 */
#include "screens/main_screen/main_screen.h"

#include "design_system/talvo_adaptive_scaffold.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_responsive.h"
#include "screens/main_screen/home_screen.h"
#include "screens/main_screen/library_screen/study_library_screen.h"
#include "screens/main_screen/my_app_bar.h"
#include "screens/main_screen/shell_bottom_bar.h"
#include "screens/main_screen/shell_rules.h"
#include "screens/main_screen/pages/placeholder_pages.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/main_screen/widgets/study_services.h"
#include "state/app_bloc.h"
#include "state/commerce_cubits.h"
#include "state/navigator_cubit.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/page_view.h"
#include "widgets/connectivity_indicator.h"

#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace talvo {
namespace {

constexpr auto kAppBarDuration = std::chrono::milliseconds(200);

std::vector<TalvoAdaptiveDestination> destinationsFor(int page) {
  // Badges, icons and labels share the index i, so the four destinations must keep the same order
  // in all three sources.
  const std::array<int, 4> badges = destinationBadges(AppBloc::cartCubit().items(), page);
  std::vector<TalvoAdaptiveDestination> destinations;
  for (int i = 0; i < 4; ++i) {
    destinations.push_back(TalvoAdaptiveDestination{vexa::ui::findIcon(shellDestinationIcon(i)),
                                                    study::text(shellDestinationLabelKey(i)),
                                                    badges[size_t(i)]});
  }
  return destinations;
}

qreal windowWidthOf(const QWidget* widget) { return TalvoResponsive::windowWidth(widget); }

}  // namespace

// --- RetainedDestination ---------------------------------------------------------------------

RetainedDestination::RetainedDestination(QWidget* page, QWidget* parent)
    : QWidget(parent), page_(page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // buildPage() creates its pages without a parent; from here on the wrapper owns the page.
  page_->setParent(this);
  layout->addWidget(page_);
}

// --- CollapsingHomeAppBar --------------------------------------------------------------------

CollapsingHomeAppBar::CollapsingHomeAppBar(MyAppBar* bar, QWidget* parent)
    : QWidget(parent), bar_(bar) {
  setObjectName(QStringLiteral("collapsing-app-bar"));
  bar_->setParent(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Gives the slot a height before the first layoutAppBar() call replaces these values with ones
  // for the real window.
  setProgress(1, 56);
}

void CollapsingHomeAppBar::setProgress(qreal t, int barHeight) {
  // With a 56 px bar and t = 0.25 the slot becomes 14 px high and place() moves the bar up by 42
  // px, so its lowest 14 px stay in view.
  t_ = std::clamp(t, 0.0, 1.0);
  barHeight_ = barHeight;
  // The safe-area inset is 0 on the desktop, so H is the bar's height.
  setFixedHeight(int(std::lround(barHeight_ * t_)));
  // The attribute covers the slot's children too, so the buttons of a sliding bar cannot be hit.
  setAttribute(Qt::WA_TransparentForMouseEvents, t_ < 1);
  // setFixedHeight() leads to a resize event only when the height differs, so the bar is also
  // placed directly.
  place();
}

void CollapsingHomeAppBar::resizeEvent(QResizeEvent*) { place(); }

void CollapsingHomeAppBar::place() {
  // The bar keeps its full height and slides; the slot clips what lies above its top edge, so the
  // bar's contents are not squeezed.
  const int shift = int(std::lround((1 - t_) * barHeight_));
  bar_->setGeometry(0, -shift, width(), barHeight_);
}

// --- MainScreen ------------------------------------------------------------------------------

MainScreen::MainScreen(QWidget* parent, Clock* clock, ConnectivitySource* connectivity)
    : QWidget(parent), clock_(clock) {
  setObjectName(QStringLiteral("MainScreen"));
  NavigatorCubit& navigator = AppBloc::navigatorCubit();
  if (!connectivity) {
    ownConnectivity_ = std::make_unique<SystemConnectivitySource>();
    connectivity = ownConnectivity_.get();
  }

  appBarController_ = new MotionController(motionTimersOf(parent ? parent : this), this);
  // Set before the signal is connected, because layoutAppBar() uses appBarSlot_, which is still
  // null at this point.
  appBarController_->jumpTo(1);
  connect(appBarController_, &MotionController::changed, this, [this] { layoutAppBar(); });

  // The view works with the cubit's own page controller, so selectPage() and onNavigatorState()
  // can move it without touching the view itself.
  pageView_ = new vexa::ui::PageView(
      kShellPageCount, [this](int index, QWidget* parent) { return buildPage(index, parent); },
      &navigator.pageController());
  pageView_->setObjectName(QStringLiteral("shell-pages"));
  auto* banner = new ConnectivityIndicator(pageView_, connectivity);
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("shell-body"));
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->addWidget(banner);
  std::weak_ptr<bool> alive = alive_;
  provideShellScrollHandler(body, [this, alive](const ShellScrollNotification& notification) {
    if (!alive.expired()) _onScroll(notification);
  });
  TalvoDockScope::provide(body, 0);

  appBar_ = new MyAppBar(this);
  appBarSlot_ = new CollapsingHomeAppBar(appBar_);
  bottomHost_ = new QWidget;
  auto* bottomLayout = new QVBoxLayout(bottomHost_);
  bottomLayout->setContentsMargins(0, 0, 0, 0);

  TalvoAdaptiveScaffold::Fields fields;
  fields.body = body;
  const int page = pageOf(navigator.state());
  fields.destinations = destinationsFor(page);
  // -1 stands for no highlighted destination, as not every page has to belong to one.
  fields.selectedIndex = highlightedDestination(page).value_or(-1);
  fields.onSelected = [this](int destination) { selectPage(pageForDestination(destination)); };
  fields.bottomBar = bottomHost_;
  fields.appBar = appBarSlot_;
  scaffold_ = new TalvoAdaptiveScaffold(std::move(fields), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scaffold_);

  connect(&vexa::ui::Environment::of(parent ? parent : this),
          &vexa::ui::Environment::windowMetricsChanged, this, [this] { layoutAppBar(); });
  navigatorSub_ = navigator.listen([this](const NavegatorState& state) { onNavigatorState(pageOf(state)); });
  cartSub_ = AppBloc::cartCubit().listen([this](const CartState&) {
    const int lines = int(AppBloc::cartCubit().items().size());
    if (lines == cartLines_) return;  // a quantity alone does not change the destinations
    rebuildNavigation();
  });
  // Puts the current state in place once: this call also fills the empty bottomHost_ and sets
  // cartLines_, which the cart listener compares with.
  rebuildNavigation();
  layoutAppBar();
  _syncPageController(page);

  // Prefetching waits until a frame has been drawn, so it does not compete with the first display
  // of the shell.
  vexa::ui::FrameScheduler::instance().addPostFrameCallback([alive] {
    if (!alive.expired()) StudyPrefetch::instance().start();
  });
  vexa::ui::FrameScheduler::instance().requestFrame();
}

MainScreen::~MainScreen() {
  // Goes first, so that a callback arriving during the rest of the teardown finds the pointer
  // expired and _setChromeVisible() does nothing.
  alive_.reset();
  navigatorSub_.cancel();
  cartSub_.cancel();
  StudyPrefetch::instance().stop();
}

QWidget* MainScreen::buildPage(int index, QWidget* parent) {
  QWidget* page = nullptr;
  switch (index) {
    case kHomePage:
      page = new HomeScreen(nullptr, clock_);
      break;
    case kPracticePage:
      page = makeQuizTabScreen(nullptr);
      break;
    case kNotebooksPage:
      page = makeMyNoteScreen(nullptr);
      break;
    case kCartPage:
      page = makeCartScreen(nullptr);
      break;
    case kProfilePage:
      page = makeProfileScreen(nullptr);
      break;
    // An index without a case of its own also ends up here and gets the library.
    default:
      page = new StudyLibraryScreen(nullptr);
      break;
  }
  return new RetainedDestination(page, parent);
}

QWidget* MainScreen::page(int index) const {
  // Relies on buildPage() wrapping each page in a RetainedDestination; a page that is not built
  // yet gives null.
  auto* retained = qobject_cast<RetainedDestination*>(pageView_->pageWidget(index));
  return retained ? retained->page() : nullptr;
}

qreal MainScreen::appBarValue() const { return appBarController_->value(); }

void MainScreen::selectPage(int page) {
  _showChrome();
  NavigatorCubit& navigator = AppBloc::navigatorCubit();
  // The view moves first and the state follows; onNavigatorState() jumps only if the controller is
  // still on a different page.
  navigator.pageController().jumpToPage(page);
  navigator.changePage(page);
}

void MainScreen::onNavigatorState(int page) {
  _showChrome();
  vexa::ui::PageController& controller = AppBloc::navigatorCubit().pageController();
  if (controller.hasClients() && controller.page() != page) controller.jumpToPage(page);
  // Covers the case where the controller had no client just now and the jump above was skipped.
  _syncPageController(page);
  rebuildNavigation();
}

void MainScreen::_syncPageController(int page) {
  std::weak_ptr<bool> alive = alive_;
  vexa::ui::FrameScheduler::instance().addPostFrameCallback([alive, page] {
    if (alive.expired()) return;
    NavigatorCubit& navigator = AppBloc::navigatorCubit();
    vexa::ui::PageController& controller = navigator.pageController();
    // The state may have moved on during the wait: a callback queued for page 3 does nothing if
    // page 0 is current by then, so an old request cannot pull the view back.
    if (!controller.hasClients() || pageOf(navigator.state()) != page) return;
    if (controller.page() != page) controller.jumpToPage(page);
  });
}

void MainScreen::rebuildNavigation() {
  const int page = pageOf(AppBloc::navigatorCubit().state());
  const QList<CartItem>& cart = AppBloc::cartCubit().items();
  // Remembers the line count that the badges are drawn from; later cart changes with the same
  // count are skipped.
  cartLines_ = int(cart.size());
  const std::optional<int> highlighted = highlightedDestination(page);
  scaffold_->setNavigation(destinationsFor(page), highlighted.value_or(-1));
  appBarSlot_->setVisible(shellShowsAppBar(page));

  auto* layout = bottomHost_->layout();
  // The bar is replaced as a whole, since its kind, badges and highlight all depend on the page. A
  // tap on the old bar can itself lead here through selectPage().
  study::discard(bottomBar_);
  const auto kind = page == kCartPage ? ShellBottomBar::Kind::cartUtility : ShellBottomBar::Kind::navigation;
  bottomBar_ = new ShellBottomBar(kind, destinationBadges(cart, page), highlighted,
                                  [this](int destination) { selectPage(pageForDestination(destination)); },
                                  bottomHost_);
  layout->addWidget(bottomBar_);
  shownPage_ = page;
}

void MainScreen::_setChromeVisible(bool visible) {
  // chromeVisible_ holds the target, not the animated value, so repeated scroll notifications in
  // one direction do not restart the animation.
  if (visible == chromeVisible_ || alive_ == nullptr) return;
  chromeVisible_ = visible;
  appBarController_->animateTo(visible ? 1 : 0, kAppBarDuration);
}

void MainScreen::layoutAppBar() {
  const qreal width = windowWidthOf(this);
  // The controller's value is only one input: window width and reduced motion also decide the
  // progress, so the slot need not follow the animation. Hence the call on window changes as well.
  const qreal t = shellAppBarProgress(width, reducedMotionFor(this), appBarController_->value());
  appBarSlot_->setProgress(t, shellAppBarHeight(width));
}

void MainScreen::_onScroll(const ShellScrollNotification& notification) {
  const std::optional<bool> show =
      shellChromeOnScroll(notification, windowWidthOf(this), reducedMotionFor(this));
  // No value means that this scroll gives no reason to change the bar, which is different from a
  // request to hide it.
  if (!show) return;
  _setChromeVisible(*show);
}

bool MainScreen::handleBack() {
  NavigatorCubit& navigator = AppBloc::navigatorCubit();
  const int page = pageOf(navigator.state());
  vexa::ui::Navigator* nested = nullptr;
  if (page == kHomePage) nested = navigator.homeNavigatorKey().navigator();
  if (page == kLibraryPage) nested = navigator.libraryNavigatorKey().navigator();
  // False tells the caller that nothing was popped: the page has no nested navigator, its key
  // holds none, or it is already at its first route.
  if (!nested || !nested->canPop()) return false;
  return nested->pop();
}

}  // namespace talvo
