/*
 * Checks the drawing of old annotation shapes into PNG images and the helpers around it: dashes,
 * line ends, one-colour and RGBA images, compression and CRC. Image tests go through decode(),
 * which first walks the PNG chunk by chunk with zlib's own CRC and then reads it with Qt, so a
 * fault in the writer is not hidden by the same fault in the check. Refusals go through refuses(),
 * which also fixes the one error code. A LegacyRasterBudget passed to several calls adds up their
 * cost, so a test that needs independent images makes a new one for each.
 */
#include "xfdf/legacy_png_compression_io.h"
#include "xfdf/xfdf_vector_appearance.h"

#include "reader_errors/quillary_errors.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <random>

namespace quillary_vexa {
namespace {

using talvo::QuillaryXfdfError;

const LegacyColor kRed{1, 0, 0};
const LegacyColor kBlue{0, 0, 1};

// True means refused with the expected code. Another code is reported as a failure though the
// result is still true, and an exception of another type passes through to the test.
bool refuses(const std::function<void()>& run) {
  try {
    run();
    return false;
  } catch (const QuillaryXfdfError& error) {
    EXPECT_EQ(error.code(), "unsupported_legacy_annotation");
    return true;
  }
}

// Each byte goes through uint8_t first, because a char of 0x80 or more may be negative and would
// spread its sign bits over the higher bytes.
std::uint32_t bigEndian(const QByteArray& bytes, qsizetype at) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3]));
}

// The chunk types in order, each CRC checked with zlib's own crc32.
QStringList checkedChunks(const QByteArray& png) {
  QStringList types;
  EXPECT_TRUE(png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
  qsizetype at = 8;
  // A chunk is 12 bytes plus its data: 4 of length, 4 of type and 4 of CRC. The CRC covers type
  // and data but not the length, hence the slice of 4 + length bytes from at + 4.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = bigEndian(png, at);
    const QByteArray typed = png.mid(at + 4, 4 + length);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    EXPECT_EQ(bigEndian(png, at + 8 + length), static_cast<std::uint32_t>(crc)) << typed.left(4).toStdString();
    types << QString::fromLatin1(typed.left(4));
    at += 12 + length;
  }
  // Ending exactly at the size means that no chunk is cut short and nothing trails the last one.
  EXPECT_EQ(at, png.size());
  return types;
}

QImage decode(const QByteArray& png) {
  EXPECT_EQ(checkedChunks(png), (QStringList{"IHDR", "IDAT", "IEND"}));
  QBuffer buffer;
  buffer.setData(png);
  QImageReader reader(&buffer, "png");
  QImage image = reader.read();
  EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
  return image.convertToFormat(QImage::Format_RGBA8888);  // straight alpha, as written
}

// A filled outline over the whole rectangle: every pixel opaque.
LegacyVectorPath cover(double x1, double y1, double x2, double y2, LegacyColor fill = kBlue) {
  // Width 0 means no stroke, so the stroke colour handed to legacyVectorPng does not show in
  // shapes made here.
  return LegacyVectorPath{{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}, 0, fill, true};
}

TEST(LegacyVectorPng, ImageSizeFollowsTheScaleRules) {
  struct Case {
    std::array<double, 4> rectangle;
    int width;
    int height;
  };
  // The usual scale is 2 pixels per unit, so 100 x 50 units give 200 x 100. The second rectangle
  // is 2000 x 1000 units and would be 4000 x 2000 pixels; it is scaled down to about 0.724 pixels
  // per unit, which keeps it near 1024 x 1024 pixels in all. In the last, 0.2 of a pixel becomes
  // 1, so no side drops to zero.
  const Case cases[] = {
      {{0, 0, 100, 50}, 200, 100},
      {{10, 20, 2010, 1020}, 1449, 725},
      {{0, 0, 1000, 1}, 2000, 2},
      {{0, 0, 0.1, 0.1}, 1, 1},
  };
  for (const Case& c : cases) {
    LegacyRasterBudget budget;
    const auto& r = c.rectangle;
    const QImage image = decode(legacyVectorPng({cover(r[0], r[1], r[2], r[3])}, r, kRed, budget));
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    EXPECT_EQ(budget.pixels, std::int64_t{c.width} * c.height);
    // The opposite corners are both opaque, so the fill reaches the edges even where a side was
    // rounded up.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 255, 255));
    EXPECT_EQ(image.pixelColor(c.width - 1, c.height - 1), QColor(0, 0, 255, 255));
  }
  // Refused are a zero width, a top below the bottom, NaN, infinity and a rectangle whose corners
  // are finite but whose width, 2e308, overflows a double to infinity.
  for (const std::array<double, 4>& rectangle :
       {std::array<double, 4>{0, 0, 0, 10}, {0, 10, 10, 0}, {0, 0, NAN, 1}, {0, 0, INFINITY, 1},
        {-1e308, 0, 1e308, 1}}) {
    LegacyRasterBudget budget;
    EXPECT_TRUE(refuses([&] { legacyVectorPng({cover(0, 0, 1, 1)}, rectangle, kRed, budget); }));
  }
  LegacyRasterBudget budget;
  EXPECT_TRUE(refuses([&] { legacyVectorPng({}, {0, 0, 10, 10}, kRed, budget); }));
}

// A path can be refused for its own data or because the finished image would be fully transparent,
// as with a stroke outside the rectangle. Both use the same code.
TEST(LegacyVectorPng, RefusesBadPathsAndEmptyImages) {
  const std::vector<std::vector<LegacyVectorPath>> cases = {
      {LegacyVectorPath{{}, 1, std::nullopt, true}},                            // no points
      {LegacyVectorPath{{{1, 1}, {2, 2}}, 0, kRed, true}},                      // fill of two points
      {LegacyVectorPath{{{1, NAN}}, 1, std::nullopt, true}},                    // not a number
      {LegacyVectorPath{{{1, INFINITY}}, 1, std::nullopt, true}},
      {LegacyVectorPath{{{50, 50}, {60, 60}}, 1, std::nullopt, false}},          // outside: transparent
      {LegacyVectorPath{{{5, 5}}, 2, std::nullopt, false}},                      // a butt dot draws nothing
      {cover(1, 1, 9, 9, LegacyColor{1.5, 0, 0})},                               // colour out of range
  };
  for (const auto& paths : cases) {
    LegacyRasterBudget budget;
    EXPECT_TRUE(refuses([&] { legacyVectorPng(paths, {0, 0, 10, 10}, kRed, budget); }));
  }
  LegacyRasterBudget budget;
  // The stroke colour is checked even though this path is only filled and has no use for it.
  EXPECT_TRUE(refuses([&] { legacyVectorPng({cover(1, 1, 9, 9)}, {0, 0, 10, 10}, {0, -0.1, 0}, budget); }));
}

// Each pixel averages 2 x 2 samples. A strip is 0.25 units wide, one sample column, so it covers
// two of the four samples in a pixel of the first column.
TEST(LegacyVectorPng, PixelsAverageTheirFourSamplesRoundingHalvesUp) {
  // 2 x 1 units: 4 x 2 pixels, 8 x 4 samples. Each strip below covers one sample column.
  auto strip = [](double from, LegacyColor fill) {
    return LegacyVectorPath{{{from, 0}, {from + 0.25, 0}, {from + 0.25, 1}, {from, 1}}, 0, fill, true};
  };
  LegacyRasterBudget budget;
  const QImage half = decode(legacyVectorPng({strip(0, kBlue)}, {0, 0, 2, 1}, kRed, budget));
  ASSERT_EQ(half.size(), QSize(4, 2));
  // The colour stays pure blue at half alpha: empty samples lower the alpha but do not darken the
  // colour, as straight alpha requires.
  EXPECT_EQ(half.pixelColor(0, 0), QColor(0, 0, 255, 128));  // 510 / 4 = 127.5
  EXPECT_EQ(half.pixelColor(0, 1), QColor(0, 0, 255, 128));
  EXPECT_EQ(half.pixelColor(1, 0).alpha(), 0);
  const QImage mixed =
      decode(legacyVectorPng({strip(0, kRed), strip(0.25, kBlue)}, {0, 0, 2, 1}, kRed, budget));
  EXPECT_EQ(mixed.pixelColor(0, 0), QColor(128, 0, 128, 255));  // 255 x 510 / 1020 = 127.5
}

TEST(LegacyVectorPng, RoundCappedPointIsADisc) {
  LegacyRasterBudget budget;
  // 20 x 20 units at 2 pixels per unit; width 4 units is a radius of 4 pixels.
  const QImage image =
      decode(legacyVectorPng({LegacyVectorPath{{{10, 10}}, 4, std::nullopt, true}}, {0, 0, 20, 20}, kRed, budget));
  ASSERT_EQ(image.size(), QSize(40, 40));
  double area = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      area += pixel.alpha() / 255.0;
      // Distances run from the pixel centre to the disc centre at (20, 20). A pixel reaches at
      // most 0.71 from its own centre, so below 3 it lies wholly inside the radius of 4 and beyond
      // 5.5 wholly outside; the pixels between may be partly covered and are left to the area
      // check.
      const double distance = std::hypot(x + 0.5 - 20, y + 0.5 - 20);
      if (distance < 3) {
        EXPECT_EQ(pixel, QColor(255, 0, 0, 255)) << x << "," << y;
      }
      if (distance > 5.5) {
        EXPECT_EQ(pixel.alpha(), 0) << x << "," << y;
      }
      // Symmetric about both axes through the centre.
      EXPECT_EQ(pixel.alpha(), image.pixelColor(39 - x, y).alpha());
      EXPECT_EQ(pixel.alpha(), image.pixelColor(x, 39 - y).alpha());
    }
  }
  // The summed alpha stands for the area in pixels: pi x 4 x 4 is about 50.3, with 5 percent
  // allowed for sampling.
  EXPECT_NEAR(area, M_PI * 16, M_PI * 16 * 0.05);
}

TEST(LegacyVectorPng, StrokesCutSquareOrRoundAndLieWhereTheyShould) {
  LegacyRasterBudget budget;
  // A horizontal stroke 2 units wide from x = 5 to 15 at y = 10 (row 20 from the top).
  for (bool round : {false, true}) {
    const QImage image = decode(legacyVectorPng({LegacyVectorPath{{{5, 10}, {15, 10}}, 2, std::nullopt, round}},
                                                {0, 0, 20, 20}, kRed, budget));
    // At 2 pixels per unit the stroke fills rows 18 to 21 and columns 10 to 29, so rows 17 and 22
    // must stay empty and column 10 must already be opaque.
    EXPECT_EQ(image.pixelColor(20, 19), QColor(255, 0, 0, 255));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(255, 0, 0, 255));
    EXPECT_EQ(image.pixelColor(20, 17).alpha(), 0);
    EXPECT_EQ(image.pixelColor(20, 22).alpha(), 0);
    EXPECT_EQ(image.pixelColor(10, 19), QColor(255, 0, 0, 255));
    // Beyond the end point only round caps reach.
    EXPECT_EQ(image.pixelColor(8, 19).alpha() > 0, round);
    // Columns 8 and 31 have their centres 1.5 pixels past the ends at 10 and 30, within the
    // 2-pixel radius of a round cap and outside a stroke that is cut square.
    EXPECT_EQ(image.pixelColor(31, 20).alpha() > 0, round);
  }
}

TEST(LegacyVectorPng, OverlapKeepsTheLargerCoverageOfOneColourAndBlendsTwo) {
  const LegacyVectorPath diagonal{{{2, 3}, {17, 11}, {4, 18}}, 2, std::nullopt, false};
  LegacyRasterBudget budget;
  const QByteArray once = legacyVectorPng({diagonal}, {0, 0, 20, 20}, kRed, budget);
  const QByteArray twice = legacyVectorPng({diagonal, diagonal}, {0, 0, 20, 20}, kRed, budget);
  // Drawing the same stroke twice must not darken its partly covered edge pixels, which adding up
  // or blending the coverage would do.
  EXPECT_EQ(decode(once), decode(twice));

  // A red stroke over a blue fill: opaque everywhere inside, the edges mixing both colours.
  const QImage mixed = decode(legacyVectorPng({cover(0, 0, 20, 20), diagonal}, {0, 0, 20, 20}, kRed, budget));
  int blends = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const QColor pixel = mixed.pixelColor(x, y);
      ASSERT_EQ(pixel.alpha(), 255);
      EXPECT_EQ(pixel.green(), 0);
      // Red and blue are rounded separately, so their sum may miss 255 by a little.
      EXPECT_NEAR(pixel.red() + pixel.blue(), 255, 2);
      if (pixel.red() > 0 && pixel.blue() > 0) ++blends;
    }
  }
  EXPECT_GT(blends, 20);
  // Row 26 also shows that y points up in the input and down in the image: its centre is at y =
  // (40 - 26.5) / 2 = 6.75, near the segment, which passes y = 7.13 at x = 9.75. Without the flip
  // the pixel would be at 13.25, off the stroke.
  EXPECT_EQ(mixed.pixelColor(19, 26), QColor(255, 0, 0, 255));  // on the first segment
  EXPECT_EQ(mixed.pixelColor(36, 4), QColor(0, 0, 255, 255));
}

TEST(LegacyVectorPng, PixelPointAndWorkBudgets) {
  // 32 images of 1024 x 1024 pixels use the whole pixel budget; a 33rd is refused although
  // it alone would fit.
  LegacyRasterBudget shared;
  const LegacyVectorPath dot{{{256, 256}}, 1, std::nullopt, true};
  for (int i = 0; i < 32; ++i) legacyVectorPng({dot}, {0, 0, 512, 512}, kRed, shared);
  // 32 x 1024 x 1024 = 33,554,432. The image refused next is drawn again with a fresh budget,
  // which shows that the shared total and not the image itself was the reason.
  EXPECT_EQ(shared.pixels, 33'554'432);
  EXPECT_TRUE(refuses([&] { legacyVectorPng({dot}, {0, 0, 512, 512}, kRed, shared); }));
  LegacyRasterBudget fresh;
  EXPECT_NO_THROW(legacyVectorPng({dot}, {0, 0, 512, 512}, kRed, fresh));

  // Points: 500,000 in all pass, one more is refused.
  for (int extra : {0, 1}) {
    LegacyRasterBudget budget;
    // This path has neither stroke nor fill, yet its points count. The visible dot adds the last
    // point, for 500,000 or 500,001, and keeps the image from being refused as empty.
    const LegacyVectorPath unstroked{std::vector<LegacyPoint>(499'999 + extra, LegacyPoint{1, 1}), 0,
                                     std::nullopt, false};
    const LegacyVectorPath visible{{{5, 5}}, 1, std::nullopt, true};
    const bool refused = refuses([&] { legacyVectorPng({unstroked, visible}, {0, 0, 10, 10}, kRed, budget); });
    EXPECT_EQ(refused, extra == 1);
  }

  // Work: a fill costs its point count times its sample box (2048 x 2048 here), 64,000,000
  // at most per image and 96,000,000 per migration.
  auto polygon = [](int points) {
    LegacyVectorPath path{{}, 0, kBlue, true};
    path.points.push_back({0, 0});
    // The extra points lie on the bottom edge between its corners, so the shape stays the same
    // square and only the point count grows: one first corner, points - 4 extras and three more
    // corners.
    for (int i = 0; i + 4 < points; ++i) path.points.push_back({512.0 * (i + 1) / (points - 3), 0});
    path.points.push_back({512, 0});
    path.points.push_back({512, 512});
    path.points.push_back({0, 512});
    return path;
  };
  ASSERT_EQ(polygon(15).points.size(), 15u);
  LegacyRasterBudget budget;
  EXPECT_TRUE(refuses([&] { legacyVectorPng({polygon(16)}, {0, 0, 512, 512}, kRed, budget); }));
  // 16 x 2048 x 2048 = 67,108,864 is over the limit for one image, while 15 points cost 62,914,560
  // and pass. The work is charged before the refusal, so the budget holds the full cost
  // afterwards.
  EXPECT_EQ(budget.work, 16LL * 2048 * 2048);
  LegacyRasterBudget second;
  EXPECT_NO_THROW(legacyVectorPng({polygon(15)}, {0, 0, 512, 512}, kRed, second));
  EXPECT_EQ(second.work, 15LL * 2048 * 2048);
  // The second image brings the total to 125,829,120, over the limit for a migration although each
  // image is within its own.
  EXPECT_TRUE(refuses([&] { legacyVectorPng({polygon(15)}, {0, 0, 512, 512}, kRed, second); }));
  EXPECT_GT(second.work, LegacyRasterBudget::kMaxWork);
}

TEST(LegacyDashedPaths, WalksThePattern) {
  using Segments = std::vector<std::array<double, 4>>;
  struct Case {
    const char* name;
    std::vector<LegacyPoint> points;
    std::vector<double> pattern;
    Segments expected;
  };
  // Lengths alternate between dash and gap and repeat to the end of the line, where the last dash
  // is cut off. An odd count swaps the roles on each repeat: 4, 2, 1 gives dash 4, gap 2, dash 1,
  // then gap 4, dash 2, gap 1. The pattern runs on across vertices, and a dash that crosses one is
  // split into two pieces.
  const Case cases[] = {
      {"one length repeats", {{0, 0}, {20, 0}}, {3}, {{0, 0, 3, 0}, {6, 0, 9, 0}, {12, 0, 15, 0}, {18, 0, 20, 0}}},
      {"4, 2 over 10", {{0, 0}, {10, 0}}, {4, 2}, {{0, 0, 4, 0}, {6, 0, 10, 0}}},
      {"dash ending on a vertex", {{0, 0}, {4, 0}, {4, 10}}, {4, 2}, {{0, 0, 4, 0}, {4, 2, 4, 6}, {4, 8, 4, 10}}},
      {"dash across a vertex", {{0, 0}, {3, 0}, {3, 10}}, {4, 2}, {{0, 0, 3, 0}, {3, 0, 3, 1}, {3, 3, 3, 7}, {3, 9, 3, 10}}},
      {"zero-length pairs skipped", {{0, 0}, {0, 0}, {5, 0}}, {2, 1}, {{0, 0, 2, 0}, {3, 0, 5, 0}}},
      {"three lengths", {{0, 0}, {14, 0}}, {4, 2, 1}, {{0, 0, 4, 0}, {6, 0, 7, 0}, {11, 0, 13, 0}}},
      {"one point", {{3, 3}}, {1, 1}, {}},
  };
  for (const Case& c : cases) {
    const auto paths = legacyDashedPaths(c.points, c.pattern, 1.5, true);
    Segments got;
    for (const LegacyVectorPath& path : paths) {
      // Each piece is a path of its own with two points, so a dash around a corner has two
      // separate ends there and no join.
      ASSERT_EQ(path.points.size(), 2u) << c.name;
      EXPECT_EQ(path.width, 1.5);
      EXPECT_TRUE(path.roundCaps);
      EXPECT_FALSE(path.fill);
      got.push_back({path.points[0].x, path.points[0].y, path.points[1].x, path.points[1].y});
    }
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[i][k], c.expected[i][k], 1e-9) << c.name << " " << i;
  }
  // Without a pattern the whole line stays one path, and round caps are off unless asked for.
  const auto solid = legacyDashedPaths({{0, 0}, {1, 1}, {2, 0}}, std::nullopt, 2);
  ASSERT_EQ(solid.size(), 1u);
  EXPECT_EQ(solid[0].points.size(), 3u);
  EXPECT_FALSE(solid[0].roundCaps);
}

TEST(LegacyDashedPaths, RefusesBadPatternsAndTooManyDashes) {
  // 17 lengths are refused although 32 pass below, which fits an odd pattern being walked twice,
  // here as 34 lengths. Zero, negative, infinite or NaN lengths and those over 10,000 are refused
  // too, 10,000 itself being accepted.
  const std::vector<std::vector<double>> bad = {
      {}, std::vector<double>(17, 1.0), std::vector<double>(33, 1.0), {0}, {-1, 1}, {10'001}, {NAN}, {INFINITY, 1}};
  for (const auto& pattern : bad)
    EXPECT_TRUE(refuses([&] { legacyDashedPaths({{0, 0}, {10, 0}}, pattern, 1); })) << pattern.size();
  // Dashes and gaps of 1 over 10 units start at 0, 2, 4, 6 and 8, so there are five. In the next
  // line one dash of 10,000 is followed by a gap that takes up the rest.
  EXPECT_EQ(legacyDashedPaths({{0, 0}, {10, 0}}, std::vector<double>(32, 1.0), 1).size(), 5u);
  EXPECT_EQ(legacyDashedPaths({{0, 0}, {20'000, 0}}, std::vector<double>{10'000}, 1).size(), 1u);

  // 8192 dashes of 1 with gaps of 1 fit in 16,383 units; past 16,384 the 8193rd begins.
  EXPECT_EQ(legacyDashedPaths({{0, 0}, {16'383, 0}}, std::vector<double>{1, 1}, 1).size(), 8192u);
  EXPECT_TRUE(refuses([] { legacyDashedPaths({{0, 0}, {16'384.5, 0}}, std::vector<double>{1, 1}, 1); }));
  // Each edge alone would need 10 / 0.002 = 5,000 dashes, below 8192, but together they need
  // 10,000, so the limit is for the whole line.
  EXPECT_TRUE(refuses([] { legacyDashedPaths({{0, 0}, {10, 0}, {10, 10}}, std::vector<double>{0.001, 0.001}, 1); }));
}

TEST(LegacyLineEnd, StylesAndSizes) {
  const LegacyPoint tip{30, 0};
  const LegacyPoint neighbour{0, 0};
  struct Case {
    const char* style;
    double width;
    std::vector<LegacyPoint> points;
    bool filled;
  };
  // The line runs to the right into the tip at x = 30. Plain arrows open back over the line, to x
  // = 24, and the R styles are mirrored beyond the tip, to x = 36. The other styles are centred on
  // the tip.
  const Case cases[] = {
      {"OpenArrow", 1, {{24, -3}, {30, 0}, {24, 3}}, false},     // 6 units at width 1
      {"OpenArrow", 4, {{20, -5}, {30, 0}, {20, 5}}, false},     // a third of the 30-unit line
      {"ROpenArrow", 1, {{36, -3}, {30, 0}, {36, 3}}, false},
      {"ClosedArrow", 1, {{24, -3}, {30, 0}, {24, 3}}, true},
      {"RClosedArrow", 1, {{36, -3}, {30, 0}, {36, 3}}, true},
      {"Butt", 1, {{30, -3}, {30, 3}}, false},
      {"Slash", 1, {{28, -3}, {32, 3}}, false},
      {"Square", 1, {{27, -3}, {33, -3}, {33, 3}, {27, 3}}, true},
      {"Diamond", 1, {{27, 0}, {30, -3}, {33, 0}, {30, 3}}, true},
  };
  for (const Case& c : cases) {
    const auto paths = legacyLineEnd(QString::fromLatin1(c.style), tip, neighbour, kBlue, c.width);
    ASSERT_EQ(paths.size(), 1u) << c.style;
    const LegacyVectorPath& path = paths[0];
    ASSERT_EQ(path.points.size(), c.points.size()) << c.style;
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(path.points[i].x, c.points[i].x, 1e-9) << c.style << " " << i;
      EXPECT_NEAR(path.points[i].y, c.points[i].y, 1e-9) << c.style << " " << i;
    }
    // Filled ends have no stroke width and round caps, while open ones take the width of the line
    // and square ends.
    EXPECT_EQ(path.width, c.filled ? 0 : c.width) << c.style;
    EXPECT_EQ(path.fill.has_value(), c.filled) << c.style;
    EXPECT_EQ(path.roundCaps, c.filled) << c.style;
    if (c.filled) {
      EXPECT_EQ(*path.fill, kBlue);
    }
  }

  // Along a diagonal the decoration turns with the line: a tip at (30, 30) from (0, 0).
  const auto turned = legacyLineEnd(QStringLiteral("Butt"), {30, 30}, {0, 0}, kBlue, 1);
  // The end is perpendicular to the line. Its half length of 3 lies along (1, -1) / sqrt(2), so
  // each coordinate moves by 3 / 1.414 = 2.12.
  const double half = 3 / std::sqrt(2.0);
  EXPECT_NEAR(turned[0].points[0].x, 30 + half, 1e-9);
  EXPECT_NEAR(turned[0].points[0].y, 30 - half, 1e-9);

  const auto circle = legacyLineEnd(QStringLiteral("Circle"), tip, neighbour, kBlue, 1);
  ASSERT_EQ(circle.size(), 1u);
  // The circle is a polygon of 48 points at radius 3, starting on the side away from the line.
  ASSERT_EQ(circle[0].points.size(), 48u);
  EXPECT_NEAR(circle[0].points[0].x, 33, 1e-9);
  for (const LegacyPoint& p : circle[0].points) EXPECT_NEAR(std::hypot(p.x - 30, p.y), 3, 1e-9);
  EXPECT_TRUE(circle[0].fill.has_value());

  // With the tip on its neighbour there is no direction. None needs none and gives no paths,
  // whereas an arrow cannot be placed and is refused.
  EXPECT_TRUE(legacyLineEnd(QStringLiteral("None"), tip, tip, kBlue, 1).empty());
  EXPECT_TRUE(refuses([&] { legacyLineEnd(QStringLiteral("OpenArrow"), tip, tip, kBlue, 1); }));
  // Style names must match in full and in letter case, and an empty name is not taken as None.
  for (const char* style : {"openarrow", "Arrow", ""})
    EXPECT_TRUE(refuses([&] { legacyLineEnd(QString::fromLatin1(style), tip, neighbour, kBlue, 1); })) << style;
}

TEST(LegacyPng, SolidRedMatchesItsBytesAndOtherColoursDecode) {
  static const char kSolidRed[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
      "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4"
      "\x89\x00\x00\x00\x10\x49\x44\x41\x54\x78\x01\x01\x05\x00\xfa\xff"
      "\x00\xff\x00\x00\xff\x05\x00\x01\xff\xfa\x5c\x88\xd1\x00\x00\x00"
      "\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // Compared byte for byte, so a change in compression settings fails here even if the image still
  // decodes. The length is given because the data contains zero bytes, less one for the terminator
  // of the literal.
  EXPECT_EQ(legacySolidPng(kRed), QByteArray(kSolidRed, sizeof kSolidRed - 1));

  for (const LegacyColor& colour : {LegacyColor{0.5, 0.2, 1}, LegacyColor{0, 0, 0}, LegacyColor{0.001, 0.999, 0.3}}) {
    const QImage image = decode(legacySolidPng(colour));
    ASSERT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(static_cast<int>(std::round(colour[0] * 255)),
                                             static_cast<int>(std::round(colour[1] * 255)),
                                             static_cast<int>(std::round(colour[2] * 255)), 255));
  }
  // 0.5 x 255 = 127.5 must round up to 128, the same rule for halves as in the vector images.
  EXPECT_EQ(decode(legacySolidPng({0.5, 0.5, 0.5})).pixelColor(0, 0), QColor(128, 128, 128, 255));
}

TEST(LegacyPng, RgbaImagesDecodeAndLargeOnesAreRefused) {
  QByteArray rgba(3 * 2 * 4, '\0');
  for (int i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<char>(i * 11);
  const QImage image = decode(legacyRgbaPng(3, 2, rgba));
  ASSERT_EQ(image.size(), QSize(3, 2));
  // The bytes are compared straight from the scan lines, because the alpha values vary and
  // premultiplying anywhere on the way would change the colours.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.constScanLine(y)) + x * 4, 4),
                rgba.mid((y * 3 + x) * 4, 4));
  // 3 x 3 pixels need 36 bytes and the buffer has 24, so a size that does not match the data is
  // refused.
  EXPECT_TRUE(refuses([&] { legacyRgbaPng(3, 3, rgba); }));

  // Noise does not compress: 2048 x 1100 pixels make a PNG past 8 MiB.
  std::mt19937 random(7);
  QByteArray noise(2048 * 1100 * 4, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  // The raw data is 2048 x 1100 x 4 = 9,011,200 bytes, above the limit of 8,388,608; with 1000
  // rows it is 8,192,000, which leaves room for the overhead of PNG and zlib. The fixed seed gives
  // the same noise on each run.
  EXPECT_TRUE(refuses([&] { legacyRgbaPng(2048, 1100, noise); }));
  EXPECT_LE(legacyRgbaPng(2048, 1000, noise.left(2048 * 1000 * 4)).size(), 8'388'608);
}

TEST(LegacyPng, CompressionIsAPlainZlibStream) {
  const QByteArray raw = QByteArray("abcabcabc").repeated(1000);
  const QByteArray stream = compressLegacyPng(raw);
  EXPECT_EQ(static_cast<std::uint8_t>(stream[0]), 0x78);
  EXPECT_EQ(static_cast<std::uint8_t>(stream[1]), 0x9C);  // 32 KiB window, default level
  QByteArray back(raw.size(), '\0');
  // uncompress reads length as the capacity of the buffer and then sets it to the size written.
  uLongf length = static_cast<uLongf>(back.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &length,
                       reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size())),
            Z_OK);
  EXPECT_EQ(back, raw);
  // The CRC of an IEND chunk without data covers its four type letters alone, so it is a known
  // constant.
  EXPECT_EQ(legacyPngCrc32("IEND"), 0xAE426082u);
}

}  // namespace
}  // namespace quillary_vexa
