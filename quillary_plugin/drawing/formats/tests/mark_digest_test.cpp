/*
 * Fixes the digest that stands for a mark's exact stored content. A mark is first cut down to a
 * seed with only its leading points, and the seed is encoded as a one-page session file. The
 * digest hashes that file with the parent and the full point count, then chains one hash per piece
 * of up to 1024 points. One test rebuilds this layout by hand, and others check which changes
 * alter the result and which samples are refused.
 */
#include "drawing/formats/mark_digest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/sha256.h"
#include "drawing/formats/session_file.h"
#include "drawing/formats/tests/session_file_fixtures.h"
#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// The page size enters the hash through the session file, so digests can be compared only when
// they were made with the same page.
constexpr PageSize kLetter{612, 792};

// Builds the same points on each call. For 1025 points x runs from 0.1 to about 0.817 and y stays
// between 0.3 and 0.7, so all are on the page and no two neighbours are equal.
Mark longPen(size_t count, bool widths) {
  std::vector<Point> points;
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i);
    points.push_back({0.1 + 0.0007 * t, 0.5 + 0.2 * std::sin(t * 0.05)});
  }
  Mark pen = identified(storedPen(std::move(points)), 3);
  if (widths) {
    // The widths cycle through seven values from 0.3 to about 0.73.
    for (size_t i = 0; i < count; ++i) pen.widthProfile.push_back(0.3 + 0.5 * (i % 7) / 7.0);
  }
  return pen;
}

TEST(AnnotationMarkMetadataTest, KeepsTheSeedOfEachKind) {
  Mark cubicPen = identified(storedCubicPen(), 1);
  // Three more points add a second cubic segment to the first four, so the case can tell keeping
  // one segment from keeping the whole path.
  cubicPen.points.push_back({0.9, 0.6});
  cubicPen.points.push_back({0.95, 0.7});
  cubicPen.points.push_back({0.97, 0.6});
  Mark widePen = longPen(10, true);
  // Set so that the check for a nil parent in the seed has something to clear.
  widePen.stickyParent = identityOf(40);
  struct Case {
    const char* name;
    Mark drawing;
    size_t kept;
  };
  // A seed keeps two points as a rule and four, one full segment, for a cubic pen. The polygon and
  // the text box keep all of theirs.
  const std::vector<Case> cases = {
      {"pen", widePen, 2},
      {"cubic pen", cubicPen, 4},
      {"marker", identified(storedStroke(kMarkerKind, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.1}}), 1), 2},
      {"tape", identified(storedTape(), 1), 2},
      {"pencil", identified(storedPencil(), 1), 2},
      {"highlight of two rectangles", identified(storedHighlight(), 1), 2},
      {"rectangle", identified(storedRectangle(), 1), 2},
      {"cubic polygon", identified(storedPolygon(), 1), storedPolygon().points.size()},
      {"text box", identified(storedTextBox(), 1), 4},
  };
  for (const Case& c : cases) {
    const Mark seed = annotationMarkMetadata(c.drawing);
    // The lengths must agree before the comparison below, which reads as many points from the
    // original as the seed has.
    ASSERT_EQ(seed.points.size(), c.kept) << c.name;
    EXPECT_TRUE(std::equal(seed.points.begin(), seed.points.end(), c.drawing.points.begin()))
        << c.name;
    EXPECT_EQ(seed.identity, c.drawing.identity) << c.name;
    EXPECT_EQ(seed.stickyParent, Uuid{}) << c.name;
    // A width profile is cut to the same length as the points: ten widths become two, and a mark
    // without widths stays without.
    EXPECT_EQ(seed.widthProfile.size(), c.drawing.widthProfile.empty() ? 0 : c.kept) << c.name;
  }
}

TEST(AnnotationMarkMetadataTest, RefusesWhatTheStoreCannotHold) {
  const Mark pen = identified(storedPen(), 1);
  const std::vector<std::pair<std::function<void(Mark&)>, const char*>> cases = {
      {[](Mark& m) { m.page = 1; }, "Invalid page-local annotation identity or geometry"},
      {[](Mark& m) { m.identity = Uuid{}; }, "Invalid page-local annotation identity or geometry"},
      {[](Mark& m) { m.points.clear(); }, "Invalid page-local annotation identity or geometry"},
      {[](Mark& m) { m.pathKind = 3; }, "Invalid page-local annotation identity or geometry"},
      {[](Mark& m) {
         // A cubic path has 3n + 1 points, such as 4 or 7; five leave a segment unfinished.
         m.pathKind = kCubicPath;
         m.points = {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}, {0.4, 0.4}, {0.5, 0.5}};
       },
       "Invalid page-local annotation identity or geometry"},
      {[](Mark& m) {
         // Each highlighted rectangle takes two points, so the third one here has no partner.
         m.kind = kTextHighlightKind;
         m.points = {{0.1, 0.1}, {0.4, 0.12}, {0.5, 0.5}};
       },
       "Invalid annotation highlight geometry"},
      {[](Mark& m) {
         // The pen has three points, and a profile needs one width for each.
         m.widthProfile = {0.5, 0.5};
       },
       "Invalid annotation width profile"},
      // The seed's own drawing rules pass through.
      {[](Mark& m) { m.style.width = 0; }, "Invalid drawing style or page"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Mark drawing = pen;
    cases[i].first(drawing);
    EXPECT_EQ(errorOf([&] { annotationMarkMetadata(drawing); }), cases[i].second) << "case " << i;
  }
}

TEST(CanonicalMarkBytesTest, ChainsOneHashPerPieceAfterTheMetadata) {
  // One point more than a full piece, so the chain has a second link that holds a single point.
  Mark pen = longPen(1025, true);
  pen.stickyParent = identityOf(40);

  SessionContents metadata;
  metadata.source = std::string(64, '0');
  metadata.pages = {kLetter};
  metadata.drawings = {annotationMarkMetadata(pen)};
  std::vector<uint8_t> head = encodeDrawingSession(metadata);
  desktop::ByteWriter headOut(head);
  // The seed file has no parent and only the first points, so the parent and the full count are
  // added here to make them part of the hash.
  headOut.identity(pen.stickyParent);
  headOut.u64(1025);
  headOut.u8(1);
  std::string digest = sha256Hex(head);
  for (const auto& [start, count] : {std::pair<size_t, size_t>{0, 1024}, {1024, 1}}) {
    // Each piece begins with the 64 hex characters of the digest before it, so a change in an
    // early piece carries through to the final value.
    std::vector<uint8_t> piece(digest.begin(), digest.end());
    desktop::ByteWriter out(piece);
    out.u64(start);
    out.u64(count);
    for (size_t i = start; i < start + count; ++i) {
      out.f64(pen.points[i].x);
      out.f64(pen.points[i].y);
      out.f64(pen.widthProfile[i]);
    }
    digest = sha256Hex(piece);
  }
  EXPECT_EQ(canonicalMarkBytes(pen, kLetter), digest);
}

TEST(CanonicalMarkBytesTest, EveryStoredBitButTheBoundsCounts) {
  const Mark pen = longPen(1025, true);
  const std::string base = canonicalMarkBytes(pen, kLetter);
  EXPECT_EQ(canonicalMarkBytes(longPen(1025, true), kLetter), base);

  const std::vector<std::pair<const char*, std::function<void(Mark&)>>> changes = {
      {"17th bit of one width",
       [](Mark& m) {
         // Flipping a low bit of the fraction changes the width by far less than could be seen,
         // and the value stays valid. Hashing rounded widths would miss it.
         m.widthProfile[700] =
             std::bit_cast<double>(std::bit_cast<uint64_t>(m.widthProfile[700]) ^ (1u << 16));
       }},
      {"last bit of a late point",
       [](Mark& m) { m.points[1024].x = std::nextafter(m.points[1024].x, 1.0); }},
      {"sticky parent", [](Mark& m) { m.stickyParent = identityOf(40); }},
      {"one point fewer",
       [](Mark& m) {
         // Both lists shrink together, because a profile of another length would be refused before
         // hashing. The 1024 points left fill exactly one piece.
         m.points.pop_back();
         m.widthProfile.pop_back();
       }},
      {"colour", [](Mark& m) { m.style.red = 0.5; }},
  };
  for (const auto& [name, change] : changes) {
    Mark changed = pen;
    change(changed);
    EXPECT_NE(canonicalMarkBytes(changed, kLetter), base) << name;
  }
  EXPECT_NE(canonicalMarkBytes(pen, {612, 793}), base);

  Mark rebounded = pen;
  // Bounds can be recomputed from the points, so different bounds must not make a mark count as
  // changed.
  rebounded.bounds = {0, 0, 1, 1};
  EXPECT_EQ(canonicalMarkBytes(rebounded, kLetter), base);
}

TEST(CanonicalMarkBytesTest, SampleRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Straight and smoothed paths take coordinates from 0 to 1, limits included. Cubic paths take -4
  // to 5, because their controls may leave the page. Values that are not finite are refused for
  // both.
  const std::vector<std::tuple<Point, uint32_t, bool>> cases = {
      {{0, 0}, kStraightPath, true},
      {{1, 1}, kSmoothedPath, true},
      {{1.0000001, 0.5}, kStraightPath, false},
      {{0.5, -1e-300}, kSmoothedPath, false},
      {{-4, 5}, kCubicPath, true},
      {{-4.0001, 0}, kCubicPath, false},
      {{0, 5.0001}, kCubicPath, false},
      {{nan, 0.5}, kStraightPath, false},
      {{0.5, inf}, kCubicPath, false},
  };
  for (const auto& [point, pathKind, valid] : cases) {
    // The captures with initialisers give the lambda ordinary variables in place of the structured
    // bindings.
    EXPECT_EQ(errorOf([&, point = point, pathKind = pathKind] { checkAnnotationMarkSample(point, pathKind); }),
              valid ? "<no error>" : "Invalid annotation mark sample")
        << point.x << ", " << point.y;
  }
  // Past the seed only the digest's own sample rule sees the points.
  Mark pen = longPen(40, false);
  // The seed ends after two points, so encoding it cannot notice a NaN at index 30.
  pen.points[30].y = nan;
  EXPECT_EQ(errorOf([&] { canonicalMarkBytes(pen, kLetter); }), "Invalid annotation mark sample");
}

}  // namespace
}  // namespace quillary::drawing
