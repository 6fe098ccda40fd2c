/*
 * Checks how single marks, paper templates and whole pages become lists of drawing items, whose
 * geometry is a flat array of doubles: an opcode, then its operands. Marks hold points as
 * fractions of the page, and the builders scale them to page units. buildMarkScene and
 * buildPageScene give one scene, while buildMarkBatches and buildSegmentedPageScene give a
 * sequence of scenes with flags that tie a batch to those before it. The tests build marks with
 * the helpers, place them in a document where one is needed, and read the result back as opcodes
 * or exact numbers. For refused input they compare the message that errorOf yields.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "document/page_scene.h"
#include "document/tests/editing_test_support.h"
#include "drawing/geometry/ink_path.h"

namespace quillary::desktop {
namespace {

using namespace testing;
using drawing::Mark;

// With this size, fractions give round page units: (0.5, 0.5) becomes (300, 400). The exact
// comparisons below depend on it.
constexpr PageSize kPage{600, 800};

// Both fixtures add nothing to DocumentTest; they only give the tests separate suite names.
class PageScene : public DocumentTest {};
class SceneBatches : public DocumentTest {};

// The opcodes of a flat path, operands skipped.
std::vector<int> opcodesOf(const std::vector<double>& path) {
  static const size_t operands[] = {2, 2, 6, 0, 4};
  std::vector<int> ops;
  for (size_t i = 0; i < path.size();) {
    const int op = static_cast<int>(path[i]);
    ops.push_back(op);
    // Steps over the opcode and its operands. For {4, 298, 398, 4, 4} the index goes from 0 to 5,
    // so the result is the single opcode 4.
    i += 1 + operands[op];
  }
  return ops;
}

// Bounds are refreshed here because they depend on the points, so a test that later moves points
// must think of them again.
Mark stroke(uint32_t kind, std::vector<Point> points) {
  Mark mark = drawing::testing::storedStroke(kind, std::move(points));
  drawing::refreshMarkBounds(mark);
  return mark;
}

// A long freehand stroke across the page, `count` points.
Mark longInk(uint32_t kind, size_t count) {
  // The count must be at least 2, since t divides by count - 1. The points run from x = 0.05 to
  // 0.95 while y swings between 0.2 and 0.8, so the stroke bends throughout and stays on the page.
  std::vector<Point> points;
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(count - 1);
    points.push_back({0.05 + 0.9 * t, 0.5 + 0.3 * std::sin(t * 40)});
  }
  Mark mark = stroke(kind, std::move(points));
  mark.pathKind = drawing::kSmoothedPath;
  // stroke() worked out the bounds before the path kind was changed, so they are refreshed for the
  // smoothed path.
  drawing::refreshMarkBounds(mark);
  return mark;
}

TEST_F(PageScene, AnEmptyPageHasNoItemsAndOneEmptyBatchOfThePageSize) {
  DesktopDocument document = documentWith({}, 1, {612, 792});
  const DesktopScene scene = buildPageScene(document, 0);
  EXPECT_TRUE(scene.items.empty());
  EXPECT_TRUE(scene.images.empty());
  EXPECT_TRUE(scene.textBoxes.empty());
  EXPECT_EQ(scene.size, (PageSize{612, 792}));
  EXPECT_EQ(scene.revision, document.catalog().revision());

  // An empty page still yields a batch, so a caller can read the page size from the first batch
  // without a special case.
  const auto batches = buildSegmentedPageScene(document, 0);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(batches[0].scene.items.empty());
  EXPECT_EQ(batches[0].scene.size, (PageSize{612, 792}));
  EXPECT_EQ(batches[0].joinPrevious, 0);

  // The document has one page, so index 1 is the first one past the end. The two builders word
  // their refusals differently.
  EXPECT_EQ(errorOf([&] { buildPageScene(document, 1); }), "Invalid desktop scene page");
  EXPECT_EQ(errorOf([&] { buildSegmentedPageScene(document, 1); }),
            "Invalid segmented scene page");
}

TEST_F(PageScene, PaperPagesPaintTheirBackgroundThenTheirPattern) {
  struct Case {
    uint8_t kind;
    size_t items;
    uint8_t patternFilled;
    std::vector<int> firstOps;
  };
  // Ruled lines and grid lines are stroked segments, each a move and a line, while dots are filled
  // ovals. Blank paper has a background only, hence one item.
  const std::vector<Case> cases = {
      {drawing::kBlankPaper, 1, 0, {}},
      {drawing::kRuledPaper, 2, 0, {0, 1, 0, 1}},
      {drawing::kDottedPaper, 2, 1, {4, 4}},
      {drawing::kGridPaper, 2, 0, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    drawing::PaperTemplate paper = drawing::testing::ruledPaper();
    paper.kind = c.kind;
    DesktopSceneBuilder builder({100, 60}, nullptr);
    appendPaperPattern(builder, paper, {100, 60}, {});
    const DesktopScene scene = builder.finish();
    ASSERT_EQ(scene.items.size(), c.items);
    const DesktopSceneItem& background = scene.items[0];
    EXPECT_EQ(background.filled, 1);
    // A move, three lines and a close make the rectangle that covers the page.
    EXPECT_EQ(opcodesOf(background.geometry), (std::vector<int>{0, 1, 1, 1, 3}));
    EXPECT_EQ(background.style.red, paper.background[0]);
    EXPECT_EQ(background.style.blue, paper.background[2]);
    // Blank paper has no items[1], so the pattern checks must not run for it.
    if (c.items < 2) continue;
    const DesktopSceneItem& pattern = scene.items[1];
    EXPECT_EQ(pattern.filled, c.patternFilled);
    EXPECT_EQ(pattern.style.width, paper.lineWidth);
    EXPECT_EQ(pattern.style.red, paper.line[0]);
    const std::vector<int> ops = opcodesOf(pattern.geometry);
    // Must be an assertion that stops the test: the range built on the next line would run past
    // the end of a shorter list.
    ASSERT_GE(ops.size(), c.firstOps.size());
    EXPECT_EQ(std::vector<int>(ops.begin(), ops.begin() + c.firstOps.size()), c.firstOps);
  }

  // Rows at margin 2, spacing 20 while below 60 - 2: 2, 22, 42.
  drawing::PaperTemplate ruled = drawing::testing::ruledPaper();
  DesktopSceneBuilder builder({100, 60}, nullptr);
  appendPaperPattern(builder, ruled, {100, 60}, {});
  const std::vector<double>& lines = builder.scene().items[1].geometry;
  // Three rows of one move and one line take 3 × (3 + 3) = 18 doubles. The next row would be at
  // 62, beyond the limit of 58. The lines run from x = 2 to 100 - 2 = 98.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ((std::vector<double>(lines.begin(), lines.begin() + 6)),
            (std::vector<double>{0, 2, 2, 1, 98, 2}));
  // The third row starts at index 12 with its opcode, then x at 13 and y at 14.
  EXPECT_EQ(lines[14], 42);
}

TEST_F(PageScene, AnAddedPaperPageIsDrawnInBothForms) {
  DesktopDocument document = documentWith({});
  Uuid inserted{};
  ASSERT_TRUE(document.editCatalog(document.catalog().revision(), [&](drawing::PageCatalog& c) {
    c.insertPage(inserted, {300, 400}, drawing::testing::ruledPaper());
    return true;
  }));
  // The inserted page is read at index 1, after the page the document began with. Its two items
  // are the paper background and the ruled pattern.
  const DesktopScene scene = buildPageScene(document, 1);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_EQ(scene.size, (PageSize{300, 400}));
  const auto batches = buildSegmentedPageScene(document, 1);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].scene.items.size(), 2u);
  // The revision is read again after the edit, so the batch has to carry the one the insertion
  // produced.
  EXPECT_EQ(batches[0].scene.revision, document.catalog().revision());
}

TEST_F(PageScene, StrokesAndShapesTakeTheirGeometry) {
  // One point: a filled oval of the width around it.
  Mark dot = stroke(drawing::kPenKind, {{0.5, 0.5}});
  // The centre is (300, 400), so a width of 4 puts the oval's top-left corner at 298, 398 and
  // makes it 4 by 4.
  dot.style.width = 4;
  DesktopScene scene = buildMarkScene(dot, kPage);
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(scene.items[0].filled, 1);
  EXPECT_EQ(scene.items[0].geometry, (std::vector<double>{4, 298, 398, 4, 4}));

  // An arrow: the shaft, then the open head.
  Mark arrow = stroke(drawing::kArrowKind, {{0.1, 0.1}, {0.5, 0.5}});
  scene = buildMarkScene(arrow, kPage);
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(scene.items[0].filled, 0);
  EXPECT_EQ(opcodesOf(scene.items[0].geometry), (std::vector<int>{0, 1, 0, 1, 1}));
  // Indices 0 to 2 hold the move and 3 the line opcode, so 4 and 5 are the end of the shaft: 0.5 ×
  // 600 and 0.5 × 800.
  EXPECT_EQ(scene.items[0].geometry[4], 300);  // line to the last point in page units
  EXPECT_EQ(scene.items[0].geometry[5], 400);

  // A filled rectangle: the fill first, then its outline; both closed cubic outlines.
  Mark box = stroke(drawing::kRectangleKind, {{0.2, 0.2}, {0.5, 0.6}});
  box.hasFill = true;
  box.fillColor = {0.1, 0.9, 0.3};
  box.style.opacity = 0.6;
  // Items paint in list order, so the fill has to come first or it would cover the inner part of
  // the outline. The fill takes its own colour and a width of 1 but shares the mark's opacity; the
  // outline keeps the stroke colour.
  scene = buildMarkScene(box, kPage);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_EQ(scene.items[0].filled, 1);
  EXPECT_EQ(scene.items[0].style.green, 0.9);
  EXPECT_EQ(scene.items[0].style.width, 1);
  EXPECT_EQ(scene.items[0].style.opacity, 0.6);
  EXPECT_EQ(scene.items[1].filled, 0);
  EXPECT_EQ(scene.items[1].style.red, box.style.red);
  EXPECT_EQ(opcodesOf(scene.items[1].geometry), (std::vector<int>{0, 2, 2, 2, 2, 3}));

  // A marker multiplies; a highlight is one filled rectangle per pair of points.
  Mark marker = stroke(drawing::kMarkerKind, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.1}});
  EXPECT_EQ(buildMarkScene(marker, kPage).items.at(0).multiply, 1);
  // Four points make two pairs, so the single item holds two closed rectangles, ten opcodes in
  // all.
  Mark highlight = stroke(drawing::kTextHighlightKind, {{0.1, 0.1}, {0.2, 0.15}, {0.1, 0.2},
                                                        {0.3, 0.25}});
  scene = buildMarkScene(highlight, kPage);
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(scene.items[0].filled, 1);
  EXPECT_EQ(scene.items[0].multiply, 1);
  EXPECT_EQ(opcodesOf(scene.items[0].geometry), (std::vector<int>{0, 1, 1, 1, 3, 0, 1, 1, 1, 3}));
}

TEST_F(PageScene, DottedStrokesAreOvalsAndAFlatDottedShapeDrawsNothing) {
  // The line is 0.8 × 600 = 480 units long, far more than its width of 2, so many dots must fit
  // along it.
  Mark line = stroke(drawing::kLineKind, {{0.1, 0.5}, {0.9, 0.5}});
  line.style.patternKind = drawing::kDottedPattern;
  line.style.width = 2;
  DesktopScene scene = buildMarkScene(line, kPage);
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(scene.items[0].filled, 1);
  const std::vector<int> ops = opcodesOf(scene.items[0].geometry);
  ASSERT_GT(ops.size(), 10u);
  for (int op : ops) EXPECT_EQ(op, 4);
  // An oval is stored as opcode, left, top, width, height, so index 3 is its width.
  EXPECT_EQ(scene.items[0].geometry[3], 2);  // diameter of the width

  // Both corners have x = 0.2, so the rectangle has no width. Even with a fill set, the scene is
  // empty and no error is raised.
  Mark flat = stroke(drawing::kRectangleKind, {{0.2, 0.3}, {0.2, 0.6}});
  flat.style.patternKind = drawing::kDottedPattern;
  flat.hasFill = true;
  EXPECT_TRUE(buildMarkScene(flat, kPage).items.empty());
}

TEST_F(PageScene, TapeIsAFootprintWithItsDetailUnlessRevealed) {
  Mark tape = stroke(drawing::kTapeKind, {{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.52}});
  tape.style.width = 12;
  tape.tapePattern = 1;
  DesktopScene scene = buildMarkScene(tape, kPage);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_EQ(scene.items[0].filled, 1);
  EXPECT_EQ(scene.items[0].outlineUnion, 1);
  EXPECT_TRUE(scene.items[0].clip.empty());
  // The detail is clipped to the footprint the strip fills.
  EXPECT_EQ(scene.items[1].clip, scene.items[0].geometry);
  EXPECT_FALSE(scene.items[1].geometry.empty());

  // Revealed tape loses its filled strip and detail and leaves one thin outline. A tape width of
  // 12 gives 1.5 and a width of 1 gives 1, so the outline is never thicker than the tape in these
  // cases.
  tape.tapeRevealed = true;
  scene = buildMarkScene(tape, kPage);
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(scene.items[0].filled, 0);
  EXPECT_EQ(scene.items[0].style.width, 1.5);
  tape.style.width = 1;
  EXPECT_EQ(buildMarkScene(tape, kPage).items.at(0).style.width, 1);
}

TEST_F(PageScene, AStickyNoteMapsItsPaperOntoItsFrame) {
  Mark note = drawing::testing::storedStickyNote(identityOf(3));
  note.style.opacity = 0.8;
  const DesktopScene scene = buildMarkScene(note, kPage);
  ASSERT_EQ(scene.items.size(), 2u);
  // (0.2, 0.2)-(0.6, 0.5) of 600 × 800 holds a 200 × 150 note.
  const std::array<double, 6> transform{240.0 / 200, 0, 0, 240.0 / 150, 120, 160};
  for (const DesktopSceneItem& item : scene.items) {
    EXPECT_EQ(item.transform, transform);
    EXPECT_EQ(item.style.opacity, 0.8);
    EXPECT_EQ(opcodesOf(item.clip), (std::vector<int>{0, 1, 1, 1, 3}));
  }
  Mark tiny = note;
  // A paper width of 20 is refused outright and not scaled up to fill the frame.
  tiny.stickyPaperSize = {20, 150};
  EXPECT_EQ(errorOf([&] { buildMarkScene(tiny, kPage); }), "Invalid desktop sticky dimensions");
}

TEST_F(PageScene, DrawingsThatCannotBeDrawnFailTheWholeScene) {
  Mark pen = stroke(drawing::kPenKind, {{0.1, 0.1}, {0.2, 0.2}});
  struct Case {
    const char* name;
    Mark drawing;
    const char* message;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh copy of the valid pen and alters only what its change touches,
  // so the message can be traced to that change.
  auto add = [&](const char* name, auto change, const char* message) {
    Mark m = pen;
    change(m);
    cases.push_back({name, std::move(m), message});
  };
  add("thin", [](Mark& m) { m.style.width = 0.2; }, "Invalid desktop scene style");
  add("faint", [](Mark& m) { m.style.opacity = 0.04; }, "Invalid desktop scene style");
  add("red above one", [](Mark& m) { m.style.red = 1.5; }, "Invalid desktop scene style");
  add("three highlight points", [](Mark& m) {
        m.kind = drawing::kTextHighlightKind;
        m.points.push_back({0.3, 0.3});
      }, "Invalid desktop highlight geometry");
  add("no points", [](Mark& m) { m.points.clear(); }, "Invalid desktop mark geometry");
  add("comment", [](Mark& m) { m.kind = drawing::kCommentKind; },
      "Desktop text/image/material scene adapter pending");
  // Comment, pencil and kind 0 share one message, while kinds 10 and 18 get another, so callers
  // can tell the two groups apart.
  add("pencil", [](Mark& m) { m.kind = drawing::kPencilKind; },
      "Desktop text/image/material scene adapter pending");
  add("kind 0", [](Mark& m) { m.kind = 0; }, "Desktop text/image/material scene adapter pending");
  add("eraser", [](Mark& m) { m.kind = 10; }, "Unsupported desktop scene tool");
  add("kind 18", [](Mark& m) { m.kind = 18; }, "Unsupported desktop scene tool");
  add("sticky without its flag", [](Mark& m) {
        m = drawing::testing::storedStickyNote(identityOf(1));
        m.isStickyNote = false;
      }, "Invalid desktop sticky scene");
  add("text box of three points", [](Mark& m) {
        m = textBoxWith(2, "hi");
        m.points.pop_back();
      }, "Invalid desktop text box scene");
  add("image without a document", [](Mark& m) { m = drawing::testing::storedImage(); },
      "Invalid desktop image scene");
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { buildMarkScene(c.drawing, kPage); }), c.message) << c.name;
  }
  // The size is checked in the constructor, before any item can be added.
  EXPECT_EQ(errorOf([&] { DesktopSceneBuilder({0, 10}, nullptr); }), "Invalid desktop scene size");
}

TEST_F(PageScene, TheItemAndGeometryBudgetsHoldAtTheirEdges) {
  DesktopSceneBuilder builder(kPage, nullptr);
  // Exactly kMaxSceneItems items are accepted, even empty ones; the next one is refused.
  for (size_t i = 0; i < kMaxSceneItems; ++i) appendSceneItem(builder, DesktopSceneItem{});
  EXPECT_EQ(errorOf([&] { appendSceneItem(builder, DesktopSceneItem{}); }),
            "Desktop scene geometry budget exceeded");

  DesktopSceneBuilder doubles(kPage, nullptr);
  DesktopSceneItem big;
  big.geometry.assign(kMaxSceneDoubles - 1, 0);
  appendSceneItem(doubles, std::move(big));
  // Clip and geometry draw on the same budget. With one double left, a clip of two is refused and
  // a clip of one fits. The final total equals the limit, which also shows that the refused item
  // left the count unchanged.
  DesktopSceneItem two;
  two.clip.assign(2, 0);
  EXPECT_EQ(errorOf([&] { appendSceneItem(doubles, std::move(two)); }),
            "Desktop scene geometry budget exceeded");
  DesktopSceneItem one;
  one.clip.assign(1, 0);
  appendSceneItem(doubles, std::move(one));
  EXPECT_EQ(doubles.geometryDoubles(), kMaxSceneDoubles);
}

TEST_F(PageScene, PagesDrawImagesTextBoxesAndStickiesInOrder) {
  Mark pen = pointPen(1, {{0.1, 0.1}, {0.2, 0.2}});
  Mark image = withIdentity(drawing::testing::storedImage(), 2);
  Mark box = textBoxWith(3, "words");
  DesktopDocument document = documentWith({pen, image, box});
  const DesktopScene scene = buildPageScene(document, 0);
  ASSERT_EQ(scene.items.size(), 1u);
  ASSERT_EQ(scene.images.size(), 1u);
  ASSERT_EQ(scene.textBoxes.size(), 1u);
  const DesktopSceneImage& placed = scene.images[0];
  // A slot records how many entries of another list come first. The pen is the one item before the
  // image, and the text box follows one item and one image, so all three slots are 1 and the
  // drawing order survives the separate lists.
  EXPECT_EQ(placed.slot, 1u);
  EXPECT_EQ(placed.width, 1u);
  EXPECT_EQ(placed.key.size(), 64u);
  EXPECT_EQ(placed.corners[0], toPagePoint({0.2, 0.2}, {612, 792}));
  const DesktopSceneTextBox& text = scene.textBoxes[0];
  EXPECT_EQ(text.itemSlot, 1u);
  EXPECT_EQ(text.imageSlot, 1u);
  EXPECT_EQ(text.identity, identityOf(3));
  EXPECT_EQ(text.markers, (std::vector<std::string>{""}));
}

TEST_F(SceneBatches, HeavyInkComesInJoinedBatchesAndTapeDetailClipsToThem) {
  // Too many points to store whole: ribbons of at most 1024 pieces, later ones joined.
  Mark pen = longInk(drawing::kPenKind, 9000);
  auto batches = buildMarkBatches(pen, kPage);
  ASSERT_GT(batches.size(), 2u);
  EXPECT_EQ(batches[0].joinPrevious, 0);
  // Only the first batch starts afresh; each later one continues the same stroke and must be
  // painted as part of it.
  for (size_t i = 1; i < batches.size(); ++i) EXPECT_EQ(batches[i].joinPrevious, 1) << i;
  for (const DesktopSceneBatch& batch : batches) {
    ASSERT_EQ(batch.scene.items.size(), 1u);
    EXPECT_EQ(batch.scene.items[0].filled, 1);
    EXPECT_EQ(batch.clipPriorFootprint, 0);
  }

  Mark tape = longInk(drawing::kTapeKind, 300);
  tape.style.width = 10;
  // The profile is sized from the points, giving one width for each.
  tape.widthProfile.assign(tape.points.size(), 0.8);
  tape.tapePattern = 3;
  batches = buildMarkBatches(tape, kPage);
  ASSERT_GE(batches.size(), 2u);
  const DesktopSceneBatch& detail = batches.back();
  // The footprint is spread over several batches, so the detail cannot carry it as its own clip as
  // in buildMarkScene. Its clip stays empty and the flag refers to the footprint laid down before
  // it, so the detail has to come last.
  EXPECT_EQ(detail.clipPriorFootprint, 1);
  EXPECT_EQ(detail.joinPrevious, 0);
  EXPECT_TRUE(detail.scene.items.at(0).clip.empty());
  EXPECT_EQ(batches.front().scene.items.at(0).outlineUnion, 1);

  // The same tape at half opacity is refused, though it was accepted before.
  tape.style.opacity = 0.5;
  EXPECT_EQ(errorOf([&] { buildMarkBatches(tape, kPage); }), "Invalid segmented ink style");

  // Long dashed ink: capsules, never the style's cap.
  Mark dashed = longInk(drawing::kMarkerKind, 9000);
  dashed.style.patternKind = drawing::kDashedPattern;
  batches = buildMarkBatches(dashed, kPage);
  ASSERT_GE(batches.size(), 1u);
  EXPECT_EQ(batches[0].scene.items.at(0).multiply, 1);
  EXPECT_EQ(batches[0].scene.items.at(0).filled, 1);
  // The path opens with an oval, so the dash's round end is part of the filled shape.
  EXPECT_EQ(opcodesOf(batches[0].scene.items[0].geometry)[0], 4);
  dashed.widthProfile.assign(dashed.points.size(), 0.5);
  EXPECT_EQ(errorOf([&] { buildMarkBatches(dashed, kPage); }),
            "Patterned ink cannot have a width profile");

  // An ordinary stroke is drawn whole in one batch.
  batches = buildMarkBatches(stroke(drawing::kPenKind, {{0.1, 0.1}, {0.3, 0.3}}), kPage);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].scene.items.size(), 1u);
}

}  // namespace
}  // namespace quillary::desktop

namespace quillary::desktop {
namespace {

using namespace testing;

class TrustedSegmentedScene : public DocumentTest {};

// The document starts empty and gets its drawings through editCatalog, so the scene is built from
// replaced page content. The ribbon has a width profile and comes out filled; the plain pen has
// none and comes out as an unfilled stroke.
TEST_F(TrustedSegmentedScene, APageOfAPreparedDocumentComesAsBatchesInDrawingOrder) {
  Mark ribbon = pointPen(1, {});
  for (int i = 0; i < 200; ++i) ribbon.points.push_back({0.1 + 0.004 * i, 0.3 + 0.001 * (i % 7)});
  ribbon.pathKind = drawing::kSmoothedPath;
  ribbon.widthProfile.assign(ribbon.points.size(), 0.6);
  Mark plain = pointPen(2, {{0.5, 0.5}, {0.6, 0.7}});
  DesktopDocument document = documentWith({}, 1, {612, 792}, drawing::kTrustedValidation);
  ASSERT_TRUE(document.catalog().trusted());
  const Uuid page = document.catalog().pages()[0]->identity;
  ASSERT_TRUE(document.editCatalog(document.catalog().revision(), [&](drawing::PageCatalog& c) {
    return c.replacePageDrawings(page, {ribbon, plain});
  }));
  const auto batches = buildSegmentedPageScene(document, 0);
  ASSERT_GE(batches.size(), 2u);
  // The ribbon first, then the plain stroke drawn whole, not joined to it.
  EXPECT_EQ(batches.front().joinPrevious, 0);
  EXPECT_EQ(batches.front().scene.items.at(0).filled, 1);
  // A joined flag here would merge the plain stroke into the ribbon before it, although they are
  // separate marks.
  EXPECT_EQ(batches.back().joinPrevious, 0);
  EXPECT_EQ(batches.back().scene.items.at(0).filled, 0);
  for (const DesktopSceneBatch& batch : batches) {
    EXPECT_EQ(batch.scene.revision, document.catalog().revision());
    EXPECT_EQ(batch.scene.size, (PageSize{612, 792}));
  }
}

}  // namespace
}  // namespace quillary::desktop
