/*
 * Covers the limits of a PDF text anchor and the Pencil texture's settings, edge profile and
 * frame. A frame is an origin with two axes; points are expressed in it by solving for their
 * shares of the axes, which is why singular or badly scaled frames are refused. Affine maps yield
 * a new frame that has to meet the same rules. Several tables place values just inside and just
 * outside a limit.
 */
#include "drawing/geometry/pencil_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drawing/geometry/pdf_text_anchor.h"
#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

// With unit axes at the origin, a page point and its texture coordinate are the same.
const PencilTextureFrame kIdentity{{0, 0}, {1, 0}, {0, 1}};

TEST(PdfTextAnchor, Limits) {
  const std::string digest(64, 'f');
  struct Case {
    PdfTextAnchor anchor;
    bool valid;
  };
  // Both strings keep the right length of 64, so only the last character can cause the refusal:
  // digests must be lowercase hex.
  std::string upper = std::string(63, '0') + "A";
  std::string nonHex = std::string(63, '0') + "g";
  // The end of the range may reach 2097152: 2097151 + 1 passes and 2097151 + 2 does not. A start
  // of 4294967295 plus 1 would wrap to 0 in 32-bit arithmetic, so the sum must not be allowed to
  // hide a huge start.
  const std::vector<Case> cases = {
      {{2097151, 1, digest}, true},
      {{2097151, 2, digest}, false},
      {{0, 0, digest}, false},
      {{0, 16384, digest}, true},
      {{0, 16385, digest}, false},
      {{2097152, 1, digest}, false},
      {{4294967295u, 1, digest}, false},
      {{0, 1, upper}, false},
      {{0, 1, nonHex}, false},
      {{0, 1, std::string(63, '0')}, false},
      {{0, 1, std::string(65, '0')}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { validatePdfTextAnchor(c.anchor); }),
              c.valid ? "<no error>" : "Invalid PDF text anchor")
        << c.anchor.start << "+" << c.anchor.length << " " << c.anchor.textDigest;
  }
}

TEST(PencilSettings, RangesAndEdgeProfile) {
  const PencilTextureSettings valid{1, 77, 1, 0.5, 0.5, 0.5};
  EXPECT_EQ(errorOf([&] { validatePencilTexture(valid); }), "<no error>");
  // Works on a copy of the valid settings, so one changed field alone decides the result.
  auto changed = [&](auto change) {
    PencilTextureSettings s = valid;
    change(s);
    return errorOf([&] { validatePencilTexture(s); });
  };
  EXPECT_EQ(changed([](auto& s) { s.version = 2; }), "Invalid Pencil texture settings");
  EXPECT_EQ(changed([](auto& s) { s.scale = 0.2; }), "Invalid Pencil texture settings");
  EXPECT_EQ(changed([](auto& s) { s.scale = 4; }), "<no error>");
  EXPECT_EQ(changed([](auto& s) { s.secondFactor = 1.5; }), "Invalid Pencil texture settings");
  EXPECT_EQ(changed([](auto& s) { s.firstFactor = NAN; }), "Invalid Pencil texture settings");
  // Edge softness has its own message, separate from the other settings, and pencilEdgeProfile
  // below reports the same one.
  EXPECT_EQ(changed([](auto& s) { s.edgeSoftness = 0.81; }), "Invalid Pencil edge softness");

  // Without softness the profile shrinks to one stop at full factor instead of six stops at the
  // same position.
  EXPECT_EQ(pencilEdgeProfile(0), (std::vector<PencilEdgeStop>{{1, 1}}));
  const auto profile = pencilEdgeProfile(0.5);
  // Softness 0.5 spreads six stops from 1 down to 1 - 0.5, in steps of 0.5 / 5 = 0.1. The
  // positions are computed and compared with rounding slack, the factors exactly.
  const double positions[] = {1, 0.9, 0.8, 0.7, 0.6, 0.5};
  const double factors[] = {0.1, 0.12, 0.16, 0.2, 0.3, 1};
  ASSERT_EQ(profile.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(profile[i].position, positions[i]);
    EXPECT_EQ(profile[i].factor, factors[i]);
  }
  EXPECT_EQ(errorOf([] { pencilEdgeProfile(-0.1); }), "Invalid Pencil edge softness");
}

TEST(PencilFrame, ValidationRulesInOrder) {
  struct Case {
    const char* name;
    PencilTextureFrame frame;
    const char* message;
  };
  // In the ratio row both axis lengths are acceptable alone, but 2000 / 0.001 = 2e6 is too uneven.
  // The tiny axes are perpendicular, so they fail on scale and not as singular, although their
  // determinant is only 1e-26.
  const std::vector<Case> cases = {
      {"identity", kIdentity, "<no error>"},
      {"coordinate too large",
       {{1e7 * 1.5, 0}, {1, 0}, {0, 1}},
       "Invalid Pencil texture coordinate"},
      {"NaN axis", {{0, 0}, {NAN, 0}, {0, 1}}, "Invalid Pencil texture coordinate"},
      {"parallel axes", {{0, 0}, {1, 0}, {2, 0}}, "Singular Pencil texture frame"},
      {"tiny axes", {{0, 0}, {1e-13, 0}, {0, 1e-13}}, "Invalid Pencil texture frame scale"},
      {"ratio 2e6", {{0, 0}, {0.001, 0}, {0, 2000}}, "Invalid Pencil texture frame scale"},
      {"axis above 10000", {{0, 0}, {10001, 0}, {0, 1}}, "Invalid Pencil texture frame scale"},
      // Sine 1e-9 between unit axes.
      {"nearly parallel", {{0, 0}, {1, 0}, {1, 1e-9}}, "Singular Pencil texture frame"},
      // m = 1e7 · 1e-4 / 1e-8 = 1e11, times about 3.6e-15 exceeds 1e-4.
      {"far origin",
       {{1e7, 0}, {1e-4, 0}, {0, 1e-4}},
       "Pencil texture frame loses coordinate precision"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { validatePencilTextureFrame(c.frame); }), c.message) << c.name;
  }
}

TEST(PencilFrame, PrecisionCheckRefusesSingularFramesCalledDirectly) {
  // Zero axes give a determinant of 0, and the error estimate divides by it. The result is not
  // finite, and the check must refuse it without relying on an earlier validation.
  const PencilTextureFrame singular{{0, 0}, {0, 0}, {0, 0}};
  EXPECT_EQ(errorOf([&] { checkPencilFramePrecision(singular, 1, 1); }),
            "Pencil texture frame loses coordinate precision");
}

TEST(PencilFrame, TextureCoordinates) {
  // The last point lies outside the unit square: coordinates are neither clamped nor wrapped.
  for (const Point p : {Point{0, 0}, Point{0.25, 0.75}, Point{-3, 7}}) {
    EXPECT_EQ(pencilTextureCoordinate(kIdentity, p), p);
  }
  // origin (1, 2), u (2, 0), v (0, 4): the page point (2, 4) is half of u and half of v.
  const PencilTextureFrame scaled{{1, 2}, {2, 0}, {0, 4}};
  EXPECT_EQ(pencilTextureCoordinate(scaled, {2, 4}), (Point{0.5, 0.5}));
  // A rotated frame: u (0, 1), v (-1, 0); the point (0, 1) is one u.
  const PencilTextureFrame rotated{{0, 0}, {0, 1}, {-1, 0}};
  EXPECT_EQ(pencilTextureCoordinate(rotated, {0, 1}), (Point{1, 0}));
  // The page point has to obey the coordinate limit too, even when the frame is valid.
  EXPECT_EQ(errorOf([] {
              pencilTextureCoordinate(kIdentity, {2e7, 0});
            }),
            "Invalid Pencil texture coordinate");
  EXPECT_EQ(errorOf([] {
              pencilTextureCoordinate(kIdentity, {NAN, 0});
            }),
            "Invalid Pencil texture coordinate");
}

TEST(PencilFrame, TransformsThroughAffineMaps) {
  // All values are sums of powers of two, so the transformed frames can be compared exactly. The
  // arguments after the frame are the map's offset and the images of the x and y axes; the offset
  // applies to the origin but not to the axes.
  const PencilTextureFrame frame{{0.25, 0.5}, {0.125, 0}, {0, 0.25}};
  EXPECT_EQ(transformPencilTextureFrame(frame, {0, 0}, {1, 0}, {0, 1}), frame);
  EXPECT_EQ(transformPencilTextureFrame(frame, {0, 0}, {2, 0}, {0, 2}),
            (PencilTextureFrame{{0.5, 1}, {0.25, 0}, {0, 0.5}}));
  // A move by (0.125, 0.25) moves the origin only.
  const auto moved = transformPencilTextureFrame(frame, {0.125, 0.25}, {1, 0}, {0, 1});
  EXPECT_EQ(moved, (PencilTextureFrame{{0.375, 0.75}, {0.125, 0}, {0, 0.25}}));
  // A quarter turn: A (0, 1), B (-1, 0).
  EXPECT_EQ(transformPencilTextureFrame(frame, {0, 0}, {0, 1}, {-1, 0}),
            (PencilTextureFrame{{-0.5, 0.25}, {0, 0.125}, {-0.25, 0}}));
  // Both page axes map to (1, 0), so u becomes (0.125, 0) and v becomes (0.25, 0): a valid frame
  // turns parallel, and the result has to be validated.
  EXPECT_EQ(errorOf([&] {
              transformPencilTextureFrame(frame, {0, 0}, {1, 0}, {1, 0});
            }),
            "Singular Pencil texture frame");
  // Axes of 5000 scaled by 4 pass 10,000.
  EXPECT_EQ(errorOf([&] {
              transformPencilTextureFrame({{0, 0}, {5000, 0}, {0, 5000}}, {0, 0}, {4, 0}, {0, 4});
            }),
            "Invalid Pencil texture frame scale");
}

}  // namespace
}  // namespace quillary::drawing
