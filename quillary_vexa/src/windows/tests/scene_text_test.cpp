// Text boxes of a scene: descriptor checks, layout with markers, and the editing geometry,
// asserted as invariants (boundaries, containment, order, round trips), never as pixels.

#include "text_test_support.h"

#include "windows/scene_text.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <functional>

// Qt needs a QGuiApplication before fonts can be used, and nearly all tests here lay out or paint
// text.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;
using quillary::text::ListKind;
using quillary::text::TextParagraph;

// The fault table depends on this size: x = 601 is just off the page, and the placement tolerance
// there is scaled by the longer side, 800.
const QSizeF kPage(600, 800);

// One text box as plain fields, valid by default apart from its archive and markers, so that a
// test can spoil a single field before encoding it.
struct Descriptor {
  std::vector<uint8_t> archive;
  std::vector<double> placement{10, 20, 310, 20, 310, 220, 10, 220, 1};  // 300 x 200
  std::vector<int32_t> slot{0, 0};
  std::vector<std::string> markers;
  std::optional<std::string> id;

  V value() const {
    EncodableMap map;
    map[V("archive")] = V(archive);
    map[V("placement")] = V(placement);
    map[V("slot")] = V(slot);
    EncodableList labels;
    for (const std::string& marker : markers) labels.push_back(V(marker));
    map[V("markers")] = V(labels);
    if (id) map[V("id")] = V(*id);
    return V(map);
  }
};

// Without explicit markers each paragraph gets an empty one, because the decoder wants as many
// markers as paragraphs. The count is taken before the paragraphs are moved into the archive;
// afterwards the vector could be empty.
Descriptor descriptor(std::vector<TextParagraph> paragraphs, std::vector<std::string> markers = {}) {
  Descriptor d;
  if (markers.empty()) markers.assign(paragraphs.size(), "");
  d.archive = engineArchive(std::move(paragraphs));
  d.markers = std::move(markers);
  return d;
}

// Only the text box list is encoded. The paths and images that stacking is checked against are
// handed to the decoder separately.
V scene(std::vector<Descriptor> boxes) {
  EncodableList list;
  for (const Descriptor& box : boxes) list.push_back(box.value());
  EncodableMap map;
  map[V("textBoxes")] = V(list);
  return V(map);
}

// Stands in for the rest of the scene: a path count, and images of which only the slot is set.
// Fonts are passed as null, which still allows layout, unlike a font map that lacks the face.
std::vector<std::unique_ptr<WindowsSceneText>> decode(const V& value, int paths = 0,
                                                      std::vector<int> imageSlots = {}) {
  std::vector<WindowsSceneImage> images(imageSlots.size());
  for (std::size_t k = 0; k < imageSlots.size(); ++k) images[k].slot = imageSlots[k];
  return WindowsSceneText::decode(value, paths, images, kPage, nullptr);
}

// Decodes a single box and lays it out, so the geometry queries can be used at once. Ownership
// moves out of the temporary vector to the caller.
std::unique_ptr<WindowsSceneText> prepared(const Descriptor& d) {
  auto boxes = decode(scene({d}));
  boxes.at(0)->prepare();
  return std::move(boxes.at(0));
}

// Each row starts from the same valid descriptor, spoils one thing and names the exact outcome.
// Accepted neighbours such as 64 bytes or opacity 0.05 pin the limit from the other side.
TEST(SceneTextTest, DescriptorFaultsFailWithTheirMessages) {
  struct Row {
    const char* name;
    std::function<void(Descriptor&)> change;
    const char* expected;
    int paths = 0;
    std::vector<int> images = {};
  };
  // Corner 2 must equal corner 1 + corner 3 - corner 0, here x = 310 + 10 - 10 = 310. A shift of
  // 1.6e-5 is refused and one of 4e-6 passes. The flat frame sets x to 600 = 310 + 300 - 10, which
  // keeps it on the page and closes the parallelogram, so only the missing area is at fault. In
  // the stacking rows the single image has slot 1, so a box behind path slot 0 cannot follow it
  // and a box at path slot 2 cannot precede it.
  const std::vector<Row> rows = {
      {"as sent", [](Descriptor&) {}, "ok"},
      {"8 placement numbers", [](Descriptor& d) { d.placement.pop_back(); }, "FormatException: Invalid desktop text descriptor"},
      {"3-number slot", [](Descriptor& d) { d.slot.push_back(0); }, "FormatException: Invalid desktop text descriptor"},
      {"empty archive", [](Descriptor& d) { d.archive.clear(); }, "FormatException: Truncated desktop rich text archive"},
      {"identity", [](Descriptor& d) { d.id = std::string(32, 'a'); }, "ok"},
      {"upper-case identity", [](Descriptor& d) { d.id = std::string(32, 'A'); }, "FormatException: Invalid desktop text identity"},
      {"short identity", [](Descriptor& d) { d.id = std::string(31, 'a'); }, "FormatException: Invalid desktop text identity"},
      {"corner off the page", [](Descriptor& d) { d.placement[2] = 601; }, "FormatException: Invalid desktop scene number"},
      {"corner 2 off the parallelogram", [](Descriptor& d) { d.placement[4] += 800 * 1e-8 * 2; },
       "FormatException: Invalid desktop text affine placement"},
      {"corner 2 within tolerance", [](Descriptor& d) { d.placement[4] -= 800 * 1e-8 * 0.5; }, "ok"},
      {"flat frame", [](Descriptor& d) { d.placement = {10, 20, 310, 20, 610, 20, 300, 20, 1}; d.placement[4] = 600; },
       "FormatException: Invalid desktop text affine placement"},
      {"marker of 65 bytes", [](Descriptor& d) { d.markers[0] = std::string(65, 'x'); }, "FormatException: Invalid desktop text list labels"},
      {"marker of 64 bytes", [](Descriptor& d) { d.markers[0] = std::string(64, 'x'); }, "ok"},
      {"marker with a C1 control", [](Descriptor& d) { d.markers[0] = "1\xC2\x85"; }, "FormatException: Invalid desktop text list labels"},
      {"one marker too many", [](Descriptor& d) { d.markers.push_back(""); }, "FormatException: Invalid desktop text list labels"},
      {"opacity 0.04", [](Descriptor& d) { d.placement[8] = 0.04; }, "FormatException: Invalid desktop scene number"},
      {"opacity 0.05", [](Descriptor& d) { d.placement[8] = 0.05; }, "ok"},
      {"path slot past the paths", [](Descriptor& d) { d.slot = {3, 0}; }, "FormatException: Invalid desktop text stacking", 2},
      {"before an image it should follow", [](Descriptor& d) { d.slot = {0, 1}; },
       "FormatException: Invalid desktop text stacking", 2, {1}},
      {"after an image it should precede", [](Descriptor& d) { d.slot = {2, 0}; },
       "FormatException: Invalid desktop text stacking", 2, {1}},
      {"between paths, after its image", [](Descriptor& d) { d.slot = {1, 1}; }, "ok", 2, {1}},
  };
  // The descriptor is rebuilt for each row, so no change carries over into the next one.
  for (const Row& row : rows) {
    Descriptor d = descriptor({engineParagraph("Hello")});
    row.change(d);
    EXPECT_EQ(outcome([&] { decode(scene({d}), row.paths, row.images); }), row.expected) << row.name;
  }
  // A value of the wrong type under the key is an error, while a missing key simply means that the
  // scene has no text boxes.
  EXPECT_EQ(outcome([] { decode(V(EncodableMap{{V("textBoxes"), V("x")}})); }),
            "FormatException: Invalid desktop text scene");
  EXPECT_TRUE(decode(V(EncodableMap{})).empty());
}

TEST(SceneTextTest, BoxesComeInStackingOrderWithTheirFootprint) {
  Descriptor first = descriptor({engineParagraph("a"), engineParagraph("b")}, {"1.", ""});
  first.slot = {1, 0};
  Descriptor second = first;
  second.slot = {0, 0};
  // The list must already be in drawing order: path slot 1 followed by path slot 0 is refused, not
  // sorted. Slot 2 with two paths is allowed and places the box after the last path.
  EXPECT_EQ(outcome([&] { decode(scene({first, second}), 2); }),
            "FormatException: Invalid desktop text stacking");
  second.slot = {2, 0};
  const auto boxes = decode(scene({first, second}), 2);
  ASSERT_EQ(boxes.size(), 2u);
  // The footprint adds up the archive bytes, the bytes of each marker plus 64, and a constant 336.
  // The marker "1." counts 2 + 64 and the empty one 0 + 64, so the box comes to the archive size
  // plus 466.
  EXPECT_EQ(boxes[0]->footprint(), int64_t(first.archive.size()) + (2 + 64) + (0 + 64) + 336);
  EXPECT_EQ(boxes[0]->plainText(), QStringLiteral("a\nb"));
  EXPECT_DOUBLE_EQ(boxes[0]->width(), 300);
  EXPECT_DOUBLE_EQ(boxes[0]->height(), 200);
  // The frame starts at (10, 20) and is not scaled, so this page point is (90, 50) inside the box.
  // Mapping it back must give the same point.
  const QPointF page(100, 70);
  const QPointF local = boxes[0]->localPoint(page);
  EXPECT_NEAR(boxes[0]->physicalPoint(local).x(), page.x(), 1e-9);
  EXPECT_NEAR(boxes[0]->physicalPoint(local).y(), page.y(), 1e-9);
}

// The paragraphs set no direction themselves, so the sides asserted below follow from their text.
// The targets are compared with the middle of the box, which keeps the test independent of font
// widths.
TEST(SceneTextTest, EnglishAndArabicChecklistsPlaceTheirMarkersOnTheirSides) {
  TextParagraph english = engineParagraph("Buy milk and bread for the week");
  english.listKind = ListKind::checklist;
  english.checked = true;
  TextParagraph arabic = engineParagraph("\xD8\xB4\xD8\xB1\xD8\xA7\xD8\xA1 \xD8\xA7\xD9\x84\xD8\xAE\xD8\xA8\xD8\xB2");
  arabic.listKind = ListKind::checklist;
  auto box = prepared(descriptor({english, arabic}, {"\xE2\x98\x91", "\xD9\xA1."}));
  ASSERT_TRUE(box->prepared());
  ASSERT_EQ(box->layouts().size(), 2u);
  EXPECT_FALSE(box->layouts()[0].rightToLeft);
  EXPECT_TRUE(box->layouts()[1].rightToLeft);
  const auto targets = box->checklistTargets();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_LT(targets[0].rect.right(), box->width() / 2);
  EXPECT_GT(targets[1].rect.left(), box->width() / 2);
  EXPECT_TRUE(targets[0].checked);
  EXPECT_FALSE(targets[1].checked);
  // Offsets run through the joined plain text. The English paragraph has 31 characters and a line
  // feed follows, so the Arabic one starts at 32. The byte length can be used because the English
  // text is plain ASCII.
  EXPECT_EQ(targets[1].start, int(english.runs[0].text.size()) + 1);
  const QRectF box0(0, 0, box->width(), box->height());
  for (const auto& target : targets) EXPECT_TRUE(box0.contains(target.rect));
  // the English text starts after the marker's reserve, the Arabic one ends before it
  const auto englishCaret = box->caretRect({0, false});
  const auto arabicCaret = box->caretRect({targets[1].start, false});
  ASSERT_TRUE(englishCaret && arabicCaret);
  // The 3 units of slack let a caret overlap the edge of its marker's target slightly, while still
  // failing if text and marker swap sides.
  EXPECT_GE(englishCaret->left(), targets[0].rect.right() - 3);
  EXPECT_LE(arabicCaret->right(), targets[1].rect.left() + 3);
  const auto hit = box->checklistAt(targets[1].rect.center());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->start, targets[1].start);
  EXPECT_FALSE(box->checklistAt(QPointF(box->width() / 2, box->height() - 1)));

  // The frame ends at (310, 220), so the whole box fits into this image. One pixel that is not
  // white is enough, since glyph shapes depend on the fonts at hand.
  QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  box->paint(painter);
  painter.end();
  bool inked = false;
  for (int y = 0; y < image.height() && !inked; ++y) {
    for (int x = 0; x < image.width() && !inked; ++x) inked = image.pixel(x, y) != qRgb(255, 255, 255);
  }
  EXPECT_TRUE(inked);
}

// Checks the limit from both sides by choosing the space before the second paragraph so that its
// top lands just above the limit or exactly on it.
TEST(SceneTextTest, ParagraphsTwoMaximumSizesBelowTheBoxAreNotLaidOut) {
  auto laidOut = [](double spaceBefore) {
    TextParagraph second = engineParagraph("below", 12);
    second.spaceBefore = spaceBefore;
    Descriptor d = descriptor({engineParagraph("top", 12), second, engineParagraph("after", 12)});
    d.placement = {0, 0, 300, 0, 300, 40, 0, 40, 1};
    auto box = prepared(d);
    return box->layouts().size();
  };
  // Measured at the same width of 300, so the paragraph wraps as it does in the lower box and the
  // limit can be worked out without knowing the font.
  const double firstHeight = [] {
    Descriptor d = descriptor({engineParagraph("top", 12)});
    return prepared(d)->layouts()[0].paragraph->height();
  }();
  // top of the second paragraph = first height + space before; layout stops at 40 + 2 * 12,
  // and the third paragraph starts further down still
  EXPECT_EQ(laidOut(64 - firstHeight - 0.5), 2u);
  // With a top of exactly 64 the paragraph is already skipped; at 63.5 in the check before, it was
  // still laid out.
  EXPECT_EQ(laidOut(64 - firstHeight), 1u);
}

// Faults that only show at layout pass decoding and are thrown by the prepare call. The sound
// first paragraph must not survive as a partial layout when the second one fails.
TEST(SceneTextTest, LayoutFaultsLeaveNoLayout) {
  TextParagraph hanging = engineParagraph("hanging");
  // The first line starts left of the following lines, 10 against 20, which makes this a hanging
  // indent.
  hanging.leadingIndent = 20;
  hanging.firstLineIndent = 10;
  auto boxes = decode(scene({descriptor({engineParagraph("fine"), hanging})}));
  EXPECT_EQ(outcome([&] { boxes[0]->prepare(); }),
            "UnsupportedError: Desktop hanging text layout is pending");
  EXPECT_FALSE(boxes[0]->prepared());
  EXPECT_TRUE(boxes[0]->layouts().empty());
  EXPECT_EQ(outcome([&] { boxes[0]->caretRect({0, false}); }),
            "StateError: Desktop text display has no active layout");

  // An indent of 300 uses up the whole box width. Both indents are equal so that the hanging check
  // above does not fire first.
  TextParagraph wide = engineParagraph("wide");
  wide.leadingIndent = 300;
  wide.firstLineIndent = 300;
  auto narrow = decode(scene({descriptor({wide})}));
  EXPECT_EQ(outcome([&] { narrow[0]->prepare(); }),
            "FormatException: Desktop paragraph has no layout width");

  // The font map exists but is empty, so the lookup fails for the run's face. With a null map, as
  // in the other tests, the same paragraph could be laid out.
  auto missing = WindowsSceneText::decode(scene({descriptor({engineParagraph("x")})}), 0, {},
                                          kPage, std::make_shared<const WindowsResolvedFonts>());
  EXPECT_EQ(outcome([&] { missing[0]->prepare(); }),
            "FormatException: Desktop display font was not prepared");
}

// Walks all offsets of the joined text, covering a character outside the basic plane, soft wraps,
// an empty paragraph and a forced line break inside an indented one.
TEST(SceneTextTest, CaretsExistOnEveryBoundaryAndRoundTripThroughPositions) {
  TextParagraph first = engineParagraph("Hello \xF0\x9F\x98\x80 world, a long line that wraps around twice in a narrow box");
  TextParagraph indented = engineParagraph("indented\xE2\x80\xA8" "second line");
  indented.firstLineIndent = 16;
  indented.spaceBefore = 8;
  auto box = prepared(descriptor({first, engineParagraph(""), indented}));
  const QString text = box->plainText();
  const QRectF bounds(0, 0, box->width(), box->height());
  double lastTop = -1;
  for (int offset = 0; offset <= text.size(); ++offset) {
    // The emoji takes two UTF-16 units, 6 and 7, so offset 7 falls inside it. Such an offset must
    // raise an error and not be rounded to a neighbour.
    if (!windowsTextScalarBoundary(text, offset)) {
      EXPECT_EQ(outcome([&] { box->caretRect({offset, false}); }),
                "FormatException: Invalid desktop caret position");
      continue;
    }
    const auto caret = box->caretRect({offset, false});
    ASSERT_TRUE(caret) << offset;
    EXPECT_TRUE(bounds.contains(*caret)) << offset;
    EXPECT_GE(caret->top(), lastTop - 0.01) << "carets run in line order at " << offset;
    lastTop = caret->top();
    // The probe is moved a hair to the right so that it does not lie exactly on the caret's centre
    // line.
    const auto back = box->positionAt(caret->center() + QPointF(0.01, 0));
    ASSERT_TRUE(back) << offset;
    // A different offset is accepted only if its own caret lies on the same visual line, within
    // 0.5 units.
    const bool atWrap = back->offset != offset;
    if (atWrap) {
      // a soft line end and the next line's start share one place on screen only in text
      const auto other = box->caretRect(*back);
      ASSERT_TRUE(other);
      EXPECT_NEAR(other->center().y(), caret->center().y(), 0.5) << offset;
    }
  }
  // the empty paragraph's caret is at least its run's size high
  const int emptyStart = int(QString::fromStdString(first.runs[0].text).size()) + 1;
  const auto caret = box->caretRect({emptyStart, false});
  ASSERT_TRUE(caret);
  EXPECT_GE(caret->height(), 12 - 1e-9);

  // upstream right after the line separator stands at the start of the next visual line
  const int indentedStart = emptyStart + 1;
  const int afterSeparator = indentedStart + 9;
  const auto upstream = box->caretRect({afterSeparator, true});
  const auto downstream = box->caretRect({afterSeparator, false});
  const auto lineStart = box->caretRect({indentedStart, false});
  ASSERT_TRUE(upstream && downstream && lineStart);
  EXPECT_DOUBLE_EQ(upstream->top(), downstream->top());
  EXPECT_GT(upstream->top(), lineStart->top());
  EXPECT_LT(upstream->left(), lineStart->left());  // the first line carries the indent
}

// Both paragraphs have five letters, so offset 5 is the line feed and 11 is the end of the text. A
// selection of the line feed alone yields no rectangle.
TEST(SceneTextTest, SelectionSkipsTheLineFeedBetweenParagraphs) {
  auto box = prepared(descriptor({engineParagraph("Hello"), engineParagraph("World")}));
  EXPECT_TRUE(box->selectionRects(5, 6).empty());
  const auto rects = box->selectionRects(0, 11);
  ASSERT_GE(rects.size(), 2u);
  const double firstBottom = box->layouts()[0].offset.y() + box->layouts()[0].paragraph->height();
  const QRectF bounds(0, 0, box->width(), box->height());
  for (std::size_t k = 0; k < rects.size(); ++k) {
    EXPECT_TRUE(bounds.contains(rects[k]));
    EXPECT_FALSE(rects[k].isEmpty());
    // A rectangle may end at the bottom of the first paragraph or start there, give or take 0.01,
    // but may not reach across it.
    EXPECT_FALSE(rects[k].top() < firstBottom - 0.01 && rects[k].bottom() > firstBottom + 0.01)
        << "a rectangle spans the paragraph break";
    if (k > 0) {
      EXPECT_GE(rects[k].top(), rects[k - 1].top());
    }
  }
  // A start after the end and an end past the text, 12 against a length of 11, are errors; neither
  // is swapped or clamped.
  EXPECT_EQ(outcome([&] { box->selectionRects(3, 2); }), "FormatException: Invalid desktop text selection");
  EXPECT_EQ(outcome([&] { box->selectionRects(0, 12); }), "FormatException: Invalid desktop text selection");
}

// The step from 5 to 6 crosses the line feed and must land downstream at the start of the next
// paragraph. Before the first offset there is nowhere to go, which is an empty result and not an
// error.
TEST(SceneTextTest, HorizontalMovesCrossParagraphsAndStopAtTheStart) {
  auto box = prepared(descriptor({engineParagraph("Hello"), engineParagraph("World")}));
  const auto next = box->horizontalPosition({5, false}, 1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->offset, 6);
  EXPECT_FALSE(next->upstream);
  EXPECT_FALSE(box->horizontalPosition({0, false}, -1));
  const auto back = box->horizontalPosition({6, false}, -1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->offset, 5);
  // stepping right from the start visits every offset of the first paragraph in order
  WindowsTextPosition at{0, false};
  std::vector<int> visited;
  for (int k = 0; k < 5; ++k) {
    auto moved = box->horizontalPosition(at, 1);
    ASSERT_TRUE(moved);
    visited.push_back(moved->offset);
    // The whole returned position is carried on, including its upstream flag, so the walk uses
    // exactly what a caller would pass back.
    at = *moved;
  }
  EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(outcome([&] { box->horizontalPosition({0, false}, 2); }),
            "ArgumentError: Invalid caret direction");
}

// The space around paragraphs belongs to no line, yet a point in it must still give a position, as
// long as it lies within the width of the box.
TEST(SceneTextTest, PointsAboveAndBetweenParagraphsMapIntoTheNearestOne) {
  TextParagraph first = engineParagraph("Hello");
  first.spaceBefore = 30;
  first.spaceAfter = 40;
  auto box = prepared(descriptor({first, engineParagraph("World")}));
  const auto above = box->positionAt(QPointF(5, 2));
  ASSERT_TRUE(above);
  EXPECT_LE(above->offset, 5);
  // Twenty units below the first paragraph is halfway into its space after of 40. The point is
  // also right of "Hello", so the nearest position is the end of that word, offset 5.
  const double gap = box->layouts()[0].offset.y() + box->layouts()[0].paragraph->height() + 20;
  const auto between = box->positionAt(QPointF(200, gap));
  ASSERT_TRUE(between);
  EXPECT_EQ(between->offset, 5);
  // The right edge itself already counts as outside, and so does half a unit left of the box.
  EXPECT_FALSE(box->positionAt(QPointF(box->width(), 5)));
  EXPECT_FALSE(box->positionAt(QPointF(-0.5, 5)));
}

// A second dispose must be harmless. Queries then fail just as on a box without a layout, but
// another prepare reports the disposal itself, so a disposed box cannot be brought back.
TEST(SceneTextTest, DisposeEndsEveryQuery) {
  auto box = prepared(descriptor({engineParagraph("Hello")}));
  box->dispose();
  box->dispose();
  const std::string none = "StateError: Desktop text display has no active layout";
  EXPECT_EQ(outcome([&] { box->caretRect({0, false}); }), none);
  EXPECT_EQ(outcome([&] { box->selectionRects(0, 1); }), none);
  EXPECT_EQ(outcome([&] { box->positionAt(QPointF(1, 1)); }), none);
  EXPECT_EQ(outcome([&] { box->checklistAt(QPointF(1, 1)); }), none);
  EXPECT_EQ(outcome([&] { box->checklistTargets(); }), none);
  EXPECT_EQ(outcome([&] { box->prepare(); }), "StateError: Desktop text display was disposed");
  EXPECT_TRUE(box->layouts().empty());
}

// A paint may still reach a box its scene disposed (the scene was retired while a view held
// it): it draws nothing and the paint goes on.
TEST(SceneTextTest, ADisposedBoxPaintsNothing) {
  auto box = prepared(descriptor({engineParagraph("Hello")}));
  // Paints onto a fresh white image of the same size and format as the blank one, so the two can
  // be compared as whole images.
  const auto paint = [&] {
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    box->paint(painter);
    painter.end();
    return image;
  };
  QImage blank(200, 100, QImage::Format_ARGB32_Premultiplied);
  blank.fill(Qt::white);
  // Without this check the comparison at the end would also pass if the box had never drawn
  // anything in this area.
  ASSERT_NE(paint(), blank) << "the live box draws its text";
  box->dispose();
  QImage after;
  // Should painting throw, the image stays null, and the comparison below fails as well.
  EXPECT_EQ(outcome([&] { after = paint(); }), "ok");
  EXPECT_EQ(after, blank);
}

// Both paragraphs differ only in the multiple, so they must break into the same number of lines.
// The distance between baselines is compared because it does not depend on where the first line
// starts.
TEST(SceneTextTest, LineHeightMultipleSpreadsLines) {
  TextParagraph tall = engineParagraph("one two three four five six seven eight nine ten eleven twelve");
  tall.lineHeightMultiple = 2;
  TextParagraph plain = tall;
  plain.lineHeightMultiple = 1;
  // The metrics are returned by value, since the box that owns the paragraph is destroyed when the
  // lambda returns.
  const auto metrics = [](TextParagraph p) {
    return prepared(descriptor({p}))->layouts()[0].paragraph->lineMetrics();
  };
  const auto doubled = metrics(tall);
  const auto single = metrics(plain);
  ASSERT_GE(single.size(), 2u);
  ASSERT_EQ(doubled.size(), single.size());
  EXPECT_NEAR(doubled[1].baseline - doubled[0].baseline,
              2 * (single[1].baseline - single[0].baseline), 1.0);
}

TEST(SceneTextTest, WordGapsStayWherePaintingPutsThemInBothDirections) {
  // Where a right-to-left run meets a left-to-right word, the space between them stays where
  // the layout put it when the prepared box is painted.
  // Two Arabic words.
  const std::string arabic = "\xD8\xB1\xD8\xA7\xD8\xAC\xD8\xB9 \xD9\x82\xD9\x8A\xD9\x85";
  // Each text has three words, so two wide gaps are expected whichever way the runs are ordered.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"Arabic then Latin", arabic + " pKa"},
      {"Latin then Arabic", "pKa " + arabic},
      {"Latin only", "Check pKa values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Descriptor d = descriptor({engineParagraph(c.text, 40)});
    // The frame is 580 wide, almost the full page, to give the 40 px type room for the three
    // words.
    d.placement = {10, 20, 590, 20, 590, 220, 10, 220, 1};
    auto box = prepared(d);
    ASSERT_TRUE(box->prepared());
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    box->paint(painter);
    painter.end();
    // Two spaces: two gaps of about a space's width (40 px type: over 8 px); the gaps inside a
    // word are narrower.
    int wide = 0;
    for (int gap : inkGaps(image)) wide += gap > 8 ? 1 : 0;
    // A space that collapses lowers the count, and a word torn apart raises it, so the exact
    // number catches both.
    EXPECT_EQ(wide, 2);
  }
}

}  // namespace
}  // namespace quillary_vexa::testing_support

namespace quillary_vexa::testing_support {
namespace {

// Painting happens in page coordinates, while the selection and caret queries answer in box
// coordinates. Adding corner 0 to the queried points therefore gives the pixels to look at.
TEST(SceneTextTest, EditingChromeMarksSelectionAndCaretOnThePage) {
  auto box = prepared(descriptor({engineParagraph("Hello world")}));
  QImage image(400, 300, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  box->paintEditingChrome(painter, WindowsTextSelection{0, 5, false}, {-1, -1});
  painter.end();
  const QPointF origin(10, 20);  // corner 0; the frame is not scaled
  const QRectF selected = box->selectionRects(0, 5).at(0);
  const QColor fill = image.pixelColor((selected.center() + origin).toPoint());
  // The highlight has to darken the red of the white page and leave more blue than red. The exact
  // shade is left open.
  EXPECT_LT(fill.red(), 230);
  EXPECT_GT(fill.blue(), fill.red());
  // Offsets 7 to 11 lie in the second word, clear of the selected 0 to 5, so the page there must
  // still be pure white.
  const QRectF unselected = box->selectionRects(7, 11).at(0);
  EXPECT_EQ(image.pixelColor((unselected.center() + origin).toPoint()), QColor(Qt::white));
  // The caret is expected at offset 5, the end of the selection given above.
  const auto caret = box->caretRect({5, false});
  ASSERT_TRUE(caret);
  int marked = 0;  // the caret is one unit wide, wherever it falls between pixels
  // The caret's left edge is cut to a whole pixel, so its ink can fall into a neighbouring column.
  // One strongly blue column out of three is enough.
  for (int dx = -1; dx <= 1; ++dx) {
    const QColor mark = image.pixelColor(int(caret->left() + origin.x()) + dx,
                                         int(caret->center().y() + origin.y()));
    if (mark.blue() > 150 && mark.red() < 150) ++marked;
  }
  EXPECT_GE(marked, 1);
}

}  // namespace
}  // namespace quillary_vexa::testing_support

namespace quillary_vexa::testing_support {
namespace {

// Where directions change, neighbouring offsets need not be neighbours on screen. The test
// therefore asks only that each caret exists inside the box and that visual steps get all the way
// through.
TEST(SceneTextTest, MixedDirectionParagraphKeepsCaretsAndMovesThrough) {
  // Hebrew with an English word inside: right-to-left, one left-to-right run in the middle
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  auto box = prepared(descriptor({engineParagraph(hebrew + " abc " + hebrew), engineParagraph("end")}));
  ASSERT_TRUE(box->layouts()[0].rightToLeft);
  const QString text = box->plainText();
  // Four Hebrew letters, a space, "abc", a space and four letters make 13 units, so the line feed
  // is at 13 and the next paragraph starts at 14.
  const int length = int(box->layouts()[0].text.size());
  const QRectF bounds(0, 0, box->width(), box->height());
  for (int offset = 0; offset <= length; ++offset) {
    const auto caret = box->caretRect({offset, false});
    ASSERT_TRUE(caret) << offset;
    EXPECT_TRUE(bounds.contains(*caret)) << offset;
  }
  // the paragraph starts at the right edge
  EXPECT_GT(box->caretRect({0, false})->left(), box->caretRect({length, false})->left());
  // moving left (logically forward here) from the start reaches the next paragraph
  std::optional<WindowsTextPosition> at = WindowsTextPosition{0, false};
  int steps = 0;
  // The offset may jump back and forth inside the English run, so progress is not checked at each
  // step. The cap of 52 steps ends the loop if the moves stall, and the offset check below then
  // fails.
  while (at && at->offset <= length && steps < 4 * length) {
    at = box->horizontalPosition(*at, -1);
    ++steps;
  }
  ASSERT_TRUE(at);
  EXPECT_EQ(at->offset, length + 1);
  // A range over both directions may come back as several pieces, so their number is left open.
  const auto selection = box->selectionRects(0, length);
  ASSERT_FALSE(selection.empty());
  for (const QRectF& rect : selection) EXPECT_TRUE(bounds.contains(rect));
}

}  // namespace
}  // namespace quillary_vexa::testing_support

namespace quillary_vexa::testing_support {
namespace {

// Feeds known font numbers in and works out the line distance from them, which allows a far
// tighter tolerance than measuring a real face.
TEST(SceneTextTest, ResolvedFontsGiveFamilyAndNaturalLineHeight) {
  TextParagraph paragraph = engineParagraph("one two three four five six seven eight nine ten eleven");
  paragraph.lineHeightMultiple = 2;
  paragraph.lineSpacing = 5;
  const quillary::text::TextStyle& style = paragraph.runs[0].style;
  auto fonts = std::make_shared<WindowsResolvedFonts>();
  // The key has to repeat the run's own bold, family and italic values, or the lookup misses and
  // preparing the box fails.
  fonts->emplace(WindowsFaceKey{style.bold, QString(), QString::fromStdString(style.fontFamily), style.italic},
                 WindowsResolvedTextFont{QStringLiteral("DejaVu Sans"), 2048, 1901, 483, 0, {}});
  auto boxes = WindowsSceneText::decode(scene({descriptor({paragraph})}), 0, {}, kPage, fonts);
  boxes[0]->prepare();
  const auto lines = boxes[0]->layouts()[0].paragraph->lineMetrics();
  ASSERT_GE(lines.size(), 2u);
  // For size 12 this is 12 * 2384 / 2048 = 13.96875. Doubled, with 5 added, it gives 32.9375; the
  // line spacing is added after the multiple and is not scaled by it.
  const double natural = 12.0 * (1901 + 483) / 2048;
  EXPECT_NEAR(lines[1].baseline - lines[0].baseline, natural * 2 + 5, 1e-6);
  // The first line has the same full height, so the multiple and the spacing are not limited to
  // the gaps between lines.
  EXPECT_NEAR(lines[0].height, natural * 2 + 5, 1e-6);
}

}  // namespace
}  // namespace quillary_vexa::testing_support

namespace quillary_vexa::testing_support {
namespace {

// Covers how the side is chosen: an explicit left or right alignment wins, otherwise an explicit
// direction decides, and failing that the text itself.
TEST(SceneTextTest, ParagraphsStartOnTheSideTheirDirectionReadsFrom) {
  // "راجع قيم pKa": first strong character Arabic.
  const std::string arabic =
      "\xD8\xB1\xD8\xA7\xD8\xAC\xD8\xB9 \xD9\x82\xD9\x8A\xD9\x85 pKa";
  using quillary::text::TextAlignment;
  using quillary::text::TextDirection;
  enum Side { left, right };
  const struct {
    const char* name;
    std::string text;
    TextAlignment alignment;
    TextDirection direction;
    Side side;
  } cases[] = {
      {"natural Arabic", arabic, TextAlignment::natural, TextDirection::natural, right},
      {"natural Latin", "Check pKa values", TextAlignment::natural, TextDirection::natural, left},
      {"Latin set right to left", "Check pKa values", TextAlignment::natural,
       TextDirection::rightToLeft, right},
      {"Arabic set left to right", arabic, TextAlignment::natural, TextDirection::leftToRight,
       left},
      {"Arabic aligned left", arabic, TextAlignment::left, TextDirection::natural, left},
      {"Latin aligned right", "Check pKa values", TextAlignment::right, TextDirection::natural,
       right},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextParagraph paragraph = engineParagraph(c.text, 20);
    paragraph.alignment = c.alignment;
    paragraph.direction = c.direction;
    Descriptor d = descriptor({paragraph});
    // The frame starts at the page origin and matches the image size, so pixel columns are also
    // box coordinates and can be compared with the caret directly.
    d.placement = {0, 0, 580, 0, 580, 100, 0, 100, 1};
    auto box = prepared(d);
    QImage image(580, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    box->paint(painter);
    painter.end();
    // Start values beyond either end: if nothing is drawn, the last column stays -1 and the check
    // after the loops stops the test.
    int first = image.width(), last = -1;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Pale pixels from smoothed glyph edges are ignored, so only clearly dark ones set the
        // extent of the ink.
        if (qGray(image.pixel(x, y)) >= 160) continue;
        first = std::min(first, x);
        last = std::max(x, last);
      }
    }
    ASSERT_GE(last, 0);
    // The words take about a third of the box; they touch the side they start from.
    if (c.side == right) {
      // With a width of 580 the ink must reach past column 568 and stay right of 290; the other
      // branch mirrors this with 12 and 290.
      EXPECT_GT(last, image.width() - 12);
      EXPECT_GT(first, image.width() / 2);
    } else {
      EXPECT_LT(first, 12);
      EXPECT_LT(last, image.width() / 2);
    }
    // The caret before the first character stands at that side too, over the ink.
    const auto caret = box->caretRect({0, false});
    ASSERT_TRUE(caret);
    // Comparing the two truth values covers both sides at once: the caret is in the right half
    // exactly when the case expects right.
    EXPECT_EQ(caret->center().x() > image.width() / 2, c.side == right);
    // Both edge carets stay inside the box, also where the line meets its right edge.
    for (int offset : {0, int(box->plainText().size())}) {
      const auto edge = box->caretRect({offset, false});
      ASSERT_TRUE(edge) << offset;
      EXPECT_TRUE(QRectF(0, 0, box->width(), box->height()).contains(*edge)) << offset;
      // The caret may stand up to 6 units outside the dark ink, but no further, so it cannot drift
      // to the far side of the box.
      EXPECT_GE(edge->left(), first - 6) << offset;  // side bearings
      EXPECT_LE(edge->right(), last + 6) << offset;
    }
  }
}

}  // namespace
}  // namespace quillary_vexa::testing_support
