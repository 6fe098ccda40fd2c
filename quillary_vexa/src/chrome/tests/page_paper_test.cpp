/*
 * Covers the drawing of ruled, grid, dotted and blank page paper, and the sheet in which a paper
 * is chosen. The painter tests draw on a recording paint device, so they compare exact lines, dots
 * and clip rectangles. The picker tests open the sheet on a navigator, tap widgets found by key,
 * and read the outcome from _paper(), the callbacks or the stored favourites. After a tap that
 * changes the sheet they call settle() and look widgets up again, since the earlier ones may have
 * been replaced.
 */
#include "chrome/chrome_style.h"
#include "chrome/page_paper.h"
#include "paint_recorder.h"
#include "paper_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QImage>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;
using K = QuillaryPaperKind;

constexpr quint32 kBackground = 0xFFFFFFFF;
constexpr quint32 kLine = 0xFFBFCDE5;

// The defaults equal the picker's starting sheet, and a picker test compares against
// paper(K::ruled), so changing one here changes what that test expects.
QuillaryPagePaper paper(K kind, double spacing = 24, double margin = 24, double lineWidth = 0.5,
                        std::optional<QuillaryPaperSize> size = std::nullopt) {
  return QuillaryPagePaper{kind, kBackground, kLine, spacing, margin, lineWidth, size};
}

// The area comes from the recorder and the page size from the caller, so the two can differ, as
// the stretching test needs. The painter is local, so drawing has ended before a test reads the
// recorder.
void paint(PaintRecorder& recorder, const QuillaryPagePaper& paper, QuillaryPaperSize pageSize) {
  QPainter painter(&recorder);
  QuillaryPagePaperPainter(paper, pageSize).paint(painter, QSizeF(recorder.width(), recorder.height()));
}

TEST(PagePaperPainterTest, RowsStartOnTheTopMarginAndStayInsideIt) {
  PaintRecorder ruled(QSize(200, 100));
  paint(ruled, paper(K::ruled), {200, 100});
  ASSERT_EQ(ruled.rects.size(), 1u);
  EXPECT_EQ(ruled.rects[0].rect, QRectF(0, 0, 200, 100));
  EXPECT_EQ(ruled.rects[0].color, QColor::fromRgba(kBackground));
  // The clip is the area less a margin of 24 on each side: 200 - 48 = 152 wide and 100 - 48 = 52
  // high.
  EXPECT_EQ(ruled.clip, QRectF(24, 24, 152, 52));
  // Rows at 24, 48 and 72; 96 lies past the bottom margin at 76.
  ASSERT_EQ(ruled.lines.size(), 3u);
  // Page and area have the same size here, so nothing is scaled and the pen keeps its 0.5.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ruled.lines[i].line, QLineF(24, 24 + 24.0 * i, 176, 24 + 24.0 * i)) << i;
    EXPECT_DOUBLE_EQ(ruled.lines[i].width, 0.5);
    EXPECT_EQ(ruled.lines[i].color, QColor::fromRgba(kLine));
  }
  EXPECT_TRUE(ruled.ellipses.empty());
}

TEST(PagePaperPainterTest, GridAddsColumnsAndDotsAreDiscsOfHalfTheWidth) {
  PaintRecorder grid(QSize(200, 100));
  paint(grid, paper(K::grid), {200, 100});
  // Three rows, then columns at 24, 48, ... 168 (192 lies past 176).
  ASSERT_EQ(grid.lines.size(), 3u + 7u);
  // Rows are drawn before columns, so index 3 is the first column, running from the top margin at
  // 24 to the bottom one at 76.
  EXPECT_EQ(grid.lines[3].line, QLineF(24, 24, 24, 76));
  EXPECT_EQ(grid.lines.back().line, QLineF(168, 24, 168, 76));

  PaintRecorder dots(QSize(200, 100));
  paint(dots, paper(K::dots, 24, 24, 3), {200, 100});
  EXPECT_TRUE(dots.lines.empty());
  // The dots sit where the grid's 3 rows and 7 columns would cross. The last is at 24 + 6 * 24 =
  // 168 across and 24 + 2 * 24 = 72 down.
  ASSERT_EQ(dots.ellipses.size(), 3u * 7u);
  // A dot 3 across centred on (24, 24) has its box start at 24 - 1.5 = 22.5.
  EXPECT_EQ(dots.ellipses[0].box, QRectF(22.5, 22.5, 3, 3));
  EXPECT_EQ(dots.ellipses[0].color, QColor::fromRgba(kLine));
  EXPECT_EQ(dots.ellipses.back().box.center(), QPointF(168, 72));
}

TEST(PagePaperPainterTest, BlankPaperIsOnlyItsColour) {
  PaintRecorder blank(QSize(60, 80));
  // The page is far larger than the 60 x 80 area, and the background must still fill exactly the
  // area.
  paint(blank, paper(K::blank), {595.28, 841.89});
  ASSERT_EQ(blank.rects.size(), 1u);
  EXPECT_EQ(blank.rects[0].rect, QRectF(0, 0, 60, 80));
  EXPECT_TRUE(blank.lines.empty());
  EXPECT_TRUE(blank.ellipses.empty());
  // Rules out anything drawn as a path, polygon or image, which the recorder counts here without
  // keeping its shape.
  EXPECT_EQ(blank.other, 0);
}

TEST(PagePaperPainterTest, ThePaperIsStretchedToTheArea) {
  // A paper of its own size 100 x 200 over a 50 x 50 area: x halves, y quarters; the page
  // size the painter was given does not matter then.
  PaintRecorder stretched(QSize(50, 50));
  paint(stretched, paper(K::ruled, 24, 24, 2, QuillaryPaperSize{100, 200}), {612, 792});
  EXPECT_EQ(stretched.rects[0].rect, QRectF(0, 0, 50, 50));
  ASSERT_FALSE(stretched.lines.empty());
  // With x scaled by 50 / 100 and y by 50 / 200, the margin of 24 becomes 12 across and 6 down,
  // and the right end is (100 - 24) / 2 = 38.
  EXPECT_EQ(stretched.lines[0].line, QLineF(12, 6, 38, 6));
  // The second row lies at 48 on the paper, and 48 / 4 = 12.
  EXPECT_EQ(stretched.lines[1].line.y1(), 12);
}

TEST(PagePaperPainterTest, TheStepGrowsWithTheLongerSide) {
  // Above 512 these steps equal the spacing times the longer side over 512: 2 * 1024 / 512 = 4 and
  // 2 * 4096 / 512 = 16. The step follows the longer side but the rows fill the height, so the
  // 1024 x 300 page has 300 / 4 + 1 = 76 of them.
  const struct {
    QuillaryPaperSize page;
    double step;
    std::size_t rows;
  } rows[] = {
      {{512, 1024}, 4, 257},   // spacing 2 on a longer side of 1024 steps by 4
      {{1024, 300}, 4, 76},    // the longer side may be the width
      {{4096, 4096}, 16, 257},
      {{200, 300}, 2, 151},    // below 512 the spacing holds
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page.width);
    // With a margin of 0 there is a row on both the top and the bottom edge, which is the extra
    // one in each count: 300 / 2 + 1 = 151.
    const QuillaryPagePaper fine = paper(K::ruled, 2, 0, 1);
    EXPECT_DOUBLE_EQ(QuillaryPagePaperPainter(fine, row.page).step(), row.step);
    // The recorder is as large as the page, so the distance between recorded rows is the step
    // itself, without scaling.
    PaintRecorder recorder(QSize(qRound(row.page.width), qRound(row.page.height)));
    paint(recorder, fine, row.page);
    ASSERT_EQ(recorder.lines.size(), row.rows);
    EXPECT_DOUBLE_EQ(recorder.lines[1].line.y1() - recorder.lines[0].line.y1(), row.step);
  }
}

// The new painter is asked and the old one is passed in. An equal paper and page size needs no
// repaint; a change of kind, of spacing, or of just the page's height or width does.
TEST(PagePaperPainterTest, RepaintsForAnotherPaperOrPageSizeOnly) {
  const QuillaryPagePaperPainter painter(paper(K::grid), {612, 792});
  EXPECT_FALSE(QuillaryPagePaperPainter(paper(K::grid), {612, 792}).shouldRepaint(painter));
  EXPECT_TRUE(QuillaryPagePaperPainter(paper(K::dots), {612, 792}).shouldRepaint(painter));
  EXPECT_TRUE(QuillaryPagePaperPainter(paper(K::grid, 30), {612, 792}).shouldRepaint(painter));
  EXPECT_TRUE(QuillaryPagePaperPainter(paper(K::grid), {612, 1008}).shouldRepaint(painter));
  EXPECT_TRUE(QuillaryPagePaperPainter(paper(K::grid), {595.28, 792}).shouldRepaint(painter));
}

class PagePaperPickerTest : public PaperChromeTest {
 protected:
  // The picker gets ux as a raw pointer and reports through callbacks that record into the
  // fixture, so a test can tell a selection from a cancel.
  QuillaryPagePaperPicker* showPicker() {
    return showOnPage<QuillaryPagePaperPicker>([this](QWidget* parent) {
      QuillaryPagePaperPicker::Inputs inputs;
      inputs.uxPreferences = ux.get();
      inputs.pageSize = {612, 792};
      inputs.onSelected = [this](QuillaryPagePaper paper) { selected.push_back(paper); };
      inputs.onCancel = [this] { ++cancelled; };
      auto* picker = new QuillaryPagePaperPicker(inputs, parent);
      picker->setMinimumSize(420, 640);
      return picker;
    });
  }
  // Searches from the navigator and not from the picker, so whatever is open under it can be
  // found. Two open pickers would share their keys, which is why the looping tests pop one before
  // showing the next.
  QWidget* key(const QString& name) const { return findByKey(navigator, name); }

  std::vector<QuillaryPagePaper> selected;
  int cancelled = 0;
};

TEST_F(PagePaperPickerTest, RestoringAPaperChoosesItsSizeNameAndOrientation) {
  QuillaryPagePaperPicker* picker = showPicker();
  // A size counts as named in either orientation: 841.89 x 595.28 is A4 turned on its side. An
  // unnamed size reads as "Same size", and its dimensions are kept in exactSize().
  const struct {
    const char* name;
    std::optional<QuillaryPaperSize> size;
    const char* sizeName;
    const char* orientation;
    std::optional<QuillaryPaperSize> exact;
  } rows[] = {
      {"A4 landscape", QuillaryPaperSize{841.89, 595.28}, "A4", "Landscape", std::nullopt},
      {"Letter portrait", QuillaryPaperSize{612, 792}, "Letter", "Portrait", std::nullopt},
      {"no named size", QuillaryPaperSize{600, 800}, "Same size", "Portrait", QuillaryPaperSize{600, 800}},
      {"wide unnamed", QuillaryPaperSize{900, 300}, "Same size", "Landscape", QuillaryPaperSize{900, 300}},
      {"no size", std::nullopt, "Same size", "Portrait", std::nullopt},
  };
  // One picker takes all the rows, so a restore must also clear what the last one left: the final
  // row has no size and has to drop the exact 900 x 300 before it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QuillaryPagePaper stored{K::grid, 0xFFFFF0E0, 0xFF202634, 30, 12, 1, row.size};
    picker->_restore(stored);
    EXPECT_EQ(picker->sizeName(), QLatin1String(row.sizeName));
    EXPECT_EQ(picker->orientation(), QLatin1String(row.orientation));
    EXPECT_EQ(picker->exactSize(), row.exact);
    // The sheet describes the stored paper again, its size included.
    EXPECT_EQ(picker->_paper(), stored);
  }
}

TEST_F(PagePaperPickerTest, ANamedSizeTurnsWithTheOrientationAndAddPageAnswersIt) {
  QuillaryPagePaperPicker* picker = showPicker();
  EXPECT_EQ(picker->_paper(), paper(K::ruled));  // the starting sheet: ruled, same size
  // The orientation control is missing while the paper has no size of its own; it can be used once
  // A5 is chosen below.
  EXPECT_EQ(key(QStringLiteral("quillary-page-paper-orientation")), nullptr);
  tap(key(QStringLiteral("quillary-page-paper-size")));
  settle();
  tap(key(QStringLiteral("quillary-paper-size-A5")));
  settle();
  EXPECT_EQ(picker->_paper().size, (QuillaryPaperSize{419.53, 595.28}));
  tap(key(QStringLiteral("quillary-page-paper-landscape")));
  settle();
  // Landscape swaps the two sides of A5 and leaves their values alone.
  EXPECT_EQ(picker->_paper().size, (QuillaryPaperSize{595.28, 419.53}));
  tap(key(QStringLiteral("quillary-page-paper-add")));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].size, (QuillaryPaperSize{595.28, 419.53}));
  // Adding a page has just called onSelected; the sheet is still there, so Cancel can be tapped as
  // well.
  tap(key(QStringLiteral("quillary-page-paper-cancel")));
  EXPECT_EQ(cancelled, 1);
}

TEST_F(PagePaperPickerTest, KindTilesSetTheWidthAndBlankPaperHasNoPatternSliders) {
  QuillaryPagePaperPicker* picker = showPicker();
  // A missing label gives an empty string, so the comparison fails with a message instead of
  // reading through a null pointer.
  const auto label = [this](const char* name) {
    auto* shown = qobject_cast<QLabel*>(key(QString::fromLatin1(name)));
    return shown ? shown->text() : QString();
  };
  tap(key(QStringLiteral("quillary-paper-kind-dots")));
  settle();
  EXPECT_EQ(picker->_paper().kind, K::dots);
  // Choosing a kind also sets its width: dots bring 1.5 and ruled goes back to 0.5. The spacing
  // stays at 24.
  EXPECT_DOUBLE_EQ(picker->_paper().lineWidth, 1.5);
  EXPECT_EQ(label("quillary-page-paper-width-label"), QStringLiteral("Dot size · 1.5 pt"));
  EXPECT_EQ(label("quillary-page-paper-spacing-label"), QStringLiteral("Line spacing · 24 pt"));
  tap(key(QStringLiteral("quillary-paper-kind-ruled")));
  settle();
  EXPECT_DOUBLE_EQ(picker->_paper().lineWidth, 0.5);
  EXPECT_EQ(label("quillary-page-paper-width-label"), QStringLiteral("Line width · 0.5 pt"));
  tap(key(QStringLiteral("quillary-paper-kind-blank")));
  settle();
  EXPECT_EQ(picker->_paper().kind, K::blank);
  // Blank paper has no pattern to space or thicken, so those two sliders go, while the margin
  // slider stays.
  EXPECT_EQ(key(QStringLiteral("quillary-page-paper-spacing")), nullptr);
  EXPECT_EQ(key(QStringLiteral("quillary-page-paper-width")), nullptr);
  EXPECT_NE(key(QStringLiteral("quillary-page-paper-margin")), nullptr);
  // The current kind's tile is the selected one.
  EXPECT_TRUE(key(QStringLiteral("quillary-paper-kind-blank"))->property("selected").toBool());
  EXPECT_FALSE(key(QStringLiteral("quillary-paper-kind-ruled"))->property("selected").toBool());
}

// On a short sheet the body scrolls to its last row, the width slider, and shows it whole, handle and all.
TEST_F(PagePaperPickerTest, TheLastRowShowsWholeAtTheEndOfTheBody) {
  // The second height is well below the 640 that showPicker() asks for, which leaves the body less
  // room.
  for (const int height : {640, 420}) {
    SCOPED_TRACE(height);
    QuillaryPagePaperPicker* picker = showPicker();
    picker->setMinimumSize(0, 0);
    picker->setFixedSize(420, height);
    settle();
    QWidget* last = key(QStringLiteral("quillary-page-paper-width"));
    ASSERT_NE(last, nullptr);
    QScrollArea* body = nullptr;
    // Climbs from the slider to the nearest scroll area around it and stops as soon as one is
    // found.
    for (QWidget* up = last->parentWidget(); up && !body; up = up->parentWidget()) body = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(body, nullptr);
    // The maximum depends on the laid-out content, so this comes after the settle above.
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    settle();
    auto* slider = qobject_cast<QSlider*>(last);
    ASSERT_NE(slider, nullptr);
    // The round handle, 18 across, shows whole: some column of it is accent-coloured 17 rows deep.
    const QImage image = slider->grab().toImage();
    // Samples the accent from the filled left part of the groove, so the test follows the colour
    // really drawn instead of a fixed one.
    const QColor accent = image.pixelColor(4, slider->height() / 2);
    int deepest = 0;
    for (int x = 0; x < image.width(); ++x) {
      int depth = 0;
      for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        // The comparison adds 1 when the three channel differences sum to less than 24, so depth
        // counts the accent-coloured pixels of the column.
        depth += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 24;
      }
      deepest = std::max(deepest, depth);
    }
    // A handle 18 across gives close to 18 rows in its middle column. Asking for 17 leaves one row
    // for a softened edge, while a clipped handle falls short.
    EXPECT_GE(deepest, 17) << "slider " << slider->height() << " high";
    // grab() renders the whole widget even where the scroll area hides it, so the slider's place
    // in the viewport has to be checked separately.
    const QRect shown(slider->mapTo(body->viewport(), QPoint(0, 0)), slider->size());
    EXPECT_TRUE(body->viewport()->rect().contains(shown)) << shown.bottom() << " " << body->viewport()->height();
    // Removes this picker, so the next round's lookups by key cannot find it.
    navigator->pop();
    settle();
  }
}

// A slider fills from its start side, the left in English and the right in Arabic, and its
// heading reads the number before the unit in both ("24 pt", never "pt 24").
TEST_F(PagePaperPickerTest, SlidersFillFromTheStartAndReadTheNumberBeforeTheUnit) {
  for (const char* locale : {"en", "ar"}) {
    SCOPED_TRACE(locale);
    // The locale is set before the picker is built, so its texts and direction start out in that
    // language.
    environment->setLocale(QString::fromLatin1(locale));
    QuillaryPagePaperPicker* picker = showPicker();
    const bool rtl = QString::fromLatin1(locale) == QStringLiteral("ar");
    auto* margin = findByKey<QSlider>(picker, QStringLiteral("quillary-page-paper-margin"));
    ASSERT_NE(margin, nullptr);
    ASSERT_EQ(margin->layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // A quarter of the range puts the handle away from both ends, so one end is clearly filled and
    // the other clearly not.
    margin->setValue(margin->minimum() + (margin->maximum() - margin->minimum()) / 4);
    const QImage drawn = margin->grab().toImage();
    const QColor accent = quillaryAccent(QuillaryChromeConfiguration().resolve(margin));
    const auto filled = [&](int x) {
      const QColor pixel = drawn.pixelColor(x, drawn.height() / 2);
      // Alpha is tested first, because the colour of a nearly transparent pixel says nothing. Each
      // channel may then differ from the accent by up to 23.
      return pixel.alpha() > 200 && std::abs(pixel.red() - accent.red()) < 24 &&
             std::abs(pixel.green() - accent.green()) < 24 && std::abs(pixel.blue() - accent.blue()) < 24;
    };
    // A quarter of the way: the end at the start side is filled, the far end is not.
    const int left = 3, right = drawn.width() - 4;
    EXPECT_EQ(filled(left), !rtl);
    EXPECT_EQ(filled(right), rtl);

    auto* heading = findByKey<QLabel>(picker, QStringLiteral("quillary-page-paper-margin-label"));
    ASSERT_NE(heading, nullptr);
    const QString text = heading->text();
    ASSERT_TRUE(text.contains(QStringLiteral("pt")));
    // If the Arabic label fell back to English, the order check below would pass without testing
    // anything, so the script is confirmed first.
    ASSERT_EQ(text.isRightToLeft(), rtl) << text.toStdString();  // the label is in the locale's script
    QTextLayout layout(text, heading->font());
    QTextOption option;
    // The label's own direction goes into the layout, so mixed text is reordered by the same rule
    // as in the label.
    option.setTextDirection(heading->layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to keep the heading on one line, where x positions can be compared.
    line.setLineWidth(2000);
    layout.endLayout();
    const int number = int(text.lastIndexOf(QRegularExpression(QStringLiteral("[0-9]+"))));
    const int unit = int(text.indexOf(QStringLiteral("pt")));
    // cursorToX() gives the place on screen, so this compares the visual order and not the order
    // of characters in the string.
    EXPECT_LT(line.cursorToX(number), line.cursorToX(unit)) << text.toStdString();
    navigator->pop();
    settle();
  }
  environment->setLocale(QStringLiteral("en"));
}

TEST_F(PagePaperPickerTest, TheFavouriteButtonFollowsTheStoredFavourites) {
  QuillaryPagePaperPicker* picker = showPicker();
  // Finds the button again on each call, as the sheet may have replaced it after a toggle. The
  // last toggle goes through ux and not the button, so the tooltip has to follow the stored
  // favourites and not just its own taps.
  const auto button = [this] { return key(QStringLiteral("quillary-page-paper-favorite")); };
  EXPECT_EQ(button()->toolTip(), QStringLiteral("Save paper preset"));
  tap(button());
  settle();
  EXPECT_TRUE(ux->isFavoritePaper(picker->_paper().toPreference()));
  EXPECT_EQ(button()->toolTip(), QStringLiteral("Remove favorite"));
  EXPECT_TRUE(button()->property("selected").toBool());
  // A change made elsewhere shows at once.
  ux->togglePaperFavorite(picker->_paper().toPreference());
  settle();
  EXPECT_EQ(button()->toolTip(), QStringLiteral("Save paper preset"));
}

// Of the four stored entries only a4Dots gets a tile. The sticky paper, the page entry of kind 4
// and the page entry with a line width of 30 are passed over without upsetting the rest.
TEST_F(PagePaperPickerTest, StripsShowOnlyEntriesThatReadAsPagePapers) {
  const QuillaryPagePaper a4Dots{K::dots, 0xFFFFFFFF, 0xFF295CDB, 20, 10, 2, QuillaryPaperSize{595.28, 841.89}};
  ux->togglePaperFavorite(json(R"({"type":"sticky","kind":1,"spacing":32,"width":200,"height":200,"color":[1.0,1.0,0.5]})"));
  ux->togglePaperFavorite(a4Dots.toPreference());
  ux->togglePaperFavorite(json(R"({"type":"page","kind":4,"spacing":24,"margin":24,"lineWidth":0.5,"background":[1.0,1.0,1.0],"line":[0.5,0.5,0.5]})"));
  ux->rememberPaper(json(R"({"type":"page","kind":1,"spacing":24,"margin":24,"lineWidth":30,"background":[1.0,1.0,1.0],"line":[0.5,0.5,0.5]})"));
  settle();
  QuillaryPagePaperPicker* picker = showPicker();
  QWidget* favorites = key(QStringLiteral("quillary-page-paper-favorites"));
  ASSERT_NE(favorites, nullptr);
  // The one recent entry was passed over, and the strip is then left out altogether instead of
  // being shown empty.
  EXPECT_EQ(key(QStringLiteral("quillary-page-paper-recents")), nullptr);
  const auto tiles = favorites->findChildren<QPushButton*>(QStringLiteral("quillary-page-paper-stored"));
  ASSERT_EQ(tiles.size(), 1);
  EXPECT_EQ(tiles[0]->toolTip(), QStringLiteral("Dots"));
  tap(tiles[0]);
  settle();
  // Tapping a tile brings back the whole paper, and its 595.28 x 841.89 is recognised as A4 again.
  EXPECT_EQ(picker->_paper(), a4Dots);
  EXPECT_EQ(picker->sizeName(), QStringLiteral("A4"));
}

}  // namespace
}  // namespace quillary_vexa::testing
