/*
 * Tests polygons in two forms: a list of vertices, and the closed cubic path stored for them.
 * polygonPathPoints turns vertices into a path, and validatePolygonPath checks a path and gives
 * the vertices back, so a round trip must return the same points. The path form has rules of its
 * own for point count, closure, page range and straight edges before the vertex rules apply.
 */
#include "drawing/geometry/polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

// Radius 0.4 around the page centre keeps the vertices between 0.1 and 0.9, so only their number
// can make the polygon invalid.
std::vector<Point> regularPolygon(size_t n) {
  std::vector<Point> vertices;
  for (size_t i = 0; i < n; ++i) {
    const double angle = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    vertices.push_back({0.5 + 0.4 * std::cos(angle), 0.5 + 0.4 * std::sin(angle)});
  }
  return vertices;
}

TEST(Polygon, VertexRules) {
  struct Case {
    const char* name;
    std::vector<Point> vertices;
    const char* message;
  };
  // The collinear row fails because the closing edge from 0.9 back to 0.1 runs over the other two.
  // In the bow tie, edges 0 and 2 cross at (0.5, 0.5).
  const std::vector<Case> cases = {
      {"triangle", {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}, "<no error>"},
      {"square", {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}, "<no error>"},
      {"bow tie", {{0.2, 0.2}, {0.8, 0.8}, {0.8, 0.2}, {0.2, 0.8}}, "Polygon edges cross or touch"},
      {"collinear", {{0.1, 0.1}, {0.5, 0.1}, {0.9, 0.1}}, "Polygon has overlapping adjacent edges"},
      {"doubled vertex",
       {{0.1, 0.1}, {0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}},
       "Polygon has an empty edge"},
      // Vertex 3 sits on the middle of edge 0: two triangles pinched at one point.
      {"pinched",
       {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.5, 0.1}, {0.1, 0.9}},
       "Polygon edges cross or touch"},
      {"two vertices", {{0.1, 0.1}, {0.9, 0.1}}, "Polygon requires 3 to 32 vertices"},
      {"33 vertices", regularPolygon(33), "Polygon requires 3 to 32 vertices"},
      {"32 vertices", regularPolygon(32), "<no error>"},
      {"off page", {{0.1, 0.1}, {1.1, 0.1}, {0.5, 0.9}}, "Polygon vertex outside page"},
      {"NaN", {{0.1, 0.1}, {NAN, 0.1}, {0.5, 0.9}}, "Polygon vertex outside page"},
      // Three vertices in a row that go straight on do not fold back: valid.
      {"straight-through vertex",
       {{0.2, 0.2}, {0.5, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}},
       "<no error>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { validatePolygon(c.vertices); }), c.message) << c.name;
  }
}

TEST(Polygon, SegmentsIntersect) {
  EXPECT_TRUE(segmentsIntersect({0, 0}, {1, 1}, {0, 1}, {1, 0}));          // crossing
  EXPECT_TRUE(segmentsIntersect({0, 0}, {1, 0}, {0.5, 0}, {0.5, 1}));      // T touch
  EXPECT_TRUE(segmentsIntersect({0, 0}, {1, 0}, {1, 0}, {2, 1}));          // shared end
  EXPECT_FALSE(segmentsIntersect({0, 0}, {1, 0}, {0, 1}, {1, 1}));         // parallel
  // Lying on one line is not enough; the ranges 0 to 1 and 2 to 3 must also overlap.
  EXPECT_FALSE(segmentsIntersect({0, 0}, {1, 0}, {2, 0}, {3, 0}));         // collinear, apart
  EXPECT_TRUE(segmentsIntersect({0, 0}, {1, 0}, {0.5, 1e-13}, {0.5, 1}));  // within 1e-12
  // At 1e-11 the gap exceeds the tolerance, so the near touch of the previous case no longer
  // counts.
  EXPECT_FALSE(segmentsIntersect({0, 0}, {1, 0}, {0.5, 1e-11}, {0.5, 1}));
}

TEST(Polygon, PathFromVertices) {
  const std::vector<Point> triangle{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};
  const auto path = polygonPathPoints(triangle);
  // One start point and three points per edge: 1 + 3 · 3 = 10. Vertices sit at every third index,
  // and the last point repeats the first.
  ASSERT_EQ(path.size(), 10u);
  // Control points lie at thirds of the edge, which keeps the cubic straight: 0.1 + 0.8 / 3 =
  // 0.3667.
  EXPECT_NEAR(path[1].x, 0.36666666666666667, 1e-16);
  EXPECT_EQ(path[1].y, 0.1);
  EXPECT_EQ(path[3], triangle[1]);
  EXPECT_EQ(path[6], triangle[2]);
  EXPECT_EQ(path[9], triangle[0]);
  EXPECT_EQ(validatePolygonPath(path), triangle);

  // The builder validates its vertices first, so it cannot produce a path for a bad polygon.
  EXPECT_EQ(errorOf([] {
              polygonPathPoints(std::vector<Point>{{0.1, 0.1}, {0.5, 0.1}, {0.9, 0.1}});
            }),
            "Polygon has overlapping adjacent edges");
}

TEST(Polygon, StoredPathRules) {
  const auto vertices = regularPolygon(32);
  const auto path97 = polygonPathPoints(vertices);
  // The largest path: 1 + 3 · 32 = 97 points.
  ASSERT_EQ(path97.size(), 97u);
  EXPECT_EQ(validatePolygonPath(path97), vertices);

  auto path98 = path97;
  // The path still ends on its first point, so the count of 98 is what gets it refused.
  path98.push_back(path97.back());
  EXPECT_EQ(errorOf([&] { validatePolygonPath(path98); }), "Invalid closed polygon path");

  const auto square =
      polygonPathPoints(std::vector<Point>{{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}});
  auto bent = square;
  // A shift of 1e-9 counts as a curve, while the 5e-13 below passes as rounding noise.
  bent[1].y += 1e-9;
  EXPECT_EQ(errorOf([&] { validatePolygonPath(bent); }), "Polygon path contains curved edges");
  auto slightlyBent = square;
  slightlyBent[2].x += 5e-13;
  EXPECT_EQ(errorOf([&] { validatePolygonPath(slightlyBent); }), "<no error>");

  auto open = square;
  open.back().x += 1e-9;
  EXPECT_EQ(errorOf([&] { validatePolygonPath(open); }), "Invalid closed polygon path");
  auto outside = square;
  // Index 4 is a control point, not a vertex. Moving it also bends the edge, so the message shows
  // that the page check comes before the straightness check.
  outside[4].x = 1.5;
  EXPECT_EQ(errorOf([&] { validatePolygonPath(outside); }), "Polygon path outside page");
  // Seven points have the form 1 + 3n but describe only two edges; eleven points do not have that
  // form at all.
  EXPECT_EQ(errorOf([&] { validatePolygonPath(std::span(square).first(7)); }),
            "Invalid closed polygon path");
  EXPECT_EQ(errorOf([&] { validatePolygonPath(std::span(square).first(11)); }),
            "Invalid closed polygon path");

  // A stored bow tie passes the path checks and fails as a polygon.
  std::vector<Point> bowTie(13);
  const std::vector<Point> crossing{{0.2, 0.2}, {0.8, 0.8}, {0.8, 0.2}, {0.2, 0.8}};
  // Built by hand because polygonPathPoints would refuse these vertices. The index wraps with % 4
  // so that the last edge returns to the first vertex, with control points at thirds to pass the
  // straightness check.
  for (size_t k = 0; k < 4; ++k) {
    const Point s = crossing[k];
    const Point e = crossing[(k + 1) % 4];
    bowTie[3 * k] = s;
    bowTie[3 * k + 1] = {s.x + (e.x - s.x) / 3, s.y + (e.y - s.y) / 3};
    bowTie[3 * k + 2] = {s.x + 2 * (e.x - s.x) / 3, s.y + 2 * (e.y - s.y) / 3};
  }
  bowTie[12] = crossing[0];
  EXPECT_EQ(errorOf([&] { validatePolygonPath(bowTie); }), "Polygon edges cross or touch");
}

}  // namespace
}  // namespace quillary::drawing
