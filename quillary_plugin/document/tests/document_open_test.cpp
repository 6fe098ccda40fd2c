/*
 * Checks how a document is opened from PDF bytes, with or without a snapshot: the limits on source
 * size and page count, the errors for locked or damaged input, and the state a new document starts
 * in. Most tests go through the openPdf helper. The size test calls DesktopDocument::open itself,
 * because it has to see what happens to the buffer it hands over.
 */
#include <gtest/gtest.h>

#include "desktop/error.h"
#include "document/desktop_document_state.h"
#include "document/tests/document_test_support.h"
#include "drawing/session/tests/session_fixtures.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"

namespace quillary::desktop::testing {
namespace {

using drawing::testing::pen;

class DocumentOpen : public DocumentTest {};

TEST_F(DocumentOpen, SourceBudgetCountsBytesAndLeavesARefusedSourceWithTheCaller) {
  // An empty source is refused with the same text as one that is too large.
  EXPECT_EQ(errorOf([] { openPdf({}); }), "PDF exceeds source budget");
  // A valid PDF of exactly 512 MiB: the padding is a comment the parser skips.
  const std::vector<uint8_t> small = makeBlankPdf(1);
  TestPdfOptions options;
  // The first build only measures. Its excess over the limit is then taken off the padding, so a
  // file 7 bytes too long gets 7 bytes less, and the second build must hit the limit exactly.
  options.commentPadding = kMaxPdfSourceBytes - small.size() - 2;
  std::vector<uint8_t> pdf = makeTestPdf({TestPage{}}, options);
  // The longer offsets of the padded file take a few bytes more.
  options.commentPadding -= pdf.size() - kMaxPdfSourceBytes;
  pdf = {};
  pdf = makeTestPdf({TestPage{}}, options);
  ASSERT_EQ(pdf.size(), kMaxPdfSourceBytes);
  pdf.push_back('\n');
  EXPECT_EQ(errorOf([&] { DesktopDocument::open(std::move(pdf), {}, false, "", 0); }),
            "PDF exceeds source budget");
  // The buffer was offered as an rvalue, but a refused open must not take its bytes. The test
  // relies on this: it removes the extra byte and opens the same buffer.
  ASSERT_EQ(pdf.size(), kMaxPdfSourceBytes + 1);
  pdf.pop_back();
  // The digest is taken before the open, since a successful open may move the bytes out of the
  // buffer.
  const std::string digest = sha256Hex(pdf);
  DesktopDocument document = DesktopDocument::open(std::move(pdf), {}, false, "", 0);
  EXPECT_EQ(document.sourceDigest(), digest);
  EXPECT_EQ(document.pageSizes().size(), 1u);
}

// Tests both sides of the upper limit, 10,000 and 10,001 pages, and a file that reports no pages,
// which gets the same error.
TEST_F(DocumentOpen, PageCountMustBeOneToTenThousand) {
  DesktopDocument largest = openPdf(makeBlankPdf(10000, 100, 100));
  EXPECT_EQ(largest.catalog().pages().size(), 10000u);
  EXPECT_EQ(errorOf([] { openPdf(makeBlankPdf(10001, 100, 100)); }), "PDF page limit exceeded");
  TestPdfOptions none;
  none.reportNoPages = true;
  EXPECT_EQ(errorOf([&] { openPdf(makeTestPdf({TestPage{}}, none)); }), "PDF page limit exceeded");
}

TEST_F(DocumentOpen, PasswordsAndDamagedSources) {
  TestPdfOptions locked;
  locked.userPassword = "secret";
  const std::vector<uint8_t> pdf = makeTestPdf({TestPage{}}, locked);
  for (const std::string password : {"", "wrong"}) {
    SCOPED_TRACE(password);
    // Catching PasswordError by type checks the class as well as the text, so a caller can tell a
    // locked file from a damaged one.
    try {
      openPdf(pdf, {}, false, drawing::kStrictValidation, password);
      ADD_FAILURE() << "opened";
    } catch (const PasswordError& error) {
      EXPECT_STREQ(error.what(), "PDF password required or incorrect");
    }
  }
  EXPECT_EQ(openPdf(pdf, {}, false, drawing::kStrictValidation, "secret").pageSizes().size(), 1u);

  std::vector<uint8_t> damaged = makeBlankPdf(2);
  // Keeping only the first third cuts off the end of the file, where a PDF reader looks for the
  // cross-reference data.
  damaged.resize(damaged.size() / 3);
  EXPECT_EQ(errorOf([&] { openPdf(damaged); }), "Cannot open PDF source");
  EXPECT_EQ(errorOf([] { openPdf(std::vector<uint8_t>(1000, 'x')); }), "Cannot open PDF source");
}

TEST_F(DocumentOpen, WithoutSnapshotOneCatalogPagePerSourcePage) {
  TestPage wide;
  wide.width = 842;
  wide.height = 595;
  wide.rotate = 90;
  const std::vector<uint8_t> pdf = makeTestPdf({TestPage{}, wide, TestPage{}});
  for (uint32_t mode : {drawing::kStrictValidation, drawing::kTrustedValidation}) {
    DesktopDocument document = openPdf(pdf, {}, false, mode);
    EXPECT_EQ(document.sourceDigest(), sha256Hex(pdf));
    // The runtime reports a page's size as it is shown: /Rotate 90 swaps the media box sides.
    const std::vector<PageSize> expected{{612, 792}, {595, 842}, {612, 792}};
    EXPECT_EQ(document.pageSizes(), expected);
    const drawing::PageCatalog& catalog = document.catalog();
    EXPECT_EQ(catalog.mode(), mode);
    ASSERT_EQ(catalog.pages().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      // std::get throws if a page is not backed by a source page, so this also checks the kind of
      // backing.
      const auto& source = std::get<drawing::SourcePageRef>(catalog.pages()[i]->backing);
      EXPECT_EQ(source.pageIndex, i);
      EXPECT_EQ(catalog.pages()[i]->size, expected[i]);
      EXPECT_TRUE(catalog.pages()[i]->drawings.empty());
    }
    EXPECT_FALSE(document.textDraft().has_value());
    EXPECT_TRUE(document.stateForTesting().noteReceipts.empty());
    EXPECT_EQ(document.changeStamp(), (std::pair<uint64_t, uint64_t>{0, 0}));
  }
}

// 612.00001 differs from 612 by less than single precision can show at that size, where
// neighbouring values are about 0.00006 apart. The snapshot is accepted, and its exact value
// replaces the measured one.
TEST_F(DocumentOpen, ARecordedSourcePageSizeWinsOverTheMeasuredOne) {
  const std::vector<uint8_t> pdf = makeBlankPdf(2);
  // Within single precision of the measured 612, as an archive written elsewhere records it.
  const std::vector<PageSize> recorded{{612.00001, 792}, {612, 792}};
  const std::vector<uint8_t> snapshot =
      snapshotOf(pdf, pagesFor(pdf, recorded, {{pen(1)}}), recorded);
  DesktopDocument document = openPdf(pdf, snapshot);
  EXPECT_EQ(document.pageSizes(), recorded);
  EXPECT_EQ(document.catalog().pages()[0]->drawings.size(), 1u);
}

TEST_F(DocumentOpen, ARevisionPreviewSkipsTheSnapshotCheck) {
  const std::vector<uint8_t> pdf = makeBlankPdf(1);
  const std::vector<PageSize> sizes{{612, 792}};
  std::vector<drawing::Mark> many;
  // One drawing above the limit of 2000. The index needs two identity bytes, because a single byte
  // would repeat after 256 marks.
  for (int i = 0; i < 2001; ++i) {
    drawing::Mark mark = drawing::testing::storedPen();
    mark.identity = drawing::testing::identityOf(0);
    mark.identity[2] = static_cast<uint8_t>(i);
    mark.identity[3] = static_cast<uint8_t>(i >> 8);
    many.push_back(mark);
  }
  const std::vector<uint8_t> snapshot = snapshotOf(pdf, pagesFor(pdf, sizes, {many}), sizes);
  EXPECT_EQ(errorOf([&] { openPdf(pdf, snapshot); }),
            "Desktop annotations exceed the shared editing budget");
  // The same snapshot opens once the preview flag is set, with all its drawings kept.
  DesktopDocument preview = openPdf(pdf, snapshot, true);
  EXPECT_TRUE(preview.revisionPreview());
  EXPECT_EQ(preview.catalog().pages()[0]->drawings.size(), 2001u);
}

TEST_F(DocumentOpen, MovingLeavesOneOwnerThatClosesThePdfOnce) {
  DesktopDocument first = openPdf(makeBlankPdf(1));
  DesktopDocument second = std::move(first);
  DesktopDocument third = openPdf(makeBlankPdf(2));
  third = std::move(second);  // closes the two-page document
  EXPECT_EQ(third.pageSizes().size(), 1u);
  // 4 x 4 pixels at four bytes each make 64. Rendering shows that the PDF is still open after two
  // moves, and at the end of the test the emptied documents must not close it again.
  EXPECT_EQ(third.renderPage(0, 4, 4, 0).pixels.size(), 64u);
}

}  // namespace
}  // namespace quillary::desktop::testing
