// Scene replies of format 1: every rule at its edge, the stored paths, dashing and merged
// footprint outlines, and the transport limit.

#include "scene_test_support.h"

#include "windows/scene.h"

#include <QGuiApplication>

#include <functional>

// Decodes replies and checks either the text of the failure or what the resulting WindowsScene
// stores. Tests of the rules start from a valid SceneReply, change one thing and compare the
// outcome, where "ok" means that nothing was thrown. Other tests read back paths, clips, paints
// and images, or call the scene_geometry functions directly to check the dashing and its step
// budget. The last test builds a scene of an exact byte count, which needs the same cost rules as
// the footprint checks before it.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableMap;
using Item = SceneReply::Item;

// Opcode 0 moves to (10, 10) and opcode 1 draws a line to (60, 10), so the path is six values
// long.
const std::vector<double> kLine{0, 10, 10, 1, 60, 10};

// The smallest valid reply with a path. The rule tests alter a copy of it.
SceneReply oneLine() {
  SceneReply reply;
  reply.add(Item{kLine});
  return reply;
}

std::shared_ptr<WindowsScene> decode(const SceneReply& reply) {
  return WindowsScene::decode(reply.value(), nullptr);
}

// Takes the encoded value instead of a SceneReply, so that values which no SceneReply would
// produce can be passed too.
std::string decodeOutcome(const V& value) {
  return outcome([&] { WindowsScene::decode(value, nullptr); });
}

TEST(SceneTest, BadRepliesFailWithTheRuleTheyBreak) {
  const std::string structure = "FormatException: Invalid desktop scene structure";
  const std::string number = "FormatException: Invalid desktop scene number";
  const std::string range = "FormatException: Invalid desktop scene range";
  struct Row {
    const char* name;
    std::function<void(SceneReply&)> change;
    std::string expected;
  };
  // Four ranges describe a path: its start and length, then the start and length of its clip, here
  // 0, 6, 6, 0. "truncated" removes a geometry value and also lowers the length and the clip start
  // to 5. The ranges then still fit the geometry, and the failure comes from the line that lacks
  // an operand. The degenerate transform has the determinant 1 * 4 - 2 * 2 = 0.
  const std::vector<Row> rows = {
      {"as sent", [](SceneReply&) {}, "ok"},
      {"size 65536", [](SceneReply& r) { r.size = {65536, 65536}; }, "ok"},
      {"size 1e-9", [](SceneReply& r) { r.size = {1e-9, 1}; }, "ok"},
      {"size 0", [](SceneReply& r) { r.size = {0, 1}; }, number},
      {"size past 65536", [](SceneReply& r) { r.size = {1, 65536.001}; }, number},
      {"size of 3", [](SceneReply& r) { r.size = {1, 1, 1}; }, structure},
      {"quarter turns 4", [](SceneReply& r) { r.quarterTurns = 4; }, structure},
      {"revision -1", [](SceneReply& r) { r.revision = -1; }, structure},
      {"styles short", [](SceneReply& r) { r.styles.pop_back(); }, structure},
      {"flags short", [](SceneReply& r) { r.flags.pop_back(); }, structure},
      {"transforms short", [](SceneReply& r) { r.transforms = std::vector<double>{1, 0, 0, 1, 0}; }, structure},
      {"ranges not by fours", [](SceneReply& r) { r.ranges.push_back(0); }, structure},
      {"values past the last clip run", [](SceneReply& r) { r.geometry.push_back(0); },
       "FormatException: Unclaimed desktop scene geometry"},
      {"path start off the running offset", [](SceneReply& r) { r.ranges[0] = 1; }, range},
      {"clip run past the geometry", [](SceneReply& r) { r.ranges[3] = 1; }, range},
      {"negative path length", [](SceneReply& r) { r.ranges[1] = -1; }, range},
      {"alpha 1.5", [](SceneReply& r) { r.styles[3] = 1.5; }, number},
      {"stroke width 0.25", [](SceneReply& r) { r.styles[4] = 0.25; }, "ok"},
      {"stroke width 0.2", [](SceneReply& r) { r.styles[4] = 0.2; }, number},
      {"dash 121", [](SceneReply& r) { r.styles[6] = 121; }, number},
      {"dashed without a gap", [](SceneReply& r) { r.flags[0] = 1, r.styles[6] = 4; },
       "FormatException: Invalid desktop dash pattern"},
      {"pattern 3", [](SceneReply& r) { r.flags[0] = 3; }, "FormatException: Invalid desktop dash pattern"},
      {"dotted", [](SceneReply& r) { r.flags[0] = 2; }, "ok"},
      {"flag 2", [](SceneReply& r) { r.flags[4] = 2; }, "FormatException: Invalid desktop scene flag"},
      {"operand past 1e7", [](SceneReply& r) { r.geometry[1] = 1.5e7; }, number},
      {"unknown opcode", [](SceneReply& r) { r.geometry[3] = 5; }, "FormatException: Unknown desktop path operation"},
      {"truncated", [](SceneReply& r) { r.geometry.pop_back(), r.ranges[1] -= 1, r.ranges[2] -= 1; },
       "FormatException: Truncated desktop path"},
      {"line first", [](SceneReply& r) { r.geometry[0] = 1; }, "FormatException: Desktop path has no start"},
      {"degenerate transform", [](SceneReply& r) { r.transforms = std::vector<double>{1, 2, 2, 4, 0, 0}; },
       "FormatException: Degenerate desktop scene transform"},
      {"transform past 1e7", [](SceneReply& r) { r.transforms = std::vector<double>{1, 0, 0, 1, 2e7, 0}; }, number},
      {"replaceAnnotations", [](SceneReply& r) { r.replaceAnnotations = true; }, "ok"},
  };
  for (const Row& row : rows) {
    // A fresh reply for each row keeps one row's change from reaching the next.
    SceneReply reply = oneLine();
    row.change(reply);
    EXPECT_EQ(decodeOutcome(reply.value()), row.expected) << row.name;
  }
  EXPECT_EQ(decodeOutcome(V("scene")), "FormatException: Unsupported desktop scene");
  // The map stays complete apart from its version, so the failure can come from the version alone.
  V two = oneLine().value();
  std::get<EncodableMap>(two)[V("formatVersion")] = V(int32_t(2));
  EXPECT_EQ(decodeOutcome(two), "FormatException: Unsupported desktop scene");
  V listRanges = oneLine().value();  // a list of numbers is not an int32 array
  // These are the same four numbers that the valid reply sends, so only the kind of container is
  // wrong.
  std::get<EncodableMap>(listRanges)[V("ranges")] =
      V(vexa::EncodableList{V(int32_t(0)), V(int32_t(6)), V(int32_t(6)), V(int32_t(0))});
  EXPECT_EQ(decodeOutcome(listRanges), structure);
  // The integer 1 does not pass for a boolean.
  V badReplace = oneLine().value();
  std::get<EncodableMap>(badReplace)[V("replaceAnnotations")] = V(int32_t(1));
  EXPECT_EQ(decodeOutcome(badReplace), structure);
}

TEST(SceneTest, PathsOvalsAndTransformsAreStoredAsDecoded) {
  SceneReply empty;
  const auto none = decode(empty);
  EXPECT_TRUE(none->paths().empty());
  EXPECT_EQ(none->footprint(), 0);
  EXPECT_FALSE(none->replaceAnnotations());
  EXPECT_FALSE(none->selection());

  SceneReply reply;
  reply.transforms = std::vector<double>{};
  // Opcode 4 takes left, top, width and height. A width of 0 is allowed, while the -1 further down
  // is refused.
  reply.add(Item{{4, 10, 10, 0, 20}});                                     // an oval of width 0
  // The second list is the clip, the triangle (0, 0), (50, 0), (50, 50). The last list is a
  // transform that shifts by 0.5 along x, so it is not the identity and has to be stored.
  reply.add(Item{kLine, {0, 0, 0, 1, 50, 0, 1, 50, 50, 3}, {0, 0, 0, 1, 1, 0, 0, 0}, {0, 1, 1, 1, 1, 0}, {1, 0, 0, 1, 0.5, 0}});
  reply.add(Item{{4, 0, 0, 10, 10, 1, 20, 20}, {}, {1, 0, 0, 0.5, 3, 0, 0, 0}});
  const auto scene = decode(reply);
  ASSERT_EQ(scene->paths().size(), 3u);
  EXPECT_FALSE(scene->paths()[0].transform);  // the identity is stored as none
  ASSERT_TRUE(scene->paths()[1].transform);
  EXPECT_EQ(*scene->paths()[1].transform, QTransform(1, 0, 0, 1, 0.5, 0));
  ASSERT_TRUE(scene->paths()[1].clip);
  EXPECT_TRUE(scene->paths()[1].clip->contains(QPointF(25, 25)));
  const WindowsScenePaint& paint = scene->paths()[1].paint;
  EXPECT_EQ(paint.cap, WindowsStrokeCap::butt);
  EXPECT_EQ(paint.join, WindowsStrokeJoin::miter);
  EXPECT_EQ(paint.style, WindowsPaintStyle::fill);
  EXPECT_EQ(paint.blend, WindowsBlendMode::multiply);
  // The fifth flag defaults to source-over when an item sets no flags of its own.
  EXPECT_EQ(scene->paths()[2].paint.blend, WindowsBlendMode::sourceOver);
  // An oval counts as the start of its run.
  EXPECT_EQ(scene->paths()[2].path.currentPosition(), QPointF(20, 20));
  // The geometry, clip values included, costs 8 bytes a value; a path adds 16 for ranges, 64 for
  // style, 24 for flags and 48 for its transform. Here that is 29 * 8 + 3 * 152 = 688. The
  // identity transforms are charged although they are stored as none.
  EXPECT_EQ(scene->footprint(), int64_t(reply.geometry.size()) * 8 + 3 * 16 + 3 * 64 + 3 * 24 + 3 * 48);

  SceneReply negative;
  negative.add(Item{{4, 10, 10, -1, 20}});
  EXPECT_EQ(outcome([&] { decode(negative); }), "FormatException: Invalid desktop oval");
}

// The stretches of a dashed path as (start x, end x) of each dash along a horizontal line.
std::vector<std::pair<double, double>> dashesOf(const QPainterPath& path) {
  std::vector<std::pair<double, double>> dashes;
  // Relies on the path starting with a move, since a line needs an entry to extend. Further lines
  // of the same dash overwrite its end, and y is dropped.
  for (int k = 0; k < path.elementCount(); ++k) {
    const QPainterPath::Element e = path.elementAt(k);
    if (e.isMoveTo()) dashes.emplace_back(e.x, e.x);
    else dashes.back().second = e.x;
  }
  return dashes;
}

TEST(SceneTest, DashesStartWhereThePhaseSaysOnEveryContour) {
  SceneReply reply;
  // Two contours along y = 10 and y = 30, each 20 long.
  reply.add(Item{{0, 0, 10, 1, 20, 10, 0, 0, 30, 1, 20, 30}, {}, {0, 0, 0, 1, 1, -3, 4, 6}, {1, 0, 0, 0, 0, 0}});
  const auto scene = decode(reply);
  const QPainterPath& path = scene->paths()[0].path;
  const auto dashes = dashesOf(path);
  // Dash 4 and gap 6 repeat every 10, and the phase of -3 holds the first dash back by 3. That
  // gives 3 to 7 and 13 to 17; the next would start at 23, past the end at 20. The second contour
  // starts again from the phase instead of carrying on from the first.
  const std::vector<std::pair<double, double>> expected{{3, 7}, {13, 17}, {3, 7}, {13, 17}};
  // Stops here on a mismatch, because the loop indexes both lists with the same k.
  ASSERT_EQ(dashes.size(), expected.size());
  for (std::size_t k = 0; k < dashes.size(); ++k) {
    EXPECT_NEAR(dashes[k].first, expected[k].first, 1e-9) << k;
    EXPECT_NEAR(dashes[k].second, expected[k].second, 1e-9) << k;
  }
  // Two dashes of a move and a line fill elements 0 to 3, so element 4 opens the second contour.
  EXPECT_NEAR(path.elementAt(4).y, 30, 1e-9);

  // A closed square is measured with its closing side: 40 long, dashes of 10 every 20.
  int budget = 1000;
  // The temporary vector lives until the end of this statement. That is long enough, as the
  // returned path holds its own elements.
  QPainterPath square = scene_geometry::decodePath(
      std::vector<double>{0, 0, 0, 1, 10, 0, 1, 10, 10, 1, 0, 10, 3}.data(), 13);
  const QPainterPath dashedSquare = scene_geometry::dashed(square, budget, 10, 10, 0);
  // Dashing lowers the budget by one step for the contour and one for each period: 40 / 20 = 2.
  EXPECT_EQ(budget, 1000 - 1 - 2);
  EXPECT_EQ(dashedSquare.elementCount(), 4);  // (0,0)-(10,0) and (10,10)-(0,10)
  EXPECT_EQ(QPointF(dashedSquare.elementAt(3).x, dashedSquare.elementAt(3).y), QPointF(0, 10));
  // A circle of radius 10 is about 62.8 long: dashes of 5 every 10 give 7 stretches on it.
  budget = 1000;
  QPainterPath circle = scene_geometry::decodePath(std::vector<double>{4, 0, 0, 20, 20}.data(), 5);
  // Dashes start at 0, 10 and so on up to 60, which makes seven; the last is cut short where the
  // circle closes at about 62.8.
  const QPainterPath dashedCircle = scene_geometry::dashed(circle, budget, 5, 5, 0);
  int moves = 0;
  for (int k = 0; k < dashedCircle.elementCount(); ++k) moves += dashedCircle.elementAt(k).isMoveTo();
  EXPECT_EQ(moves, 7);
  for (int k = 0; k < dashedCircle.elementCount(); ++k) {
    // Dash ends lie on the circle; control points need not.
    const bool end = dashedCircle.elementAt(k).isMoveTo() ||
                     (k >= 2 && dashedCircle.elementAt(k - 2).isCurveTo());
    // A cubic takes three path elements, a curve-to and two data elements, and the last of them is
    // its end point. So element k is an end when k - 2 is a curve-to.
    if (!end) continue;
    const QPointF p(dashedCircle.elementAt(k).x, dashedCircle.elementAt(k).y);
    EXPECT_NEAR(std::hypot(p.x() - 10, p.y() - 10), 10, 0.05) << k;  // stays on the circle
  }

  SceneReply filled;
  // The same dash values as in the first item, but with the fill flag set. Dashing applies to
  // strokes, so the move and the line stay as they are.
  filled.add(Item{{0, 0, 10, 1, 20, 10}, {}, {0, 0, 0, 1, 1, -3, 4, 6}, {1, 0, 0, 1, 0, 0}});
  EXPECT_EQ(decode(filled)->paths()[0].path.elementCount(), 2);  // drawn undashed

  SceneReply costly;  // 100 contours of 1,000 units with a period of 1: about 100,100 steps each item
  std::vector<double> geometry;
  for (int k = 0; k < 100; ++k) geometry.insert(geometry.end(), {0, 0, double(k), 1, 1000, double(k)});
  // Dash 0.5 and gap 0.5 make the period 1, so an item costs 100 * (1 + 1,000) steps.
  costly.add(Item{geometry, {}, {0, 0, 0, 1, 1, 0, 0.5, 0.5}, {1, 0, 0, 0, 0, 0}});
  costly.add(Item{geometry, {}, {0, 0, 0, 1, 1, 0, 0.5, 0.5}, {1, 0, 0, 0, 0, 0}});
  EXPECT_EQ(outcome([&] { decode(costly); }), "ok");
  // Two items, about 200,200 steps, are accepted and the third, at about 300,300, is not. The
  // budget is therefore shared by the paths of a scene; no item here exceeds it alone.
  costly.add(Item{geometry, {}, {0, 0, 0, 1, 1, 0, 0.5, 0.5}, {1, 0, 0, 0, 0, 0}});
  EXPECT_EQ(outcome([&] { decode(costly); }), "FormatException: Desktop dash work exceeds limits");
}

TEST(SceneTest, AFootprintOutlineOfOverlappingContoursBecomesOneOutline) {
  // The squares (0, 0)-(20, 20) and (10, 10)-(30, 30) overlap between 10 and 20 on both axes.
  const std::vector<double> twoSquares{0, 0, 0, 1, 20, 0, 1, 20, 20, 1, 0, 20, 3,
                                       0, 10, 10, 1, 30, 10, 1, 30, 30, 1, 10, 30, 3};
  SceneReply reply;
  // The sixth flag marks a footprint outline. The fill flag is 0 here, so this is a stroke and its
  // contours get merged.
  reply.add(Item{twoSquares, {}, {0, 0, 0, 1, 2, 0, 0, 0}, {0, 0, 0, 0, 0, 1}});
  reply.add(Item{twoSquares, {}, {0, 0, 0, 1, 2, 0, 0, 0}, {0, 0, 0, 1, 0, 1}});  // filled: kept
  const auto scene = decode(reply);
  // Counts contours by their moves, since a contour opens with one.
  auto contours = [](const QPainterPath& path) {
    int moves = 0;
    for (int k = 0; k < path.elementCount(); ++k) moves += path.elementAt(k).isMoveTo();
    return moves;
  };
  EXPECT_TRUE(scene->paths()[0].footprintOutline);
  EXPECT_EQ(contours(scene->paths()[0].path), 1);
  // (15, 15) is in the overlap and must remain inside. (25, 5) is within the bounding box but in
  // neither square, so the merged outline has to follow the squares.
  EXPECT_TRUE(scene->paths()[0].path.contains(QPointF(15, 15)));
  EXPECT_FALSE(scene->paths()[0].path.contains(QPointF(25, 5)));
  EXPECT_EQ(contours(scene->paths()[1].path), 2);
}

TEST(SceneTest, ImagesKeepTheirSlotsAndPlacementRules) {
  const std::string descriptor = "FormatException: Invalid desktop image descriptor";
  struct Row {
    const char* name;
    std::function<void(SceneReply&)> change;
    std::string expected;
  };
  // An image has three slot values, its slot, pixel width and pixel height, so index 3 is the slot
  // of the second image and index 6 that of the third. Its 13 placement values are four corner
  // points, four crop edges and the opacity. Slots may repeat but not fall, and may not exceed the
  // number of paths. 16384 x 1024 is exactly 16,777,216 pixels and passes; one more row fails.
  // Moving one corner by 1 breaks the parallelogram that an affine placement needs.
  const std::vector<Row> rows = {
      {"as sent", [](SceneReply&) {}, "ok"},
      {"slots 0, 2, 1", [](SceneReply& r) { r.imageSlots[3] = 2, r.imageSlots[6] = 1; }, descriptor},
      {"slot past the paths", [](SceneReply& r) { r.imageSlots[6] = 3; }, descriptor},
      {"upper-case key", [](SceneReply& r) { r.imageKeys[0] = std::string(64, 'A'); }, descriptor},
      {"pixels past 16,777,216", [](SceneReply& r) { r.imageSlots[1] = 16384, r.imageSlots[2] = 1025; }, descriptor},
      {"16384 x 1024", [](SceneReply& r) { r.imageSlots[1] = 16384, r.imageSlots[2] = 1024; }, "ok"},
      {"blend 2", [](SceneReply& r) { r.imageBlendModes = std::vector<int32_t>{0, 2, 0}; }, descriptor},
      {"blend list short", [](SceneReply& r) { r.imageBlendModes = std::vector<int32_t>{0}; },
       "FormatException: Invalid desktop image scene structure"},
      {"placement short", [](SceneReply& r) { r.imagePlacement.pop_back(); },
       "FormatException: Invalid desktop image scene structure"},
      {"corner off the page", [](SceneReply& r) { r.imagePlacement[2] = 101; }, "FormatException: Invalid desktop scene number"},
      {"corner 2 off", [](SceneReply& r) { r.imagePlacement[4] -= 1; },
       "FormatException: Invalid affine desktop image placement"},
      {"empty crop", [](SceneReply& r) { r.imagePlacement[10] = r.imagePlacement[8]; }, "FormatException: Invalid desktop image crop"},
      {"opacity 0.04", [](SceneReply& r) { r.imagePlacement[12] = 0.04; }, "FormatException: Invalid desktop scene number"},
  };
  for (const Row& row : rows) {
    SceneReply reply;
    reply.add(Item{kLine});
    reply.add(Item{kLine});
    reply.addImage(imageKey('a'), 0, QRectF(10, 10, 20, 20));
    reply.addImage(imageKey('b'), 1, QRectF(10, 10, 20, 20));
    reply.addImage(imageKey('c'), 2, QRectF(10, 10, 20, 20));  // slot = item count: after all paths
    row.change(reply);
    EXPECT_EQ(decodeOutcome(reply.value()), row.expected) << row.name;
  }
  SceneReply reply;
  reply.add(Item{kLine});
  reply.addImage(imageKey('a'), 1, QRectF(10, 10, 20, 20), 0.5);
  const auto scene = decode(reply);
  ASSERT_EQ(scene->images().size(), 1u);
  EXPECT_EQ(scene->images()[0].slot, 1);
  EXPECT_FALSE(scene->images()[0].multiply);  // no blend modes: source-over
  EXPECT_EQ(scene->images()[0].opacity, 0.5);
  // 48 + 16 + 64 + 24 = 152 for the path and 188 for the image. This reply sends no transforms, so
  // the 48 bytes for one are not charged.
  EXPECT_EQ(scene->footprint(), 6 * 8 + 16 + 64 + 24 + 188);
}

TEST(SceneTest, SelectionsAndTextBoxesDecodeWithTheScene) {
  SceneReply reply = oneLine();
  reply.selection = V();
  EXPECT_FALSE(decode(reply)->selection());  // null is no selection
  // A map is taken as a selection and checked, so one with nothing but a page fails where null
  // passed.
  reply.selection = V(EncodableMap{{V("page"), V(int32_t(1))}});
  EXPECT_EQ(outcome([&] { decode(reply); }), "FormatException: Invalid desktop selection state");

  ArchiveParagraph paragraph;
  paragraph.spacing = {20, 0, 0, 0, 0};  // first line indent below the start indent
  SceneReply text = oneLine();
  text.textBoxes.push_back(textBox(ArchiveWriter::write({paragraph}), QRectF(0, 0, 50, 50), 1, 0, {""}));
  // This is an UnsupportedError, unlike the FormatException that malformed replies give.
  EXPECT_EQ(outcome([&] { decode(text); }), "UnsupportedError: Desktop hanging text layout is pending");
}

// A scene whose transport size is `total` bytes: one path of the largest geometry and text
// boxes whose marker labels bring the sum to the byte.
SceneReply sceneOfBytes(int64_t total) {
  SceneReply reply;
  // Large enough for the text boxes of 1500 x 150 added below.
  reply.size = {2000, 2000};
  std::vector<double> path{0, 0, 0};
  while (path.size() + 10 < std::size_t(WindowsScene::kMaxGeometryValues)) path.insert(path.end(), {1, 1, 1});
  // A move or line takes three values and an oval five. Lines fill the path up to ten values short
  // of the maximum, and two ovals bring it there exactly, which the next check confirms.
  path.insert(path.end(), {4, 1, 1, 2, 2, 4, 1, 1, 2, 2});
  EXPECT_EQ(path.size(), std::size_t(WindowsScene::kMaxGeometryValues));
  reply.add(Item{path});
  // Takes off the cost of the single path; the text boxes have to use up what is left.
  int64_t remaining = total - int64_t(path.size()) * 8 - 16 - 64 - 24;
  ArchiveParagraph paragraph;
  paragraph.runs[0].text = std::string(500, 'x');
  while (remaining > 0) {
    // Paragraphs of about 735 charged bytes, then marker labels for the last few.
    int count = 2048;
    QByteArray archive;
    for (;;) {
      archive = ArchiveWriter::write(std::vector<ArchiveParagraph>(count, paragraph));
      // A box costs its archive, 64 bytes per paragraph for the marker entry, and 336 for itself.
      // This is the cost with empty labels.
      const int64_t bare = archive.size() + int64_t(count) * 64 + 336;
      if (bare <= remaining || count == 1) break;
      // Drops as many paragraphs as the excess calls for, but at least one, so that the loop ends:
      // an excess of 7,350 bytes drops 10 and one of 100 drops 1. At least one paragraph is kept.
      count = std::max(1, count - std::max<int>(1, int((bare - remaining) / 735)));
    }
    int64_t spare = remaining - (archive.size() + int64_t(count) * 64 + 336);
    // If the labels of a full box, at 64 bytes each, cannot take up the rest, another box must
    // follow. The labels then stay empty and the rest is carried over.
    if (count == 2048 && spare > int64_t(count) * 64) spare = 0;  // not the last box yet
    std::vector<std::string> markers(count);
    for (std::string& marker : markers) {
      // Labels are filled in order up to 64 bytes: a spare of 150 gives lengths 64, 64 and 22,
      // then empty ones.
      const int64_t bytes = std::min<int64_t>(64, spare);
      marker.assign(std::size_t(bytes), 'm');
      spare -= bytes;
    }
    EXPECT_EQ(spare, 0);
    // Adds up the cost again from the labels as written, so `remaining` follows what the box
    // really holds.
    int64_t charged = archive.size() + 336;
    for (const std::string& marker : markers) charged += int64_t(marker.size()) + 64;
    reply.textBoxes.push_back(textBox(archive, QRectF(0, 0, 1500, 150), 1, 0, markers));
    remaining -= charged;
  }
  // The loop also ends when a box overshoots, so this check tells an exact fit from a negative
  // rest.
  EXPECT_EQ(remaining, 0);
  return reply;
}

TEST(SceneTest, TheTransportLimitHoldsToTheByte) {
  // The allowance comes off the transport limit first; what is left is the largest sum that decode
  // accepts.
  const int64_t limit = WindowsScene::kTransportLimit - WindowsScene::kTransportAllowance;
  EXPECT_EQ(limit, 16773120);
  const SceneReply atLimit = sceneOfBytes(limit);
  std::shared_ptr<WindowsScene> scene;
  EXPECT_EQ(outcome([&] { scene = decode(atLimit); }), "ok");
  // Stops the test if decoding failed, as the lines below dereference the scene.
  ASSERT_TRUE(scene);
  // The footprint equals the size asked of sceneOfBytes, so the costs assumed there agree with
  // those that decode counts.
  EXPECT_EQ(scene->footprint(), limit);
  // Decoding already prepares the text boxes. After dispose they stay in the list and report
  // themselves as disposed.
  EXPECT_TRUE(scene->texts().front()->prepared());
  scene->dispose();
  EXPECT_TRUE(scene->texts().front()->disposed());
  // A single byte more is refused, which together with the accepted scene above fixes the limit
  // exactly.
  EXPECT_EQ(outcome([&] { decode(sceneOfBytes(limit + 1)); }),
            "FormatException: Desktop scene transport exceeds limit");
}

}  // namespace
}  // namespace quillary_vexa::testing_support
