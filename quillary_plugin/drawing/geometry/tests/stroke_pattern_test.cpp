/*
 * Checks how a stroke is cut into dashes or dots, from the lengths derived from its width to the
 * pieces handed to a consumer in batches. Small helpers build a style, collect streamed pieces as
 * x intervals and compare them with hand-worked values. Many cases use width 2, which gives a dash
 * period of 12 and a dot step of 6, so the phase decides where the first piece falls. Dot centres
 * computed separately cross-check the streamed dots, and errorOf turns a failure into its message,
 * or "<no error>".
 */
#include "drawing/geometry/stroke_pattern.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

StrokeStyle patterned(uint32_t kind, double width, double phase) {
  StrokeStyle style;
  style.width = width;
  style.patternKind = kind;
  style.patternPhase = phase;
  return style;
}

// Pieces of a stroke along the x axis, as [from, to] distances.
std::vector<std::pair<double, double>> streamAlongX(const std::vector<Point>& points,
                                                    const StrokeStyle& style, size_t batch = 1024) {
  // Drops y, so it suits strokes on the x axis. Batches are appended in call order and their
  // boundaries are not recorded.
  std::vector<std::pair<double, double>> pieces;
  streamStrokePattern(
      points, kStraightPath, style,
      [&](std::span<const StrokePatternPiece> batchPieces) {
        for (const auto& piece : batchPieces) {
          pieces.emplace_back(piece.start.x, piece.end.x);
        }
      },
      batch);
  return pieces;
}

void expectPieces(const std::vector<std::pair<double, double>>& actual,
                  const std::vector<std::pair<double, double>>& expected, const char* name) {
  // A fatal assertion leaves this helper but not the calling test: it guards the indexing below,
  // and later checks in the test still run.
  ASSERT_EQ(actual.size(), expected.size()) << name;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].first, expected[i].first, 1e-12) << name << " piece " << i;
    EXPECT_NEAR(actual[i].second, expected[i].second, 1e-12) << name << " piece " << i;
  }
}

const std::vector<Point> kLine24{{0, 0}, {24, 0}};

TEST(StrokePatternLengths, FromTheWidth) {
  // Each pair is the drawn length, then the gap. Width 2 gives 6 and 6 for dashes, while a dot has
  // length 0 and keeps the 6 as its step. Phase 5 in the dotted case shows that the phase does not
  // enter the lengths.
  EXPECT_EQ(strokePatternLengths(patterned(kSolidPattern, 2, 0)), (StrokePatternLengths{0, 0}));
  EXPECT_EQ(strokePatternLengths(patterned(kDashedPattern, 2, 0)), (StrokePatternLengths{6, 6}));
  EXPECT_EQ(strokePatternLengths(patterned(kDottedPattern, 2, 5)), (StrokePatternLengths{0, 6}));

  struct Case {
    const char* name;
    StrokeStyle style;
    bool validPattern;
  };
  StrokeStyle caps = patterned(kDashedPattern, 2, 0);
  caps.buttCaps = 2;
  StrokeStyle joins = patterned(kSolidPattern, 2, 0);
  joins.miterJoins = 2;
  const std::vector<Case> cases = {
      {"solid phase 1", patterned(kSolidPattern, 2, 1), false},
      {"solid phase -0", patterned(kSolidPattern, 2, -0.0), true},
      {"kind 3", patterned(3, 2, 0), false},
      {"phase 1e9", patterned(kDashedPattern, 2, 1e9), true},
      {"phase above 1e9", patterned(kDashedPattern, 2, 1.5e9), false},
      {"negative phase", patterned(kDottedPattern, 2, -1), false},
      {"NaN phase", patterned(kDottedPattern, 2, NAN), false},
      {"butt caps 2", caps, false},
      {"miter joins 2", joins, false},
  };
  for (const Case& c : cases) {
    // The predicate and the throwing function must agree on each row. All rows have width 2, so
    // only the pattern can cause a refusal. -0.0 passes for a solid stroke because it compares
    // equal to 0.
    EXPECT_EQ(isValidStrokePattern(c.style), c.validPattern) << c.name;
    EXPECT_EQ(errorOf([&] { strokePatternLengths(c.style); }),
              c.validPattern ? "<no error>" : "Invalid stroke pattern")
        << c.name;
  }
  // The width matters to the lengths but not to the pattern check.
  for (double width : {0.0, -1.0, double{NAN}}) {
    const StrokeStyle style = patterned(kDashedPattern, width, 0);
    EXPECT_TRUE(isValidStrokePattern(style));
    EXPECT_EQ(errorOf([&] { strokePatternLengths(style); }), "Invalid stroke pattern");
  }
}

TEST(StreamStrokePattern, DashPhases) {
  // Width 2: dash 6, gap 6, period 12.
  expectPieces(streamAlongX(kLine24, patterned(kDashedPattern, 2, 0)), {{0, 6}, {12, 18}},
               "phase 0");
  expectPieces(streamAlongX(kLine24, patterned(kDashedPattern, 2, 6)), {{6, 12}, {18, 24}},
               "phase 6");
  // Phase 13 is 1 into the second period, so 5 units of the current dash remain: [0, 5]. A gap
  // follows to 11, a dash to 17 and a gap to 23, and the end of the line cuts the last dash to 1
  // unit.
  expectPieces(streamAlongX(kLine24, patterned(kDashedPattern, 2, 13)),
               {{0, 5}, {11, 17}, {23, 24}}, "phase 13");
  // The phase wraps at the period: 25 is 1 into the period like 13 is.
  expectPieces(streamAlongX(kLine24, patterned(kDashedPattern, 2, 25)),
               {{0, 5}, {11, 17}, {23, 24}}, "phase 25");
}

TEST(StreamStrokePattern, DashAcrossAVertexIsTwoPiecesMeetingThere) {
  // The path is 4 + 8 = 12 long, one period. The dash of 6 spends 4 units before the corner and 2
  // after it, ending at (4, 2). A piece has just two end points, so it cannot bend and must be
  // split.
  std::vector<StrokePatternPiece> pieces;
  streamStrokePattern(
      std::vector<Point>{{0, 0}, {4, 0}, {4, 8}}, kStraightPath, patterned(kDashedPattern, 2, 0),
      [&](auto batch) { pieces.insert(pieces.end(), batch.begin(), batch.end()); }, 64);
  // The gap from 6 to 12 ends exactly at (4, 8).
  EXPECT_EQ(pieces, (std::vector<StrokePatternPiece>{{{0, 0}, {4, 0}}, {{4, 0}, {4, 2}}}));
}

TEST(StreamStrokePattern, DotsAndTheirCentres) {
  struct Case {
    double phase;
    std::vector<double> dots;
  };
  // A dot falls where distance plus phase is a multiple of 6. Phase 2 puts the first dot at 6 - 2
  // = 4, and phase 6 is a whole step, so it matches phase 0. The dot at 24 shows that the end of
  // the stroke is included.
  const Case cases[] = {{0, {0, 6, 12, 18, 24}}, {2, {4, 10, 16, 22}}, {6, {0, 6, 12, 18, 24}}};
  for (const Case& c : cases) {
    const StrokeStyle style = patterned(kDottedPattern, 2, c.phase);
    std::vector<std::pair<double, double>> expected;
    for (double d : c.dots) expected.emplace_back(d, d);
    expectPieces(streamAlongX(kLine24, style), expected, "stream");
    const auto centers = dottedStrokeCenters(kLine24, kStraightPath, style);
    ASSERT_EQ(centers.size(), c.dots.size()) << c.phase;
    for (size_t i = 0; i < centers.size(); ++i) {
      EXPECT_NEAR(centers[i].x, c.dots[i], 1e-12);
      EXPECT_EQ(centers[i].y, 0);
    }
  }
  // Dots carry their distance over polyline vertices: (0,0)→(4,0)→(4,8), dots at 0, 6, 12.
  const auto bent = dottedStrokeCenters(std::vector<Point>{{0, 0}, {4, 0}, {4, 8}}, kStraightPath,
                                        patterned(kDottedPattern, 2, 0));
  ASSERT_EQ(bent.size(), 3u);
  EXPECT_EQ(bent[0], (Point{0, 0}));
  EXPECT_NEAR(bent[1].y, 2, 1e-12);
  EXPECT_NEAR(bent[2].y, 8, 1e-12);
  EXPECT_EQ(
      errorOf([] { dottedStrokeCenters(kLine24, kStraightPath, patterned(kDashedPattern, 2, 0)); }),
      "Dot centers require dotted style");
}

TEST(StreamStrokePattern, StreamedDotsMatchTheDotCentresOnCurves) {
  const std::vector<Point> stroke{{10, 10}, {40, 80}, {90, 20}, {130, 90}, {160, 40}};
  const StrokeStyle style = patterned(kDottedPattern, 1.5, 3.25);
  const auto centers = dottedStrokeCenters(stroke, kSmoothedPath, style);
  std::vector<Point> streamed;
  streamStrokePattern(
      stroke, kSmoothedPath, style,
      [&](auto batch) {
        for (const auto& piece : batch) {
          EXPECT_EQ(piece.start, piece.end);
          streamed.push_back(piece.start);
        }
      },
      16);
  ASSERT_EQ(streamed.size(), centers.size());
  // Keeps the comparison from passing on empty or very short lists. More than 50 dots also means
  // at least four calls at batch size 16.
  EXPECT_GT(centers.size(), 50u);
  for (size_t i = 0; i < centers.size(); ++i) {
    EXPECT_NEAR(streamed[i].x, centers[i].x, 1e-9) << i;
    EXPECT_NEAR(streamed[i].y, centers[i].y, 1e-9) << i;
  }
}

TEST(StreamStrokePattern, DegenerateStrokes) {
  // A single point and a path of zero length differ: the point yields one zero-length piece for
  // dashes and dots alike, while three equal points yield nothing.
  const std::vector<Point> one{{3, 4}};
  const std::vector<Point> coincident{{3, 4}, {3, 4}, {3, 4}};
  for (uint32_t kind : {kDashedPattern, kDottedPattern}) {
    std::vector<StrokePatternPiece> pieces;
    const auto collect = [&](auto batch) {
      pieces.insert(pieces.end(), batch.begin(), batch.end());
    };
    streamStrokePattern(one, kSmoothedPath, patterned(kind, 2, 0), collect, 8);
    EXPECT_EQ(pieces, (std::vector<StrokePatternPiece>{{{3, 4}, {3, 4}}})) << kind;
    pieces.clear();
    streamStrokePattern(coincident, kSmoothedPath, patterned(kind, 2, 0), collect, 8);
    EXPECT_TRUE(pieces.empty()) << kind;
  }
  const StrokeStyle dotted = patterned(kDottedPattern, 2, 0);
  EXPECT_EQ(dottedStrokeCenters(one, kSmoothedPath, dotted), one);
  EXPECT_TRUE(dottedStrokeCenters(coincident, kSmoothedPath, dotted).empty());
  // Empty input simply gives no centres here, whereas streamStrokePattern throws for it.
  EXPECT_TRUE(dottedStrokeCenters({}, kSmoothedPath, dotted).empty());
}

TEST(StreamStrokePattern, BatchesHoldAtMostBatchSizePieces) {
  // 48 units of dashes: four pieces.
  const std::vector<Point> line{{0, 0}, {48, 0}};
  const StrokeStyle style = patterned(kDashedPattern, 2, 0);
  std::vector<size_t> sizes;
  const auto count = [&](auto batch) { sizes.push_back(batch.size()); };
  streamStrokePattern(line, kStraightPath, style, count, 4);
  EXPECT_EQ(sizes, (std::vector<size_t>{4}));  // exactly one full batch, no empty call after it
  sizes.clear();
  streamStrokePattern(line, kStraightPath, style, count, 3);
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 1}));
  sizes.clear();
  // 4096 is the upper limit, as 4097 is refused in the next test. A batch that never fills is
  // delivered once, at the end.
  streamStrokePattern(line, kStraightPath, style, count, 4096);
  EXPECT_EQ(sizes, (std::vector<size_t>{4}));
}

TEST(StreamStrokePattern, RefusesWhatItCannotStream) {
  const auto ignore = [](std::span<const StrokePatternPiece>) {};
  struct Case {
    const char* name;
    std::vector<Point> points;
    StrokeStyle style;
    size_t batch;
    bool withConsumer;
    const char* message;
  };
  // Each refused row departs from a working call in one respect. Width is bounded on both sides,
  // with 40 still accepted. A bad phase is reported with the stream's own message, not that of
  // strokePatternLengths, while a NaN coordinate is reported as a bad point.
  const std::vector<Case> cases = {
      {"no points",
       {},
       patterned(kDashedPattern, 2, 0),
       8,
       true,
       "Invalid streamed stroke pattern"},
      {"no consumer", kLine24, patterned(kDashedPattern, 2, 0), 8, false,
       "Invalid streamed stroke pattern"},
      {"batch 0", kLine24, patterned(kDashedPattern, 2, 0), 0, true,
       "Invalid streamed stroke pattern"},
      {"batch 4097", kLine24, patterned(kDashedPattern, 2, 0), 4097, true,
       "Invalid streamed stroke pattern"},
      {"solid", kLine24, patterned(kSolidPattern, 2, 0), 8, true,
       "Invalid streamed stroke pattern"},
      {"width 0.2", kLine24, patterned(kDashedPattern, 0.2, 0), 8, true,
       "Invalid streamed stroke pattern"},
      {"width 41", kLine24, patterned(kDashedPattern, 41, 0), 8, true,
       "Invalid streamed stroke pattern"},
      {"width 40", kLine24, patterned(kDashedPattern, 40, 0), 8, true, "<no error>"},
      {"bad phase", kLine24, patterned(kDottedPattern, 2, -1), 8, true,
       "Invalid streamed stroke pattern"},
      {"bad point",
       {{0, 0}, {NAN, 0}},
       patterned(kDottedPattern, 2, 0),
       8,
       true,
       "Invalid ink point"},
  };
  for (const Case& c : cases) {
    StrokePatternConsumer consumer;
    if (c.withConsumer) consumer = ignore;
    EXPECT_EQ(
        errorOf([&] { streamStrokePattern(c.points, kStraightPath, c.style, consumer, c.batch); }),
        c.message)
        << c.name;
  }
}

}  // namespace
}  // namespace quillary::drawing
