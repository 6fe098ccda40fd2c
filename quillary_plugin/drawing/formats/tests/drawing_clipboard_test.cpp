/*
 * Checks the clipboard format and the placement of pasted drawings. Encoding writes a 28-byte
 * header with the page size, followed by a one-page session file, and decoding returns the
 * drawings on page zero. Pasting then scales the group as a whole, centres it on an anchor, shifts
 * it back onto the page and renews its identities. Most paste tests send their drawings through an
 * encode and decode first, so they work on what the reader really returns. Refusals are compared
 * by message, which also shows which check comes first.
 */
#include "drawing/formats/drawing_clipboard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "drawing/geometry/pencil_texture.h"
#include "drawing/formats/session_file.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/formats/tests/session_file_fixtures.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// NaN compares false with everything, so a size check written only as a test for too small or too
// large would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Mark onPage(Mark mark, uint32_t page) {
  mark.page = page;
  return mark;
}

// The trip through bytes moves the drawings to page zero and rebuilds them, so a test has to
// compare a paste with this result and not with its own input.
DrawingClipboard clipboardOf(std::vector<Mark> drawings, PageSize page) {
  return decodeDrawingClipboard(encodeDrawingClipboard(drawings, page));
}

TEST(DrawingClipboard, RoundTripsDrawingsOntoPageZero) {
  const auto image = tinyImage(7);
  Mark anchored = storedComment();
  anchored.sourceAnchor = PdfTextAnchor{3, 5, std::string(64, 'a')};
  // All three share page 3, because one payload holds the drawings of a single page. The number 3
  // itself is not kept.
  const std::vector<Mark> drawings{onPage(identified(storedPen(), 1), 3),
                                   onPage(storedImage(image), 3), onPage(anchored, 3)};
  const std::vector<uint8_t> payload = encodeDrawingClipboard(drawings, {300, 500});
  ASSERT_GT(payload.size(), 28u);
  EXPECT_EQ(std::string(payload.begin(), payload.begin() + 8), "QLRYCLIP");
  EXPECT_EQ(payload[8], 1);
  // The width is put together byte by byte, lowest first, so the check fixes the byte order of the
  // format whatever the order of the host.
  EXPECT_EQ(std::bit_cast<double>([&] {
              uint64_t v = 0;
              for (int i = 0; i < 8; ++i) v |= uint64_t{payload[12 + i]} << (8 * i);
              return v;
            }()),
            300.0);
  // The rest is an ordinary session file of the fixed source.
  const std::vector<uint8_t> session(payload.begin() + 28, payload.end());
  EXPECT_EQ(std::string(session.begin(), session.begin() + 8), "QUILLARY");
  // The part after the header must satisfy the session reader alone, given the fixed source and
  // one page of the header's size.
  EXPECT_EQ(
      decodeDrawingSession(session, clipboardSessionSource(), {{300, 500}}, 0).drawings.size(), 3u);

  const DrawingClipboard clipboard = decodeDrawingClipboard(payload);
  EXPECT_EQ(clipboard.pageSize, (PageSize{300, 500}));
  ASSERT_EQ(clipboard.drawings.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(clipboard.drawings[i].page, 0u);
    EXPECT_EQ(clipboard.drawings[i].kind, drawings[i].kind);
  }
  EXPECT_EQ(clipboard.drawings[0].identity, identityOf(1));
  // The decoder makes a new image object from the payload, so the container contents are compared
  // and not the pointers.
  EXPECT_EQ(clipboard.drawings[1].image->container(), image->container());
  EXPECT_EQ(clipboard.drawings[2].sourceAnchor, anchored.sourceAnchor);
  // Encoding is repeatable: the same drawings and page size give the same bytes.
  EXPECT_EQ(encodeDrawingClipboard(drawings, {300, 500}), payload);
}

TEST(DrawingClipboard, RefusesWhatCannotBeCopiedOrRead) {
  EXPECT_EQ(errorOf([] { encodeDrawingClipboard({}, {300, 500}); }), "No valid drawings to copy");
  const std::vector<Mark> pen{storedPen()};
  // A zero side, a NaN side and a side above 65536 share the message for an empty selection.
  for (PageSize bad : {PageSize{0, 500}, PageSize{300, kNaN}, PageSize{65537, 10}}) {
    EXPECT_EQ(errorOf([&] { encodeDrawingClipboard(pen, bad); }), "No valid drawings to copy");
  }
  const std::vector<Mark> twoPages{onPage(storedPen(), 3), onPage(storedPen(), 4)};
  EXPECT_EQ(errorOf([&] {
              encodeDrawingClipboard(twoPages, {300, 500});
            }),
            "Copy one page at a time");

  const std::vector<uint8_t> valid = encodeDrawingClipboard(pen, {300, 500});
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* message;
  };
  // The header has the version at byte 8, the width at 12 and the height at 20, each side taking
  // eight bytes, so the session starts at 28. At 27 bytes the header is incomplete; at 28 it
  // passes and the empty remainder fails the session's length check. A width of 301 is a valid
  // size, so it is refused only when compared with the session's page of 300.
  const Case cases[] = {
      {"27 bytes", [](auto& p) { p.resize(27); }, "Unsupported drawing clipboard"},
      {"header only", [](auto& p) { p.resize(28); }, "Invalid drawing session length"},
      {"magic", [](auto& p) { p[4] = 'X'; }, "Unsupported drawing clipboard"},
      {"version 2", [](auto& p) { p[8] = 2; }, "Unsupported drawing clipboard"},
      {"NaN width", [](auto& p) { putLittleEndian(p, 12, std::bit_cast<uint64_t>(kNaN), 8); },
       "Invalid clipboard page geometry"},
      {"zero height", [](auto& p) { putLittleEndian(p, 20, 0, 8); },
       "Invalid clipboard page geometry"},
      {"header size differs from the session's page",
       [](auto& p) { putLittleEndian(p, 12, std::bit_cast<uint64_t>(301.0), 8); },
       "Session page geometry mismatch"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> payload = valid;
    c.change(payload);
    EXPECT_EQ(errorOf([&] { decodeDrawingClipboard(payload); }), c.message) << c.name;
  }

  // A well-formed payload whose session holds no drawings.
  std::vector<uint8_t> empty(valid.begin(), valid.begin() + 28);
  // The page must match the 300 × 500 in the copied header, or the geometry mismatch would be
  // reported before the lack of drawings.
  SessionContents contents = onePageContents({}, {300, 500});
  const auto session = encodeDrawingSession(contents);
  empty.insert(empty.end(), session.begin(), session.end());
  EXPECT_EQ(errorOf([&] { decodeDrawingClipboard(empty); }), "Clipboard contains no drawings");
}

// The extent of the pasted group in destination points.
PageSize pastedExtent(const std::vector<Mark>& pasted, PageSize destination) {
  // Starting from the first drawing's bounds needs a list that is not empty.
  BoundingBox box = pasted.front().bounds;
  for (const Mark& m : pasted) {
    box = {std::min(box[0], m.bounds[0]), std::min(box[1], m.bounds[1]),
           std::max(box[2], m.bounds[2]), std::max(box[3], m.bounds[3])};
  }
  // Bounds are fractions of the page, so a width of 0.5 on an 800-point page is 400 points.
  return {(box[2] - box[0]) * destination.width, (box[3] - box[1]) * destination.height};
}

TEST(DrawingClipboard, PasteShrinksToFitButNeverGrows) {
  // 400 × 200 points on an 800-point page.
  const DrawingClipboard clipboard =
      clipboardOf({storedRectangle({0.25, 0.25}, {0.75, 0.5})}, {800, 800});
  // The scale is the smallest of 1, width / 400 and height / 200. For 300 × 1000 that is min(1,
  // 0.75, 5) = 0.75, giving 300 × 150; for 1000 × 100 it is min(1, 2.5, 0.5) = 0.5, giving 200 ×
  // 100.
  const struct {
    PageSize destination;
    PageSize extent;
  } cases[] = {
      {{300, 1000}, {300, 150}},  // scaled by 0.75 in both directions
      {{800, 1000}, {400, 200}},  // room enough: the size in points stays
      {{2000, 2000}, {400, 200}},
      {{1000, 100}, {200, 100}},  // the height limits
  };
  for (const auto& c : cases) {
    const auto pasted = pasteDrawings(clipboard, 2, c.destination, {0.5, 0.5});
    const PageSize extent = pastedExtent(pasted, c.destination);
    EXPECT_NEAR(extent.width, c.extent.width, 1e-9);
    EXPECT_NEAR(extent.height, c.extent.height, 1e-9);
    // The page argument is stamped on the pasted drawing, which stood on page 0 in the clipboard.
    EXPECT_EQ(pasted[0].page, 2u);
  }
}

TEST(DrawingClipboard, PasteCentresOnTheAnchorAndStaysOnThePage) {
  const DrawingClipboard clipboard =
      clipboardOf({storedPen({{0.2, 0.2}, {0.3, 0.25}}), storedRectangle({0.25, 0.3}, {0.4, 0.4})},
                  {1000, 1000});
  // The two drawings together span 0.2 to 0.4 both ways, which is 200 × 200 points of the source
  // page. Here that is 0.4 of the width and a third of the height.
  const PageSize page{500, 600};
  const auto box = [&](Point anchor) {
    const auto pasted = pasteDrawings(clipboard, 0, page, anchor);
    // The union of all bounds is measured, because the group moves as one and a single drawing
    // need not touch the page edge.
    BoundingBox b = pasted[0].bounds;
    for (const Mark& m : pasted) {
      b = {std::min(b[0], m.bounds[0]), std::min(b[1], m.bounds[1]), std::max(b[2], m.bounds[2]),
           std::max(b[3], m.bounds[3])};
    }
    return b;
  };
  // Centred on the corner, the group would span -0.2 to 0.2 across, so it is shifted right to 0 to
  // 0.4. The opposite corner works the same way: 0.8 to 1.2 becomes 0.6 to 1.
  const BoundingBox topLeft = box({0, 0});
  EXPECT_NEAR(topLeft[0], 0, 1e-12);
  EXPECT_NEAR(topLeft[1], 0, 1e-12);
  const BoundingBox bottomRight = box({1, 1});
  EXPECT_NEAR(bottomRight[2], 1, 1e-12);
  EXPECT_NEAR(bottomRight[3], 1, 1e-12);
  // Here the group spans 0.3 to 0.7 across and about 0.23 to 0.57 down. It fits without a shift,
  // so its centre must be exactly the anchor.
  const BoundingBox centred = box({0.5, 0.4});
  EXPECT_NEAR((centred[0] + centred[2]) / 2, 0.5, 1e-12);
  EXPECT_NEAR((centred[1] + centred[3]) / 2, 0.4, 1e-12);
  // 200 × 200 points of source keep their size on this page.
  EXPECT_NEAR((centred[2] - centred[0]) * page.width, 200, 1e-9);
}

TEST(DrawingClipboard, PasteKeepsCubicControlsAndClampsOtherPaths) {
  const DrawingClipboard clipboard =
      clipboardOf({storedCubicPen(), storedPen({{0.1, 0.2}, {0.9, 0.8}})}, {600, 600});
  // The group's bounds start at (0.1, 0.2), so anchoring at the corner moves everything by -0.1
  // and -0.2. The control at y = -0.2 lands at -0.4 and must stay there, since clamping it would
  // bend the curve.
  const auto pasted = pasteDrawings(clipboard, 1, {600, 600}, {0, 0});
  bool controlOutside = false;
  for (const Point& p : pasted[0].points) controlOutside |= p.y < 0 || p.y > 1;
  EXPECT_TRUE(controlOutside);
  // The comparison has no tolerance. The point (0.1, 0.2) lands on the page corner, where rounding
  // could leave it slightly negative if it were not clamped.
  for (const Point& p : pasted[1].points) {
    EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1);
  }
  // The cubic's bounds are its curve's, inside the page though its controls are not.
  EXPECT_GE(pasted[0].bounds[1], 0);
  EXPECT_LE(pasted[0].bounds[3], 1);
}

TEST(DrawingClipboard, PasteDropsAnchorsAndMovesPencilTextureWithTheStroke) {
  Mark anchored = storedComment();
  anchored.sourceAnchor = PdfTextAnchor{3, 5, std::string(64, 'a')};
  const DrawingClipboard clipboard = clipboardOf({anchored, storedPencil()}, {800, 400});
  // Going from 800 × 400 to a square page changes the two fractions by different factors, so the
  // texture frame has to follow both axes separately.
  const auto pasted = pasteDrawings(clipboard, 0, {300, 300}, {0.3, 0.6});
  EXPECT_FALSE(pasted[0].sourceAnchor.has_value());
  // Every point keeps its texture coordinate.
  const Mark& before = clipboard.drawings[1];
  const Mark& after = pasted[1];
  ASSERT_EQ(before.points.size(), after.points.size());
  for (size_t i = 0; i < before.points.size(); ++i) {
    const Point a = pencilTextureCoordinate(before.pencilFrame, before.points[i]);
    const Point b = pencilTextureCoordinate(after.pencilFrame, after.points[i]);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
  }
}

TEST(DrawingClipboard, PasteReidentifies) {
  // Plain ink: nil identities for the inserter, groups renewed but kept together.
  Mark a = identified(storedPen(), 1);
  Mark b = identified(storedPen({{0.5, 0.5}, {0.6, 0.6}}), 2);
  a.group = b.group = identityOf(30);
  const auto plain = pasteDrawings(clipboardOf({a, b}, {500, 500}), 0, {500, 500}, {0.5, 0.5});
  // Nil means that the paste left these identities open, unlike the family below, whose links need
  // them at once.
  for (const Mark& m : plain) EXPECT_TRUE(isNilIdentity(m.identity));
  // Both members must get the same new group. Renewing it per drawing would split them, and
  // keeping 30 would join the copies to the originals.
  EXPECT_EQ(plain[0].group, plain[1].group);
  EXPECT_FALSE(isNilIdentity(plain[0].group));
  EXPECT_NE(plain[0].group, identityOf(30));

  // A sticky note with its content keeps the renewed identities and the parent links.
  const Uuid note = identityOf(40);
  Mark child = identified(storedPen({{0.25, 0.25}, {0.3, 0.3}}), 41);
  child.stickyParent = note;
  // The child names its parent by identity, so both have to be renewed through the same mapping;
  // otherwise the copy would point at the original note.
  const auto family = pasteDrawings(clipboardOf({storedStickyNote(note), child}, {500, 500}), 0,
                                    {500, 500}, {0.5, 0.5});
  ASSERT_EQ(family.size(), 2u);
  EXPECT_FALSE(isNilIdentity(family[0].identity));
  EXPECT_NE(family[0].identity, note);
  EXPECT_NE(family[1].identity, identityOf(41));
  EXPECT_EQ(family[1].stickyParent, family[0].identity);
}

TEST(DrawingClipboard, PasteSharesImagesWithTheClipboard) {
  const DrawingClipboard clipboard = clipboardOf({storedImage()}, {500, 500});
  const auto pasted = pasteDrawings(clipboard, 0, {250, 250}, {0.5, 0.5});
  // Equality of shared pointers compares addresses, so this proves that the paste reuses the
  // decoded image and does not copy it, even though the page is smaller.
  EXPECT_EQ(pasted[0].image, clipboard.drawings[0].image);
}

TEST(DrawingClipboard, PasteRefusesAnInvalidDestination) {
  const DrawingClipboard clipboard = clipboardOf({storedPen()}, {500, 500});
  struct Case {
    uint32_t page;
    PageSize size;
    Point anchor;
  };
  // Each case breaks one argument and keeps the other two valid. Page 10000 is refused here and
  // 9999 is accepted below.
  const Case cases[] = {
      {10000, {500, 500}, {0.5, 0.5}}, {0, {0, 500}, {0.5, 0.5}},    {0, {500, kNaN}, {0.5, 0.5}},
      {0, {500, 500}, {1.5, 0.5}},     {0, {500, 500}, {0.5, kNaN}}, {0, {500, 500}, {-0.1, 0.5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { pasteDrawings(clipboard, c.page, c.size, c.anchor); }),
              "Invalid paste destination");
  }
  // Both upper limits are inclusive: the last page number and an anchor at the far corner.
  EXPECT_EQ(errorOf([&] { pasteDrawings(clipboard, 9999, {500, 500}, {1, 1}); }), "<no error>");
  DrawingClipboard broken = clipboard;
  // The page size stored in the clipboard is checked like the destination's and gives the same
  // message.
  broken.pageSize.width = 0;
  EXPECT_EQ(errorOf([&] {
              pasteDrawings(broken, 0, {500, 500}, {0.5, 0.5});
            }),
            "Invalid paste destination");
  // Drawings that did not come through the reader are validated first.
  broken = clipboard;
  // The copy above restores the valid width, so only the page number is wrong now: a clipboard
  // stands for one page, and its drawings must be on page 0.
  broken.drawings[0].page = 1;
  EXPECT_EQ(errorOf([&] {
              pasteDrawings(broken, 0, {500, 500}, {0.5, 0.5});
            }),
            "Invalid drawing record");
}

}  // namespace
}  // namespace quillary::drawing
