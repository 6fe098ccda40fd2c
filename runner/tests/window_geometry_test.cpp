/*
 * Checks the pixel arithmetic for window placement and minimum sizes with worked values, without
 * creating a window. Two kinds of rounding are kept apart: creation rectangles truncate toward
 * zero, while MulDiv rounds halves away from zero. The minimum sizes are tested in physical pixels
 * by DPI and in logical pixels by device pixel ratio, and the two must agree.
 */
#include "runner/window_geometry.h"

#include <gtest/gtest.h>

namespace talvo::runner {
namespace {

TEST(WindowGeometry, CreationRectScalesWithTheMonitorDpi) {
  struct Case {
    uint32_t dpi;
    WindowRect expected;
  };
  const Case cases[] = {
      {96, {10, 10, 1280, 720}},   {120, {12, 12, 1600, 900}},  {144, {15, 15, 1920, 1080}},
      {192, {20, 20, 2560, 1440}}, {168, {17, 17, 2240, 1260}},  // 17.5 is truncated toward zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleWindowRect(kMainWindowOrigin, kMainWindowSize, c.dpi), c.expected) << c.dpi;
  }
  // -15 * 120 / 96 is -18.75 and becomes -18; rounding down would give -19.
  EXPECT_EQ(ScaleWindowRect({-15, -15}, {100, 100}, 120), (WindowRect{-18, -18, 125, 125}));
}

TEST(WindowGeometry, MinimumClientAreaAndTrackSize) {
  struct Case {
    uint32_t dpi;
    WindowSize client;
  };
  // A DPI of 0 counts as 96. At 120 the minimum is 600 * 1.25 = 750 by 700 * 1.25 = 875.
  const Case cases[] = {
      {0, {600, 700}}, {96, {600, 700}}, {144, {900, 1050}}, {192, {1200, 1400}}, {120, {750, 875}},
  };
  // The frame adds 8 + 8 = 16 to the width and 31 + 8 = 39 to the height.
  const FrameExtents frame{8, 31, 8, 8};
  for (const Case& c : cases) {
    EXPECT_EQ(MinimumClientArea(c.dpi), c.client) << c.dpi;
    EXPECT_EQ(MinimumTrackSize(c.dpi, frame, std::nullopt, std::nullopt),
              (WindowSize{c.client.width + 16, c.client.height + 39}))
        << c.dpi;
  }
  // Without frame extents the current window's excess over its client area is added, each
  // dimension only when positive; without either rectangle the client minimum stands.
  EXPECT_EQ(MinimumTrackSize(144, std::nullopt, WindowSize{1000, 800}, WindowSize{980, 760}),
            (WindowSize{920, 1090}));
  // The width excess 500 - 510 is negative and ignored; the height excess 500 - 480 adds 20 to
  // 700.
  EXPECT_EQ(MinimumTrackSize(96, std::nullopt, WindowSize{500, 500}, WindowSize{510, 480}),
            (WindowSize{600, 720}));
  EXPECT_EQ(MinimumTrackSize(96, std::nullopt, WindowSize{1000, 800}, std::nullopt),
            (WindowSize{600, 700}));
}

TEST(WindowGeometry, MulDivRoundsHalfAwayFromZero) {
  EXPECT_EQ(MulDiv(600, 144, 96), 900);
  EXPECT_EQ(MulDiv(5, 1, 2), 3);
  EXPECT_EQ(MulDiv(-5, 1, 2), -3);
  EXPECT_EQ(MulDiv(7, 1, -2), -4);
  // A zero divisor yields -1, which a caller cannot tell from a true quotient of -1.
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  // The quotient 4294967294 does not fit a signed 32-bit result, so this also yields -1.
  EXPECT_EQ(MulDiv(0x7FFFFFFF, 4, 2), -1);
}

TEST(WindowGeometry, LogicalMinimumNeverFallsBelowThePhysicalOne) {
  for (double ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 1.1, 2.3, 3.0}) {
    const WindowSize logical = MinimumLogicalClientSize(ratio);
    const WindowSize physical = MinimumClientArea(DpiForDevicePixelRatio(ratio));
    // The tolerance absorbs floating-point error in the product. At ratio 1.5, 600 logical pixels
    // give exactly the 900 physical ones required.
    EXPECT_GE(logical.width * ratio, physical.width - 1e-6) << ratio;
    EXPECT_GE(logical.height * ratio, physical.height - 1e-6) << ratio;
    EXPECT_GE(logical.width, 600) << ratio;
    EXPECT_GE(logical.height, 700) << ratio;
  }
  EXPECT_EQ(MinimumLogicalClientSize(1.5), (WindowSize{600, 700}));
  // A ratio of 0 must not cause a division by zero; it gives the unscaled minimum.
  EXPECT_EQ(MinimumLogicalClientSize(0.0), (WindowSize{600, 700}));
  EXPECT_EQ(DpiForDevicePixelRatio(1.5), 144u);
}

}  // namespace
}  // namespace talvo::runner
