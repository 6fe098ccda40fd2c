/*
 * Checks tape pattern previews by probing single pixels, then the button and menu that offer those
 * patterns. The preview tests paint straight into a transparent image, so alpha tells painted
 * pixels from clipped ones, and the probe points follow from the spacing of the patterns. The
 * button test opens the popup with a tap, lets events run, reads the menu entries and then picks
 * one. Both parts use the same tape and accent colours.
 */
#include "chrome/color_math.h"
#include "chrome/tape_pattern.h"
#include "chrome_test_support.h"

#include <QImage>
#include <QPainter>

namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::pumpEvents;
using vexa::ui::testing::tap;

// Both colours are opaque and laid out like QRgb, so they can be compared directly with what
// pixel() returns.
constexpr quint32 kTape = 0xFF8CCBC3;
constexpr quint32 kAccent = 0xFF295CDB;

QImage render(QuillaryTapePattern pattern, bool selected, QSize size = QSize(76, 26), quint32 tape = kTape) {
  QImage image(size, QImage::Format_ARGB32);
  // A new QImage holds uninitialised data. Clearing it makes alpha 0 mean that nothing was painted
  // there.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintQuillaryTapePreview(painter, size, pattern, tape, kAccent, selected);
  painter.end();
  return image;
}

// For smoothed edges and blended lines. Red, green and blue are compared one by one; the alpha of
// the expected colour is ignored, but the actual alpha must exceed 200, so a mostly clear pixel
// fails.
bool near(QRgb actual, quint32 expected, int tolerance = 24) {
  return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
         std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
         std::abs(qBlue(actual) - qBlue(expected)) <= tolerance && qAlpha(actual) > 200;
}

TEST(TapePreviewTest, PixelProbesOfThePatterns) {
  const quint32 ink = quillaryTapeInk(kTape);
  // Plain: only the tape inside the capsule; the corner lies outside the clip.
  const QImage plain = render(QuillaryTapePattern::plain, false);
  EXPECT_EQ(plain.pixel(38, 13), kTape);
  EXPECT_EQ(plain.pixel(20, 8), kTape);
  EXPECT_EQ(qAlpha(plain.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(plain.pixel(75, 25)), 0);

  // Checker: the cell at the top left corner is filled, its neighbour is not.
  const QImage checker = render(QuillaryTapePattern::checker, false);
  EXPECT_EQ(checker.pixel(10, 8), ink);
  EXPECT_EQ(checker.pixel(20, 8), kTape);
  // One step right and one step down from the corner cell is filled again.
  EXPECT_EQ(checker.pixel(20, 20), ink);
  EXPECT_EQ(qAlpha(checker.pixel(0, 0)), 0);

  // Stripes rise at 45 degrees, 8 apart: across the pixel row 13 they cross x = 2 + 8k.
  const QImage stripes = render(QuillaryTapePattern::stripes, false);
  // Adds up what the three channels lost against the tape, whose sum is 140 + 203 + 195 = 538.
  // Bare tape gives 0 and darker pixels give a positive number.
  const auto darkness = [](QRgb pixel) {
    return qRed(kTape) + qGreen(kTape) + qBlue(kTape) - qRed(pixel) - qGreen(pixel) - qBlue(pixel);
  };
  // k = 3, 4 and 5 give 26, 34 and 42, and the next loop probes 4 pixels further, midway between
  // stripes. The threshold lets a stripe that covers its pixel only partly still count.
  for (int x : {26, 34, 42}) EXPECT_GT(darkness(stripes.pixel(x, 13)), 60) << x;
  for (int x : {30, 38, 46}) EXPECT_EQ(stripes.pixel(x, 13), kTape) << x;

  // Dots sit on the 14 grid's corners; between them only tape.
  const QImage dots = render(QuillaryTapePattern::dots, false);
  // x = 28 and y = 14 are two steps and one step of the grid; x = 35 is halfway to the next corner
  // at 42.
  EXPECT_TRUE(near(dots.pixel(28, 14), ink));
  EXPECT_EQ(dots.pixel(35, 14), kTape);

  // Motifs on the right edge are cut by the clip, not drawn past it.
  const QImage stars = render(QuillaryTapePattern::stars, false);
  EXPECT_EQ(qAlpha(stars.pixel(75, 0)), 0);
  // x = 70 is five grid steps of 14, the last column before the right edge at 76.
  EXPECT_TRUE(near(stars.pixel(70, 14), ink));
}

TEST(TapePreviewTest, BorderMarksTheSelectedPreviewOnly) {
  const QImage selected = render(QuillaryTapePattern::plain, true);
  const QImage plain = render(QuillaryTapePattern::plain, false);
  // The wider tolerance leaves room for a border blended with the tape, yet still tells the two
  // colours apart: their red values are 41 and 140.
  EXPECT_TRUE(near(selected.pixel(38, 1), kAccent, 40));
  EXPECT_FALSE(near(plain.pixel(38, 1), kAccent, 40));
  // Unselected: a faint dark line over the tape.
  EXPECT_LT(qGreen(plain.pixel(38, 1)), qGreen(kTape));
}

class TapeButtonTest : public ChromeWindowTest {
 protected:
  QuillaryTapePatternButton* showButton(QuillaryTapePattern pattern) {
    return showOnPage<QuillaryTapePatternButton>([this, pattern](QWidget* parent) {
      QuillaryTapePatternButton::Inputs inputs;
      inputs.pattern = pattern;
      const auto patterns = QuillaryChromeConfiguration::tapePatterns();
      inputs.patterns.assign(patterns.begin(), patterns.end());
      inputs.patterns.push_back(QuillaryTapePattern::grid);  // offered once
      inputs.color = kTape;
      inputs.selectedColor = kAccent;
      inputs.labelFor = [](QuillaryTapePattern p) {
        return QuillaryChromeConfiguration().tapePatternLabel(p);
      };
      inputs.onChanged = [this](QuillaryTapePattern p) { chosen.push_back(p); };
      // Counts the calls and hands the content back unchanged.
      inputs.trackTransient = [this](QWidget* content, bool) {
        ++tracked;
        return content;
      };
      return new QuillaryTapePatternButton(inputs, parent);
    });
  }
  std::vector<QuillaryTapePattern> chosen;
  int tracked = 0;
};

TEST_F(TapeButtonTest, FaceIsNeverSelectedAndTheMenuMarksTheCurrentPattern) {
  QuillaryTapePatternButton* button = showButton(QuillaryTapePattern::stars);
  QWidget* face = findByKey(button, "tape-pattern-button");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->toolTip(), "Stars");
  EXPECT_EQ(face->size(), QSize(86, 44));
  auto* facePreview = findByKey<QuillaryTapePatternPreview>(button, "tape-pattern-face");
  EXPECT_EQ(facePreview->pattern(), QuillaryTapePattern::stars);
  // The face shows the current pattern but without the selection mark, which belongs to its entry
  // in the menu.
  EXPECT_FALSE(facePreview->selected());
  EXPECT_EQ(facePreview->size(), QSize(68, 26));

  tap(face);
  // Events have to run between the tap and the lookup, so that the popup is there to be found.
  pumpEvents();
  QWidget* menu = find("vexa-popup-menu");
  ASSERT_NE(menu, nullptr);
  QStringList keys;
  // Direct children come in the order they were added, so the joined keys check the order of the
  // menu too. Grid appears once although it was appended to the list again.
  for (QWidget* item : menu->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (item->objectName().startsWith("tape-pattern-")) keys << item->objectName();
  }
  EXPECT_EQ(keys.join(','),
            "tape-pattern-stripes,tape-pattern-grid,tape-pattern-dots,tape-pattern-plain,"
            "tape-pattern-stars,tape-pattern-flowers,tape-pattern-hearts,tape-pattern-waves,"
            "tape-pattern-checker");
  // As many calls as the menu has entries.
  EXPECT_EQ(tracked, 9);
  QWidget* stars = findByKey(menu, "tape-pattern-stars");
  EXPECT_TRUE(stars->property("vexaInitial").toBool());
  EXPECT_TRUE(stars->findChild<QuillaryTapePatternPreview*>()->selected());
  EXPECT_EQ(stars->findChild<QuillaryTapePatternPreview*>()->size(), QSize(108, 30));
  EXPECT_EQ(stars->height(), 44);
  QWidget* waves = findByKey(menu, "tape-pattern-waves");
  EXPECT_FALSE(waves->findChild<QuillaryTapePatternPreview*>()->selected());
  EXPECT_EQ(waves->toolTip(), "Waves");
  // Picking an entry closes the menu, so the item pointers taken from it are not used past this
  // point.
  tap(waves);
  pumpEvents();
  EXPECT_EQ(chosen, std::vector<QuillaryTapePattern>{QuillaryTapePattern::waves});
  EXPECT_EQ(find("vexa-popup-menu"), nullptr);
}

}  // namespace
}  // namespace quillary_vexa::testing
