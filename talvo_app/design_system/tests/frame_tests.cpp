/*
 * Puts page frames, empty states, error states and the adaptive scaffold into the window that
 * DesignTest supplies and checks what they show and how they answer taps. Two fixtures prepare
 * what their tests share: a navigator whose routes settle at once, and an asset bundle holding one
 * picture. The usual course is to build the widgets, call show(), tap or change the environment,
 * pump events so the layout settles, and then read geometry, visibility or pixels. The scaffold
 * test takes one widget through several window widths, so its later checks depend on its earlier
 * steps.
 */
#include "design_fixture.h"
#include "design_system/talvo_adaptive_scaffold.h"
#include "design_system/talvo_assets.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_scroll_bars.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/navigator.h"

#include <QLabel>
#include <QScrollArea>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;

// Adds a navigator that fills the test's column. Tests push pages made by framed() and find them
// again with frameNamed().
class TalvoFrames : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    environment->setReducedMotion(true);  // routes settle at once
    navigator = new vexa::ui::Navigator(host);
    column->addWidget(navigator);
  }

  // Builds a route whose page is a TalvoPageFrame. The builder captures name and onBack by value,
  // because it may run after the caller's arguments are gone. The same name serves as title, route
  // name and object name, so it must be unique within a test for frameNamed() to find the right
  // page.
  std::unique_ptr<vexa::ui::PageRoute> framed(const QString& name, std::function<void()> onBack) {
    return std::make_unique<vexa::ui::PageRoute>(
        [name, onBack](QWidget* parent) {
          TalvoPageFrame::Fields fields;
          fields.title = name;
          fields.subtitle = QStringLiteral("subtitle");
          fields.body = new QLabel(QStringLiteral("body"));
          fields.onBack = onBack;
          auto* frame = new TalvoPageFrame(fields, parent);
          frame->setObjectName(name);
          return frame;
        },
        vexa::ui::RouteSettings{name, {}});
  }

  // Relies on framed() having set the object name. The tests dereference the result directly, so
  // the route must be pushed first.
  TalvoPageFrame* frameNamed(const QString& name) {
    return vexa::ui::testing::findByKey<TalvoPageFrame>(navigator, name);
  }

  vexa::ui::Navigator* navigator = nullptr;
};

// With an empty onBack the frame's back button acts on the navigator itself. One route stays one
// after a tap; pushing a second makes two, and a tap brings that back to one.
TEST_F(TalvoFrames, BackPopsOnlyWhatMayBePopped) {
  navigator->push(framed(QStringLiteral("first"), {}));
  show();
  tap(frameNamed(QStringLiteral("first"))->backButton());
  EXPECT_EQ(navigator->routes().size(), 1u);  // the first route stays

  navigator->push(framed(QStringLiteral("second"), {}));
  // The new page is given its events before the tap, which needs a button that is already in
  // place.
  vexa::ui::testing::pumpEvents();
  tap(frameNamed(QStringLiteral("second"))->backButton());
  vexa::ui::testing::pumpEvents();
  EXPECT_EQ(navigator->routes().size(), 1u);
}

// A frame with its own onBack leaves the navigator alone: one tap raises backs to 1 while both
// routes stay.
TEST_F(TalvoFrames, OnBackRunsInsteadOfPopping) {
  int backs = 0;
  navigator->push(framed(QStringLiteral("first"), {}));
  navigator->push(framed(QStringLiteral("second"), [&backs] { ++backs; }));
  show();
  tap(frameNamed(QStringLiteral("second"))->backButton());
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(navigator->routes().size(), 2u);
}

// A frame's scrolling body and an empty state show the page colour behind them, not the
// window grey the toolkit fills a scrolled widget with.
TEST_F(TalvoFrames, ScrolledBodiesAndEmptyStatesShowThePage) {
  const QColor page = QColor::fromRgba(TalvoColors::page);
  // Child widgets inherit the host's palette, so a widget that fills its own background would
  // paint this grey and differ from the page colour in the samples below.
  QPalette grey = host->palette();
  grey.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));  // the toolkit's own window colour
  host->setPalette(grey);
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>([](QWidget* parent) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    body->setMinimumHeight(300);
    // The scroll area gets its content through talvoScrollContent rather than setWidget, and this
    // is the path whose background is being checked.
    talvoScrollContent(scroll, new TalvoPageWidth(body));
    TalvoPageFrame::Fields fields;
    fields.title = QStringLiteral("scrolled");
    fields.body = scroll;
    return new TalvoPageFrame(fields, parent);
  }));
  show();
  vexa::ui::testing::pumpEvents();
  const QImage shot = window->grab().toImage();
  // The sample lies in the horizontal middle, 20 pixels above the bottom edge, so it falls on the
  // body and not on the header.
  EXPECT_EQ(shot.pixelColor(window->width() / 2, window->height() - 20), page);

  auto* empty = new TalvoEmptyState(TalvoEmptyState::Fields{QString(), QStringLiteral("Nothing here")}, host);
  empty->setGeometry(0, 0, 300, 200);
  // The image starts out in the page colour and render() is asked for children only, without the
  // window background. The pixel at (5, 5) therefore keeps its colour unless the empty state or a
  // child fills over it.
  QImage drawn(300, 200, QImage::Format_ARGB32);
  drawn.fill(page);
  empty->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(drawn.pixelColor(5, 5), page);
}

// Compares the button's left edge, mapped to window coordinates, with the middle of the window,
// first in the starting locale and then in Arabic.
TEST_F(TalvoFrames, BackArrowMirrorsInRightToLeft) {
  navigator->push(framed(QStringLiteral("first"), {}));
  show();
  TalvoIconButton* back = frameNamed(QStringLiteral("first"))->backButton();
  EXPECT_LT(back->mapTo(window.get(), QPoint()).x(), window->width() / 2);
  environment->setLocale(QStringLiteral("ar"));
  // The locale changes while the frame is on screen, so the layout must run again before the
  // position is read.
  vexa::ui::testing::pumpEvents();
  EXPECT_GT(back->mapTo(window.get(), QPoint()).x(), window->width() / 2);
}

const char kPicture[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="200" height="100" fill="#E6E3EC"/></svg>)";

// Supplies one small SVG under the path that withPicture() names, so illustrations load without
// files on disk.
class TalvoEmptyStates : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    pictures.add("assets/images/empty.svg", std::string(kPicture));
    provideAssetBundle(window.get(), pictures);
  }

  // Fills the text, picture and icon and leaves the action to the caller. Passing {} gives a label
  // without an action, the case in which no button may appear.
  static TalvoEmptyState::Fields withPicture(std::function<void()> onAction) {
    TalvoEmptyState::Fields fields;
    fields.illustrationAsset = QStringLiteral("assets/images/empty.svg");
    fields.title = QStringLiteral("No notes yet");
    fields.message = QStringLiteral("Notes you write appear here.");
    fields.actionLabel = QStringLiteral("Write a note");
    fields.onAction = std::move(onAction);
    fields.icon = vexa::ui::findIcon(u"edit");
    return fields;
  }

  vexa::InMemoryAssetBundle pictures;
};

// The illustration takes 32% of a bounded height, at least 48 and at most the requested 240. A
// height of 500 gives 160; 100 would give 32 and is raised to 48, leaving 100 - 48 = 52 for the
// content. At 20 the remainder would be negative, so it is 0. Without a bound the picture keeps
// 240.
TEST_F(TalvoEmptyStates, HeightRules) {
  EXPECT_EQ(TalvoEmptyState::metricsFor(std::nullopt, 240).illustrationHeight, 240);
  EXPECT_EQ(TalvoEmptyState::metricsFor(std::nullopt, 240).minContentHeight, 0);
  EXPECT_EQ(TalvoEmptyState::metricsFor(100, 240).illustrationHeight, 48);  // floor, not 32
  EXPECT_EQ(TalvoEmptyState::metricsFor(100, 240).minContentHeight, 52);
  EXPECT_DOUBLE_EQ(TalvoEmptyState::metricsFor(500, 240).illustrationHeight, 160);
  EXPECT_EQ(TalvoEmptyState::metricsFor(20, 240).minContentHeight, 0);
}

// The same fields are placed in a scroll area, which sets no height limit, and in a box fixed at
// 100, so the difference in picture height comes from the surroundings alone.
TEST_F(TalvoEmptyStates, UnboundedInAScrollingListAndShrunkInASmallBox) {
  auto* scroll = new QScrollArea(host);
  scroll->setWidgetResizable(true);
  auto* inList = new TalvoEmptyState(withPicture([] {}), scroll);
  scroll->setWidget(inList);
  column->addWidget(scroll, 1);
  auto* box = new QWidget(host);
  box->setFixedHeight(100);
  auto* boxColumn = new QVBoxLayout(box);
  // Without margins the empty state gets the box's full 100 pixels, the height used in
  // HeightRules.
  boxColumn->setContentsMargins(0, 0, 0, 0);
  auto* inBox = new TalvoEmptyState(withPicture([] {}), box);
  boxColumn->addWidget(inBox);
  column->addWidget(box);
  show();

  EXPECT_TRUE(inList->isUnbounded());
  ASSERT_NE(inList->illustration(), nullptr);
  EXPECT_EQ(inList->illustration()->height(), 240);
  EXPECT_EQ(inList->currentMetrics().minContentHeight, 0);

  EXPECT_FALSE(inBox->isUnbounded());
  ASSERT_NE(inBox->illustration(), nullptr);
  EXPECT_EQ(inBox->illustration()->height(), 48);
}

// A button needs both a label and a callback. Each half is left out in turn, for the empty state
// and for the error state.
TEST_F(TalvoEmptyStates, ButtonOnlyWithLabelAndAction) {
  int actions = 0;
  auto* with = new TalvoEmptyState(withPicture([&actions] { ++actions; }), host);
  auto* without = new TalvoEmptyState(withPicture({}), host);
  TalvoEmptyState::Fields missingPicture = withPicture({});
  missingPicture.illustrationAsset = QStringLiteral("assets/images/none.svg");
  auto* fallback = new TalvoEmptyState(missingPicture, host);
  // Only this one is tapped, so only this one goes into the layout; the others are just asked
  // which parts they have.
  column->addWidget(with);
  show();
  ASSERT_NE(with->actionButton(), nullptr);
  tap(with->actionButton());
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(without->actionButton(), nullptr);
  EXPECT_EQ(fallback->illustration(), nullptr);  // the icon stands in

  // Here the callback is present and the label empty; noCallback below is the reverse case.
  auto* error = new TalvoErrorState(
      {QStringLiteral("Check your connection."), QStringLiteral("Could not load"), {}, [] {}},
      host);
  EXPECT_EQ(error->actionButton(), nullptr);
  EXPECT_NE(error->iconBox(), nullptr);
  auto* retry =
      new TalvoErrorState({QStringLiteral("Check your connection."),
                           QStringLiteral("Could not load"), QStringLiteral("Retry"), [] {}},
                          host);
  EXPECT_NE(retry->actionButton(), nullptr);
  auto* noCallback = new TalvoErrorState(
      {QStringLiteral("m"), QStringLiteral("t"), QStringLiteral("Retry"), {}}, host);
  EXPECT_EQ(noCallback->actionButton(), nullptr);
}

using TalvoScaffolds = DesignTest;

// Resizes one scaffold through 1023, 1024, 1440 and 800, so each breakpoint is met exactly and the
// way back to the narrow layout is covered too.
TEST_F(TalvoScaffolds, RailReplacesTheBottomBarAcross1024AndExtendsAcross1440) {
  auto* appBar = new QLabel(QStringLiteral("app bar"));
  appBar->setFixedHeight(56);
  auto* bottomBar = new QLabel(QStringLiteral("bottom bar"));
  std::vector<int> chosen;
  TalvoAdaptiveScaffold::Fields fields;
  fields.body = new QLabel(QStringLiteral("body"));
  // The last value of each destination is its badge count: 0 gives an empty badge text, 3 gives
  // "3".
  fields.destinations = {{vexa::ui::findIcon(16729), QStringLiteral("Home"), 0},
                         {vexa::ui::findIcon(17550), QStringLiteral("Inbox"), 3}};
  fields.selectedIndex = 0;
  fields.onSelected = [&chosen](int i) { chosen.push_back(i); };
  fields.bottomBar = bottomBar;
  fields.appBar = appBar;
  auto* scaffold = new TalvoAdaptiveScaffold(fields, host);
  column->addWidget(scaffold);
  show();
  environment->setWindowSize(QSize(1023, 800));
  vexa::ui::testing::pumpEvents();
  EXPECT_FALSE(scaffold->isDesktopLayout());
  EXPECT_FALSE(scaffold->rail()->isVisible());
  EXPECT_TRUE(bottomBar->isVisible());
  // Remembered so the wide layout can be shown to use another holder, and the return to a narrow
  // window to use this same one again.
  QWidget* narrowHolder = scaffold->appBarHolder();

  environment->setWindowSize(QSize(1024, 800));
  vexa::ui::testing::pumpEvents();
  EXPECT_TRUE(scaffold->isDesktopLayout());
  EXPECT_TRUE(scaffold->rail()->isVisible());
  EXPECT_TRUE(scaffold->divider()->isVisible());
  EXPECT_FALSE(bottomBar->isVisible());
  EXPECT_NE(scaffold->appBarHolder(), narrowHolder);
  // Qt hides a widget when its parent changes, so an app bar moved to another holder has to be
  // shown again.
  EXPECT_TRUE(appBar->isVisible());
  EXPECT_FALSE(scaffold->rail()->isExtended());

  environment->setWindowSize(QSize(1440, 800));
  vexa::ui::testing::pumpEvents();
  EXPECT_TRUE(scaffold->rail()->isExtended());

  EXPECT_EQ(scaffold->rail()->badgeText(0), QString());
  EXPECT_EQ(scaffold->rail()->badgeText(1), QStringLiteral("3"));
  // The tap goes to a point on the rail, taken from the destination's rectangle.
  vexa::ui::testing::tap(scaffold->rail(), scaffold->rail()->destinationRect(1).center());
  // Comparing the whole list also proves that the resizing before the tap reported no selection
  // and that the tap reported just one.
  EXPECT_EQ(chosen, std::vector<int>{1});

  environment->setWindowSize(QSize(800, 800));
  vexa::ui::testing::pumpEvents();
  EXPECT_FALSE(scaffold->rail()->isVisible());
  EXPECT_TRUE(bottomBar->isVisible());
  EXPECT_EQ(scaffold->appBarHolder(), narrowHolder);
}

}  // namespace
}  // namespace talvo::testing
