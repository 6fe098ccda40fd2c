/*
 * Checks the ribbon that stands for a stroke of varying width: discs along the path and quads
 * joining neighbouring discs. variableInkFootprint returns the ribbon whole and streamVariableInk
 * hands it out in batches; on curved strokes the tests require both to agree exactly. A disc's
 * radius is half the stroke width times the local factor, and a quad is held in a CubicSegment
 * whose four points are its corners. Simple strokes are worked out by hand, and refusals and
 * limits are told apart by the message errorOf returns.
 */
#include "drawing/geometry/variable_ink.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drawing/geometry/mark.h"
#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

// All batches of a stream joined into one ribbon, with the disc count of each call.
struct Streamed {
  InkRibbon ribbon;
  std::vector<size_t> batchDiscs;
};

// The batch comes before the tolerance here but after it in streamVariableInk. Both are numbers
// that convert implicitly, so a mix-up would still compile.
Streamed stream(const std::vector<Point>& points, const std::vector<double>& factors, uint32_t kind,
                double width, size_t batch, double tolerance = 0.02) {
  Streamed out;
  streamVariableInk(
      points, factors, kind, width,
      [&](const InkRibbon& part) {
        // An empty call would appear here as 0, which is how the batching tests see that none
        // follows a full batch.
        out.batchDiscs.push_back(part.discs.size());
        out.ribbon.discs.insert(out.ribbon.discs.end(), part.discs.begin(), part.discs.end());
        out.ribbon.quads.insert(out.ribbon.quads.end(), part.quads.begin(), part.quads.end());
      },
      tolerance, batch);
  return out;
}

TEST(InkWidthSegments, WidthCurveFollowsThePathKind) {
  // Each factor is treated as the point (factor, 0), so widths use the same cubic form as the
  // path. A straight span puts its first control point a third of the way along: 0.5 + 0.5 / 3 ≈
  // 0.667. The comparison is exact, so another way of rounding that third could fail.
  const auto segments = inkWidthSegments(std::vector<double>{0.5, 1}, kStraightPath);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].start, (Point{0.5, 0}));
  EXPECT_EQ(segments[0].control1, (Point{(1 - 0.5) * 0.3333333333333333 + 0.5, 0}));
  EXPECT_EQ(segments[0].end, (Point{1, 0}));
  // Three factors give three smoothed segments, not two, so segment i does not simply run from
  // factor i to factor i + 1.
  EXPECT_EQ(inkWidthSegments(std::vector<double>{0.5, 1, 0.5}, kSmoothedPath).size(), 3u);

  EXPECT_EQ(errorOf([] { inkWidthSegments({}, kStraightPath); }), "Invalid ink width profile");
  EXPECT_EQ(errorOf([] {
              inkWidthSegments(std::vector<double>{1, 1, 1}, kCubicPath);
            }),
            "Invalid ink width profile");
  EXPECT_EQ(errorOf([] {
              inkWidthSegments(std::vector<double>{1, 0.04}, kStraightPath);
            }),
            "Invalid ink width factor");
  // Factors from 0.05 to 1 are accepted, both ends included. A single factor gets as far as this
  // range check, so a count of one is valid for a straight path.
  EXPECT_EQ(errorOf([] { inkWidthSegments(std::vector<double>{1.01}, kStraightPath); }),
            "Invalid ink width factor");
  EXPECT_EQ(errorOf([] {
              inkWidthSegments(std::vector<double>{0.05, 1}, kStraightPath);
            }),
            "<no error>");
}

TEST(VariableInkFootprint, OnePointIsOneDisc) {
  const InkRibbon ribbon = variableInkFootprint(std::vector<Point>{{3, 4}},
                                                std::vector<double>{0.5}, kSmoothedPath, 4, 0.02);
  // The radius is 4 · 0.5 / 2 = 1. A lone disc has no neighbour, hence no quad.
  EXPECT_EQ(ribbon.discs, (std::vector<InkDisc>{{3, 4, 1}}));
  EXPECT_TRUE(ribbon.quads.empty());

  const Streamed streamed = stream({{3, 4}}, {0.5}, kSmoothedPath, 4, 16);
  EXPECT_EQ(streamed.ribbon.discs, (std::vector<InkDisc>{{3, 4, 1}}));
  EXPECT_EQ(streamed.batchDiscs, (std::vector<size_t>{1}));
}

TEST(VariableInkFootprint, StraightConstantWidthIsOneStepPerSegment) {
  const InkRibbon ribbon = variableInkFootprint(std::vector<Point>{{0, 0}, {10, 0}},
                                                std::vector<double>{1, 1}, kStraightPath, 2, 0.02);
  EXPECT_EQ(ribbon.discs, (std::vector<InkDisc>{{0, 0, 1}, {10, 0, 1}}));
  // Equal radii: the tangents run parallel to the line, one radius to either side.
  ASSERT_EQ(ribbon.quads.size(), 1u);
  // The corners go from +y to -y at the first disc, then from -y to +y at the second, so the
  // outline runs round the quad without crossing itself.
  EXPECT_EQ(ribbon.quads[0], (CubicSegment{{0, 1}, {0, -1}, {10, -1}, {10, 1}}));
}

TEST(VariableInkFootprint, OuterTangentsOfUnequalDiscs) {
  // Radii 1 and 2 at distance 4 along x: k = 1/4, s = √15/4; the tangent normals are
  // (−1/4, ±√15/4), so the corners sit at (−r/4, ±r·√15/4) from each centre.
  const InkRibbon ribbon = variableInkFootprint(
      std::vector<Point>{{0, 0}, {4, 0}}, std::vector<double>{0.5, 1}, kStraightPath, 4, 0.25);
  ASSERT_EQ(ribbon.discs.size(), 2u);
  EXPECT_EQ(ribbon.discs[1], (InkDisc{4, 0, 2}));
  ASSERT_EQ(ribbon.quads.size(), 1u);
  // Unequal radii tilt the tangents, so both ends of the quad shift towards the smaller disc: by
  // 1/4 at radius 1 and by 2/4 at radius 2, which gives x = -0.25 and x = 3.5.
  const double s = std::sqrt(15.0) / 4;
  const CubicSegment& quad = ribbon.quads[0];
  EXPECT_NEAR(quad.start.x, -0.25, 1e-15);
  EXPECT_NEAR(quad.start.y, s, 1e-15);
  EXPECT_NEAR(quad.control1.x, -0.25, 1e-15);
  EXPECT_NEAR(quad.control1.y, -s, 1e-15);
  EXPECT_NEAR(quad.control2.x, 4 - 0.5, 1e-15);
  EXPECT_NEAR(quad.control2.y, -2 * s, 1e-15);
  EXPECT_NEAR(quad.end.x, 4 - 0.5, 1e-15);
  EXPECT_NEAR(quad.end.y, 2 * s, 1e-15);
}

TEST(VariableInkFootprint, NoQuadWhenOneDiscHoldsTheOther) {
  // Distance 1, radii 1 and 3.
  const InkRibbon ribbon = variableInkFootprint(
      std::vector<Point>{{0, 0}, {1, 0}}, std::vector<double>{0.25, 0.75}, kStraightPath, 8, 0.25);
  // The radii differ by 3 - 1 = 2 while the centres are 1 apart, so the small disc lies inside the
  // large one and no outer tangent exists. Both discs are still kept.
  ASSERT_EQ(ribbon.discs.size(), 2u);
  EXPECT_EQ(ribbon.discs[0].radius, 1);
  EXPECT_EQ(ribbon.discs[1].radius, 3);
  EXPECT_TRUE(ribbon.quads.empty());
}

TEST(VariableInkFootprint, CurvesSubdivideUntilWithinTolerance) {
  // A quarter circle of radius 100 points with a tapering width.
  const double k = 0.5522847498307936 * 100;
  const std::vector<Point> arc{{100, 0}, {100, k}, {k, 100}, {0, 100}};
  const std::vector<double> factors{1, 0.8, 0.6, 0.2};
  const InkRibbon coarse = variableInkFootprint(arc, factors, kCubicPath, 10, 0.25);
  const InkRibbon fine = variableInkFootprint(arc, factors, kCubicPath, 10, 0.02);
  EXPECT_GT(coarse.discs.size(), 2u);
  EXPECT_GT(fine.discs.size(), coarse.discs.size());
  // The end discs are compared exactly: the curve must start and finish on its given end points,
  // with radii 10 · 1 / 2 = 5 and 10 · 0.2 / 2 = 1.
  EXPECT_EQ(fine.discs.front(), (InkDisc{100, 0, 5}));
  EXPECT_EQ(fine.discs.back(), (InkDisc{0, 100, 1}));
  for (const InkDisc& disc : fine.discs) {
    // Centres are split points of the cubic, within its 0.03 % radial error of the circle.
    EXPECT_NEAR(std::hypot(disc.x, disc.y), 100, 0.03);
    EXPECT_GE(disc.radius, 1);
    EXPECT_LE(disc.radius, 5);
  }
  // This count holds because no disc here contains its neighbour; a contained disc would leave out
  // a quad, as in the test above.
  EXPECT_EQ(fine.quads.size(), fine.discs.size() - 1);

  // The stream makes the same discs and quads, whatever the batch.
  for (size_t batch : {1u, 7u, 4096u}) {
    const Streamed streamed = stream(arc, factors, kCubicPath, 10, batch);
    EXPECT_EQ(streamed.ribbon.discs, fine.discs) << batch;
    EXPECT_EQ(streamed.ribbon.quads, fine.quads) << batch;
  }
}

TEST(VariableInkFootprint, SmoothedStrokesStreamTheSameRibbon) {
  const std::vector<Point> stroke{{10, 10}, {40, 80}, {90, 20}, {130, 90}, {160, 40}};
  const std::vector<double> factors{0.2, 1, 0.5, 0.9, 0.3};
  const InkRibbon footprint = variableInkFootprint(stroke, factors, kSmoothedPath, 8, 0.02);
  // Midpoint smoothing makes 5 segments, each ending in at least one disc.
  EXPECT_GE(footprint.discs.size(), 6u);
  EXPECT_EQ(footprint.discs.back(), (InkDisc{160, 40, 8 * 0.3 * 0.5}));
  // With at least 6 discs, a batch of 3 needs more than one call, so joining the ribbon takes the
  // last disc of the call before.
  const Streamed streamed = stream(stroke, factors, kSmoothedPath, 8, 3);
  EXPECT_EQ(streamed.ribbon.discs, footprint.discs);
  EXPECT_EQ(streamed.ribbon.quads, footprint.quads);
}

TEST(VariableInkFootprint, RefusesBadInputAndTooManyDiscs) {
  const std::vector<Point> two{{0, 0}, {1, 0}};
  const std::vector<double> factors{1, 1};
  const char* geometry = "Invalid variable ink geometry";
  EXPECT_EQ(errorOf([&] { variableInkFootprint(two, factors, kStraightPath, 0.2, 0.02); }),
            geometry);
  // The tolerance is bounded on both sides: 0.3 and 0.0009 are refused, while other tests here run
  // with 0.25 and 0.001.
  EXPECT_EQ(errorOf([&] { variableInkFootprint(two, factors, kStraightPath, 2, 0.3); }), geometry);
  EXPECT_EQ(errorOf([&] { variableInkFootprint(two, factors, kStraightPath, 2, 0.0009); }),
            geometry);
  EXPECT_EQ(errorOf([&] { variableInkFootprint({}, {}, kStraightPath, 2, 0.02); }), geometry);
  EXPECT_EQ(
      errorOf([&] { variableInkFootprint(two, std::vector<double>{1}, kStraightPath, 2, 0.02); }),
      geometry);
  EXPECT_EQ(errorOf([&] {
              variableInkFootprint(std::vector<Point>{{0, 0}, {1, 0}, {2, 0}, {3, 0}},
                                   std::vector<double>{1, 1, 1}, kCubicPath, 2, 0.02);
            }),
            geometry);
  EXPECT_EQ(errorOf([&] {
              variableInkFootprint(two, std::vector<double>{1, 0.04}, kStraightPath, 2, 0.02);
            }),
            "Invalid ink width factor");
  EXPECT_EQ(
      errorOf([&] {
        variableInkFootprint(std::vector<Point>{{0, 0}, {NAN, 0}}, factors, kStraightPath, 2, 0.02);
      }),
      "Invalid ink point");

  // Every straight segment makes one disc: 32,768 fit, the 32,769th does not.
  std::vector<Point> zigzag(32768);
  // The first disc belongs to no segment, so 32,768 points give 32,767 + 1 discs, exactly the
  // limit. The point added below continues the pattern and makes one disc too many.
  for (size_t i = 0; i < zigzag.size(); ++i) zigzag[i] = {static_cast<double>(i), i % 2 * 1.0};
  EXPECT_EQ(
      variableInkFootprint(zigzag, std::vector<double>(zigzag.size(), 1), kStraightPath, 2, 0.02)
          .discs.size(),
      32768u);
  zigzag.push_back({32768, 0});
  EXPECT_EQ(errorOf([&] {
              variableInkFootprint(zigzag, std::vector<double>(zigzag.size(), 1), kStraightPath, 2,
                                   0.02);
            }),
            "Variable ink geometry limit reached");
}

TEST(StreamVariableInk, BatchesJoinAcrossCalls) {
  std::vector<InkRibbon> calls;
  streamVariableInk(
      std::vector<Point>{{0, 0}, {10, 0}, {20, 0}}, std::vector<double>{1, 1, 1}, kStraightPath, 2,
      [&](const InkRibbon& part) { calls.push_back(part); }, 0.02, 1);
  // Batch size 1 delivers each disc alone. A quad travels with the later of its two discs, so the
  // first call has none and the second call's quad starts at the first call's disc. The stream
  // must therefore remember its last disc after handing out a batch.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].discs, (std::vector<InkDisc>{{0, 0, 1}}));
  EXPECT_TRUE(calls[0].quads.empty());
  EXPECT_EQ(calls[1].discs, (std::vector<InkDisc>{{10, 0, 1}}));
  EXPECT_EQ(calls[1].quads, (std::vector<CubicSegment>{{{0, 1}, {0, -1}, {10, -1}, {10, 1}}}));
  EXPECT_EQ(calls[2].quads, (std::vector<CubicSegment>{{{10, 1}, {10, -1}, {20, -1}, {20, 1}}}));

  // Exactly a batch's worth: one call and no empty one after it.
  const Streamed full = stream({{0, 0}, {10, 0}, {20, 0}}, {1, 1, 1}, kStraightPath, 2, 3);
  EXPECT_EQ(full.batchDiscs, (std::vector<size_t>{3}));
  const Streamed split = stream({{0, 0}, {10, 0}, {20, 0}}, {1, 1, 1}, kStraightPath, 2, 2);
  EXPECT_EQ(split.batchDiscs, (std::vector<size_t>{2, 1}));
}

TEST(StreamVariableInk, RepeatedSamplesGiveOneDisc) {
  // The stream leaves out discs that repeat the one before, so one remains, with radius 2 · 0.5 /
  // 2 = 0.5. Disc-for-disc comparison with the footprint therefore needs strokes without such
  // repeats.
  const Streamed streamed = stream({{5, 5}, {5, 5}, {5, 5}}, {0.5, 0.5, 0.5}, kSmoothedPath, 2, 8);
  EXPECT_EQ(streamed.ribbon.discs, (std::vector<InkDisc>{{5, 5, 0.5}}));
  // The footprint keeps every disc, with no quads between coincident ones.
  const InkRibbon footprint =
      variableInkFootprint(std::vector<Point>{{5, 5}, {5, 5}, {5, 5}},
                           std::vector<double>{0.5, 0.5, 0.5}, kSmoothedPath, 2, 0.02);
  EXPECT_GT(footprint.discs.size(), 1u);
  EXPECT_TRUE(footprint.quads.empty());
}

TEST(StreamVariableInk, SubdivisionStepLimitPerSegment) {
  // A loop spanning 2e7 points at the finest tolerance needs more than 262,144 steps in its
  // one segment; batches delivered before the failure stay delivered.
  const std::vector<Point> loop{{-1e7, 0}, {1e7, 1e7}, {-1e7, 1e7}, {1e7, 0}};
  const std::vector<double> factors{1, 0.05, 1, 0.05};
  size_t delivered = 0;
  EXPECT_EQ(errorOf([&] {
              streamVariableInk(
                  loop, factors, kCubicPath, 40,
                  [&](const InkRibbon& part) { delivered += part.discs.size(); }, 0.001, 4096);
            }),
            "Variable ink curve subdivision limit reached");
  // The limit is hit during subdivision, after batches have gone out, so an exception does not
  // mean that the consumer received nothing.
  EXPECT_GT(delivered, 0u);
  // The footprint stops earlier, at its disc limit.
  EXPECT_EQ(errorOf([&] { variableInkFootprint(loop, factors, kCubicPath, 40, 0.001); }),
            "Variable ink geometry limit reached");
}

TEST(StreamVariableInk, RefusesBadInput) {
  const std::vector<Point> two{{0, 0}, {1, 0}};
  const std::vector<double> factors{1, 1};
  const auto ignore = [](const InkRibbon&) {};
  const char* message = "Invalid variable ink stream";
  const auto call = [&](const std::vector<Point>& points, const std::vector<double>& f,
                        uint32_t kind, double width, double tolerance, size_t batch,
                        bool withConsumer = true) {
    // Stays empty when withConsumer is false; that call must end in the stream's own message, not
    // in an attempt to call it.
    InkRibbonConsumer consumer;
    if (withConsumer) consumer = ignore;
    return errorOf([&] { streamVariableInk(points, f, kind, width, consumer, tolerance, batch); });
  };
  EXPECT_EQ(call({}, {}, kStraightPath, 2, 0.02, 8), message);
  EXPECT_EQ(call(two, {1}, kStraightPath, 2, 0.02, 8), message);
  EXPECT_EQ(call({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {1, 1, 1}, kCubicPath, 2, 0.02, 8), message);
  // Points and factors match in number and the same call works for a straight path, so the path
  // kind alone causes this refusal.
  EXPECT_EQ(call({{0, 0}, {1, 0}}, factors, kCubicPath, 2, 0.02, 8), message);
  EXPECT_EQ(call(two, factors, kStraightPath, 2, 0.02, 8, false), message);
  EXPECT_EQ(call(two, factors, kStraightPath, 2, 0.02, 0), message);
  EXPECT_EQ(call(two, factors, kStraightPath, 2, 0.02, 4097), message);
  EXPECT_EQ(call(two, factors, kStraightPath, 2, 0.02, 4096), "<no error>");
  EXPECT_EQ(call(two, factors, kStraightPath, 0.2, 0.02, 8), message);
  EXPECT_EQ(call(two, factors, kStraightPath, 2, 0.3, 8), message);
  // Positions are limited in size: 2e7 is refused here, whereas the loop in the test above runs
  // with coordinates of 1e7.
  EXPECT_EQ(call({{0, 0}, {2e7, 0}}, factors, kStraightPath, 2, 0.02, 8),
            "Invalid ink input sample");
  EXPECT_EQ(call(two, {1, 1.01}, kStraightPath, 2, 0.02, 8), "Invalid ink width factor");
  // Samples are checked in order: the bad factor of sample 0 comes before sample 1's position.
  EXPECT_EQ(call({{0, 0}, {NAN, 0}}, {0.04, 1}, kStraightPath, 2, 0.02, 8),
            "Invalid ink width factor");
}

}  // namespace
}  // namespace quillary::drawing
