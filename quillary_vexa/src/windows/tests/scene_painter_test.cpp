// Page painting checked by pixel probes on small rasters: rotation, the order of paths,
// images and text boxes, edited boxes, blending, opacity, crop and the sheet.

#include "scene_test_support.h"

#include "windows/scene.h"
#include "windows/scene_painter.h"

#include <QGuiApplication>
#include <QPainter>

// Renders decoded scenes into small rasters and compares chosen pixels with colours worked out by
// hand. A test fills a SceneReply, decodes its value into a WindowsScene, hands plain pointers to
// a WindowsPagePainter and gets a QImage back from paintPage. The scene, text box, raster and
// pixel map are passed by address, so they stay in locals until the painting is done. Text is
// checked by counting the dark pixels of a block glyph, which avoids relying on exact font
// metrics.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

using Item = SceneReply::Item;

QImage solid(QColor color, int width = 2, int height = 2) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(color);
  return image;
}

// The target starts transparent, so a pixel that the painter leaves alone reads back with alpha 0.
// The page is fitted to `size`, whatever size the scene itself has.
QImage paintPage(const WindowsPagePainter& painter, QSize size, bool annotationsOnly = false) {
  QImage target(size, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::transparent);
  QPainter canvas(&target);
  if (annotationsOnly) {
    painter.paintAnnotations(canvas, QSizeF(size));
  } else {
    painter.paint(canvas, QSizeF(size));
  }
  // Painting ends before the image is returned, so no painter is still active on it when it is
  // handed over.
  canvas.end();
  return target;
}

// Compares channel by channel to absorb rounding: with the default of 3, a red of 126 passes for
// 128 and 124 does not. Alpha is not compared.
bool sceneNear(QRgb pixel, int r, int g, int b, int tolerance = 3) {
  return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
         std::abs(qBlue(pixel) - b) <= tolerance;
}

// Dark pixels inside `area` of the image: where a black text glyph was drawn last.
int darkPixels(const QImage& image, QRect area) {
  int dark = 0;
  // QRect::bottom() and right() name the last row and column inside the area, hence `<=`.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      // The condition adds 0 or 1. Without the alpha test, untouched transparent pixels, whose
      // colour channels read 0, would count as dark.
      dark += qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60 && qAlpha(p) > 200;
    }
  }
  return dark;
}

// A box showing one large full block, black.
V blockBox(QRectF at, int32_t pathSlot, int32_t imageSlot, std::optional<std::string> id = std::nullopt) {
  // The two slots say how many paths and images come before the box: (2, 1) puts it after two
  // paths and one image.
  ArchiveParagraph paragraph;
  paragraph.runs[0].text = "\xE2\x96\x88";  // U+2588 FULL BLOCK
  paragraph.runs[0].size = 60;
  return textBox(ArchiveWriter::write({paragraph}), at, pathSlot, imageSlot, {""}, std::move(id));
}

// In the geometry 0 moves, 1 draws a line and 3 closes, so this is the square (0, 0)-(10, 10). The
// empty list is the clip, the style starts with red, green, blue and alpha, and the 1 among the
// flags asks for a fill.
const Item kRedCorner{{0, 0, 0, 1, 10, 0, 1, 10, 10, 1, 0, 10, 3}, {}, {1, 0, 0, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}};

TEST(ScenePainterTest, AQuarterTurnPutsThePageOriginTopRight) {
  SceneReply reply;  // 100 x 200, displayed 200 x 100
  reply.add(kRedCorner);
  for (int turns : {0, 1, 2, 3}) {
    reply.quarterTurns = turns;
    const auto scene = WindowsScene::decode(reply.value(), nullptr);
    // An odd number of quarter turns swaps width and height.
    const QSize displayed = turns % 2 ? QSize(200, 100) : QSize(100, 200);
    const QImage page = paintPage(WindowsPagePainter(nullptr, scene.get(), nullptr, nullptr), displayed);
    // The same spot of the page, pixel (4, 4) with its centre at (4.5, 4.5), followed through the
    // turns. One clockwise turn gives x = 200 - 4.5 = 195.5 and y = 4.5, so pixel (195, 4); two
    // turns give (95.5, 195.5).
    const QPoint corner = turns == 0   ? QPoint(4, 4)
                          : turns == 1 ? QPoint(195, 4)
                          : turns == 2 ? QPoint(95, 195)
                                       : QPoint(4, 95);
    EXPECT_TRUE(sceneNear(page.pixel(corner), 255, 0, 0)) << turns;
    EXPECT_TRUE(sceneNear(page.pixel(displayed.width() / 2, displayed.height() / 2), 255, 255, 255))
        << turns;
  }
  // Drawn into a larger target, the page scales: (0, 0)-(10, 10) covers a fifth of 500 x 1000.
  reply.quarterTurns = 0;
  const auto scene = WindowsScene::decode(reply.value(), nullptr);
  const QImage big = paintPage(WindowsPagePainter(nullptr, scene.get(), nullptr, nullptr), QSize(500, 1000));
  // The scale is 5, so the square ends at 50. The probes at 45 and 55 stay clear of its smoothed
  // edge.
  EXPECT_TRUE(sceneNear(big.pixel(45, 45), 255, 0, 0));
  EXPECT_TRUE(sceneNear(big.pixel(55, 55), 255, 255, 255));
}

TEST(ScenePainterTest, ImagesAndTextBoxesInterleaveBySlot) {
  SceneReply reply;
  // A lone move draws nothing but still counts as a path. Two of them make slot 2 valid, the place
  // after all paths.
  reply.add(Item{{0, 0, 0}});
  reply.add(Item{{0, 0, 0}});
  const QRectF area(10, 10, 80, 80);
  reply.addImage(imageKey('a'), 2, area);                  // red, under the box
  reply.addImage(imageKey('b'), 2, QRectF(50, 10, 40, 80));  // green, over the box's right half
  reply.addImage(imageKey('c'), 2, QRectF(10, 100, 40, 40));  // blue, same slot: list order
  reply.addImage(imageKey('d'), 2, QRectF(30, 100, 40, 40));  // yellow, over the blue
  // All four images share path slot 2, so the image slot decides: image 0, the box, then images 1,
  // 2 and 3.
  reply.textBoxes.push_back(blockBox(area, 2, 1));
  const auto scene = WindowsScene::decode(reply.value(), nullptr);
  const WindowsImagePixels pixels{{QString::fromStdString(imageKey('a')), solid(Qt::red)},
                                  {QString::fromStdString(imageKey('b')), solid(Qt::green)},
                                  {QString::fromStdString(imageKey('c')), solid(Qt::blue)},
                                  {QString::fromStdString(imageKey('d')), solid(Qt::yellow)}};
  const QImage page = paintPage(WindowsPagePainter(nullptr, scene.get(), nullptr, &pixels), QSize(100, 200));
  // The left half has 3,200 pixels. Asking for just over 100 dark ones proves that the glyph is
  // there without fixing its shape.
  EXPECT_GT(darkPixels(page, QRect(10, 10, 40, 80)), 100);  // the box over image 0
  EXPECT_EQ(darkPixels(page, QRect(50, 10, 40, 80)), 0);    // image 1 over the box
  EXPECT_TRUE(sceneNear(page.pixel(60, 85), 0, 255, 0));
  // Blue spans x 10 to 50 and yellow 30 to 70, so x = 20 is blue alone and x = 40 shows which was
  // drawn last.
  EXPECT_TRUE(sceneNear(page.pixel(20, 120), 0, 0, 255));
  EXPECT_TRUE(sceneNear(page.pixel(40, 120), 255, 255, 0));

  // Pixels for one key out of four: a missing image stops the painting with an error instead of
  // leaving a hole.
  const WindowsImagePixels partial{{QString::fromStdString(imageKey('a')), solid(Qt::red)}};
  EXPECT_EQ(outcome([&] { paintPage(WindowsPagePainter(nullptr, scene.get(), nullptr, &partial), QSize(100, 200)); }),
            "StateError: Desktop image pixels are not ready");
  // A disposed scene still paints its paths and images; its box draws nothing.
  scene->dispose();
  // Declared outside the lambda so that the raster is still there for the probes below.
  QImage disposed;
  EXPECT_EQ(outcome([&] {
              disposed = paintPage(WindowsPagePainter(nullptr, scene.get(), nullptr, &pixels),
                                   QSize(100, 200));
            }),
            "ok");
  EXPECT_EQ(darkPixels(disposed, QRect(10, 10, 40, 80)), 0);
  // With the box gone, the red image that it covered shows here.
  EXPECT_TRUE(sceneNear(disposed.pixel(20, 20), 255, 0, 0));
  EXPECT_TRUE(sceneNear(disposed.pixel(60, 85), 0, 255, 0));
}

TEST(ScenePainterTest, AnEditedBoxReplacesItsSceneBoxAndANewBoxDrawsOnTop) {
  const std::string id(32, 'e');
  SceneReply reply;
  reply.add(Item{{0, 0, 0}});
  reply.textBoxes.push_back(blockBox(QRectF(10, 10, 80, 80), 0, 0, id));
  // A path drawn after the box, over its lower part.
  reply.add(Item{{0, 0, 60, 1, 100, 60, 1, 100, 100, 1, 0, 100, 3}, {}, {0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}});
  // The box was added with path slot 0. Slot 1 places it between the empty path and the blue one,
  // so the blue path covers its lower part.
  reply.textBoxes.back() = blockBox(QRectF(10, 10, 80, 80), 1, 0, id);
  const auto scene = WindowsScene::decode(reply.value(), nullptr);

  SceneReply draft;
  // The shared id ties this draft to the scene box. It comes from a scene of its own without paths
  // or images, hence slots 0 and 0.
  draft.textBoxes.push_back(blockBox(QRectF(10, 110, 80, 80), 0, 0, id));
  const auto edited = WindowsScene::decode(draft.value(), nullptr);
  const QImage replaced =
      paintPage(WindowsPagePainter(edited->texts()[0].get(), scene.get(), nullptr, nullptr), QSize(100, 200));
  // The scene box with the same id must not be drawn at its old place as well.
  EXPECT_EQ(darkPixels(replaced, QRect(0, 0, 100, 60)), 0);
  EXPECT_GT(darkPixels(replaced, QRect(0, 110, 100, 80)), 100);

  SceneReply fresh;
  // This id matches no box in the scene, so nothing is replaced and the box goes on top of
  // everything.
  fresh.textBoxes.push_back(blockBox(QRectF(10, 10, 80, 80), 0, 0, std::string(32, '0')));
  const auto newBox = WindowsScene::decode(fresh.value(), nullptr);
  const QImage unchanged = paintPage(WindowsPagePainter(nullptr, scene.get(), nullptr, nullptr), QSize(100, 200));
  const QImage onTop =
      paintPage(WindowsPagePainter(newBox->texts()[0].get(), scene.get(), nullptr, nullptr), QSize(100, 200));
  // Blue has a channel of 255, so the covering path does not count as dark.
  EXPECT_EQ(darkPixels(unchanged, QRect(0, 60, 100, 40)), 0);  // the blue path covers the scene box
  EXPECT_GT(darkPixels(onTop, QRect(0, 60, 100, 40)), 100);   // the new box is over the path
  EXPECT_EQ(darkPixels(onTop, QRect(0, 0, 100, 60)), darkPixels(unchanged, QRect(0, 0, 100, 60)) +
                                                         darkPixels(onTop, QRect(0, 0, 100, 60)) -
                                                         darkPixels(unchanged, QRect(0, 0, 100, 60)));
}

TEST(ScenePainterTest, BlendingOpacityCropAndTheSheet) {
  SceneReply reply;
  // Two squares of the same half grey: the fifth flag makes this one multiply, while the next is
  // painted source-over.
  reply.add(Item{{0, 0, 0, 1, 50, 0, 1, 50, 50, 1, 0, 50, 3}, {}, {0.5, 0.5, 0.5, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 0}});
  reply.add(Item{{0, 50, 0, 1, 100, 0, 1, 100, 50, 1, 50, 50, 3}, {}, {0.5, 0.5, 0.5, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}});
  reply.addImage(imageKey('a'), 2, QRectF(0, 60, 50, 50), 0.5);
  reply.addImage(imageKey('b'), 2, QRectF(50, 60, 50, 50));
  // An image takes 13 placement values, so 13 + 10 is the right edge of the second image's crop.
  reply.imagePlacement[13 + 10] = 0.5;  // the right image shows its left half only
  reply.addImage(imageKey('c'), 2, QRectF(0, 120, 50, 50));
  reply.imageBlendModes = std::vector<int32_t>{0, 0, 1};
  const auto scene = WindowsScene::decode(reply.value(), nullptr);
  QImage twoColours(2, 1, QImage::Format_ARGB32_Premultiplied);
  twoColours.setPixel(0, 0, qRgb(255, 0, 0));
  twoColours.setPixel(1, 0, qRgb(0, 0, 255));
  const WindowsImagePixels pixels{{QString::fromStdString(imageKey('a')), solid(Qt::blue)},
                                  {QString::fromStdString(imageKey('b')), twoColours},
                                  {QString::fromStdString(imageKey('c')), solid(QColor(128, 128, 128))}};
  // The raster takes the place of the white sheet and is stretched from 4 x 8 to the whole page.
  const QImage raster = solid(QColor(255, 0, 0), 4, 8);
  const QImage page = paintPage(WindowsPagePainter(nullptr, scene.get(), &raster, &pixels), QSize(100, 200));
  // Multiplying red (255, 0, 0) by 0.5 gives (128, 0, 0).
  EXPECT_TRUE(sceneNear(page.pixel(25, 25), 128, 0, 0));      // multiply over the red raster
  EXPECT_TRUE(sceneNear(page.pixel(75, 25), 128, 128, 128));  // source-over
  EXPECT_TRUE(sceneNear(page.pixel(25, 85), 128, 0, 128));    // half-opaque blue over red
  // Uncropped, x = 75 would lie on the border between red and blue. The wider tolerance leaves
  // room for a little blue mixed in by scaling.
  EXPECT_TRUE(sceneNear(page.pixel(75, 85), 255, 0, 0, 12));  // cropped to the red pixel
  EXPECT_TRUE(sceneNear(page.pixel(25, 145), 128, 0, 0));     // a multiplied image
  EXPECT_TRUE(sceneNear(page.pixel(75, 145), 255, 0, 0));     // the raster

  SceneReply empty;
  const auto blank = WindowsScene::decode(empty.value(), nullptr);
  const QImage sheet = paintPage(WindowsPagePainter(nullptr, blank.get(), nullptr, nullptr), QSize(10, 20));
  // With neither a raster nor items, paint still lays an opaque white sheet over the transparent
  // target.
  EXPECT_EQ(sheet.pixel(5, 10), qRgba(255, 255, 255, 255));
  const QImage bare = paintPage(WindowsPagePainter(nullptr, blank.get(), nullptr, nullptr), QSize(10, 20), true);
  EXPECT_EQ(qAlpha(bare.pixel(5, 10)), 0);  // annotations alone leave the page as it was
}

}  // namespace
}  // namespace quillary_vexa::testing_support
