/*
 * Tests the lazy list, scroll view, pull-to-refresh, page view, async view and text inputs in the
 * fixture's window. The widgets are children of that window and are driven through their own
 * methods or through sent wheel and key events, with signal spies recording what they report.
 * Asynchronous work waits on a completer that the test finishes by hand, so it can check the state
 * before and after. Events must be pumped after completing one, before the outcome is read.
 */
#include "ui_fixture.h"
#include "vexa/ui/async_view.h"
#include "vexa/ui/lazy_list.h"
#include "vexa/ui/page_view.h"
#include "vexa/ui/result_completer.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/text_field.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

#include <stdexcept>

namespace vexa::ui::testing {
namespace {

using WidgetTest = UiTest;

// Shared builder for the list, the grid and the page view; the label shows its index and carries
// it in its name.
QWidget* tile(int index, QWidget* parent) {
  auto* label = new QLabel(QString::number(index), parent);
  label->setObjectName(QStringLiteral("tile-%1").arg(index));
  return label;
}

TEST_F(WidgetTest, LazyListOfTenThousandBuildsOnlyTheVisibleItems) {
  auto* list = new LazyListView(window.get());
  list->setGeometry(0, 0, 300, 400);
  list->setItemExtent(40);
  list->setItemCount(10000);
  list->setBuilder(tile);
  list->show();
  pumpEvents();
  // A viewport of 400 px holds 400 / 40 = 10 items.
  EXPECT_EQ(list->builtIndices(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(list->viewport()->findChildren<QLabel*>().size(), 10);

  // The offset is 160020, so the viewport ends at 160420, halfway into item 4010. Half an item
  // shows at each end, which makes 11 items instead of 10.
  list->setScrollOffset(4000 * 40 + 20);  // half of item 4000 is above the viewport
  EXPECT_EQ(list->builtCount(), 11);
  EXPECT_EQ(list->builtIndices().front(), 4000);
  EXPECT_EQ(list->builtIndices().back(), 4010);
  EXPECT_EQ(list->itemWidget(4000)->y(), -20);
  // Still 11 labels, so the first ten have been removed and not just hidden.
  EXPECT_EQ(list->viewport()->findChildren<QLabel*>().size(), 11);
  // 10 builds for the first view and 11 after the jump; nothing in between was built on the way.
  EXPECT_EQ(list->buildCount(), 21);
  EXPECT_EQ(list->verticalScrollBar()->maximum(), 10000 * 40 - 400);
}

TEST_F(WidgetTest, LazyGridMirrorsItsColumnsInRightToLeft) {
  auto* grid = new LazyListView(window.get());
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the full width for the cells
  grid->setGeometry(0, 0, 320, 200);
  grid->setColumns(3);
  grid->setSpacing(10, 10);
  grid->setItemExtent(90);
  grid->setItemCount(100);
  grid->setBuilder(tile);
  grid->show();
  pumpEvents();
  // Rows start every 90 + 10 = 100 px, so two rows of three fit the height of 200.
  EXPECT_EQ(grid->builtCount(), 6);  // rows 0 and 1: 0-90 and 100-190
  EXPECT_EQ(grid->itemWidget(0)->geometry(), QRect(0, 0, 100, 90));
  // The cells are (320 - 2 * 10) / 3 = 100 wide, which puts the third column at 2 * 110 = 220.
  EXPECT_EQ(grid->itemWidget(2)->geometry(), QRect(220, 0, 100, 90));
  // The locale change alone must mirror the grid: item 0 moves to where item 2 was.
  environment->setLocale("ar");
  pumpEvents();
  EXPECT_EQ(grid->itemWidget(0)->geometry(), QRect(220, 0, 100, 90));
}

class ScrollTest : public UiTest {
 protected:
  // Content of 2000 px in a 400 px view leaves an offset range of 0 to 1600.
  void SetUp() override {
    UiTest::SetUp();
    view = new ScrollView(window.get());
    auto* content = new QWidget;
    content->setMinimumSize(300, 2000);
    view->setWidget(content);
    view->setGeometry(0, 0, 300, 400);
    view->show();
    pumpEvents();
  }
  ScrollView* view = nullptr;
};

TEST_F(ScrollTest, ReportsDragDeltasAndTheUsersScrollDirection) {
  QSignalSpy updates(view, &ScrollView::scrollUpdated);
  QSignalSpy directions(view, &ScrollView::userScrollDirectionChanged);
  QSignalSpy ended(view, &ScrollView::scrollEnded);
  // A drag and the scroll delta have opposite signs: dragging by -30 reports +30, then 10 reports
  // -10, which leaves the offset at 20.
  view->dragBy(-30);  // finger moves up: content toward its end
  EXPECT_EQ(view->userScrollDirection(), UserScrollDirection::reverse);
  view->dragBy(10);
  EXPECT_EQ(view->userScrollDirection(), UserScrollDirection::forward);
  EXPECT_EQ(view->extentBefore(), 20);
  view->endDrag();
  EXPECT_EQ(view->userScrollDirection(), UserScrollDirection::idle);
  ASSERT_EQ(updates.count(), 2);
  EXPECT_EQ(updates[0][0].toInt(), 30);
  EXPECT_TRUE(updates[0][1].toBool());
  EXPECT_EQ(updates[1][0].toInt(), -10);
  // Reverse, forward, and idle at the end of the drag.
  EXPECT_EQ(directions.count(), 3);
  EXPECT_EQ(ended.count(), 1);

  // A programmatic offset is no user scroll.
  view->setScrollOffset(500);
  EXPECT_EQ(view->userScrollDirection(), UserScrollDirection::idle);
  EXPECT_EQ(updates.count(), 2);
  EXPECT_EQ(view->extentAfter(), 2000 - 400 - 500);

  // The wheel scrolls as a user scroll, not a drag.
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &wheel);
  ASSERT_EQ(updates.count(), 3);
  // One wheel notch of -120 moves the content 48 px toward its end. The second argument, true for
  // the drags above, is false here.
  EXPECT_EQ(updates[2][0].toInt(), 48);
  EXPECT_FALSE(updates[2][1].toBool());
}

TEST_F(ScrollTest, PageStorageRestoresTheOffsetByKey) {
  PageStorage storage;
  view->setPageStorage(&storage, "subject-books");
  view->dragBy(-120);
  view->endDrag();
  EXPECT_EQ(storage.offset("subject-books"), 120);

  auto* again = new ScrollView(window.get());
  auto* content = new QWidget;
  content->setMinimumSize(300, 2000);
  again->setWidget(content);
  again->setGeometry(0, 0, 300, 400);
  again->show();
  pumpEvents();
  // The view already has its size and content, so an offset of 120 is within its range when the
  // storage is attached.
  again->setPageStorage(&storage, "subject-books");
  EXPECT_EQ(again->scrollOffset(), 120);
  auto* other = new ScrollView(window.get());
  // A key with nothing stored starts at the top.
  other->setPageStorage(&storage, "module-content");
  EXPECT_EQ(other->scrollOffset(), 0);
}

TEST_F(ScrollTest, PullPastTheTopOrTheWheelAtTheTopRefreshesOnce) {
  // The refresh callback captures this by reference, so replacing it before each round gives the
  // next refresh a new gate to wait on.
  auto gate = ResultCompleter::create();
  int refreshes = 0;
  auto* refresh = new RefreshIndicator(
      view,
      [&]() -> QCoro::Task<void> {
        ++refreshes;
        co_await ResultCompleter::wait(gate);
      },
      window.get());
  refresh->setGeometry(0, 0, 300, 400);
  refresh->show();
  view->dragBy(50);
  EXPECT_EQ(refreshes, 0);
  // Drags add up within one gesture: 50 alone was too little, 50 + 40 is enough. The refresh then
  // stays in progress until the gate completes.
  view->dragBy(40);  // 90 past the top
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(refresh->isRefreshing());
  view->dragBy(200);  // ignored while one runs
  view->endDrag();
  EXPECT_EQ(refreshes, 1);
  gate->complete(QVariant());
  pumpEvents();
  EXPECT_FALSE(refresh->isRefreshing());

  gate = ResultCompleter::create();
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // One notch up at the top does nothing yet; the second starts the refresh.
  QApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(refreshes, 1);
  QApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(refreshes, 2);
  gate->complete(QVariant());
  pumpEvents();

  gate = ResultCompleter::create();
  // The task returned by trigger() finishes with the refresh itself, not when it starts.
  auto triggered = observe(refresh->trigger());
  EXPECT_EQ(refreshes, 3);
  EXPECT_FALSE(triggered->done);
  gate->complete(QVariant());
  pumpEvents();
  EXPECT_TRUE(triggered->done);
}

TEST_F(WidgetTest, PageViewBuildsPagesOnFirstVisitAndKeepsThem) {
  PageController controller(1);
  EXPECT_FALSE(controller.hasClients());
  std::vector<int> built;
  auto* pages = new PageView(
      3,
      [&](int index, QWidget* parent) {
        built.push_back(index);
        return tile(index, parent);
      },
      &controller, window.get());
  pages->setGeometry(0, 0, 400, 300);
  pages->show();
  EXPECT_TRUE(controller.hasClients());
  // The controller starts at page 1, so pages 0 and 2 are not built yet.
  EXPECT_EQ(built, (std::vector<int>{1}));
  QSignalSpy changed(&controller, &PageController::pageChanged);
  controller.jumpToPage(2);
  EXPECT_EQ(controller.page(), 2);
  EXPECT_EQ(pages->pageWidget(2)->geometry(), QRect(0, 0, 400, 300));
  EXPECT_FALSE(pages->pageWidget(1)->isVisible());
  controller.jumpToPage(1);
  controller.jumpToPage(7);  // no such page
  // Going back to page 1 does not build it again, and page 7 of 3 is ignored, so there are two
  // builds and two change signals.
  EXPECT_EQ(built, (std::vector<int>{1, 2}));
  EXPECT_EQ(changed.count(), 2);

  environment->setReducedMotion(false);
  controller.animateToPage(0);
  EXPECT_TRUE(pages->isAnimating());
  // Motion is switched off while the move to page 0 is still running. The next call must end that
  // animation and place page 2 at once.
  environment->setReducedMotion(true);
  controller.animateToPage(2);
  EXPECT_FALSE(pages->isAnimating());
  EXPECT_EQ(pages->pageWidget(2)->x(), 0);
  // The controller is a local and the window lasts until TearDown, so the view is deleted here,
  // while its controller still exists.
  delete pages;
  EXPECT_FALSE(controller.hasClients());
}

// The gate is taken by value so that the suspended coroutine holds its own share of it. Throwing
// after the wait makes the error arrive later, through the task.
QCoro::Task<QVariant> failing(std::shared_ptr<ResultCompleter> gate) {
  co_await ResultCompleter::wait(gate);
  throw std::runtime_error("offline");
}

TEST_F(WidgetTest, AsyncViewShowsWaitingThenDataOrErrorAndIgnoresAReplacedTask) {
  auto builder = [](const AsyncSnapshot& s, QWidget* parent) -> QWidget* {
    // Waiting is tested first, so error and data are read only once the task has ended.
    QString text = s.state == AsyncState::waiting ? "waiting"
                   : s.hasError                   ? "error: " + s.error
                                                  : "data: " + s.data.toString();
    auto* label = new QLabel(text, parent);
    label->setObjectName("async-label");
    return label;
  };
  auto* view = new AsyncView(builder, window.get());
  auto first = ResultCompleter::create();
  auto second = ResultCompleter::create();
  view->setTask(ResultCompleter::wait(first));
  EXPECT_EQ(findByKey<QLabel>(view, "async-label")->text(), "waiting");
  // The second task replaces the first while both are pending. Completing the first with "stale"
  // must leave the view waiting for the second.
  view->setTask(ResultCompleter::wait(second));
  first->complete(QStringLiteral("stale"));
  pumpEvents();
  EXPECT_EQ(view->snapshot().state, AsyncState::waiting);
  second->complete(QStringLiteral("books"));
  pumpEvents();
  EXPECT_EQ(findByKey<QLabel>(view, "async-label")->text(), "data: books");

  auto gate = ResultCompleter::create();
  view->setTask(failing(gate));
  gate->complete(QVariant());
  pumpEvents();
  EXPECT_EQ(findByKey<QLabel>(view, "async-label")->text(), "error: offline");

  // Destroyed while waiting: the completion touches nothing.
  auto late = ResultCompleter::create();
  view->setTask(ResultCompleter::wait(late));
  delete view;
  late->complete(QStringLiteral("late"));
  pumpEvents();
}

TEST_F(WidgetTest, TextFieldCutsAtMaxCodePointsAndFiltersRefuseEdits) {
  auto* field = new TextField(window.get());
  field->show();
  field->setMaxCodePoints(5);
  typeText(field, "abcdefg");
  // The input is cut at the limit, unlike the filters below, which refuse the whole edit.
  EXPECT_EQ(field->text(), "abcde");

  // The field is emptied before the limit is lowered, so the old five letters play no part in the
  // next check.
  field->setValue(QString());
  field->setMaxCodePoints(3);
  field->setValue(QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600"));
  // Code points are counted, not UTF-16 units: four emoji are cut to three, which take 3 * 2 = 6
  // units.
  EXPECT_EQ(codePointCount(field->text()), 3);
  EXPECT_EQ(field->text().size(), 6);  // three surrogate pairs, none split

  auto* notes = new TextField(window.get());
  notes->addInputFilter(refuseCharacters(QString(QChar(0))));
  notes->addInputFilter(refuseLongerThan(4));
  typeText(notes, "abcd");
  // A fifth character would exceed 4, so the edit is refused and both the text and the cursor stay
  // as they were.
  typeText(notes, "e");
  EXPECT_EQ(notes->text(), "abcd");
  EXPECT_EQ(notes->cursorPosition(), 4);

  QSignalSpy submitted(notes, &TextField::submitted);
  pressKey(notes, Qt::Key_Return);
  ASSERT_EQ(submitted.count(), 1);
  EXPECT_EQ(submitted[0][0].toString(), "abcd");
}

TEST_F(WidgetTest, TextAreaRevertsOverlongEditsAndGrowsWithinItsLines) {
  auto* area = new TextArea(window.get());
  area->setLineRange(3, 8);
  area->addInputFilter(refuseLongerThan(10));
  area->show();
  // The height while empty, which is the minimum of three lines.
  const int threeLines = area->height();
  typeText(area, "0123456789");
  // The eleventh character is refused and the earlier ten remain.
  typeText(area, "x");
  EXPECT_EQ(area->text(), "0123456789");
  // Five lines lie between the limits of 3 and 8, so the area must grow. With its line breaks the
  // text has 9 characters, which keeps it under the filter's limit of 10.
  area->setPlainText("1\n2\n3\n4\n5");
  EXPECT_GT(area->height(), threeLines);
}

}  // namespace
}  // namespace vexa::ui::testing
