/*
 * Checks the raster size limits, the conversion of premultiplied BGRA to RGBA, and the rendering
 * of a NativeParagraph into pixels. The conversion and limits are called directly, while most
 * rendering tests run on the scripted engine, where sizes and bytes can be worked out by hand. The
 * last test passes no engine factory and examines real glyph pixels. Failures are told apart by
 * message and by their effect: refused arguments leave the paragraph usable, but a failed paint
 * makes later geometry calls fail.
 */
#include "windows/paragraph_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "desktop/error.h"
#include "desktop/tests/error_text.h"
#include "windows/native_paragraph.h"
#include "windows/tests/paragraph_fixtures.h"

namespace quillary::windows {
namespace {

using namespace testing;

using ::quillary::test_support::errorOf;

TEST(ParagraphRaster, ByteCountLimits) {
  EXPECT_EQ(rasterByteCount(1, 1), 4u);
  EXPECT_EQ(rasterByteCount(8192, 2048), 67108864u);
  EXPECT_EQ(rasterByteCount(2048, 8192), 67108864u);
  // The first four sizes break the limit on a side, zero or above 8192. In the last both sides are
  // allowed, but 8192 x 2049 x 4 is 67,141,632 bytes, over the total of 67,108,864.
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 1}, {1, 0}, {8193, 1}, {1, 8193}, {8192, 2049}}) {
    EXPECT_EQ(errorOf([w = w, h = h] { rasterByteCount(w, h); }), "Native paragraph raster exceeds limit");
  }
}

TEST(ParagraphRaster, PremultipliedPixelsBecomeRgbaScaledByOpacity) {
  // Four pixels in blue, green, red, alpha order; the second has unequal channels, so a missing
  // swap of red and blue would show.
  const std::vector<uint8_t> bgra = {255, 255, 255, 255, 10, 20, 30, 40, 0, 0, 0, 0, 1, 1, 1, 3};
  EXPECT_EQ(premultipliedToRgba(2, 2, bgra, 1),
            (std::vector<uint8_t>{255, 255, 255, 255, 30, 20, 10, 40, 0, 0, 0, 0, 1, 1, 1, 3}));
  // Alpha is scaled with the colours, which keeps the result premultiplied. Halves round up: 127.5
  // becomes 128 and 1.5 becomes 2.
  EXPECT_EQ(premultipliedToRgba(2, 2, bgra, 0.5),
            (std::vector<uint8_t>{128, 128, 128, 128, 15, 10, 5, 20, 0, 0, 0, 0, 1, 1, 1, 2}));
  EXPECT_EQ(premultipliedToRgba(2, 2, bgra, 0), std::vector<uint8_t>(16, 0));
}

TEST(ParagraphRaster, PremultipliedInputIsChecked) {
  const std::vector<uint8_t> pixel = {1, 2, 3, 4};
  // The empty data has the wrong length for the second size too, yet the size message is expected,
  // so dimensions must be checked first.
  EXPECT_EQ(errorOf([&] { premultipliedToRgba(0, 1, {}, 1); }), "Native paragraph raster exceeds limit");
  EXPECT_EQ(errorOf([&] { premultipliedToRgba(8193, 1, {}, 1); }), "Native paragraph raster exceeds limit");
  // NaN compares false with both bounds, so a check that only asks for "below 0 or above 1" would
  // let it through.
  for (double opacity : {-0.01, 1.01, std::nan("")}) {
    EXPECT_EQ(errorOf([&] { premultipliedToRgba(1, 1, pixel, opacity); }),
              "Invalid native premultiplied paragraph raster input");
  }
  // Two pixels need 8 bytes and only 4 are given.
  EXPECT_EQ(errorOf([&] { premultipliedToRgba(1, 2, pixel, 1); }),
            "Invalid native premultiplied paragraph raster input");
  // Each case lifts a single colour channel to 5 over an alpha of 4, so all three channels have to
  // be compared.
  for (std::vector<uint8_t> bad : {std::vector<uint8_t>{5, 0, 0, 4}, {0, 5, 0, 4}, {0, 0, 5, 4}}) {
    EXPECT_EQ(errorOf([&] { premultipliedToRgba(1, 1, bad, 1); }),
              "Native paragraph raster is not premultiplied");
  }
}

class ParagraphRasterTest : public ::testing::Test {
 protected:
  // The default width of 30 points is 40 pixels at the pinned density of 96. Paragraphs made in
  // one test share script_, including its draw count, unless the test replaces it.
  std::unique_ptr<NativeParagraph> scripted(const text::TextParagraph& p, double width = 30) {
    return std::make_unique<NativeParagraph>(p, width, 0, false, *resolver_,
                                             scriptedEngines(script_));
  }
  DpiOverride dpi_;
  std::unique_ptr<TextFontResolver> resolver_ = paragraphResolver();
  std::shared_ptr<EngineScript> script_ = std::make_shared<EngineScript>();
};

TEST_F(ParagraphRasterTest, ArgumentFailuresLeaveTheParagraphUsable) {
  auto p = scripted(paragraphOf({"ab"}));
  for (auto [scale, clip] : {std::pair{0.49, 10.0}, {4.01, 10.0}, {1.0, 0.0}, {1.0, 65536.5},
                             {std::nan(""), 10.0}, {1.0, std::nan("")}}) {
    EXPECT_EQ(errorOf([&, scale = scale, clip = clip] { p->renderRaster(scale, clip); }),
              "Invalid native paragraph raster scale or clip");
  }
  text::TextParagraph mixed = paragraphOf({"a", "b"});
  // Only the first run is made half transparent. Opacity is applied to the finished raster, so
  // runs that differ in it are refused.
  mixed.runs[0].style.color[3] = 0.5;
  auto m = scripted(mixed);
  EXPECT_EQ(errorOf([&] { m->renderRaster(1, 10); }), "Native mixed-run opacity compositing pending");
  auto wide = scripted(paragraphOf({"ab"}), 5000);
  EXPECT_EQ(errorOf([&] { wide->renderRaster(2, 10); }),
            "Native paragraph raster dimensions exceed limit");  // 13,334 pixels
  // The width is rounded up to whole pixels before scaling: 5000 points are 6666.7 pixels, so
  // 6667, and 6667 x 1.2 = 8000.4 gives 8001. Scaling first would give 8000.
  EXPECT_EQ(wide->renderRaster(1.2, 10).width, 8001u);
  // Only the successful render reached the engine; the refused ones failed before painting.
  EXPECT_EQ(script_->draws, 1);
  EXPECT_NO_THROW(p->height());
  EXPECT_NO_THROW(m->height());
  EXPECT_NO_THROW(wide->height());
}

TEST_F(ParagraphRasterTest, SizeDensityAndClip) {
  script_->height = 40;  // 30 points
  auto p = scripted(paragraphOf({"ab"}));
  const NativeParagraphRaster whole = p->renderRaster(2, 1000);
  EXPECT_EQ(whole.width, 80u);   // ceil(40 px x 2)
  EXPECT_EQ(whole.height, 80u);  // the measured height, not the clip
  EXPECT_EQ(whole.pixelsPerPointX, 96 * 2 / 72.0);
  EXPECT_EQ(whole.pixelsPerPointY, 96 * 2 / 72.0);
  // Holds because the scripted engine fills the area with opaque white.
  EXPECT_EQ(whole.rgba, std::vector<uint8_t>(80 * 80 * 4, 255));
  const NativeParagraphRaster clipped = p->renderRaster(1.5, 7.4);
  EXPECT_EQ(clipped.width, 60u);
  EXPECT_EQ(clipped.height, 15u);  // ceil(96 x 7.4 / 72 x 1.5)
  // Set before the next paragraph is built. The axes differ so that a mix-up shows: 30 points are
  // 60 pixels at 144, while the scripted height stays 40 pixels. The fixture's dpi_ still clears
  // this override at the end.
  setScreenTextDpiForTesting(TextDeviceDpi{144, 72});
  auto dense = scripted(paragraphOf({"ab"}));
  const NativeParagraphRaster r = dense->renderRaster(1, 1000);
  EXPECT_EQ(r.width, 60u);
  EXPECT_EQ(r.height, 40u);
  EXPECT_EQ(r.pixelsPerPointX, 2);
  EXPECT_EQ(r.pixelsPerPointY, 1);
}

TEST_F(ParagraphRasterTest, OpacityScalesTheRunColourAndZeroSkipsPainting) {
  text::TextParagraph half = paragraphOf({"a", "b"});
  for (auto& run : half.runs) run.style.color = {1, 1, 1, 0.5};
  const NativeParagraphRaster r = scripted(half)->renderRaster(2, 1000);
  // White at half opacity is 127.5, rounded to 128, in the colour bytes as well as in alpha.
  EXPECT_EQ(r.rgba, std::vector<uint8_t>(r.rgba.size(), 128));
  text::TextParagraph clear = half;
  for (auto& run : clear.runs) run.style.color[3] = 0;
  // The render above has already counted on the shared script, so the test compares with this
  // value and not with zero.
  const int draws = script_->draws;
  const NativeParagraphRaster z = scripted(clear)->renderRaster(2, 1000);
  EXPECT_EQ(z.rgba, std::vector<uint8_t>(uint64_t(z.width) * z.height * 4, 0));
  EXPECT_EQ(z.width, 80u);
  EXPECT_EQ(script_->draws, draws);
}

TEST_F(ParagraphRasterTest, PaintFailuresInvalidateTheParagraph) {
  struct Case {
    std::function<void(EngineScript&)> script;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[](EngineScript& s) { s.drawOk = false; }, "Native paragraph Direct2D painting incomplete"},
      {[](EngineScript& s) { s.lineStartsAfterDraw = {0, 1}; },
       "Native paragraph painting changed layout geometry"},
  };
  for (const Case& c : cases) {
    // A fresh script for each case, or the failed draw of the first would carry over into the
    // second.
    script_ = std::make_shared<EngineScript>();
    auto p = scripted(paragraphOf({"ab"}));
    // Applied after construction, so the paragraph is laid out on good answers and only rendering
    // meets the failure.
    c.script(*script_);
    EXPECT_EQ(errorOf([&] { p->renderRaster(1, 100); }), c.message);
    EXPECT_EQ(errorOf([&] { p->height(); }), "Native paragraph geometry invalidated by rendering");
  }
}

TEST_F(ParagraphRasterTest, RealPaintIsPremultipliedInTheRunColourAndKeepsTheLayout) {
  text::TextParagraph para = paragraphOf({"Red text on two lines, painted."}, sansStyle(14));
  para.runs[0].style.color = {1, 0, 0, 1};
  NativeParagraph p(para, 80, 0, false, *resolver_);
  // The clip further down uses the start of the second line, so the text has to wrap at this
  // width.
  ASSERT_GE(p.lines().size(), 2u);
  const NativeParagraphRaster r = p.renderRaster(2, 1000);
  EXPECT_EQ(r.height, uint32_t(std::ceil(p.height() * 96 / 72 * 2)));
  uint64_t opaque = 0;
  uint64_t inked = 0;
  for (size_t i = 0; i < r.rgba.size(); i += 4) {
    // Pure red text leaves green and blue at zero, and premultiplied red cannot exceed alpha, even
    // on the soft edges of glyphs.
    ASSERT_LE(r.rgba[i], r.rgba[i + 3]);
    EXPECT_EQ(r.rgba[i + 1], 0);
    EXPECT_EQ(r.rgba[i + 2], 0);
    if (r.rgba[i + 3] > 0) ++inked;
    if (r.rgba[i + 3] == 255) {
      ++opaque;
      EXPECT_EQ(r.rgba[i], 255);
    }
  }
  // Enough solid pixels prove that glyphs were painted; ink on less than half of the area proves
  // that the background stayed transparent.
  EXPECT_GT(opaque, 50u);
  EXPECT_LT(inked, r.rgba.size() / 4 / 2);
  // Clipped to the first line.
  const double firstLine = p.lines()[1].originY;
  const NativeParagraphRaster top = p.renderRaster(1, firstLine);
  EXPECT_EQ(top.height, uint32_t(std::ceil(firstLine * 96 / 72)));
  EXPECT_NO_THROW(p.lines());
  para.runs[0].style.color = {1, 0, 0, 0.5};
  NativeParagraph faint(para, 80, 0, false, *resolver_);
  const NativeParagraphRaster f = faint.renderRaster(2, 1000);
  // Stops here if the sizes differ, since the loop below indexes both rasters together.
  ASSERT_EQ(f.rgba.size(), r.rgba.size());
  for (size_t i = 3; i < r.rgba.size(); i += 4) {
    // Both paragraphs differ only in opacity, so each alpha must be the rounded half of its opaque
    // counterpart, such as 128 for 255.
    ASSERT_EQ(f.rgba[i], uint8_t(std::round(r.rgba[i] * 0.5)));
  }
}

}  // namespace
}  // namespace quillary::windows
