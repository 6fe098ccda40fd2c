// The watermark drawn over page thumbnails: centred, tilted, faint and never more than two lines.

#include "windows/view/windows_quillary_view.h"

#include "testing/qt_test_support.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

// Paints the watermark onto a white image and measures the pixels that changed. The tests check
// the measured box and colours instead of comparing with a stored picture, so they allow for small
// differences in how fonts are drawn.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa {
namespace {

// Bounds of the changed pixels, with the heights at which the left and right ends were met. Since
// y grows downwards, a larger leftmostY means the text rises to the right.
struct Ink {
  QRect bounds;
  int leftmostY = 0;
  int rightmostY = 0;
  bool grey = true;
};

Ink watermarkInk(QSize size, const QString& label) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The painter ends with this block, before the pixels are read.
    QPainter painter(&image);
    WindowsQuillaryView::paintThumbnailWatermark(painter, QSizeF(size), label);
  }
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor color = image.pixelColor(x, y);
      if (color == Qt::white) continue;
      // One pixel that is coloured or darker than 0xD0 clears the flag for the rest of the scan.
      ink.grey = ink.grey && color.red() == color.green() && color.green() == color.blue() && color.red() >= 0xD0;
      // Tested before bounds grows below, as it compares with the box so far. The scan runs row by
      // row and the test is strict, so the topmost pixel of the outermost column counts.
      if (ink.bounds.isNull() || x < ink.bounds.left()) ink.leftmostY = y;
      if (ink.bounds.isNull() || x > ink.bounds.right()) ink.rightmostY = y;
      ink.bounds = ink.bounds.isNull() ? QRect(x, y, 1, 1) : ink.bounds.united(QRect(x, y, 1, 1));
    }
  }
  return ink;
}

TEST(ThumbnailWatermark, CentredTiltedAndFaint) {
  const QSize size(300, 384);
  const Ink ink = watermarkInk(size, QStringLiteral("Talvo student 0042"));
  // grey starts true, so without any ink the colour check would pass on its own.
  ASSERT_FALSE(ink.bounds.isNull());
  EXPECT_TRUE(ink.grey);
  EXPECT_NEAR(ink.bounds.center().x(), size.width() / 2.0, 4);
  EXPECT_NEAR(ink.bounds.center().y(), size.height() / 2.0, 4);
  // Tilted upwards to the right.
  EXPECT_GT(ink.leftmostY, ink.rightmostY);
  EXPECT_LE(ink.bounds.width(), int(std::ceil(0.8 * size.width())) + 2);
}

TEST(ThumbnailWatermark, ALongLabelStopsAfterTwoLines) {
  const QSize size(300, 384);
  const Ink ink = watermarkInk(size, QString(QStringLiteral("Talvo student ")).repeated(30));
  ASSERT_FALSE(ink.bounds.isNull());
  // Two lines of at most 14 pixels, tilted by 25 degrees across 80 % of the width.
  const double tilt = 0.436332313;
  // For 300 pixels of width: 240 * sin 25° is about 101 and 42 * cos 25° about 38, so the limit is
  // near 139. Counting three lines leaves one line of slack over the two allowed.
  const double limit = 0.8 * size.width() * std::sin(tilt) + 3 * 14 * std::cos(tilt);
  EXPECT_LT(ink.bounds.height(), limit);
  EXPECT_LE(ink.bounds.width(), int(std::ceil(0.8 * size.width())) + 2);
}

TEST(ThumbnailWatermark, ATinyThumbnailStillPaints) {
  const Ink ink = watermarkInk(QSize(12, 9), QStringLiteral("Talvo"));
  EXPECT_TRUE(ink.grey);
}

}  // namespace
}  // namespace quillary_vexa
