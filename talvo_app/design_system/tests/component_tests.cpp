/*
 * Builds real buttons, chips, surfaces, cards and icon buttons and checks their size, colour,
 * opacity and reaction to presses; enum texts, the button colour table and text painting are
 * checked without a window. A widget test usually creates a piece under `host`, adds it to
 * `column` and calls show(), because geometry and pixels are only meaningful after layout.
 * Animations move when advance() turns the fixture's virtual timers, so scales, highlights and
 * colours are read after a stated number of milliseconds. Callbacks write to locals captured by
 * reference, which is how a test proves that a tap was or was not delivered.
 */
#include "design_fixture.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_chip.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_paint_effect.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_pressable_scale.h"
#include "design_system/talvo_scroll_bars.h"
#include "design_system/talvo_surface.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;

using TalvoButtons = DesignTest;

// Fixes the variant to primary and the icon to the check mark, leaving size, callback, busy state
// and label to the test. An empty `onPressed` gives a button without an action, which is a state
// of its own and not the same as busy.
TalvoButton* button(QWidget* parent, TalvoButtonSize size, std::function<void()> onPressed,
                    bool busy = false, QString label = QStringLiteral("Continue")) {
  return new TalvoButton({std::move(label), std::move(onPressed), TalvoButtonVariant::primary, size,
                          vexa::ui::findIcon(u"check"), busy, false},
                         parent);
}

// Renders the widget anew on each call, so the result is its look at that moment. The image is in
// device pixels, so `at` matches widget coordinates at a pixel ratio of 1.
QRgb pixel(QWidget* widget, QPoint at) { return widget->grab().toImage().pixel(at); }

TEST_F(TalvoButtons, HeightsBySizeAndMinimumWidth) {
  // Small and medium share the height 44; only large is taller.
  const std::pair<TalvoButtonSize, int> rows[] = {
      {TalvoButtonSize::small, 44}, {TalvoButtonSize::medium, 44}, {TalvoButtonSize::large, 52}};
  for (const auto& [size, height] : rows) {
    SCOPED_TRACE(toString(size).toStdString());
    // The button is never laid out, so the checks rest on its size hints alone. The label is as
    // short as "OK" so that the 64 px minimum width is put to the test, and not the width of the
    // text.
    TalvoButton* b = button(
        host, size, [] {}, false, QStringLiteral("OK"));
    EXPECT_EQ(b->heightForWidth(b->sizeHint().width()), height);
    EXPECT_EQ(b->sizeHint().height(), height);
    EXPECT_GE(b->sizeHint().width(), 64);
    EXPECT_GE(b->minimumSizeHint().width(), 64);
  }
}

TEST_F(TalvoButtons, BusyShowsTheSpinnerIgnoresTapsAndNeverShrinks) {
  int taps = 0;
  // The trailing `true` is the busy flag; the callback is still set, so a count of 0 below comes
  // from being busy and not from having nothing to call.
  TalvoButton* b = button(
      host, TalvoButtonSize::large, [&taps] { ++taps; }, true);
  column->addWidget(b);
  show();
  EXPECT_TRUE(b->showsSpinner());
  EXPECT_FALSE(b->showsIcon());
  EXPECT_DOUBLE_EQ(b->drawnOpacity(), 0.55);
  const int height = b->height();
  // Press and release are sent apart so that the button can be examined while held down; 100 ms
  // would give a shrink time to start.
  QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
  advance(100);
  EXPECT_FALSE(b->pressable()->pressed());
  // No paint effect means that no scaling is being drawn; the icon button test expects the same
  // null once its scale is back at 1.0.
  EXPECT_EQ(TalvoPaintEffect::of(b), nullptr);
  QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
  tap(b);
  // Covers both the split press and release and the complete tap.
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(b->height(), height);

  // setFields takes the whole set, so label and callback have to be given again. Only the busy
  // flag differs, and the same widget must get its icon, full opacity and taps back.
  b->setFields({QStringLiteral("Continue"), [&taps] { ++taps; }, TalvoButtonVariant::primary,
                TalvoButtonSize::large, vexa::ui::findIcon(u"check"), false, false});
  EXPECT_TRUE(b->showsIcon());
  EXPECT_DOUBLE_EQ(b->drawnOpacity(), 1.0);
  tap(b);
  EXPECT_EQ(taps, 1);
}

TEST_F(TalvoButtons, WithoutOnPressedIsFadedAndIgnoresTaps) {
  TalvoButton* b = button(host, TalvoButtonSize::large, {});
  column->addWidget(b);
  show();
  // The same fading as for a busy button, here caused by the empty callback.
  EXPECT_DOUBLE_EQ(b->drawnOpacity(), 0.55);
  EXPECT_FALSE(b->isTappable());
  tap(b);  // nothing to call; it must not crash or take focus
  EXPECT_FALSE(b->hasFocus());
}

TEST_F(TalvoButtons, LongLabelWrapsInsteadOfOverflowing) {
  TalvoButton* b = button(
      host, TalvoButtonSize::large, [] {}, false,
      QStringLiteral("Download every book of this subject for offline reading"));
  // There is no layout here, so the test does a layout's work: it fixes the width at 180 and asks
  // the button which height it then needs. A result above 52, the height of a large button with
  // one line, shows that the extra lines add height.
  b->resize(180, b->heightForWidth(180));
  EXPECT_GT(b->labelLines(), 1);
  EXPECT_GT(b->height(), 52);
}

TEST_F(TalvoButtons, DarkSubtreePaintsTheDarkColumnOnly) {
  auto* darkHost = new QWidget(host);
  auto* darkColumn = new QVBoxLayout(darkHost);
  // The theme is attached to `darkHost` alone; `light` sits beside it under `host` and must not be
  // touched by it.
  Theme::provide(darkHost, darkened(myThemeData()));
  TalvoButton* light = button(host, TalvoButtonSize::large, [] {});
  TalvoButton* dark = button(darkHost, TalvoButtonSize::large, [] {});
  darkColumn->addWidget(dark);
  column->addWidget(light);
  column->addWidget(darkHost);
  show();
  // The sample has to hit plain fill: 4 px in from the left edge and at half height, clear of
  // corners and label.
  const QPoint inFill(4, light->height() / 2);
  EXPECT_EQ(pixel(light, inFill), TalvoColors::brand);
  EXPECT_EQ(pixel(dark, QPoint(4, dark->height() / 2)), TalvoColors::brandDarkFill);

  // Replacing the subtree's theme tells its pieces, which repaint in the new column.
  Theme::provide(darkHost, myThemeData());
  advance(200);  // the fill moves to its new colour over 200 ms
  EXPECT_EQ(pixel(dark, QPoint(4, dark->height() / 2)), TalvoColors::brand);
}

TEST_F(TalvoButtons, PrimaryAndLinkStyles) {
  const TalvoButtonStyle primary = talvoPrimaryStyle(host);
  EXPECT_EQ(primary.background.rgba(), TalvoColors::brand);
  // A width of -1 is no real minimum, so only the 52 px height binds; the button built from this
  // style below still fills the window's width.
  EXPECT_EQ(primary.minimumSize, QSize(-1, 52));
  EXPECT_EQ(primary.padding, QMargins(18, 14, 18, 14));
  EXPECT_EQ(primary.label.size, 15);
  EXPECT_EQ(primary.label.weight, 600);
  const TalvoButtonStyle link = talvoLinkStyle(host);
  // Alpha 0 means that a link draws no fill, yet it keeps a 44 by 44 area to tap.
  EXPECT_EQ(link.background.alpha(), 0);
  EXPECT_EQ(link.label.size, 13);
  EXPECT_EQ(link.minimumSize, QSize(44, 44));
  EXPECT_EQ(link.radius, 10);

  int taps = 0;
  auto* styled = new TalvoStyledButton(
      QStringLiteral("Sign in"), primary, [&taps] { ++taps; }, host);
  column->addWidget(styled);
  show();
  EXPECT_EQ(styled->height(), 52);
  // Holds because the fixture gives `column` zero margins; any margin would make the button
  // narrower than the window.
  EXPECT_EQ(styled->width(), window->width());  // full available width
  tap(styled);
  EXPECT_EQ(taps, 1);
}

using TalvoPieces = DesignTest;

TEST_F(TalvoPieces, ChipWithoutOnSelectedIsNoButtonAndIgnoresTaps) {
  // Stores each reported value, so the number of calls and their argument can both be checked.
  std::vector<bool> reports;
  auto* still = new TalvoChip({QStringLiteral("All"), true, {}, nullptr}, host);
  auto* live = new TalvoChip(
      {QStringLiteral("Cardiology"), true, [&reports](bool v) { reports.push_back(v); }, nullptr},
      host);
  column->addWidget(still);
  column->addWidget(live);
  show();
  // The role is what assistive tools are told: a chip that cannot be tapped must not present
  // itself as a button.
  EXPECT_NE(QAccessible::queryAccessibleInterface(still)->role(), QAccessible::Button);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(live)->role(), QAccessible::Button);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(live)->state().checked);
  tap(still);
  EXPECT_TRUE(reports.empty());
  tap(live);
  // Stops the test here if nothing was reported, since the next line reads element 0.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0]);              // a tap on a selected chip asks to deselect
  EXPECT_TRUE(live->fields().selected);  // the owner rebuilds it, the chip does not
  EXPECT_GE(live->height(), 44);
}

TEST_F(TalvoPieces, SurfaceWithoutOnTapNeitherHighlightsNorShrinks) {
  auto* plain = new TalvoSurface(new QLabel(QStringLiteral("plain")), {}, host);
  int taps = 0;
  TalvoSurface::Fields tappable;
  tappable.onTap = [&taps] { ++taps; };
  auto* live = new TalvoSurface(new QLabel(QStringLiteral("live")), tappable, host);
  column->addWidget(plain);
  column->addWidget(live);
  show();
  QTest::mousePress(plain, Qt::LeftButton, {}, QPoint(4, 4));
  // The same 250 ms bring the tappable surface below above 0.99, so a 0 here is not merely a
  // reading taken too early.
  advance(250);
  EXPECT_EQ(plain->highlight(), 0);
  // Without `onTap` there is no press handling object at all, so callers must expect null from
  // pressable().
  EXPECT_EQ(plain->pressable(), nullptr);
  EXPECT_EQ(TalvoPaintEffect::of(plain), nullptr);
  QTest::mouseRelease(plain, Qt::LeftButton, {}, QPoint(4, 4));

  QTest::mousePress(live, Qt::LeftButton, {}, QPoint(4, 4));
  advance(250);
  EXPECT_GT(live->highlight(), 0.99);
  // The scale is read while the button is still held; the tap itself is counted after the release.
  EXPECT_DOUBLE_EQ(live->pressable()->currentScale(), 0.97);
  QTest::mouseRelease(live, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(taps, 1);
}

TEST_F(TalvoPieces, CardVariantsFillAndBorder) {
  struct Row {
    TalvoCardVariant variant;
    QRgb fill;
    qreal border;
  };
  const Row rows[] = {{TalvoCardVariant::standard, TalvoColors::surface, 0.7},
                      {TalvoCardVariant::inset, TalvoColors::tint, 1},
                      {TalvoCardVariant::featured, TalvoColors::brand, 0},
                      {TalvoCardVariant::info, TalvoColors::infoBlueFill, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(toString(row.variant).toStdString());
    // surfaceFields is called without building a card. The last argument picks the dark column, as
    // the check after the loop shows.
    const TalvoSurface::Fields f = TalvoCard::surfaceFields({{}, row.variant, {}}, false);
    EXPECT_EQ(f.color->rgba(), row.fill);
    // A missing border counts as width 0, which is what the featured row expects.
    EXPECT_EQ(f.border ? f.border->width : 0, row.border);
    EXPECT_EQ(f.radius, TalvoBorderRadius::circular(24));
  }
  EXPECT_EQ(TalvoCard::surfaceFields({{}, TalvoCardVariant::standard, {}}, true).color->rgba(),
            TalvoColors::surfaceDark);
}

TEST_F(TalvoPieces, IconButtonWithoutOnPressedShrinksButDoesNothing) {
  // The second field is the empty callback. Unlike a busy TalvoButton, this piece still reports
  // itself pressed and shrinks.
  auto* icon = new TalvoIconButton({vexa::ui::findIcon(u"close"),
                                    {},
                                    TalvoIconButtonVariant::soft,
                                    false,
                                    44,
                                    QStringLiteral("Close")},
                                   host);
  column->addWidget(icon);
  show();
  EXPECT_EQ(icon->size(), QSize(44, 44));
  QTest::mousePress(icon, Qt::LeftButton, {}, icon->rect().center());
  EXPECT_TRUE(icon->pressable()->pressed());
  // 70 ms are enough to reach 0.97 and 100 ms to return to 1.0, after which the paint effect must
  // be gone again.
  advance(70);
  EXPECT_DOUBLE_EQ(icon->pressable()->currentScale(), 0.97);
  QTest::mouseRelease(icon, Qt::LeftButton, {}, icon->rect().center());
  advance(100);
  EXPECT_DOUBLE_EQ(icon->pressable()->currentScale(), 1.0);
  EXPECT_EQ(TalvoPaintEffect::of(icon), nullptr);
}

// The form is type name, dot, value name. The loops above also use these texts to label their
// failing rows.
TEST(TalvoEnums, TextForms) {
  EXPECT_EQ(toString(TalvoButtonVariant::ghost), "TalvoButtonVariant.ghost");
  EXPECT_EQ(toString(TalvoButtonSize::small), "TalvoButtonSize.small");
  EXPECT_EQ(toString(TalvoCardVariant::inset), "TalvoCardVariant.inset");
  EXPECT_EQ(toString(TalvoIconButtonVariant::plain), "TalvoIconButtonVariant.plain");
  EXPECT_EQ(toString(TalvoStatus::watch), "TalvoStatus.watch");
}

TEST(TalvoButtonColorsTable, VariantsByBrightness) {
  struct Row {
    TalvoButtonVariant variant;
    QRgb lightFill, darkFill, lightContent;
    bool border;
  };
  // Colours are written out as alpha, red, green, blue, so a changed constant shows up here.
  // Accent and danger keep one fill in both columns, and ghost has a fully transparent one.
  const Row rows[] = {
      {TalvoButtonVariant::primary, 0xFF291338, 0xFF4E2A6A, 0xFFFFFFFF, false},
      {TalvoButtonVariant::accent, 0xFFE75936, 0xFFE75936, 0xFFFFFFFF, false},
      {TalvoButtonVariant::tonal, 0xFFF7F3FA, 0xFF3D1D54, 0xFF291338, false},
      {TalvoButtonVariant::outline, 0xFFFFFFFF, 0xFF221E2E, 0xFF291338, true},
      {TalvoButtonVariant::danger, 0xFFE04848, 0xFFE04848, 0xFFFFFFFF, false},
      {TalvoButtonVariant::ghost, 0x00000000, 0x00000000, 0xFF291338, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(toString(row.variant).toStdString());
    const auto light = TalvoButtonColors::of(row.variant, false);
    const auto dark = TalvoButtonColors::of(row.variant, true);
    EXPECT_EQ(light.fill.rgba(), row.lightFill);
    EXPECT_EQ(dark.fill.rgba(), row.darkFill);
    EXPECT_EQ(light.content.rgba(), row.lightContent);
    // An invalid QColor stands for "no border"; only the outline variant has a valid one.
    EXPECT_EQ(light.border.isValid(), row.border);
  }
}

// An English text in a right-to-left row reads left to right: its full stop ends it, at the
// right, and its first letter starts it, at the left; the row still places it at its start.
class TalvoTextBlocks : public DesignTest {};

// Paints the block into an image and finds its leftmost and rightmost columns of ink. The position
// of the left one tells where the row put the text, and the heights of both tell which characters
// stand at the ends.
TEST_F(TalvoTextBlocks, ALatinTextInARightToLeftRowKeepsItsOwnDirection) {
  TalvoTextBlock block;
  block.text = QStringLiteral("Demo book.");
  block.style = talvoStyle(20, 400, Qt::black);
  block.direction = Qt::RightToLeft;
  QImage image(400, 40, QImage::Format_ARGB32);
  // Black text on white lets a grey value below 128 count as ink; paler edge pixels are ignored.
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    block.paint(painter, QRectF(0, 0, 400, 40));
  }
  int left = -1, right = -1;
  // The outer loop ends as soon as `left` is set, so it holds the first column with ink.
  for (int x = 0; x < image.width() && left < 0; ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (qGray(image.pixel(x, y)) < 128) {
        left = x;
        break;
      }
    }
  }
  for (int x = image.width() - 1; x >= 0 && right < 0; --x) {
    for (int y = 0; y < image.height(); ++y) {
      if (qGray(image.pixel(x, y)) < 128) right = x;
    }
  }
  // With no ink `left` would stay -1 and the pixel reads below would leave the image. Ink found
  // from the left is also found from the right, so this covers `right` too.
  ASSERT_GE(left, 0);
  EXPECT_GT(left, 200);  // at the row's start: the right
  // The leftmost ink is the tall "D", not the low full stop.
  int top = image.height();
  for (int y = 0; y < image.height(); ++y) {
    if (qGray(image.pixel(left, y)) < 128) top = std::min(top, y);
  }
  int dotTop = image.height();
  for (int y = 0; y < image.height(); ++y) {
    if (qGray(image.pixel(right, y)) < 128) dotTop = std::min(dotTop, y);
  }
  // A full stop begins much lower than a capital in 20 px type, hence the margin of 5 px. Were the
  // text ordered right to left, the full stop would be the leftmost ink and `top` would be the
  // larger value.
  EXPECT_LT(top + 5, dotTop);
}

// Bars made after the switch are the design's thin ones; the page around them keeps its own
// colour (a sheet on the application would take it), and a bar with a sheet of its own keeps it.
class TalvoScrollBars : public DesignTest {};

TEST_F(TalvoScrollBars, EveryBarIsTheDesignsAndThePageKeepsItsColour) {
  // Has to come before the scroll areas are created, as it acts on bars made afterwards.
  useTalvoScrollBars(QCoreApplication::instance());
  QWidget page;
  const QColor colour(0xF3, 0xF0, 0xF7);
  QPalette palette = page.palette();
  palette.setColor(QPalette::Window, colour);
  page.setPalette(palette);
  page.setAutoFillBackground(true);
  auto* scroll = new QScrollArea(&page);
  auto* tall = new QWidget;
  // 2000 px in a 200 px high area forces the vertical bar to appear.
  tall->setMinimumSize(100, 2000);
  scroll->setWidget(tall);
  auto* own = new QScrollArea(&page);
  own->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar { width: 20px; }"));
  page.resize(300, 200);
  scroll->resize(300, 200);
  page.show();
  vexa::ui::testing::pumpEvents();
  // The 100 px wide child needs no horizontal bar, yet that one must carry the sheet as well.
  for (QScrollBar* bar : {scroll->verticalScrollBar(), scroll->horizontalScrollBar()}) {
    EXPECT_EQ(bar->styleSheet(), QString::fromLatin1(talvoScrollBarStyleSheet()));
  }
  EXPECT_EQ(scroll->verticalScrollBar()->sizeHint().width(), 10);
  EXPECT_EQ(own->verticalScrollBar()->styleSheet(), QStringLiteral("QScrollBar { width: 20px; }"));
  EXPECT_EQ(page.palette().color(QPalette::Window), colour);
  // The palette may be right while the painting is not, so a drawn pixel is checked too. The point
  // lies in the scroll area, which covers the page, and well left of its vertical bar.
  EXPECT_EQ(page.grab().toImage().pixelColor(150, 5), colour);
}

}  // namespace
}  // namespace talvo::testing
