/*
 * Checks text search on a three-page PDF at two levels: a call that searches one page, and an
 * object that walks the document page by page. The walk is built with a query and a match limit,
 * then advance is called until it returns true, and results are read by index. A walk is bound to
 * the document as it stood when the walk was made, so an edit or an undo ends its use. Failures
 * are told apart by the exact error text.
 */
#include <gtest/gtest.h>

#include "desktop/error.h"
#include "document/desktop_search.h"
#include "document/tests/document_test_support.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"

namespace quillary::desktop::testing {
namespace {

class Search : public DocumentTest {
 protected:
  // Page 0: "Quillfeather" once at (100, 700); page 1: "swordfish" twice; page 2 blank.
  static std::vector<uint8_t> bookPdf() {
    TestPage first;
    first.words = {{100, 700, 24, "Quillfeather"}};
    TestPage second;
    second.words = {{72, 600, 18, "swordfish"}, {72, 400, 18, "SWORDFISH"}};
    return makeTestPdf({first, second, TestPage{}});
  }
};

// A query of 256 UTF-16 units passes, while 257 units or none are refused. The page call tells
// limits, text and Unicode apart; the constructor reports the first two with one message, so the
// expected text depends on the level that threw.
TEST_F(Search, QueryChecksAtBothLevels) {
  DesktopDocument document = openPdf(bookPdf());
  const std::u16string longest(256, u'x');
  EXPECT_TRUE(document.search(0, longest, 1, nullptr).matches.empty());
  EXPECT_NO_THROW(DesktopSearch(document, longest, 1));
  struct Row {
    std::u16string query;
    const char* page;
    const char* whole;
  };
  // The explicit length of 3 keeps the embedded zero, which would otherwise end the string after
  // its first letter. The surrogate rows cover a lone low half, a high half at the end, and a high
  // half followed by an ordinary unit.
  const std::vector<Row> rows = {
      {std::u16string(257, u'x'), "Invalid PDF search limits", "Invalid desktop search query"},
      {u"", "Invalid PDF search limits", "Invalid desktop search query"},
      {std::u16string(u"a\0b", 3), "Invalid PDF search text", "Invalid desktop search query"},
      {u"a\xDC00", "Invalid PDF search Unicode", "Invalid desktop search Unicode"},
      {u"a\xD800", "Invalid PDF search Unicode", "Invalid desktop search Unicode"},
      {u"\xD800x", "Invalid PDF search Unicode", "Invalid desktop search Unicode"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page);
    EXPECT_EQ(errorOf([&] { document.search(0, row.query, 1, nullptr); }), row.page);
    EXPECT_EQ(errorOf([&] { DesktopSearch(document, row.query, 1); }), row.whole);
  }
  // A high half followed by a low half forms one character, here U+1F600, and is accepted.
  EXPECT_NO_THROW(document.search(0, u"\xD83D\xDE00", 1, nullptr));
  EXPECT_EQ(errorOf([&] { document.search(0, u"x", 0, nullptr); }), "Invalid PDF search limits");
  EXPECT_EQ(errorOf([&] { document.search(0, u"x", 1001, nullptr); }), "Invalid PDF search limits");
  EXPECT_EQ(errorOf([&] { document.search(3, u"x", 1, nullptr); }), "Invalid source page");
  EXPECT_EQ(errorOf([&] { DesktopSearch(document, u"x", 1001); }), "Invalid desktop search query");
}

TEST_F(Search, AKnownWordGivesOneRectangleAtItsPlace) {
  DesktopDocument document = openPdf(bookPdf());
  const PdfPageSearch found = document.search(0, u"quillfeather", 10, nullptr);
  ASSERT_EQ(found.matches.size(), 1u);
  EXPECT_FALSE(found.truncated);
  EXPECT_EQ(found.matches[0].charStart, 0u);
  EXPECT_EQ(found.matches[0].charCount, 12u);
  ASSERT_EQ(found.matches[0].rects.size(), 1u);
  const SearchRect& rect = found.matches[0].rects[0];
  // Left edge at x = 100 of 612; the baseline 92 points above the bottom of a 792-point page.
  EXPECT_NEAR(rect.x0, 100.0 / 612, 0.01);
  EXPECT_GT(rect.x1, rect.x0 + 0.15);
  // Rectangles are fractions of the page with y growing downwards, while PDF text is placed from
  // the bottom. So y1 is 92 / 792, about 0.116, and y0 lies 17 points higher at 75 / 792, about
  // 0.095.
  EXPECT_NEAR(rect.y1, (792.0 - 700) / 792, 0.015);
  EXPECT_NEAR(rect.y0, (792.0 - 700 - 17) / 792, 0.015);

  const PdfPageSearch inside = document.search(1, u"Word", 10, nullptr);
  EXPECT_EQ(inside.matches.size(), 2u);  // case ignored, hits inside words
  const PdfPageSearch limited = document.search(1, u"Word", 1, nullptr);
  EXPECT_EQ(limited.matches.size(), 1u);
  EXPECT_TRUE(limited.truncated);
}

TEST_F(Search, AWholeSearchWalksOnePagePerStep) {
  DesktopDocument document = openPdf(bookPdf());
  DesktopSearch search(document, u"word", 1000);
  EXPECT_EQ(errorOf([&] { search.resultAt(document, 0); }), "Invalid desktop search result");
  // The blank page 2 still takes a step of its own, and the step that finishes the last page is
  // the one that returns true.
  EXPECT_FALSE(search.advance(document, nullptr));
  EXPECT_FALSE(search.advance(document, nullptr));
  EXPECT_TRUE(search.advance(document, nullptr));
  EXPECT_FALSE(search.truncated());
  ASSERT_EQ(search.resultCount(), 2u);
  const DesktopSearchResult& result = search.resultAt(document, 1);
  EXPECT_EQ(result.pageIndex, 1u);
  EXPECT_EQ(result.pageIdentity, document.catalog().pages()[1]->identity);
  EXPECT_EQ(errorOf([&] { search.resultAt(document, 2); }), "Invalid desktop search result");

  // A limit of 1 is reached on page 1, so the walk ends at its second step without one for page 2;
  // the other hit on page 1 makes it truncated.
  DesktopSearch first(document, u"word", 1);
  EXPECT_FALSE(first.advance(document, nullptr));  // page 0 has no hit
  EXPECT_TRUE(first.advance(document, nullptr));
  EXPECT_TRUE(first.truncated());
  EXPECT_EQ(first.resultCount(), 1u);
}

TEST_F(Search, APaperOnlyCatalogEndsOneStepPerPage) {
  const std::vector<uint8_t> pdf = bookPdf();
  std::vector<drawing::CatalogPage> pages{drawing::testing::paperPage(1),
                                          drawing::testing::paperPage(2)};
  const std::vector<PageSize> sizes{{612, 792}, {612, 792}, {612, 792}};
  const std::vector<uint8_t> snapshot = snapshotOf(pdf, std::move(pages), sizes);
  DesktopDocument document = openPdf(pdf, snapshot);
  // Steps follow the catalog, which has two paper pages, and not the three pages of the PDF, so
  // the words in the PDF give no results.
  DesktopSearch search(document, u"word", 10);
  EXPECT_FALSE(search.advance(document, nullptr));
  EXPECT_TRUE(search.advance(document, nullptr));
  EXPECT_EQ(search.resultCount(), 0u);
}

TEST_F(Search, ACatalogChangeUnbindsTheSearch) {
  DesktopDocument document = openPdf(bookPdf());
  DesktopSearch running(document, u"word", 10);
  running.advance(document, nullptr);
  DesktopSearch finished(document, u"quill", 10);
  while (!finished.advance(document, nullptr)) {
  }
  // The bookmark goes on the blank page, so no searched text changes; the catalog edit alone is
  // enough to refuse both walks.
  const Uuid page = document.catalog().pages()[2]->identity;
  ASSERT_TRUE(document.editCatalog(document.catalog().revision(), [page](drawing::PageCatalog& c) {
    return c.setBookmark(page, true);
  }));
  EXPECT_EQ(errorOf([&] { running.advance(document, nullptr); }), "Search document changed");
  EXPECT_EQ(errorOf([&] { finished.resultAt(document, 0); }), "Search document changed");

  DesktopSearch again(document, u"quill", 10);
  while (!again.advance(document, nullptr)) {
  }
  ASSERT_TRUE(document.undo());
  EXPECT_EQ(errorOf([&] { again.resultAt(document, 0); }), "Search document changed");
}

TEST_F(Search, CancellationInsideAndBetweenPages) {
  DesktopDocument document = openPdf(bookPdf());
  // Polled between pages, before the lock, under it, then at the first match of page 1.
  int polls = 0;
  const SearchCancelled inside = [&polls] { return ++polls >= 5; };
  DesktopSearch search(document, u"word", 10);
  // Page 0 is walked without the callback, so the poll count starts with page 1.
  search.advance(document, nullptr);  // page 0
  EXPECT_EQ(errorOf([&] { search.advance(document, inside); }), "PDF search cancelled");
  // The fifth poll is the first to answer true, and a count of exactly five shows that nothing
  // polls again after it.
  EXPECT_EQ(polls, 5);
  // Nothing is left open: the runtime lock is free and the document renders.
  ASSERT_TRUE(pdfRuntimeMutex.try_lock());
  pdfRuntimeMutex.unlock();
  EXPECT_EQ(document.renderPage(1, 8, 8, 0).pixels.size(), 256u);
  // Page 0 has no hit, and the cancelled page 1 adds none of the matches it had begun to collect.
  EXPECT_EQ(search.resultCount(), 0u);

  const SearchCancelled always = [] { return true; };
  DesktopSearch between(document, u"word", 10);
  EXPECT_EQ(errorOf([&] { between.advance(document, always); }), "Desktop search cancelled");
  // A direct page search has no poll between pages, so its first two polls are the ones before and
  // under the lock, and both report the page-level message.
  for (int poll : {1, 2}) {
    SCOPED_TRACE(poll);
    int count = 0;
    const SearchCancelled early = [&count, poll] { return ++count >= poll; };
    EXPECT_EQ(errorOf([&] { document.search(1, u"word", 10, early); }), "PDF search cancelled");
  }
}

}  // namespace
}  // namespace quillary::desktop::testing
