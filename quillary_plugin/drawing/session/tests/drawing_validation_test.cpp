/*
 * Checks what a list of stored marks must satisfy before a DrawingSession takes it over, and what
 * the session holds afterwards. Small builders make one valid mark per kind, and a case then
 * breaks a single field, so the message it gets can be tied to one rule. loadError runs the
 * complete load through validateDrawingSession, while replayError calls replayDrawings directly to
 * reach the rules for single records. The remaining tests look at a successful load: rebuilt
 * points and bounds, kept and fresh identities, history entries, content bytes and the limits that
 * hold in strict sessions but not in trusted ones.
 */
#include "drawing/session/drawing_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "drawing/geometry/polygon.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/identity_source.h"
#include "drawing/session/tests/session_fixtures.h"
#include "drawing/session/text_highlights.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;
using testing::identityOf;

// NaN makes every ordered comparison false, so a check that merely looks for values below 0 or
// above 1 would let it through. The NaN case guards against that.
constexpr double kValidationNaN = std::numeric_limits<double>::quiet_NaN();

// A valid comment: two points, the one style that comments may have, and a text that is not blank.
// The text is four bytes long, which the content byte check further down counts on.
Mark comment() {
  Mark mark = testing::storedStroke(kCommentKind, {{0.1, 0.1}, {0.3, 0.2}});
  mark.style = commentStyle();
  mark.noteText = "note";
  return mark;
}

// Borrows the placement of an image but carries no image asset. Its rich text is empty but
// present, because a text box without the object is refused.
Mark textBox() {
  Mark mark = testing::storedImage(nullptr);
  mark.kind = kTextBoxKind;
  mark.richText = std::make_shared<const text::RichText>();
  return mark;
}

// The flag and the kind have to agree: a pen with this flag is refused below. The settings and
// frame here pass validation as they stand, so cases can spoil one value at a time.
Mark pencil() {
  Mark mark = testing::storedPen();
  mark.kind = kPencilKind;
  mark.hasPencil = true;
  mark.pencilSettings = {1, 77, 1, 0.5, 0.5, 0.5};
  mark.pencilFrame = {{0, 0}, {1, 0}, {0, 1}};
  return mark;
}

// Turns three corners into boundary points and marks them as a cubic path. A polygon given just
// its bare points is refused below.
Mark polygon() {
  Mark mark = testing::storedStroke(
      kPolygonKind, polygonPathPoints(std::vector<Point>{{0.1, 0.1}, {0.6, 0.1}, {0.3, 0.5}}));
  mark.pathKind = kCubicPath;
  return mark;
}

// Two pairs of points, each giving opposite corners of a box: one from y 0.1 to 0.12, the next
// from 0.13 to 0.15. The cases below drop a point to break the pairing, or level a pair so that
// its box has no height.
Mark highlight() {
  return testing::storedStroke(kTextHighlightKind,
                               {{0.1, 0.1}, {0.4, 0.12}, {0.1, 0.13}, {0.3, 0.15}});
}

// A closed straight-edged outline through the corners, as a 13-point cubic path.
std::vector<Point> outline(std::vector<Point> corners) {
  // The path starts with one point and gains three per edge, 1 + 4 × 3 = 13. The two control
  // points sit at the thirds of the edge, which keeps the cubic segment straight.
  std::vector<Point> path{corners[0]};
  for (size_t k = 0; k < 4; ++k) {
    const Point a = corners[k];
    // The remainder wraps the last edge back to the first corner, so the path ends where it began.
    const Point b = corners[(k + 1) % 4];
    path.push_back(interpolate(a, b, kOneThird));
    path.push_back(interpolate(a, b, kTwoThirds));
    path.push_back(b);
  }
  return path;
}

// The default corners make an upright rectangle that loads without error. Cases pass other corners
// to get outlines that are closed but have a bad shape.
Mark cubicRectangle(std::vector<Point> corners = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.5}, {0.2, 0.5}}) {
  Mark mark = testing::storedRectangle();
  mark.pathKind = kCubicPath;
  mark.points = outline(std::move(corners));
  return mark;
}

// Each call loads into a new session, so cases cannot affect one another. The result is "<no
// error>" when the load succeeds.
std::string loadError(const std::vector<Mark>& drawings, uint32_t mode = kStrictValidation,
                      uint32_t pageCount = 4) {
  return errorOf([&] {
    DrawingSession session(mode);
    validateDrawingSession(session, drawings, pageCount);
  });
}

// The record rules without the whole-list sticky check that validateDrawingSession runs first.
std::string replayError(const std::vector<Mark>& drawings) {
  return errorOf([&] {
    DrawingSession session(kStrictValidation);
    replayDrawings(session, drawings, 4);
  });
}

// A case names itself for the failure output, builds its mark when its turn comes, and gives the
// exact message expected. The message "<no error>" marks a record that has to pass, which shows
// that the builders are valid to begin with.
struct RuleCase {
  const char* name;
  std::function<Mark()> make;
  const char* message;
};

// Takes the mark by value, so a change affects just the copy that is returned.
Mark with(Mark mark, const std::function<void(Mark&)>& change) {
  change(mark);
  return mark;
}

TEST(DrawingValidation, EveryRuleRefusesWithItsMessage) {
  // Used on a pen, where the kind of drawing is the reason for the refusal.
  const PdfTextAnchor anchor{1, 2, std::string(64, 'a')};
  const RuleCase cases[] = {
      {"valid kinds", [] { return testing::storedPen(); }, "<no error>"},
      {"legacy key",
       [] { return with(testing::storedPen(), [](Mark& m) { m.legacyMetadata["author"] = "x"; }); },
       "Unsupported or oversized legacy metadata"},
      {"anchor on pen",
       [&] { return with(testing::storedPen(), [&](Mark& m) { m.sourceAnchor = anchor; }); },
       "Source anchor requires a comment"},
      {"bad anchor",
       [] {
         return with(comment(), [](Mark& m) {
           // Differs from the anchor above in the second number alone, and sits on a comment, a
           // kind that may have an anchor.
           m.sourceAnchor = PdfTextAnchor{1, 0, std::string(64, 'a')};
         });
       },
       "Invalid PDF text anchor"},
      {"note flag on pen",
       [] { return with(testing::storedPen(), [](Mark& m) { m.isStickyNote = true; }); },
       "Sticky paper content/type mismatch"},
      {"note paper",
       [] {
         return with(testing::storedStickyNote(identityOf(1)),
                     [](Mark& m) { m.stickyPaperSize.width = 10; });
       },
       "Invalid sticky paper size"},
      {"parent on Tape",
       [] {
         // The list holds no note with identity 1. Going through replayError leaves out the check
         // of the whole list, so the rule about which kinds may be sticky content gets to answer.
         return with(testing::storedStroke(kTapeKind, {{0.1, 0.1}}),
                     [](Mark& m) { m.stickyParent = identityOf(1); });
       },
       "Invalid sticky content type"},
      {"fill on pen", [] { return with(testing::storedPen(), [](Mark& m) { m.hasFill = true; }); },
       "Invalid shape fill"},
      {"fill colour",
       [] {
         return with(testing::storedRectangle(), [](Mark& m) {
           m.hasFill = true;
           // The rectangle may be filled, so the refusal comes from the 1.5, which is too large
           // for a colour component.
           m.fillColor = {0, 1.5, 0};
         });
       },
       "Invalid shape fill"},
      {"crop on pen",
       [] { return with(testing::storedPen(), [](Mark& m) {
              m.crop = {0, 0, 0.5, 1};
            }); },
       "Image edit metadata on another tool"},
      {"locked pen", [] { return with(testing::storedPen(), [](Mark& m) { m.locked = true; }); },
       "Image edit metadata on another tool"},
      {"locked text box", [] { return with(textBox(), [](Mark& m) { m.locked = true; }); },
       "<no error>"},
      {"rich text on pen",
       [] {
         return with(testing::storedPen(),
                     [](Mark& m) { m.richText = std::make_shared<const text::RichText>(); });
       },
       "Rich text content/type mismatch"},
      {"text box without text",
       [] { return with(textBox(), [](Mark& m) { m.richText = nullptr; }); },
       "Rich text content/type mismatch"},
      {"input mode on pen",
       [] { return with(testing::storedPen(), [](Mark& m) { m.textInputMode = 1; }); },
       "Invalid text input mode"},
      {"input mode 2", [] { return with(textBox(), [](Mark& m) { m.textInputMode = 2; }); },
       "Invalid text input mode"},
      {"image on pen",
       [] { return with(testing::storedPen(), [](Mark& m) { m.image = testing::tinyImage(); }); },
       "Image asset/type mismatch"},
      {"image without asset", [] { return testing::storedImage(nullptr); },
       "Image asset/type mismatch"},
      {"Pencil flag on pen",
       [] { return with(testing::storedPen(), [](Mark& m) { m.hasPencil = true; }); },
       "Pencil material/type mismatch"},
      {"Pencil settings",
       [] { return with(pencil(), [](Mark& m) { m.pencilSettings.version = 2; }); },
       "Invalid Pencil texture settings"},
      {"valid Pencil", [] { return pencil(); }, "<no error>"},
      {"miter on ellipse",
       [] {
         return with(testing::storedStroke(kEllipseKind, {{0.1, 0.1}, {0.3, 0.3}}),
                     [](Mark& m) { m.style.miterJoins = 1; });
       },
       "Miter joins require a rectangle"},
      {"butt caps on pen",
       [] { return with(testing::storedPen(), [](Mark& m) { m.style.buttCaps = 1; }); },
       "Butt caps require a straight line"},
      {"profile on marker",
       [] {
         // Two points and two factors match in number, so the kind is what gets refused.
         return with(testing::storedStroke(kMarkerKind, {{0.1, 0.1}, {0.2, 0.2}}), [](Mark& m) {
           m.widthProfile = {0.5, 0.5};
         });
       },
       "Invalid ink width profile"},
      {"profile length",
       [] { return with(testing::storedPen(), [](Mark& m) {
              // The pen has three points, so two factors are one short.
              m.widthProfile = {0.5, 0.5};
            }); },
       "Invalid ink width profile"},
      {"profile factor",
       [] {
         // The count is right this time and 0.5 is accepted in other profiles, which leaves the
         // 0.04 as the reason.
         return with(testing::storedPen(), [](Mark& m) { m.widthProfile = {0.5, 0.04, 0.5}; });
       },
       "Invalid ink width profile"},
      {"dashed profile",
       [] {
         return with(testing::storedPen(), [](Mark& m) {
           // The same three factors would suit a solid pen; the dashed pattern rules them out.
           m.widthProfile = {0.5, 0.5, 0.5};
           m.style.patternKind = kDashedPattern;
         });
       },
       "Invalid ink width profile"},
      {"Tape pattern on pen",
       [] { return with(testing::storedPen(), [](Mark& m) { m.tapePattern = 3; }); },
       "Invalid Tape pattern"},
      {"Tape pattern 9",
       [] {
         return with(testing::storedStroke(kTapeKind, {{0.1, 0.1}}),
                     [](Mark& m) { m.tapePattern = 9; });
       },
       "Invalid Tape pattern"},
      {"revealed pen",
       [] { return with(testing::storedPen(), [](Mark& m) { m.tapeRevealed = true; }); },
       "Reveal state requires Tape"},
      {"page 2^31",
       [] { return with(testing::storedPen(), [](Mark& m) { m.page = 0x80000000u; }); },
       "Invalid drawing record"},
      {"page past count", [] { return with(testing::storedPen(), [](Mark& m) { m.page = 4; }); },
       "Invalid drawing record"},
      {"no points", [] { return testing::storedPen({}); }, "Invalid drawing record"},
      {"long stroke",
       [] {
         // One point more than the 8,192 that a freehand stroke may have.
         return testing::storedPen(std::vector<Point>(8193, {0.1, 0.1}));
       },
       "Invalid drawing record"},
      {"three-point line",
       [] {
         return testing::storedStroke(kLineKind, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.1}});
       },
       "Invalid drawing record"},
      {"cubic line",
       [] {
         // Four points make a well-formed cubic segment, but a line does not accept that path
         // kind.
         return with(
             testing::storedStroke(kLineKind, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.1}, {0.4, 0.4}}),
             [](Mark& m) { m.pathKind = kCubicPath; });
       },
       "Invalid drawing record"},
      {"path kind 3", [] { return with(testing::storedPen(), [](Mark& m) { m.pathKind = 3; }); },
       "Invalid drawing record"},
      {"two-point polygon",
       [] {
         // The points lie inside the page, but two of them do not describe a boundary.
         return testing::storedStroke(kPolygonKind, {{0.1, 0.1}, {0.3, 0.3}});
       },
       "Polygon requires explicit boundary"},
      {"valid polygon", [] { return polygon(); }, "<no error>"},
      {"open outline",
       [] { return with(cubicRectangle(), [](Mark& m) { m.points.back().x += 0.01; }); },
       "Invalid closed shape outline"},
      {"valid outline", [] { return cubicRectangle(); }, "<no error>"},
      {"point below page",
       [] {
         return testing::storedPen({{0.1, 0.1}, {0.5, 1.2}});
       },
       "Drawing point outside page"},
      {"NaN point",
       [] {
         return testing::storedPen({{0.1, 0.1}, {kValidationNaN, 0.5}});
       },
       "Drawing point outside page"},
      {"text on pen", [] { return with(testing::storedPen(), [](Mark& m) { m.noteText = "x"; }); },
       "Unexpected text on a drawing"},
      // The first failing rule decides.
      {"text and outside",
       [] {
         // This case and the three after it break two rules each, so the message shows which check
         // comes first. Points are checked before text, butt caps before the reveal state,
         // metadata before the page, and shape fill before the crop. Moving a check would change
         // the message that is reported.
         return with(testing::storedPen({{0.1, 1.1}}), [](Mark& m) { m.noteText = "x"; });
       },
       "Drawing point outside page"},
      {"revealed and butt caps",
       [] {
         return with(testing::storedPen(), [](Mark& m) {
           m.tapeRevealed = true;
           m.style.buttCaps = 1;
         });
       },
       "Butt caps require a straight line"},
      {"page and metadata",
       [] {
         return with(testing::storedPen(), [](Mark& m) {
           m.page = 9;
           m.legacyMetadata["x"] = "";
         });
       },
       "Unsupported or oversized legacy metadata"},
      {"fill and crop",
       [] {
         return with(testing::storedPen(), [](Mark& m) {
           m.hasFill = true;
           m.crop = {0, 0, 0.5, 1};
         });
       },
       "Invalid shape fill"},
  };
  for (const RuleCase& c : cases) {
    // The name is printed on failure, since many cases share the same message.
    EXPECT_EQ(replayError({c.make()}), c.message) << c.name;
  }
}

TEST(DrawingValidation, RebuildRefusesRecordsTheEditorCannotMake) {
  const RuleCase cases[] = {
      {"image style",
       [] { return with(testing::storedImage(), [](Mark& m) { m.style.width = 2; }); },
       "Invalid image record"},
      {"image path",
       [] { return with(testing::storedImage(), [](Mark& m) { m.pathKind = kSmoothedPath; }); },
       "Invalid image record"},
      {"skewed image",
       [] { return with(testing::storedImage(), [](Mark& m) {
              // Moves one of the four corners by itself, so the placement is no longer an even
              // stretch, turn or slant of a rectangle.
              m.points[2] = {0.7, 0.5};
            }); },
       "Invalid affine image placement"},
      {"image opacity",
       [] { return with(testing::storedImage(), [](Mark& m) { m.style.opacity = 0.01; }); },
       "Invalid image opacity"},
      {"empty crop",
       [] { return with(testing::storedImage(), [](Mark& m) {
              // The crop is given by its edges. Left and right are both 0.5, so its width is zero.
              m.crop = {0.5, 0, 0.5, 1};
            }); },
       "Image crop is empty"},
      {"odd highlight", [] { return with(highlight(), [](Mark& m) { m.points.pop_back(); }); },
       "Invalid highlight record"},
      {"smoothed highlight",
       [] { return with(highlight(), [](Mark& m) { m.pathKind = kSmoothedPath; }); },
       "Invalid highlight record"},
      {"flat highlight",
       [] { return with(highlight(), [](Mark& m) { m.points[1].y = m.points[0].y; }); },
       "Invalid highlight geometry"},
      {"dashed highlight",
       [] { return with(highlight(), [](Mark& m) { m.style.patternKind = kDashedPattern; }); },
       "Text highlights require solid fill"},
      {"comment colour", [] { return with(comment(), [](Mark& m) { m.style.red = 0.9; }); },
       "Invalid note style"},
      {"comment text", [] { return with(comment(), [](Mark& m) { m.noteText = " "; }); },
       "Note text cannot be blank"},
      {"dashed Pencil",
       [] { return with(pencil(), [](Mark& m) { m.style.patternKind = kDashedPattern; }); },
       "Pencil requires solid stroke style"},
      {"thin pen", [] { return with(testing::storedPen(), [](Mark& m) { m.style.width = 0.1; }); },
       "Invalid drawing style or page"},
      {"flat rectangle",
       [] {
         // Both corners have x 0.2, so the rectangle has height but no width.
         return testing::storedRectangle({0.2, 0.2}, {0.2, 0.6});
       },
       "Degenerate shape in session"},
      {"coincident line",
       [] {
         return testing::storedStroke(kLineKind, {{0.2, 0.2}, {0.2, 0.2}});
       },
       "Degenerate shape in session"},
      {"flat outline",
       [] {
         // The path is closed and passes the outline check, but its corners all have y 0.2, so it
         // encloses no area.
         return cubicRectangle({{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.2}, {0.2, 0.2}});
       },
       "Degenerate shape outline"},
  };
  for (const RuleCase& c : cases) {
    // These cases use the complete load, because their records fail on geometry or style and hold
    // no sticky content that the list check would stop.
    EXPECT_EQ(loadError({c.make()}), c.message) << c.name;
  }
}

TEST(DrawingValidation, MiterRectangleRules) {
  const auto miter = [](Mark mark) {
    mark.style.miterJoins = 1;
    return mark;
  };
  const std::vector<Point> square{{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.5}, {0.2, 0.5}};
  // Moves the first control point 0.01 off the top edge, so that edge bends while its corners stay
  // in place.
  std::vector<Point> curved = outline(square);
  curved[1].y += 0.01;
  std::vector<Point> backwards = outline(square);
  backwards[2] = {0.1, 0.2};  // on the edge's line but before its start
  // The corner at (0.3, 0.3) lies inside the triangle formed by the other three, which dents the
  // outline. The edges are still straight and closed, so no earlier rule catches it.
  std::vector<Point> nonconvex = outline({{0.2, 0.2}, {0.6, 0.2}, {0.3, 0.3}, {0.2, 0.5}});
  // The first two corners coincide, so the first edge has no length although the path is closed.
  std::vector<Point> repeated = outline({{0.2, 0.2}, {0.2, 0.2}, {0.6, 0.5}, {0.2, 0.5}});
  std::vector<Point> open = outline(square);
  // A gap of 1e-8 already counts as open, so the end point has to match the start far more closely
  // than any visible distance.
  open.back().x += 1e-8;
  struct Case {
    Mark mark;
    const char* message;
  };
  Mark dashed = miter(testing::storedRectangle());
  dashed.style.patternKind = kDashedPattern;
  Mark shortOutline = miter(cubicRectangle());
  // Ten points are the start and three complete edges, so the fourth side is missing.
  shortOutline.points.resize(10);
  // Puts a path on a rectangle that is otherwise valid, so the path alone decides the result.
  const auto withPath = [&](std::vector<Point> path) {
    Mark m = miter(cubicRectangle());
    m.points = std::move(path);
    return m;
  };
  // The rectangle without width gets the miter message here, whereas a plain one is reported as a
  // degenerate shape. The miter rules are therefore applied first.
  const Case cases[] = {
      {miter(testing::storedRectangle()), "<no error>"},
      {miter(cubicRectangle()), "<no error>"},
      {dashed, "Miter rectangle requires a solid border"},
      {miter(testing::storedRectangle({0.2, 0.2}, {0.2, 0.5})), "Empty miter rectangle"},
      {shortOutline, "Invalid miter rectangle outline"},
      {withPath(open), "Open miter rectangle outline"},
      {withPath(repeated), "Empty miter rectangle edge"},
      {withPath(curved), "Curved miter rectangle edge"},
      {withPath(backwards), "Curved miter rectangle edge"},
      {withPath(nonconvex), "Nonconvex miter rectangle"},
  };
  for (const Case& c : cases) EXPECT_EQ(loadError({c.mark}), c.message);
}

TEST(DrawingValidation, SizeAndPageCountLimits) {
  std::vector<Mark> tooMany(kSessionMaxDrawings + 1, testing::storedPen({{0.5, 0.5}}));
  tooMany[0].kind = 99;  // never looked at
  EXPECT_EQ(loadError(tooMany), "Invalid drawing session size");
  tooMany[0].kind = kPenKind;
  // The drawing limit does not bind trusted sessions, so the same oversized list loads once its
  // kind is valid.
  EXPECT_EQ(loadError(tooMany, kTrustedValidation), "<no error>");
  for (uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    // The page count must lie between 1 and 10000 in both modes, even when there are no drawings.
    // An empty list is fine in itself, as the last of these three checks shows.
    EXPECT_EQ(loadError({}, mode, 0), "Invalid drawing session size");
    EXPECT_EQ(loadError({}, mode, 10001), "Invalid drawing session size");
    EXPECT_EQ(loadError({}, mode, 10000), "<no error>");
  }
  // 61 full strokes and one more point than fits.
  std::vector<Mark> heavy(61, testing::storedPen(std::vector<Point>(8192, {0.5, 0.5})));
  for (Mark& stroke : heavy) {
    // Gives neighbouring points different x values, from 0 to 0.8191. Equal ones would collapse
    // during the rebuild, and the total would stay far below the limit.
    for (size_t i = 0; i < stroke.points.size(); ++i) stroke.points[i].x = i / 10000.0;
  }
  Mark rest = heavy[0];
  // The 61 strokes hold 499,712 points. The last stroke gets what remains of the limit plus one,
  // so the whole list is over by a single point.
  rest.points.resize(kSessionMaxPoints - 61 * 8192 + 1);
  heavy.push_back(rest);
  EXPECT_EQ(loadError(heavy), "Session point limit reached");
  // Without that point the total equals the limit, which is allowed.
  heavy.back().points.pop_back();
  EXPECT_EQ(loadError(heavy), "<no error>");
}

TEST(DrawingValidation, RebuildsStrokesThroughTheEditingPath) {
  Mark repeated = testing::storedPen({{0.1, 0.1}, {0.1, 0.1}, {0.2, 0.2}, {0.2, 0.2}});
  Mark dot = testing::storedPen({{0.4, 0.4}});
  // The first two points are equal, as in the stroke above, but this stroke has one width factor
  // per point. Dropping a point would leave the factors out of step.
  Mark profiled = testing::storedPen({{0.1, 0.1}, {0.1, 0.1}, {0.3, 0.2}});
  profiled.widthProfile = {0.2, 0.4, 0.6};
  Mark tape = testing::storedStroke(kTapeKind, {{0.1, 0.5}, {0.4, 0.5}});
  tape.tapePattern = 5;
  tape.tapeRevealed = true;
  Mark filled = testing::storedRectangle();
  filled.hasFill = true;
  filled.fillColor = {0.1, 0.2, 0.3};
  Mark stale = testing::storedPen();
  // The stored bounds do not fit the points. The load is expected to work them out again instead
  // of copying them.
  stale.bounds = {0, 0, 0, 0};

  const DrawingSession session =
      testing::loadedSession({repeated, dot, profiled, tape, filled, stale, polygon()});
  const auto& list = session.drawings();
  EXPECT_EQ(list[0].points, (std::vector<Point>{{0.1, 0.1}, {0.2, 0.2}}));
  EXPECT_EQ(list[1].points, dot.points);
  EXPECT_EQ(list[2].points, profiled.points);  // profiles are copied as they are
  EXPECT_EQ(list[2].widthProfile, profiled.widthProfile);
  EXPECT_EQ(list[3].tapePattern, 5);
  EXPECT_TRUE(list[3].tapeRevealed);
  EXPECT_TRUE(list[4].hasFill);
  EXPECT_EQ(list[4].fillColor, filled.fillColor);
  EXPECT_EQ(list[5].bounds, (BoundingBox{0.1, 0.1, 0.4, 0.3}));
  EXPECT_EQ(list[6].pathKind, kCubicPath);
  // The terms follow the list order. The first stroke counts 2 after its repeats collapse, while
  // the profiled one keeps its 3.
  EXPECT_EQ(session.pointTotal(), 2 + 1 + 3 + 2 + 2 + 3 + polygon().points.size());
}

TEST(DrawingValidation, KeepsStoredIdentitiesAndDrawsFreshOnes) {
  Mark a = testing::storedPen();
  a.identity = identityOf(1);
  Mark b = testing::storedRectangle();
  Mark c = comment();
  c.identity = identityOf(3);
  c.legacyMetadata["title"] = "t";
  c.group = identityOf(40);
  // Shares group 40 with the comment and lies on the same page, so the group is valid.
  Mark d = testing::storedPen();
  d.group = identityOf(40);
  const DrawingSession session = testing::loadedSession({a, b, c, d});
  const auto& list = session.drawings();
  EXPECT_EQ(list[0].identity, identityOf(1));
  EXPECT_EQ(list[2].identity, identityOf(3));
  // A set of four shows that the two fresh identities differ from the stored ones and from each
  // other.
  std::set<Uuid> all{list[0].identity, list[1].identity, list[2].identity, list[3].identity};
  EXPECT_EQ(all.size(), 4u);
  EXPECT_FALSE(all.contains(Uuid{}));
  EXPECT_EQ(list[2].legacyMetadata, c.legacyMetadata);
  EXPECT_EQ(list[2].group, identityOf(40));
  EXPECT_EQ(list[3].group, identityOf(40));
  // The note text "note" takes 4 bytes, the metadata key "title" 5 and its value "t" 1, with 96 on
  // top of them.
  EXPECT_EQ(session.contentBytes(), 4 + 96 + 5 + 1);
  EXPECT_EQ(session.usedIdentities(), all);

  Mark twin = testing::storedRectangle();
  twin.identity = identityOf(1);
  EXPECT_EQ(loadError({a, twin}), "Duplicate drawing identity");
  // The comment in the same group is on page 0, so moving this stroke to page 1 splits the group.
  Mark spread = d;
  spread.page = 1;
  EXPECT_EQ(loadError({c, spread}), "A drawing group cannot span pages");
}

TEST(DrawingValidation, DrawsAnIdentityOnlyForDrawingsWithoutOne) {
  Mark a = testing::storedPen();
  a.identity = identityOf(1);
  Mark c = comment();
  c.identity = identityOf(3);
  int draws = 0;
  // The first draw returns identity 101, well away from the stored 1 and 3, so a fresh identity
  // can be recognised in the result.
  ScopedIdentitySource source([&] { return identityOf(static_cast<uint8_t>(100 + ++draws)); });
  const DrawingSession session = testing::loadedSession({a, testing::storedRectangle(), c});
  // One drawing out of three lacks an identity. More draws would mean that identities were also
  // drawn for drawings that have one.
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(session.drawings()[1].identity, identityOf(101));
  EXPECT_EQ(session.usedIdentities(), (IdentitySet{identityOf(1), identityOf(101), identityOf(3)}));

  // Stored identities are kept even where every fresh draw would collide.
  ScopedIdentitySource colliding([] { return identityOf(1); });
  EXPECT_EQ(testing::loadedSession({a, c}).drawings()[1].identity, identityOf(3));
}

TEST(DrawingValidation, ValidatedDrawingsAreWhatAStrictSessionHolds) {
  // The repeated point and the empty bounds give the load something to correct, so the comparison
  // covers rebuilt values and not just copied ones.
  Mark pen = testing::storedPen({{0.1, 0.1}, {0.1, 0.1}, {0.3, 0.2}});
  pen.bounds = {};
  pen.group = identityOf(40);
  Mark c = comment();
  c.identity = identityOf(3);
  c.legacyMetadata["title"] = "t";
  Mark child = testing::storedPen();
  child.identity = identityOf(5);
  child.stickyParent = identityOf(4);
  // The note stands ahead of its child, since a list in the opposite order is refused.
  const std::vector<Mark> stored{pen, c, testing::storedImage(), highlight(), polygon(),
                                 testing::storedStickyNote(identityOf(4)), child};
  // Starts the counter again for each load, so both draw 101, 102 and so on. With one counter for
  // the two loads, the fresh identities would differ even though the results agree.
  const auto run = [&](const std::function<std::vector<Mark>()>& load) {
    int draws = 0;
    ScopedIdentitySource source([&] { return identityOf(static_cast<uint8_t>(100 + ++draws)); });
    return load();
  };
  const std::vector<Mark> held = run([&] { return testing::loadedSession(stored).drawings(); });
  const std::vector<Mark> taken =
      run([&] { return validatedDrawings(stored, 4, kStrictValidation); });
  ASSERT_EQ(taken.size(), held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(taken[i].identity, held[i].identity);
    EXPECT_EQ(taken[i].points, held[i].points);
    EXPECT_EQ(taken[i].bounds, held[i].bounds);
    EXPECT_EQ(taken[i].legacyMetadata, held[i].legacyMetadata);
    EXPECT_EQ(taken[i].group, held[i].group);
    EXPECT_EQ(taken[i].stickyParent, held[i].stickyParent);
    EXPECT_EQ(taken[i].image, held[i].image);
  }
  // Two points are left of three, so this path collapses repeats as well. Without this check, both
  // lists could match by being left untouched.
  EXPECT_EQ(taken[0].points.size(), 2u);
  const std::vector<Mark> outside{testing::storedPen({{0.1, 2}})};
  // The function refuses a bad list with the same message as a session load.
  EXPECT_EQ(errorOf([&] { validatedDrawings(outside, 4, kStrictValidation); }),
            "Drawing point outside page");
}

TEST(DrawingValidation, StrictLoadsRecordOneEntryPerDrawingAndTrustedLoadsNone) {
  Mark c = comment();
  c.legacyMetadata["title"] = "t";
  const std::vector<Mark> drawings{testing::storedPen(), c, testing::storedImage()};
  DrawingSession strict(kStrictValidation);
  // Loads straight into a session made here, because the history recorded by the load is what is
  // being checked.
  validateDrawingSession(strict, drawings, 1);
  ASSERT_EQ(strict.historyCount(), 3u);
  // The entry holds the drawing as stored, metadata included, and costs it.
  const DrawingHistoryEntry& entry = strict.history()[1];
  EXPECT_EQ(entry.changes[0].after->legacyMetadata, c.legacyMetadata);
  EXPECT_EQ(entry.bytes, 56 + 1272 + drawingHistoryBytes(strict.drawings()[1]));
  uint64_t total = 0;
  for (const auto& e : strict.history()) total += e.bytes;
  // The running total must equal the sum over the entries, as the history limit is judged by it.
  EXPECT_EQ(strict.historyBytes(), total);

  DrawingSession trusted(kTrustedValidation);
  validateDrawingSession(trusted, drawings, 1);
  EXPECT_EQ(trusted.historyCount(), 0u);
  EXPECT_EQ(trusted.historyBytes(), 0u);
  EXPECT_EQ(trusted.drawings().size(), 3u);
  // The restoring state has to be over once the load returns.
  EXPECT_FALSE(trusted.restoring());
}

TEST(DrawingValidation, FailedLoadLeavesTheSessionAsItWas) {
  Mark kept = testing::storedPen();
  kept.identity = identityOf(1);
  DrawingSession session = testing::loadedSession({kept});
  Point first{0.5, 0.5};
  // An active stroke is begun so that the test can see whether a failed load discards it.
  session.beginDrawing(kPenKind, 0, {}, first, kSmoothedPath, 0, {});
  // The first of the new marks is valid and the second lies outside the page, so the load fails
  // after it has already accepted a drawing. That drawing must not show up in the session.
  EXPECT_EQ(errorOf([&] {
              validateDrawingSession(
                  session, std::vector<Mark>{testing::storedPen(), testing::storedPen({{0.1, 2}})},
                  4);
            }),
            "Drawing point outside page");
  ASSERT_EQ(session.drawings().size(), 1u);
  EXPECT_EQ(session.drawings()[0].identity, identityOf(1));
  EXPECT_TRUE(session.activeDrawing());
  // These are the three points of the kept stroke, with nothing added by the accepted mark or the
  // active stroke.
  EXPECT_EQ(session.pointTotal(), 3u);
}

TEST(DrawingValidation, LegacyMetadataMustFitTheContentBudget) {
  std::vector<Mark> drawings(128, comment());
  // 128 notes of 8,192 bytes make 1,048,576 bytes. The last check shows that this much fits, but
  // there is no room left for even one short metadata entry.
  for (Mark& c : drawings) c.noteText = std::string(8192, 'a');
  Mark tagged = testing::storedPen();
  tagged.legacyMetadata["name"] = "n";
  drawings.push_back(tagged);
  EXPECT_EQ(loadError(drawings), "Legacy metadata budget exceeded");
  // Trusted sessions do not apply the content limit, so the same list loads.
  EXPECT_EQ(loadError(drawings, kTrustedValidation), "<no error>");
  drawings.back().legacyMetadata.clear();
  EXPECT_EQ(loadError(drawings), "<no error>");
}

TEST(DrawingValidation, StickyFamiliesLoadWhole) {
  const Uuid noteId = identityOf(1);
  Mark child = testing::storedPen();
  child.stickyParent = noteId;
  const DrawingSession session = testing::loadedSession({testing::storedStickyNote(noteId), child});
  EXPECT_EQ(session.drawings()[1].stickyParent, noteId);
  // The same two marks are refused when the child comes first, so a note has to stand before its
  // content in the list.
  EXPECT_EQ(loadError({child, testing::storedStickyNote(noteId)}),
            "Invalid sticky content ownership");
}

}  // namespace
}  // namespace quillary::drawing
