/*
 * Checks how old ink records in PDF page units become normalized drawings in an annotation
 * snapshot. Records are prepared against an open document, and the returned bytes are decoded
 * again with the same PDF digest and page sizes. The document itself must stay unchanged
 * throughout.
 */
#include <gtest/gtest.h>

#include <vector>

#include "document/tests/document_test_support.h"
#include "drawing/formats/legacy_ink_record.h"
#include "drawing/formats/session_file.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::desktop::testing {
namespace {

using drawing::LegacyInkRecord;
using drawing::testing::identityOf;

class LegacyPreparation : public DocumentTest {};

// Points are in the PDF's own units, with y growing upwards from the bottom of the page.
LegacyInkRecord record(uint8_t seed, int32_t page, uint32_t kind, std::vector<Point> points) {
  LegacyInkRecord out;
  out.page = page;
  out.kind = kind;
  out.identity = identityOf(seed);
  out.points = std::move(points);
  out.style.width = 2;
  return out;
}

TEST_F(LegacyPreparation, PlacesTheNotesByThePdfsOwnBoxesAndRotation) {
  TestPage turned;
  turned.width = 300;
  turned.height = 400;
  turned.rotate = 90;
  const std::vector<uint8_t> pdf = makeTestPdf({TestPage{}, turned});
  DesktopDocument document = openPdf(pdf);

  // On the 612 by 792 page, (306, 396) becomes 306/612 and 1 - 396/792, so (0.5, 0.5).
  std::vector<LegacyInkRecord> records{record(1, 0, drawing::kPenKind, {{0, 792}, {306, 396}}),
                                       record(2, 1, drawing::kLineKind, {{0, 400}, {300, 0}})};
  // Only this record carries a digest, so two records give a single receipt.
  records[0].applicationDigest = std::string(64, '1');
  const std::vector<uint8_t> bytes = document.prepareLegacyInk(records);
  const drawing::AnnotationSnapshot snapshot = drawing::decodeAnnotationSnapshot(
      bytes, sha256Hex(pdf), document.pageSizes(), drawing::kExactGeometry);

  const auto& pages = snapshot.catalog.pages();
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0]->drawings.size(), 1u);
  EXPECT_EQ(pages[0]->drawings[0].points, (std::vector<Point>{{0, 0}, {0.5, 0.5}}));
  // The turned page is shown 400 wide: its box's top-left corner comes to the top right.
  ASSERT_EQ(pages[1]->drawings.size(), 1u);
  // With the quarter turn x comes from y/400 and y from x/300, so (0, 400) becomes (1, 0).
  EXPECT_EQ(pages[1]->drawings[0].points, (std::vector<Point>{{1, 0}, {0, 1}}));
  EXPECT_EQ(pages[1]->size.width, 400);
  ASSERT_EQ(snapshot.receipts.size(), 1u);
  EXPECT_EQ(snapshot.receipts[0].drawingIdentity, identityOf(1));

  // Nothing of this reaches the document.
  EXPECT_EQ(document.catalog().revision(), 0u);
  EXPECT_TRUE(document.catalog().pages()[0]->drawings.empty());
  EXPECT_TRUE(document.annotationSnapshot().snapshot.receipts.empty());

  // One unit past the 300-wide box is refused, not clamped.
  records[1].points[1].x = 301;
  EXPECT_EQ(errorOf([&] { document.prepareLegacyInk(records); }),
            "Legacy ink extends outside the visible page");
  // Suspension is reported even when there are no records to convert.
  document.setAccessSuspended(true);
  EXPECT_EQ(errorOf([&] { document.prepareLegacyInk({}); }), "Document access suspended");
}

}  // namespace
}  // namespace quillary::desktop::testing
