/*
 * Checks that marks written by stageAnnotationMark come back unchanged through
 * AnnotationMarkReader, and that broken ones are refused with a definite message. Refusals are
 * tested at three points: while staging a drawing, while opening a record, and while streaming its
 * samples. The broken records start from a good one held by StagedMark, with a single part
 * swapped, so that the expected check is the one that fails. The last tests cover the ink segment
 * stream and the little-endian reader on their own.
 */
#include "drawing/records/annotation_mark.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "drawing/formats/mark_digest.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/records/tests/record_fixtures.h"
#include "drawing/session/sticky_notes.h"

namespace quillary::drawing {
namespace {

using namespace testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Visited {
  std::vector<Point> points;
  std::vector<double> widths;
  // The number of points in each visitor call, which shows where the stream was split.
  std::vector<size_t> pieces;
};

Visited visitAll(const AnnotationMarkReader& reader) {
  Visited out;
  reader.visitSamples([&out](std::span<const Point> points, std::span<const double> widths) {
    out.pieces.push_back(points.size());
    out.points.insert(out.points.end(), points.begin(), points.end());
    out.widths.insert(out.widths.end(), widths.begin(), widths.end());
  });
  return out;
}

// The drawing as a reader gives it back: its metadata form with every sample streamed in.
Mark rebuilt(const AnnotationMarkReader& reader) {
  // reader.mark() holds only the first few points, so both lists are replaced by the streamed
  // ones, not extended.
  const Visited all = visitAll(reader);
  Mark mark = reader.mark();
  mark.points = all.points;
  mark.widthProfile = all.widths;
  return mark;
}

// Each pair of points gives two opposite corners of a rectangle, with the lower x and y first.
Mark highlightOfTwoRectangles() {
  return identified(storedStroke(kTextHighlightKind,
                                 {{0.1, 0.1}, {0.4, 0.12}, {0.2, 0.5}, {0.7, 0.55}}),
                    2);
}

TEST(AnnotationMarkTest, StagesAndStreamsEveryKindBackUnchanged) {
  Mark onePoint = identified(storedPen({{0.3, 0.4}}), 1);
  onePoint.pathKind = kSmoothedPath;
  Mark twoSmoothed = wavePen(2, false);
  Mark threeSmoothed = wavePen(3, false);
  Mark cubic = identified(storedCubicPen(), 1);
  Mark boundaryWidths = wavePen(4, true);
  // 0.05 is the smallest width accepted, and the refusal tests use 0.049 as the first value below
  // it.
  boundaryWidths.widthProfile = {0.05, 1, 0.05, 1};
  Mark textBox = identified(storedTextBox(), 5);

  struct Case {
    const char* name;
    Mark drawing;
    std::vector<size_t> pieces;
    // How many points the metadata keeps: at most 2 for smoothed ink and 2 for a highlight, but
    // all 4 for the cubic pen and the text box.
    size_t seed;
    BoundingBox bounds;  // NaN: whatever the geometry gives
  };
  const std::vector<Case> cases = {
      {"one-point ink", onePoint, {1}, 1, {0.3, 0.4, 0.3, 0.4}},
      {"two smoothed points", twoSmoothed, {2}, 2, {kNaN}},
      {"three smoothed points", threeSmoothed, {3}, 2, {kNaN}},
      {"four cubic points", cubic, {4}, 4, {kNaN}},
      {"1025 points with widths", wavePen(1025, true), {1024, 1}, 2, {kNaN}},
      {"1025 points without widths", wavePen(1025, false), {1024, 1}, 2, {kNaN}},
      {"two highlight rectangles", highlightOfTwoRectangles(), {4}, 2, {0.1, 0.1, 0.7, 0.55}},
      {"widths 0.05 and 1", boundaryWidths, {4}, 2, {kNaN}},
      {"text box", textBox, {4}, 4, {0.2, 0.2, 0.6, 0.5}},
  };
  // Each case gets its own store, so nothing written for one drawing can help another to open.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordStore s;
    const AnnotationObjectRef ref = stageAnnotationMark(s.objects, c.drawing, kLetter);
    const AnnotationObject object = s.objects.read(ref);
    // The fields add up to 69: 8 bytes of magic, 4 of version, the sample count at 12, the widths
    // flag at 20, the sticky parent at 21 and four bounds of 8 bytes from 37.
    ASSERT_EQ(object.payload.size(), 69u);
    const AnnotationMarkReader reader(s.objects, ref, kLetter);
    const size_t n = c.drawing.points.size();
    const bool widths = !c.drawing.widthProfile.empty();
    EXPECT_EQ(reader.sampleCount(), n);
    EXPECT_EQ(reader.hasWidths(), widths);
    EXPECT_EQ(object.payload[20], widths ? 1 : 0);
    // A sample is two doubles, or three with a width, so 1025 points with widths take 24600 bytes
    // and without them 16400.
    EXPECT_EQ(AnnotationBlobReader(&s.objects, object.children[1]).total(), n * (widths ? 24 : 16));
    EXPECT_EQ(reader.mark().points.size(), c.seed);
    const Visited all = visitAll(reader);
    EXPECT_EQ(all.pieces, c.pieces);
    EXPECT_EQ(all.points, c.drawing.points);
    EXPECT_EQ(all.widths, c.drawing.widthProfile);
    // The placeholder {kNaN} sets only the first bound and leaves the others zero, so that first
    // value alone tells whether there is anything to compare.
    if (!std::isnan(c.bounds[0])) EXPECT_EQ(reader.mark().bounds, c.bounds);
    if (isAnnotationInkKind(c.drawing.kind) && n > 1) {
      // Ink bounds are those of the drawn curve, not of the sample points. The single-point case
      // has its bounds spelled out in the table instead.
      EXPECT_EQ(reader.mark().bounds, normalizedCurveBounds(c.drawing.points, c.drawing.pathKind));
    }
    EXPECT_EQ(canonicalMarkBytes(rebuilt(reader), kLetter), canonicalMarkBytes(c.drawing, kLetter));
  }
}

TEST(AnnotationMarkTest, KeepsTheStickyParentInTheRecordOnly) {
  RecordStore s;
  Mark child = wavePen(5, false, 3);
  // No mark with this identity is stored here. Staging and reading just carry the identity;
  // whether the parent exists is for the page command to check.
  child.stickyParent = identityOf(40);
  const AnnotationMarkReader reader(s.objects, stageAnnotationMark(s.objects, child, kLetter),
                                    kLetter);
  EXPECT_EQ(reader.mark().stickyParent, identityOf(40));
  EXPECT_EQ(canonicalMarkBytes(rebuilt(reader), kLetter), canonicalMarkBytes(child, kLetter));
}

TEST(AnnotationMarkTest, StagingRefusesBrokenDrawings) {
  Mark fiveCubic = identified(storedCubicPen(), 1);
  // A cubic path has one starting point and three more for each segment, so 4 or 7 points are
  // possible but 5 are not.
  fiveCubic.points.push_back({0.5, 0.5});
  Mark thinWidth = wavePen(4, true);
  thinWidth.widthProfile[3] = 0.049;
  Mark offPage = wavePen(4, false);
  // Just past the page edge at 1, which shows that no rounding tolerance is given.
  offPage.points[3] = {0.5, 1.0000001};
  Mark turnedRectangle = highlightOfTwoRectangles();
  // The second rectangle starts at x 0.2, so a far corner at 0.15 lies to the left of its near
  // one.
  turnedRectangle.points[3] = {0.15, 0.55};
  Mark oddHighlight = highlightOfTwoRectangles();
  oddHighlight.points.pop_back();
  Mark shortProfile = wavePen(4, true);
  shortProfile.widthProfile.pop_back();
  Mark stickyHighlight = highlightOfTwoRectangles();
  stickyHighlight.stickyParent = identityOf(40);
  // Makes sure the case tests what it claims: if highlights became sticky content, the parent
  // would be allowed and the expected message wrong.
  ASSERT_FALSE(isStickyContentType(stickyHighlight));

  const std::vector<std::pair<Mark, const char*>> cases = {
      {fiveCubic, "Invalid page-local annotation identity or geometry"},
      {thinWidth, "Invalid annotation width sample"},
      {offPage, "Invalid annotation mark sample"},
      {turnedRectangle, "Invalid annotation highlight rectangle"},
      {oddHighlight, "Invalid annotation highlight geometry"},
      {shortProfile, "Invalid annotation width profile"},
      {stickyHighlight, "Invalid sticky annotation child"},
  };
  for (const auto& [drawing, message] : cases) {
    RecordStore s;
    // The init-capture gives the lambda an ordinary reference to the structured binding, which the
    // default capture cannot do in every language version.
    EXPECT_EQ(errorOf([&, &drawing = drawing] { stageAnnotationMark(s.objects, drawing, kLetter); }), message);
  }
}

// A stored mark and the pieces a broken one is built from.
struct StagedMark {
  RecordStore s;
  AnnotationObjectRef ref;
  // The stored object as read back, from which the edits below take the parts they do not replace.
  AnnotationObject object;

  explicit StagedMark(const Mark& drawing) {
    ref = stageAnnotationMark(s.objects, drawing, kLetter);
    object = s.objects.read(ref);
  }
  AnnotationObjectRef with(const ObjectEdit& edit) { return edited(s.objects, ref, edit); }
  // Child 0 of a mark is its metadata and child 1 its samples. The payload is left as it was, so
  // its count and bounds may disagree with the new samples.
  AnnotationObjectRef withSamples(const std::vector<uint8_t>& samples) {
    return with({.children = std::vector{object.children[0], putBlob(s.objects, samples)}});
  }
  // The samples stay in place while the drawing's metadata session is swapped.
  AnnotationObjectRef withMetadata(const std::vector<uint8_t>& session) {
    return with({.children = std::vector{putBlob(s.objects, session), object.children[1]}});
  }
};

// Writes samples in stored order, x, y and then the width if there is one. Nothing is checked, so
// tests can store values that staging would refuse.
std::vector<uint8_t> samplesOf(const std::vector<Point>& points, const std::vector<double>& widths) {
  std::vector<uint8_t> out;
  desktop::ByteWriter writer(out);
  for (size_t i = 0; i < points.size(); ++i) {
    writer.f64(points[i].x);
    writer.f64(points[i].y);
    if (!widths.empty()) writer.f64(widths[i]);
  }
  return out;
}

// These faults must show as soon as the reader is built, before any sample is visited.
TEST(AnnotationMarkTest, ReadingRefusesBrokenRecords) {
  const Mark pen = wavePen(6, true);
  const Mark textBox = identified(storedTextBox(), 5);
  const Mark highlight = highlightOfTwoRectangles();
  const Mark cubic = identified(storedCubicPen(), 1);
  const std::vector<uint8_t> zeroIdentity(16, 0);

  struct Case {
    const char* name;
    Mark drawing;
    std::function<AnnotationObjectRef(StagedMark&)> build;
    const char* message;
  };
  // A byte edit is an offset and the bytes to write there. Of the bounds, 37 and 45 hold the
  // minimum x and y, and 53 and 61 the maximum x and y, so 0.99 at 45 lifts the minimum y above
  // the maximum.
  const std::vector<Case> cases = {
      {"leaf kind", pen, [](StagedMark& m) { return m.with({.kind = 1, .children = std::vector<AnnotationObjectRef>{}}); },
       "Unsupported annotation mark descriptor"},
      {"magic", pen, [](StagedMark& m) { return m.with({.bytes = {{4, {'X'}}}}); },
       "Unsupported annotation mark descriptor"},
      {"version 2", pen, [](StagedMark& m) { return m.with({.bytes = {{8, {2}}}}); },
       "Unsupported annotation mark descriptor"},
      {"widths flag 2", pen, [](StagedMark& m) { return m.with({.bytes = {{20, {2}}}}); },
       "Unsupported annotation mark descriptor"},
      {"one child", pen,
       [](StagedMark& m) { return m.with({.children = std::vector{m.object.children[0]}}); },
       "Unsupported annotation mark descriptor"},
      {"payload of 70 bytes", pen,
       [](StagedMark& m) {
         // One extra zero byte makes the payload 70 long; it is refused for its length even though
         // the first 69 bytes are intact.
         std::vector<uint8_t> longer = m.object.payload;
         longer.push_back(0);
         return m.with({.payload = longer});
       },
       "Unsupported annotation mark descriptor"},
      {"metadata of two drawings", pen,
       [](StagedMark& m) {
         // Both drawings are valid and differ in identity, so the refusal comes from there being
         // two of them where a mark's metadata must hold one.
         return m.withMetadata(encodeDrawingSession(
             onePageContents({annotationMarkMetadata(wavePen(6, true)),
                              annotationMarkMetadata(wavePen(6, true, 9))})));
       },
       "Invalid annotation mark metadata"},
      {"metadata of no drawing", pen,
       [](StagedMark& m) { return m.withMetadata(encodeDrawingSession(onePageContents())); },
       "Invalid annotation mark metadata"},
      {"sample count 0", pen, [](StagedMark& m) { return m.with({.bytes = {{12, le64(0)}}}); },
       "Invalid annotation mark geometry count"},
      {"cubic of 5 samples", cubic, [](StagedMark& m) { return m.with({.bytes = {{12, le64(5)}}}); },
       "Invalid annotation mark geometry count"},
      {"widths flag without a profile", wavePen(6, false),
       [](StagedMark& m) { return m.with({.bytes = {{20, {1}}}}); },
       "Invalid annotation mark geometry count"},
      {"odd highlight count", highlight,
       [](StagedMark& m) { return m.with({.bytes = {{12, le64(3)}}}); },
       "Invalid annotation mark geometry count"},
      {"text box count off its points", textBox,
       [](StagedMark& m) { return m.with({.bytes = {{12, le64(5)}}}); },
       "Invalid annotation mark geometry count"},
      {"NaN bound", pen, [](StagedMark& m) { return m.with({.bytes = {{37, f64Bytes(kNaN)}}}); },
       "Invalid annotation mark bounds"},
      {"bound above 1", pen, [](StagedMark& m) { return m.with({.bytes = {{53, f64Bytes(1.5)}}}); },
       "Invalid annotation mark bounds"},
      {"minimum above maximum", pen,
       [](StagedMark& m) { return m.with({.bytes = {{45, f64Bytes(0.99)}}}); },
       "Invalid annotation mark bounds"},
      {"text box bounds moved by 1e-9", textBox,
       [](StagedMark& m) { return m.with({.bytes = {{37, f64Bytes(0.2 + 1e-9)}}}); },
       "Annotation metadata bounds mismatch"},
      {"sticky parent on a highlight", highlight,
       [](StagedMark& m) {
         // Any identity that is not nil will do, since a highlight cannot be sticky content
         // whoever its parent is.
         std::vector<uint8_t> parent(16, 0);
         parent[0] = 9;
         return m.with({.bytes = {{21, parent}}});
       },
       "Invalid annotation sticky membership"},
      {"samples one record short", pen,
       [pen](StagedMark& m) {
         // Five records of 24 bytes make 120, while the untouched count of 6 calls for 144. Points
         // and widths are cut together so that each record stays whole.
         std::vector<Point> points(pen.points.begin(), pen.points.end() - 1);
         std::vector<double> widths(pen.widthProfile.begin(), pen.widthProfile.end() - 1);
         return m.withSamples(samplesOf(points, widths));
       },
       "Annotation mark sample length mismatch"},
  };
  for (const Case& c : cases) {
    StagedMark staged(c.drawing);
    const AnnotationObjectRef ref = c.build(staged);
    EXPECT_EQ(errorOf([&] { AnnotationMarkReader(staged.s.objects, ref, kLetter); }), c.message)
        << c.name;
  }
  // The metadata session records the page size it was staged on.
  StagedMark staged(pen);
  // The expected text is taken from the session decoder given the same wrong size, so the test
  // holds whatever that message says. The height differs by one, 791 against 792.
  EXPECT_EQ(errorOf([&] { AnnotationMarkReader(staged.s.objects, staged.ref, {612, 791}); }),
            errorOf([&] {
              decodeDrawingSession(encodeDrawingSession(onePageContents(
                                       {annotationMarkMetadata(pen)})),
                                   kZeroSource, {{612, 791}}, kExactGeometry);
            }));
}

TEST(AnnotationMarkTest, RefusesMetadataAboveItsLimitBeforeReadingIt) {
  StagedMark staged(wavePen(4, false));
  const AnnotationObjects& objects = staged.s.objects;
  // A descriptor claiming 128 MiB + 1 bytes needs only its last chunk to open.
  const uint64_t total = kAnnotationMarkMaxMetadataBytes + 1;
  // One byte is exactly what the last chunk has to hold, because 134217729 less 1024 full chunks
  // of 131072 bytes leaves 1.
  const AnnotationObjectRef chunk = objects.put(kAnnotationLeafObject, std::vector<uint8_t>{1}, {});
  const AnnotationIndex index(&objects);
  // The shift by 17 turns a byte position into a chunk number: 134217728 >> 17 is 1024. Chunks 0
  // to 1023 are left out, so an attempt to read the metadata from the start would meet a different
  // error.
  const AnnotationObjectRef chunks = index.put(std::nullopt, {annotationOrderKey((total - 1) >> 17), chunk});
  std::vector<uint8_t> descriptor;
  desktop::ByteWriter out(descriptor);
  out.text("QLRYBLOB");
  out.u64(total);
  const AnnotationObjectRef metadata = objects.put(kAnnotationInnerObject, descriptor, {chunks});
  const AnnotationObjectRef ref =
      staged.with({.children = std::vector{metadata, staged.object.children[1]}});
  EXPECT_EQ(errorOf([&] { AnnotationMarkReader(objects, ref, kLetter); }),
            "Invalid annotation mark metadata size");
}

// These records open without complaint, because opening does not compare the sample values. Only
// streaming them brings the fault out.
TEST(AnnotationMarkTest, VisitingRefusesSamplesThatBreakTheDrawing) {
  const Mark pen = wavePen(6, true);
  const Mark highlight = highlightOfTwoRectangles();
  struct Case {
    const char* name;
    Mark drawing;
    std::function<AnnotationObjectRef(StagedMark&, Mark&)> build;
    const char* message;
  };
  // Stores the changed drawing's samples beside the original metadata and payload, so the two
  // sides disagree in just the edited value.
  const auto withSamplesOf = [](StagedMark& m, Mark& d) {
    return m.withSamples(samplesOf(d.points, d.widthProfile));
  };
  const std::vector<Case> cases = {
      {"seed point changed", pen,
       [&](StagedMark& m, Mark& d) {
         // The smallest possible step of a double, which shows that seed points are compared
         // exactly. Point 1 is within the two points the metadata keeps.
         d.points[1].x = std::nextafter(d.points[1].x, 1.0);
         return withSamplesOf(m, d);
       },
       "Annotation geometry seed mismatch"},
      {"seed width changed", pen,
       [&](StagedMark& m, Mark& d) {
         // 0.9 is an acceptable width, so only the comparison with the seed can refuse it.
         d.widthProfile[0] = 0.9;
         return withSamplesOf(m, d);
       },
       "Annotation width seed mismatch"},
      {"sample off the page", pen,
       [&](StagedMark& m, Mark& d) {
         // Point 4 lies beyond the seed, so the range check is met and not the seed comparison.
         d.points[4].y = -0.1;
         return withSamplesOf(m, d);
       },
       "Invalid annotation mark sample"},
      {"width below 0.05", pen,
       [&](StagedMark& m, Mark& d) {
         d.widthProfile[5] = 0.049;
         return withSamplesOf(m, d);
       },
       "Invalid annotation width sample"},
      {"a later point moved", pen,
       [&](StagedMark& m, Mark& d) {
         // 0.95 is on the page and past the seed, so each sample passes by itself. Only the bounds
         // of the finished curve differ from the stored ones.
         d.points[5].y = 0.95;
         return withSamplesOf(m, d);
       },
       "Annotation ink bounds mismatch"},
      {"turned second rectangle", highlight,
       [&](StagedMark& m, Mark& d) {
         // The far corner's x of 0.15 is below the near corner's 0.2. It is point 3, outside the
         // two seed points, so the rectangle check is the one that answers.
         d.points[3] = {0.15, 0.6};
         return withSamplesOf(m, d);
       },
       "Invalid annotation highlight rectangle"},
      {"text box corner moved", identified(storedTextBox(), 5),
       [&](StagedMark& m, Mark& d) {
         // A text box keeps all four points as its seed, so even the last corner is compared with
         // the metadata.
         d.points[3].y = 0.49;
         return withSamplesOf(m, d);
       },
       "Annotation geometry seed mismatch"},
      {"highlight bounds beyond the rectangles", highlight,
       [&](StagedMark& m, Mark&) { return m.with({.bytes = {{61, f64Bytes(0.6)}}}); },
       "Annotation highlight bounds mismatch"},
  };
  for (const Case& c : cases) {
    StagedMark staged(c.drawing);
    Mark changed = c.drawing;
    const AnnotationObjectRef ref = c.build(staged, changed);
    // Built outside errorOf on purpose: a record that failed to open would break the test instead
    // of passing for a streaming error.
    const AnnotationMarkReader reader(staged.s.objects, ref, kLetter);
    EXPECT_EQ(errorOf([&] { visitAll(reader); }), c.message) << c.name;
  }
  StagedMark staged(pen);
  const AnnotationMarkReader reader(staged.s.objects, staged.ref, kLetter);
  // An empty visitor is refused with a message of its own, even though the record is good.
  EXPECT_EQ(errorOf([&] { reader.visitSamples({}); }), "Missing annotation sample visitor");
}

TEST(InkSegmentStreamTest, GivesTheSegmentsOfTheWholePathBitForBit) {
  // A fixed seed gives the same points on each run, so a failing length can be repeated.
  std::mt19937_64 random(20261215);
  std::uniform_real_distribution<double> coordinate(0, 1);
  for (uint32_t pathKind : {kStraightPath, kSmoothedPath, kCubicPath}) {
    for (size_t n : {1, 2, 3, 4, 7, 10, 31, 100}) {
      // Cubic paths need 3k + 1 points, so 2 and 3 are skipped while 1, 4, 7, 10, 31 and 100 are
      // tested.
      if (pathKind == kCubicPath && (n - 1) % 3 != 0) continue;
      std::vector<Point> points;
      for (size_t i = 0; i < n; ++i) points.push_back({coordinate(random), coordinate(random)});
      std::vector<CubicSegment> streamed;
      InkSegmentStream stream(pathKind, n,
                              [&streamed](const CubicSegment& s) { streamed.push_back(s); });
      for (const Point& p : points) stream.push(p);
      stream.finish();
      const std::vector<CubicSegment> whole = inkPathSegments(points, pathKind);
      // This has to stop the test on a mismatch, because the memcmp below reads whole.size()
      // segments from both arrays.
      ASSERT_EQ(streamed.size(), whole.size()) << pathKind << " " << n;
      // Comparing bytes is stricter than comparing numbers: it tells 0.0 from -0.0 and allows no
      // rounding difference between the two ways of building a segment.
      EXPECT_EQ(std::memcmp(streamed.data(), whole.data(), whole.size() * sizeof(CubicSegment)), 0)
          << pathKind << " " << n;
    }
  }
}

TEST(InkSegmentStreamTest, RefusesToFinishShortOrLong) {
  // The stream is promised 3 points and gets one too few or one too many. Pushing the fourth does
  // not throw; the count is settled in finish().
  for (size_t pushed : {2, 4}) {
    InkSegmentStream stream(kSmoothedPath, 3, [](const CubicSegment&) {});
    for (size_t i = 0; i < pushed; ++i) stream.push({0.1 * static_cast<double>(i), 0.5});
    EXPECT_EQ(errorOf([&] { stream.finish(); }), "Incomplete annotation ink stream");
  }
}

TEST(ReadLittleEndianTest, ReadsUpToEightBytes) {
  const std::vector<uint8_t> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xff};
  // No bytes give zero, not an error.
  EXPECT_EQ(readLittleEndian({}), 0u);
  EXPECT_EQ(readLittleEndian(std::span(bytes).first(1)), 0x01u);
  // The first byte is the lowest, so 01 02 03 reads as 0x030201.
  EXPECT_EQ(readLittleEndian(std::span(bytes).first(3)), 0x030201u);
  // The eighth byte is 0xff, so the top bits of the result are set, which fails if the bytes are
  // shifted in a type narrower than 64 bits.
  EXPECT_EQ(readLittleEndian(bytes), 0xff07060504030201u);
}

}  // namespace
}  // namespace quillary::drawing
