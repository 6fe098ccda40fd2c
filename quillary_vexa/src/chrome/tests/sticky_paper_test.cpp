/*
 * Checks how sticky papers are painted and how the panel for choosing one behaves. The painting
 * tests draw into a recorder and compare the captured rectangles, lines and ellipses with
 * positions worked out by hand. The panel tests show a picker wired to the fixture, find its tiles
 * by key or tooltip, tap them, and compare the picker's current paper and the papers handed to the
 * host. A choice or a favorite can rebuild the panel, so tiles are looked up again after such a
 * change instead of being kept.
 */
#include "chrome/sticky_paper.h"
#include "model/page_paper.h"
#include "paint_recorder.h"
#include "paper_test_support.h"

#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVariantAnimation>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;
using K = QuillaryPaperKind;

// Opaque colours as alpha, red, green, blue, two hex digits each.
constexpr quint32 kYellow = 0xFFFFF58B;
constexpr quint32 kPink = 0xFFFF8088;
constexpr quint32 kBlue = 0xFF295CDB;

TEST(PaperPreviewTest, LinesAreADarkerShadeEightPointsInWhateverTheSpacing) {
  // A 200 x 100 ruled paper of spacing 40 over a 100 x 50 box: rows at 8, 48 and 88 points.
  PaintRecorder ruled(QSize(100, 50));
  {
    // The inner block ends the painter before the recording is read.
    QPainter painter(&ruled);
    QuillaryPaperPreview::paint(painter, QSizeF(100, 50), {K::ruled, kYellow, 40, 200, 100});
  }
  ASSERT_EQ(ruled.rects.size(), 1u);
  EXPECT_EQ(ruled.rects[0].rect, QRectF(0, 0, 100, 50));
  EXPECT_EQ(ruled.rects[0].color, QColor::fromRgba(kYellow));
  ASSERT_EQ(ruled.lines.size(), 3u);
  // The 200 wide paper in a 100 wide box gives a scale of 0.5. The first row at 8 lands at 4, the
  // third at 88 lands at 44, and the 8 point side margins become 4, so lines run from 4 to 96. A
  // fourth row at 128 would be past the paper's height of 100.
  EXPECT_EQ(ruled.lines[0].line, QLineF(4, 4, 96, 4));
  EXPECT_EQ(ruled.lines[2].line.y1(), 44);
  const QColor yellow = QColor::fromRgba(kYellow);
  // Each colour channel is multiplied by 0.76, while alpha stays full.
  EXPECT_EQ(ruled.lines[0].color,
            QColor::fromRgbF(yellow.redF() * 0.76, yellow.greenF() * 0.76, yellow.blueF() * 0.76, 1));
  EXPECT_DOUBLE_EQ(ruled.lines[0].width, 0.65 * 0.5);

  PaintRecorder dots(QSize(200, 200));
  {
    QPainter painter(&dots);
    QuillaryPaperPreview::paint(painter, QSizeF(200, 200), {K::dots, kYellow, 72, 200, 200});
  }
  // 8, 80 and 152 across and down; the radius stays 2.
  ASSERT_EQ(dots.ellipses.size(), 9u);
  // Paper and box are the same size here, so the scale is 1: centre 8 less radius 2 gives 6, and
  // the box is 4 wide.
  EXPECT_EQ(dots.ellipses[0].box, QRectF(6, 6, 4, 4));
  EXPECT_EQ(dots.ellipses.back().box.center(), QPointF(152, 152));

  PaintRecorder grid(QSize(200, 200));
  {
    QPainter painter(&grid);
    QuillaryPaperPreview::paint(painter, QSizeF(200, 200), {K::grid, kYellow, 72, 200, 200});
  }
  // Three rows and three columns, at 8, 80 and 152; the next would be at 224, outside the paper.
  EXPECT_EQ(grid.lines.size(), 6u);

  PaintRecorder blank(QSize(200, 100));
  {
    QPainter painter(&blank);
    QuillaryPaperPreview::paint(painter, QSizeF(200, 100), {K::blank, kYellow, 32, 200, 100});
  }
  EXPECT_EQ(blank.rects.size(), 1u);
  EXPECT_TRUE(blank.lines.empty() && blank.ellipses.empty());
}

TEST(PaperPreviewTest, PreviewIsAHundredHighWithinEightyAndTwoHundredForty) {
  // The width is 100 x width / height, held between 80 and 240. So 400 x 100 would give 400 and is
  // cut to 240, 100 x 400 would give 25 and is raised to 80, and 300 x 180 gives 166.67 untouched.
  const struct {
    double width, height;
    QSizeF expected;
  } rows[] = {
      {400, 100, {240, 100}},
      {100, 400, {80, 100}},
      {200, 100, {200, 100}},
      {300, 180, {166.66666666666666, 100}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.width);
    const QSizeF size = QuillaryPaperPreview::previewSize({K::blank, kYellow, 32, row.width, row.height});
    EXPECT_DOUBLE_EQ(size.width(), row.expected.width());
    EXPECT_DOUBLE_EQ(size.height(), row.expected.height());
  }
}

class StickyPaperPickerTest : public PaperChromeTest {
 protected:
  // Without an initial paper the panel inserts a new note; with one it changes that note. The
  // confirm button's tooltip, Insert or Done, tells the two apart.
  QuillaryStickyPaperPicker* showPicker(std::optional<QuillaryStickyPaper> initial = std::nullopt, int width = 360) {
    return showOnPage<QuillaryStickyPaperPicker>([this, initial, width](QWidget* parent) {
      QuillaryStickyPaperPicker::Inputs inputs;
      inputs.initial = initial;
      inputs.uxPreferences = ux.get();
      inputs.onSelected = [this](QuillaryStickyPaper paper) { selected.push_back(paper); };
      inputs.onClose = [this] { ++closed; };
      auto* picker = new QuillaryStickyPaperPicker(inputs, parent);
      picker->setFixedSize(width, 600);
      shown = picker;
      return picker;
    });
  }
  QWidget* key(const char* name) const { return findByKey(shown.data(), QString::fromLatin1(name)); }
  // Searches the panel at each call, because the tiles from an earlier call may have been deleted
  // by a rebuild.
  std::vector<QuillaryStickyTemplateTile*> presetTiles() const {
    QWidget* grid = key("quillary-sticky-presets");
    if (!grid) return {};
    const auto found = grid->findChildren<QuillaryStickyTemplateTile*>();
    return {found.begin(), found.end()};
  }
  // Tooltips such as "Grid · 52" serve as the tile's identity. The result is null when no preset
  // has that name.
  QuillaryStickyTemplateTile* presetNamed(const QString& name) const {
    for (QuillaryStickyTemplateTile* tile : presetTiles()) {
      if (tile->toolTip() == name) return tile;
    }
    return nullptr;
  }
  // Gives an empty list both when the strip is absent and when it has no tiles, so a size of 0
  // covers either.
  std::vector<QuillaryStickyTemplateTile*> storedTiles() const {
    QWidget* strip = key("quillary-sticky-stored");
    if (!strip) return {};
    const auto found = strip->findChildren<QuillaryStickyTemplateTile*>();
    return {found.begin(), found.end()};
  }

  // Turns null by itself when the picker is deleted.
  QPointer<QWidget> shown;
  std::vector<QuillaryStickyPaper> selected;
  int closed = 0;
};

TEST_F(StickyPaperPickerTest, InsertingStartsAtTheBlankPresetInYellow) {
  QuillaryStickyPaperPicker* picker = showPicker();
  EXPECT_EQ(picker->_paper(), (QuillaryStickyPaper{K::blank, kYellow, 32, 200, 100}));
  QWidget* confirm = key("quillary-sticky-confirm");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->toolTip(), QStringLiteral("Insert"));
  ASSERT_EQ(presetTiles().size(), 13u);
  EXPECT_TRUE(presetTiles().front()->selected());
  // The preview is 100 high, so a 200 x 100 paper shows at its own size.
  EXPECT_EQ(key("quillary-sticky-preview")->size(), QSize(200, 100));
  EXPECT_EQ(storedTiles().size(), 0u);
  tap(confirm);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0], picker->_paper());
}

TEST_F(StickyPaperPickerTest, ChangingANoteKeepsItsSizeOnEveryTile) {
  const QuillaryStickyPaper note{K::grid, kPink, 52, 300, 180};
  QuillaryStickyPaperPicker* picker = showPicker(note);
  EXPECT_EQ(key("quillary-sticky-confirm")->toolTip(), QStringLiteral("Done"));
  // Tiles take size and colour from the note being changed and only kind and spacing from their
  // template. Exactly the tile that matches the note's own kind and spacing may be marked.
  for (QuillaryStickyTemplateTile* tile : presetTiles()) {
    EXPECT_EQ(tile->candidate().width, 300);
    EXPECT_EQ(tile->candidate().height, 180);
    EXPECT_EQ(tile->candidate().color, kPink);
    EXPECT_EQ(tile->selected(), tile->toolTip() == QStringLiteral("Grid · 52")) << tile->toolTip().toStdString();
  }
  tap(presetNamed(QStringLiteral("Lined · 40")));
  settle();
  EXPECT_EQ(picker->_paper(), (QuillaryStickyPaper{K::ruled, kPink, 40, 300, 180}));
  tap(key("quillary-sticky-confirm"));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].width, 300);
}

TEST_F(StickyPaperPickerTest, AChosenColourStaysWhileAFavouriteKeepsItsOwn) {
  // The fraction is deliberate for the checks below: the tile's label rounds it to 52, while
  // choosing the tile must give back the full 52.4.
  const QuillaryStickyPaper blueDots{K::dots, kBlue, 52.4, 240, 160};
  ux->togglePaperFavorite(blueDots.toPreference());
  ux->togglePaperFavorite(QuillaryPagePaper{}.toPreference());  // a page paper: not shown here
  // This remembered paper gets no tile either; the strip checked below holds the blue dots alone.
  ux->rememberPaper(json(R"({"type":"sticky","kind":1,"spacing":1.5,"width":200,"height":200,"color":[1.0,1.0,0.5]})"));
  settle();
  QuillaryStickyPaperPicker* picker = showPicker();
  tap(key("quillary-sticky-color-pink"));
  settle();
  EXPECT_EQ(picker->_paper().color, kPink);
  EXPECT_TRUE(key("quillary-sticky-color-pink")->property("selected").toBool());
  tap(presetNamed(QStringLiteral("Grid · 72")));
  settle();
  // For a new note the template brings its own size, here 200 x 200 where the blank preset has 200
  // x 100, and only the chosen pink carries over.
  EXPECT_EQ(picker->_paper(), (QuillaryStickyPaper{K::grid, kPink, 72, 200, 200}));

  const std::vector<QuillaryStickyTemplateTile*> stored = storedTiles();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->toolTip(), QStringLiteral("Dots · 52"));
  EXPECT_EQ(stored[0]->candidate().color, kBlue);
  // The strip may be scrolled out of the panel's body, where a tap would not reach it.
  qobject_cast<QScrollArea*>(key("quillary-sticky-body"))->ensureWidgetVisible(stored[0]);
  settle();
  tap(stored[0]);
  settle();
  EXPECT_EQ(picker->_paper(), blueDots);
  EXPECT_TRUE(storedTiles()[0]->selected());
  // 240 x 160 at a height of 100 gives a width of 100 x 240 / 160 = 150.
  EXPECT_EQ(key("quillary-sticky-preview")->size(), QSize(150, 100));
}

TEST_F(StickyPaperPickerTest, PresetsTakeFourColumnsFrom280Wide) {
  const struct {
    int width;
    int columns;
  } rows[] = {{360, 4}, {250, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.width);
    showPicker(std::nullopt, row.width);
    const std::vector<QuillaryStickyTemplateTile*> tiles = presetTiles();
    ASSERT_EQ(tiles.size(), 13u);
    const QWidget* grid = key("quillary-sticky-presets");
    // The column count follows the grid's own laid-out width, which may be less than the width
    // given to the panel.
    EXPECT_EQ(QuillaryStickyPaperPicker::columnsFor(grid->width()), row.columns);
    int firstRow = 0;
    // Tiles that share the first tile's y make up the first row, so this counts the columns really
    // laid out.
    for (const auto* tile : tiles) firstRow += tile->y() == tiles.front()->y() ? 1 : 0;
    EXPECT_EQ(firstRow, row.columns);
    // Whole-pixel tile sizes cannot hit the ratio exactly, hence the tolerance.
    EXPECT_NEAR(double(tiles.front()->width()) / tiles.front()->height(), 1.15, 0.03);
    // Takes this page away so the next width starts with a page of its own.
    navigator->pop();
    settle();
  }
}

TEST_F(StickyPaperPickerTest, ALongPressTogglesTheFavouriteWithoutChoosing) {
  QuillaryStickyPaperPicker* picker = showPicker();
  QPointer<QuillaryStickyTemplateTile> tile = presetNamed(QStringLiteral("Lined · 32"));
  ASSERT_NE(tile, nullptr);
  // Copied before the press, since the tile it comes from may be deleted while the press is held.
  const QuillaryStickyPaper candidate = tile->candidate();
  const QPoint centre = tile->rect().center();
  QTest::mousePress(tile, Qt::LeftButton, {}, centre);
  QTest::qWait(QuillaryStickyTemplateTile::kLongPressMs + 100);
  // The favourites changed, so the panel was built again under the finger.
  if (tile) QTest::mouseRelease(tile, Qt::LeftButton, {}, centre);
  settle();
  EXPECT_TRUE(ux->isFavoritePaper(candidate.toPreference()));
  // The current paper is still the blank one from the start, so the long press did not also count
  // as a tap.
  EXPECT_EQ(picker->_paper().kind, K::blank);
  // The favourite shows in the strip at once.
  ASSERT_EQ(storedTiles().size(), 1u);
  EXPECT_EQ(storedTiles()[0]->toolTip(), QStringLiteral("Lined · 32"));
}

TEST_F(StickyPaperPickerTest, TheHeadingClosesThePanel) {
  showPicker();
  tap(key("quillary-heading-close"));
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(selected.empty());
}

// Choosing another template moves the outlines over 140 ms on the animation's own clock: the
// tile taken grows from the outline colour 1 wide to the accent 2 wide as the one left goes
// back. With animations turned off they change at once.
TEST_F(StickyPaperPickerTest, AChosenTemplatesOutlineMovesOver140Ms) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    environment->setReducedMotion(true);  // the page comes in at once and takes taps
    showPicker();
    // Set after the page is up and before the tap, so it governs the outline change and not the
    // page's entrance.
    environment->setReducedMotion(reduced);
    ASSERT_GE(presetTiles().size(), 2u);
    // The looks at rest are taken as copies before the tap; they are the start and end points for
    // both tiles afterwards.
    const QuillaryShapeLook chosen = presetTiles()[0]->outlineLook();
    const QuillaryShapeLook resting = presetTiles()[1]->outlineLook();
    ASSERT_EQ(chosen.outlineWidth, 2);
    ASSERT_EQ(resting.outlineWidth, 1);
    EXPECT_NE(presetTiles()[0]->outlineTransition()->state(), QAbstractAnimation::Running);  // the first build
    tap(presetTiles()[1]);
    settle();
    const std::vector<QuillaryStickyTemplateTile*> tiles = presetTiles();
    QuillaryStickyTemplateTile* left = tiles[0];
    QuillaryStickyTemplateTile* taken = tiles[1];
    ASSERT_TRUE(taken->selected() && !left->selected());
    if (reduced) {
      EXPECT_EQ(taken->outlineLook(), chosen);
      EXPECT_EQ(left->outlineLook(), resting);
      EXPECT_NE(taken->outlineTransition()->state(), QAbstractAnimation::Running);
      continue;
    }
    // OutCubic at half time is 1 - 0.5³ = 0.875. At 70 ms the taken tile's outline should be 1.875
    // wide and the left one's 1.125.
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.5);
    EXPECT_NE(tiles[2]->outlineTransition()->state(), QAbstractAnimation::Running);  // unchanged
    for (QuillaryStickyTemplateTile* tile : {taken, left}) {
      const QuillaryShapeLook& from = tile == taken ? resting : chosen;
      const QuillaryShapeLook& to = tile == taken ? chosen : resting;
      QVariantAnimation* move = tile->outlineTransition();
      ASSERT_EQ(move->state(), QAbstractAnimation::Running);
      EXPECT_EQ(move->duration(), 140);
      // Paused, the animation moves only when its time is set, so the start, middle and end can be
      // checked exactly however slowly the test runs.
      move->pause();
      move->setCurrentTime(0);
      EXPECT_EQ(tile->outlineLook(), from);
      move->setCurrentTime(70);
      EXPECT_NEAR(tile->outlineLook().outlineWidth, from.outlineWidth + (to.outlineWidth - from.outlineWidth) * eased, 1e-9);
      // The looser tolerance leaves room for rounding in the colour channels.
      EXPECT_NEAR(tile->outlineLook().outline.redF(), from.outline.redF() + (to.outline.redF() - from.outline.redF()) * eased,
                  1e-3);
      move->setCurrentTime(140);
      EXPECT_EQ(tile->outlineLook(), to);
    }
  }
  environment->setReducedMotion(true);
}

}  // namespace
}  // namespace quillary_vexa::testing
