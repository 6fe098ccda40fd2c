/*
 * Tests dialogs, bottom sheets, popup menus, toasts and snack bars in a real 800 x 600 window, and
 * checks the pure geometry functions with plain rectangles. The fixture puts one page with a
 * button at (100, 100) under whatever a test opens, so the button's click count shows whether
 * input got through. Route tests open an overlay, reach it through the navigator's current route,
 * act on it by tap or key, and pump events before they read the observed result. Toast and snack
 * bar tests pass hand-driven timers to the host, so time moves only when a test advances it.
 */
#include "ui_fixture.h"
#include "vexa/ui/back_dispatcher.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/overlay_geometry.h"
#include "vexa/ui/toasts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vexa::ui::testing {
namespace {

// A root page with a button in the middle that counts its clicks.
class OverlayTest : public UiTest {
 protected:
  // The base class builds the window and navigator first; the page can only be pushed onto a
  // navigator that exists. The final pump lets the page be shown before a test body taps on it.
  void SetUp() override {
    UiTest::SetUp();
    navigator->push(std::make_unique<PageRoute>([this](QWidget* parent) {
      auto* page = new QWidget(parent);
      below = new QPushButton("below", page);
      below->setObjectName("below");
      below->setGeometry(100, 100, 100, 40);
      QObject::connect(below, &QPushButton::clicked, [this] { ++belowClicks; });
      return page;
    }));
    pumpEvents();
  }

  // Content of `size` with an "ok" button closing its route with "ok".
  static ModalRoute::ContentBuilder content(QSize size) {
    // The size is captured by value because the builder runs after content() has returned and its
    // parameter is gone.
    return [size](QWidget* parent) {
      auto* box = new QWidget(parent);
      box->setObjectName("content");
      box->setMinimumSize(size);
      auto* ok = new QPushButton("OK", box);
      ok->setObjectName("ok");
      ok->setGeometry(10, 10, 60, 30);
      // The route is looked up from the button at the time of the click, so the same builder
      // serves dialogs and sheets alike and needs no route pointer.
      QObject::connect(ok, &QPushButton::clicked,
                       [ok] { Route::of(ok)->close(QStringLiteral("ok")); });
      return box;
    };
  }

  // Set by the page builder and owned by the page, so it is valid from the end of SetUp until the
  // window is reset.
  QPushButton* below = nullptr;
  int belowClicks = 0;
};

// A screen reader names the barrier in the language of the page it covers.
TEST_F(OverlayTest, ABarrierIsNamedInThePagesLanguage) {
  // The locale is set before the dialog opens, so the barrier is created with Arabic already in
  // force. The expected word is the Arabic for the "Close" that the English test expects.
  environment->setLocale(QStringLiteral("ar"));
  (void)showDialog(below, content({200, 100}));
  // The dialog is the current route as soon as showDialog returns; no events are pumped in
  // between, here or in the other dialog tests.
  auto* dialog = qobject_cast<DialogRoute*>(navigator->currentRoute());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->barrier()->accessibleName(), QString::fromUtf8("إغلاق"));
}

// The control for this group: with nothing on top a tap does count, so a count of 0 in the other
// tests means the overlay stopped it.
TEST_F(OverlayTest, BelowButtonTakesTapsWithoutOverlay) {
  tap(below);
  EXPECT_EQ(belowClicks, 1);
}

TEST_F(OverlayTest, DialogReturnsItsResultAndBlocksInputBelowItsBarrier) {
  auto result = observe(showDialog(below, content({200, 100})));
  auto* route = qobject_cast<DialogRoute*>(navigator->currentRoute());
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->barrier()->accessibleName(), "Close");
  // Centred in 800 x 600: (800 - 200) / 2 = 300 and (600 - 100) / 2 = 250.
  EXPECT_EQ(route->content()->geometry(), QRect(300, 250, 200, 100));
  EXPECT_TRUE(below->isVisible());  // an overlay leaves the page drawn

  // The page's button lies outside the dialog, under the barrier: not a dismissible barrier.
  route->setBarrierDismissible(false);
  // The dialog covers x 300 to 499 and y 250 to 349, so (700, 500) falls on the barrier. With
  // dismissal off, the tap is swallowed and the route stays open, which the unfinished result
  // confirms below.
  QWidget* hit = tapAt(window.get(), QPoint(700, 500));
  EXPECT_EQ(hit, route->barrier());
  tap(below, QPoint(5, 5));
  EXPECT_EQ(belowClicks, 0);
  EXPECT_FALSE(result->done);

  // The key is the object name given in content(). The click closes the route, and the pump lets
  // the waiting observer receive the result.
  ASSERT_TRUE(tapKey(navigator, "ok"));
  pumpEvents();
  ASSERT_TRUE(result->done);
  EXPECT_EQ(result->value->toString(), "ok");
  // Only the root page is left, so the next tap reaches the button again and gives the first
  // counted click.
  EXPECT_EQ(navigator->routes().size(), 1u);
  tap(below);
  EXPECT_EQ(belowClicks, 1);
}

TEST_F(OverlayTest, DialogTakesTheKeyboardFromThePageBelow) {
  // The field is a child of the page, not of the window, so it belongs to the route that the
  // dialog will cover.
  auto* field = new QLineEdit(navigator->currentRoute()->widget());
  field->setGeometry(300, 450, 200, 30);
  field->show();
  field->setFocus();
  // Qt reports keyboard focus only in the active window, so without this step hasFocus() could be
  // false before the dialog is even opened.
  window->activateWindow();
  pumpEvents();
  ASSERT_TRUE(field->hasFocus());
  // The content is a bare label with nothing to focus, so the dialog itself must take the focus
  // away from the field.
  auto result = observe(showDialog(below, [](QWidget* parent) {
    auto* text = new QLabel("No focus here", parent);
    text->setMinimumSize(200, 100);
    return text;
  }));
  EXPECT_FALSE(field->hasFocus());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  // Keys go to whatever holds the focus now. Neither the letters nor Tab, which moves focus along,
  // may lead back to the field under the dialog.
  typeText(QApplication::focusWidget(), "abc");
  pressKey(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_FALSE(field->hasFocus());
  EXPECT_TRUE(field->text().isEmpty());
  navigator->pop();
  EXPECT_TRUE(field->hasFocus());  // back where it was
}

TEST_F(OverlayTest, TapOnDismissibleBarrierClosesWithNull) {
  BarrierOptions barrier;
  // An alpha of 31 out of 255 is about 12 %, a barrier that is nearly clear but must still stop
  // the tap.
  barrier.color = QColor(0, 0, 0, 31);
  barrier.label = "Dismiss dialog";
  auto result = observe(showDialog(below, content({200, 100}), barrier));
  tapAt(window.get(), QPoint(120, 120));  // on the page's button, under the barrier
  pumpEvents();
  ASSERT_TRUE(result->done);
  // A null value tells dismissal apart from the "ok" that the content's own button would return.
  EXPECT_TRUE(result->value->isNull());
  EXPECT_EQ(belowClicks, 0);
}

TEST_F(OverlayTest, EscapeClosesADialogUnlessItRefuses) {
  // The dispatcher is a local, so it is destroyed at the end of the test body, before TearDown
  // resets the window it was given.
  BackDispatcher back(window.get());
  auto result = observe(showDialog(below, content({200, 100})));
  Route* route = navigator->currentRoute();
  route->setCanPop(false);  // an operation is under way
  // The key is sent to the button inside the dialog. The route pointer being unchanged afterwards
  // shows that the refusal kept this very dialog open, not that another took its place.
  pressKey(findByKey(navigator, "ok"), Qt::Key_Escape);
  EXPECT_EQ(navigator->currentRoute(), route);
  // Once popping is allowed again, the same key press on the same button closes the dialog.
  route->setCanPop(true);
  pressKey(findByKey(navigator, "ok"), Qt::Key_Escape);
  pumpEvents();
  EXPECT_TRUE(result->done);
}

TEST_F(OverlayTest, BottomSheetSitsOnTheBottomEdgeReturnsItsResultAndBlocksBelow) {
  auto result = observe(showModalBottomSheet(below, content({300, 350})));
  auto* route = qobject_cast<ModalBottomSheetRoute*>(navigator->currentRoute());
  // The content asks for 300 x 350. Its height is honoured, giving a top edge at 600 - 350 = 250,
  // but the width is widened to 640, with (800 - 640) / 2 = 80 left on each side.
  ASSERT_NE(route, nullptr);
  // 640 wide at most, centred; as high as the content asks.
  EXPECT_EQ(route->content()->geometry(), QRect(80, 250, 640, 350));
  route->setBarrierDismissible(false);
  // The point is (105, 105) in the window, above the sheet's top edge at 250, so the barrier is
  // the widget that must be hit.
  EXPECT_EQ(tapAt(window.get(), below->mapTo(window.get(), QPoint(5, 5))), route->barrier());
  EXPECT_EQ(belowClicks, 0);
  EXPECT_FALSE(result->done);
  EXPECT_EQ(belowClicks, 0);
  ASSERT_TRUE(tapKey(navigator, "ok"));
  pumpEvents();
  ASSERT_TRUE(result->done);
  EXPECT_EQ(result->value->toString(), "ok");
}

TEST_F(OverlayTest, MenuEntriesCloseWithTheirValueWhileLiveControlsStayOpen) {
  // Both nested lambdas write to this by reference, so it must outlive the menu's controls.
  bool toggled = false;
  std::vector<PopupMenuEntry> entries;
  PopupMenuEntry copy;
  // The key becomes the object name of the entry's widget, which is how findByKey and tapKey reach
  // it.
  copy.key = "menu-copy";
  copy.text = "Copy";
  copy.value = QStringLiteral("copy");
  entries.push_back(copy);
  PopupMenuEntry live;
  live.key = "menu-live";
  // An entry with a control shows that widget in place of a plain item, and using it must not end
  // the route.
  live.control = [&toggled](QWidget* parent) {
    auto* box = new QCheckBox("Snap", parent);
    QObject::connect(box, &QCheckBox::toggled, [&toggled](bool on) { toggled = on; });
    return box;
  };
  entries.push_back(live);
  auto result = observe(showMenu(below, entries));
  QWidget* menu = findByKey(navigator, "vexa-popup-menu");
  ASSERT_NE(menu, nullptr);
  // Under the anchor, aligned to its start edge.
  EXPECT_EQ(menu->geometry().topLeft(), QPoint(100, 140));
  // The entry sets no height, so this is the default; the next test overrides it with 44.
  EXPECT_EQ(findByKey(menu, "menu-copy")->height(), 48);

  ASSERT_NE(findByKey(menu, "menu-live"), nullptr);
  tap(findByKey(menu, "menu-live"), QPoint(12, 24));  // on the box, at the entry's start
  pumpEvents();
  // The toggle has gone through while the result is still open: the control worked without closing
  // the menu. The plain entry tapped next does close it.
  EXPECT_TRUE(toggled);
  EXPECT_FALSE(result->done);
  ASSERT_TRUE(tapKey(menu, "menu-copy"));
  pumpEvents();
  ASSERT_TRUE(result->done);
  EXPECT_EQ(result->value->toString(), "copy");
}

// Items with a face of their own close with their value; the initial value marks its item
// only, never a live control, even one whose value would match.
TEST_F(OverlayTest, MenuMarksTheInitialValueAndItemFacesCloseWithTheirValue) {
  std::vector<PopupMenuEntry> entries;
  for (const char* name : {"stars", "waves"}) {
    PopupMenuEntry item;
    item.key = QStringLiteral("item-%1").arg(name);
    item.text = QString::fromLatin1(name).toUpper();
    item.value = QString::fromLatin1(name);
    item.height = 44;
    // The face replaces how the item looks, not what it does: the item still closes with its
    // value, and its text is still given and is expected as the tooltip.
    item.content = [](QWidget* parent) {
      auto* face = new QWidget(parent);
      face->setObjectName("face");
      face->setMinimumSize(100, 30);
      return face;
    };
    entries.push_back(item);
  }
  PopupMenuEntry live;
  live.key = "menu-live";
  // This value equals the initial value on purpose. Two entries now match "waves", and only the
  // plain item may be marked.
  live.value = QStringLiteral("waves");
  live.control = [](QWidget* parent) { return new QCheckBox("Snap", parent); };
  entries.push_back(live);
  PopupMenuOptions options;
  options.initialValue = QStringLiteral("waves");
  options.radius = 20;
  options.elevation = 6;
  options.background = QColor(0xF0, 0xF0, 0xF0);
  auto result = observe(showMenu(below, entries, options));
  QWidget* menu = findByKey(navigator, "vexa-popup-menu");
  ASSERT_NE(menu, nullptr);
  // The elevation set above shows up as a graphics effect on the menu; its exact look is not
  // checked.
  EXPECT_NE(menu->graphicsEffect(), nullptr);
  // A dynamic property that was never set reads as false, so an unmarked entry need not carry the
  // property at all.
  EXPECT_FALSE(findByKey(menu, "item-stars")->property("vexaInitial").toBool());
  EXPECT_TRUE(findByKey(menu, "item-waves")->property("vexaInitial").toBool());
  EXPECT_FALSE(findByKey(menu, "menu-live")->property("vexaInitial").toBool());
  EXPECT_EQ(findByKey(menu, "item-stars")->toolTip(), "STARS");
  EXPECT_EQ(findByKey(menu, "item-stars")->height(), 44);
  // A tap on the face reaches the item.
  QWidget* face = findByKey(findByKey(menu, "item-stars"), "face");
  ASSERT_NE(face, nullptr);
  // The tap is sent to the face, a child of the item, and must still close the menu with the
  // item's value.
  tap(face);
  pumpEvents();
  ASSERT_TRUE(result->done);
  EXPECT_EQ(result->value->toString(), "stars");
}

// A menu opened without taking focus leaves the field being edited focused while it is open,
// when an item or the barrier is tapped, and after it closes; a default menu takes it.
TEST_F(OverlayTest, MenuWithoutFocusLeavesTheEditedFieldFocused) {
  auto* field = new QLineEdit(navigator->currentRoute()->widget());
  field->setGeometry(300, 450, 200, 30);
  field->show();
  field->setFocus();
  // As in the dialog test, the window must be active before focus can be checked.
  window->activateWindow();
  pumpEvents();
  ASSERT_TRUE(field->hasFocus());
  PopupMenuEntry item;
  item.key = "item";
  item.text = "Item";
  item.value = 1;
  PopupMenuOptions quiet;
  quiet.takeFocus = false;
  // Each round opens a fresh menu and closes it in a different way. Both ways must finish the
  // result and leave the focus where it was.
  for (const bool onItem : {true, false}) {
    SCOPED_TRACE(onItem ? "item" : "barrier");
    auto result = observe(showMenu(below, {item}, quiet));
    pumpEvents();
    EXPECT_TRUE(field->hasFocus());
    if (onItem) {
      ASSERT_TRUE(tapKey(navigator, "item"));
    } else {
      // The menu hangs from y = 140 at the left, so (600, 50) is well clear of it and lands on the
      // barrier.
      tapAt(window.get(), QPoint(600, 50));
    }
    pumpEvents();
    ASSERT_TRUE(result->done);
    EXPECT_TRUE(field->hasFocus());
  }
  // Typing after two quiet menus shows that the field still takes input, not only that it reports
  // focus.
  typeText(field, "ab");
  EXPECT_EQ(field->text(), "ab");

  // The same item with default options: the field loses the focus while the menu is open and gets
  // it back on closing.
  auto taking = observe(showMenu(below, {item}));
  pumpEvents();
  EXPECT_FALSE(field->hasFocus());
  ASSERT_TRUE(tapKey(navigator, "item"));
  pumpEvents();
  ASSERT_TRUE(taking->done);
  EXPECT_TRUE(field->hasFocus());
}

TEST_F(OverlayTest, ToastShowsAndTimesOutOnTheVirtualClock) {
  // Declared before the host because locals are destroyed in reverse order: the timers outlive the
  // host that was given them. The other toast tests keep the same order.
  ManualUiTimers timers;
  ToastHost host(window.get(), timers);
  auto gone = observe(host.showToast("Saved", ToastOptions{}));
  ASSERT_NE(host.currentToast(), nullptr);
  EXPECT_TRUE(host.currentToast()->isVisible());
  EXPECT_EQ(host.currentToast()->objectName(), "vexa-toast");
  // A toast takes no input: the tap goes to what is below it.
  EXPECT_NE(tapAt(window.get(), host.currentToast()->geometry().center()), host.currentToast());

  // The default toast lasts 2000 ms. At 1999 it must still be there, and the one further
  // millisecond must both remove it and finish its result.
  advance(timers, std::chrono::milliseconds(1999));
  EXPECT_FALSE(gone->done);
  EXPECT_NE(host.currentToast(), nullptr);
  advance(timers, std::chrono::milliseconds(1));
  EXPECT_TRUE(gone->done);
  EXPECT_EQ(host.currentToast(), nullptr);
}

// A toast is wide enough to read: one line when it fits, else at most two; it centres over
// the content area a page names (beside a side panel), over the window without one.
TEST_F(OverlayTest, ToastsReadInAtMostTwoLinesCentredOverTheContent) {
  ManualUiTimers timers;
  ToastHost host(window.get(), timers);
  // This local hides the fixture's content() helper for the rest of the test.
  auto* content = new QWidget(window.get());
  // The area is the right part of the window, x 320 to 799, as if a panel 320 wide stood on the
  // left.
  content->setGeometry(320, 0, 480, 600);
  content->show();
  const QString shortText = QStringLiteral("Saved");
  const QString longText = QStringLiteral("The phone number is not valid. Check the number and the country code, then try again.");
  // The cast gives both list elements the type QWidget*, which the braced list needs to deduce one
  // type. Null comes first and means the whole window.
  for (QWidget* area : {static_cast<QWidget*>(nullptr), content}) {
    host.setContentArea(area);
    const QRect over = area ? area->geometry() : window->rect();
    for (const QString& text : {shortText, longText}) {
      (void)host.showToast(text, ToastOptions{});
      auto* toast = qobject_cast<QLabel*>(host.currentToast());
      ASSERT_NE(toast, nullptr);
      const int line = toast->fontMetrics().lineSpacing();
      // Two text lines plus 20 px for everything around them; a third line would normally break
      // this bound.
      EXPECT_LE(toast->height(), 2 * line + 16 + 4) << text.toStdString();
      EXPECT_TRUE(over.contains(toast->geometry())) << text.toStdString();
      // One pixel of slack covers the rounding of QRect::center(). The window's centre is 399,
      // from (0 + 799) / 2, and the area's is 559, from (320 + 799) / 2.
      EXPECT_LE(std::abs(toast->geometry().center().x() - over.center().x()), 1) << text.toStdString();
    }
  }
  // The content area is still set but no longer visible, so the next toast must centre over the
  // window again.
  content->hide();
  (void)host.showToast(shortText, ToastOptions{});
  EXPECT_LE(std::abs(host.currentToast()->geometry().center().x() - window->rect().center().x()), 1);

  // In a right-to-left window each message keeps its own direction.
  window->setLayoutDirection(Qt::RightToLeft);
  (void)host.showToast(QStringLiteral("Invalid code."), ToastOptions{});
  EXPECT_EQ(host.currentToast()->layoutDirection(), Qt::LeftToRight);
  (void)host.showToast(QString::fromUtf8("الكود غير صحيح."), ToastOptions{});
  EXPECT_EQ(host.currentToast()->layoutDirection(), Qt::RightToLeft);
}

// A failure's toast shows beside the control that asked, never over it; a control elsewhere, or
// a press on the page's body, leaves the toast where it goes.
TEST_F(OverlayTest, AToastKeepsClearOfTheControlJustPressed) {
  ManualUiTimers timers;
  ToastHost host(window.get(), timers);
  (void)host.showToast(QStringLiteral("Wrong password"), ToastOptions{});
  // Where the toast goes with no press before it. The control in the first case is placed from
  // this rectangle, and each later toast is compared with it.
  const QRect usual = host.currentToast()->geometry();
  struct Case {
    const char* name;
    QRect control;
    bool moves;
  };
  // The first control is 300 x 40 around the toast's centre, so the toast must move. The second is
  // far from it. The third covers the whole window and cannot be avoided, so it must not move the
  // toast.
  const Case cases[] = {
      {"under the toast", QRect(usual.center().x() - 150, usual.center().y() - 20, 300, 40), true},
      {"elsewhere", QRect(10, 10, 120, 40), false},
      {"a page's body", window->rect(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* button = new QPushButton(QStringLiteral("Sign in"), window.get());
    button->setGeometry(c.control);
    button->show();
    // The press has to come before the toast, as it is what the host reacts to. Checking the hit
    // widget makes sure the button received the tap and not something lying over it.
    ASSERT_EQ(tapAt(window.get(), c.control.center()), button);
    (void)host.showToast(QStringLiteral("Wrong password"), ToastOptions{});
    const QRect toast = host.currentToast()->geometry();
    // Overlap counts as a failure only where a move is expected; the page-sized control overlaps
    // the toast in any position.
    EXPECT_FALSE(toast.intersects(c.control) && c.moves);
    EXPECT_EQ(toast != usual, c.moves);
    EXPECT_TRUE(window->rect().contains(toast));
    // Removed in each round so that the next case's tap cannot land on an old button.
    delete button;
  }
}

TEST_F(OverlayTest, SnackBarsQueueAndReportWhyTheyClosed) {
  ManualUiTimers timers;
  ToastHost host(window.get(), timers);
  auto first = observe(host.showSnackBar(SnackBarOptions{
      "Deleted", "Undo", 4000, QColor(50, 50, 50), Qt::white, "vexa-snack-bar", 600}));
  auto second = observe(host.showSnackBar(
      SnackBarOptions{"Saved", {}, 4000, QColor(50, 50, 50), Qt::white, "vexa-snack-bar", 600}));
  // The bar on screen is not counted: two were asked for, one shows and one waits.
  EXPECT_EQ(host.queuedSnackBars(), 1);
  QWidget* bar = host.currentSnackBar();
  ASSERT_NE(bar, nullptr);
  // QRect::bottom() is y + height - 1, so a 16 px gap above the window's edge at 600 gives 583.
  EXPECT_EQ(bar->geometry().bottom(), 600 - 16 - 1);

  // The action's key is the bar's own key with "-action" added.
  ASSERT_TRUE(tapKey(bar, "vexa-snack-bar-action"));
  pumpEvents();
  ASSERT_TRUE(first->done);
  EXPECT_EQ(*first->value, SnackBarClosedReason::action);
  // Closing the first bar moves the second out of the queue and onto the screen, without any time
  // passing.
  EXPECT_EQ(host.queuedSnackBars(), 0);
  EXPECT_NE(host.currentSnackBar(), nullptr);

  // The clock has not moved so far, so the second bar has its full 4000 ms ahead of it and ends
  // with the timeout reason.
  advance(timers, std::chrono::milliseconds(4000));
  ASSERT_TRUE(second->done);
  EXPECT_EQ(*second->value, SnackBarClosedReason::timeout);
  EXPECT_EQ(host.currentSnackBar(), nullptr);
}

// One row of the table below: an anchor and a wanted size go in, and the exact menu rectangle must
// come out.
struct MenuGeometryCase {
  const char* name;
  QRect anchor;
  QSize size;
  bool rtl;
  QRect expected;
};

TEST(OverlayGeometry, MenuGoesBelowAtStartFlipsAboveAndStaysInside) {
  const QRect area(0, 0, 800, 600);
  // Top is anchor bottom, 100 + 40 = 140. Right to left, the right edges meet: 640 - 200 = 440.
  // Without room below, 540 + 150 passes 600, so the menu ends at the anchor's top: 500 - 150 =
  // 350. The inner margin is 8: the right edge gives 800 - 8 - 200 = 592, and a 900 high menu is
  // cut to 600 - 16 = 584.
  const MenuGeometryCase cases[] = {
      {"below, start-aligned", {100, 100, 40, 40}, {200, 150}, false, {100, 140, 200, 150}},
      {"right to left aligns ends", {600, 100, 40, 40}, {200, 150}, true, {440, 140, 200, 150}},
      {"no room below: above", {100, 500, 40, 40}, {200, 150}, false, {100, 350, 200, 150}},
      {"pushed in from the right edge",
       {760, 100, 40, 40},
       {200, 150},
       false,
       {592, 140, 200, 150}},
      {"taller than the area: clamped", {100, 100, 40, 40}, {200, 900}, false, {100, 8, 200, 584}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popupMenuGeometry(c.anchor, c.size, area, c.rtl), c.expected) << c.name;
  }
}

TEST(OverlayGeometry, DialogAndSheetHonourTheirCaps) {
  const QRect area(0, 0, 800, 600);
  // An oversized dialog is cut to 720 x 540 and centred, leaving 40 px at each side and 30 px
  // above and below.
  EXPECT_EQ(dialogGeometry(area, {2000, 2000}), QRect(40, 30, 720, 540));
  // Here the width cap of 520 decides, giving x = (800 - 520) / 2 = 140, while the height of 100
  // fits and is kept.
  EXPECT_EQ(dialogGeometry(area, {2000, 100}, DialogLayout{{40, 24, 40, 24}, 520, 0.9}),
            QRect(140, 250, 520, 100));
  // The sheet may take 540 of the 600 px, so it starts at 60. In the 500 px wide area of the next
  // check the 640 cap has no effect and the sheet spans the full width.
  EXPECT_EQ(bottomSheetGeometry(area, 1000), QRect(80, 60, 640, 540));
  EXPECT_EQ(bottomSheetGeometry(QRect(0, 0, 500, 600), 100), QRect(0, 500, 500, 100));
}

}  // namespace
}  // namespace vexa::ui::testing
