/*
 * Exercises the rules a page catalog enforces, from one page up to the whole list, by building
 * small inputs and comparing error text. Most cases go in through catalogOf, while
 * checkCatalogPage, sealCatalogPage, resealCatalogPage and validateCatalogPages are also called
 * directly to reach one stage at a time. errorOf yields "<no error>" when nothing is raised, so
 * acceptance and refusal are asserted the same way. Several budget tests place one input on a
 * limit and another just past it, then repeat in trusted mode, which lifts drawing, point, image
 * and rich text budgets but keeps structural rules such as unique identities and groups confined
 * to a page.
 */
#include "drawing/catalog/page_catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "drawing/catalog/tests/catalog_fixtures.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing::testing {
namespace {

// NaN makes every ordered comparison false, so a range check written as "refuse if below or above"
// would let it through. The tables below use it to prove that the checks handle it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PageCatalog, BuildsValidCatalogsAndRefusesBadSizesAndLimits) {
  const PageCatalog catalog = catalogOf({sourcePage(1)});
  EXPECT_EQ(catalog.pages().size(), 1u);
  EXPECT_EQ(catalog.revision(), 0u);
  EXPECT_EQ(catalog.position(), 0u);
  EXPECT_TRUE(catalog.history().empty());
  EXPECT_FALSE(catalog.trusted());
  EXPECT_TRUE(catalogOf({sourcePage(1)}, kTrustedValidation).trusted());

  EXPECT_EQ(errorOf([] { catalogOf({}); }), "Invalid catalog page count");
  // The page count must lie in 1 to 10,000: zero and 10,001 are refused with the same message, and
  // the next line shows that 10,000 itself is accepted.
  EXPECT_EQ(errorOf([] { catalogOf(sourcePages(10001)); }), "Invalid catalog page count");
  EXPECT_EQ(catalogOf(sourcePages(10000)).pages().size(), 10000u);

  struct LimitCase {
    CatalogHistoryLimits limits;
    bool valid;
  };
  // Each limit is tried at both ends and one step outside. Entries run from 1 to 4096 and bytes
  // from 1 to 536870912 (512 MiB), so a case fails through one field while its other field stays
  // in range.
  const LimitCase cases[] = {
      {{4096, 536870912}, true}, {{1, 1}, true},    {{0, 1024}, false},
      {{4097, 1024}, false},     {{128, 0}, false}, {{128, 536870913}, false},
  };
  for (const LimitCase& c : cases) {
    const std::string error = errorOf([&] { catalogOf({sourcePage(1)}, 0, c.limits); });
    EXPECT_EQ(error, c.valid ? "<no error>" : "Invalid catalog history limits")
        << c.limits.maxEntries << " " << c.limits.maxBytes;
  }
  // The limits are tested before the pages.
  EXPECT_EQ(errorOf([] { catalogOf({}, 0, {0, 1}); }), "Invalid catalog history limits");
}

TEST(PageCatalog, PageCheckRefusesEachBrokenRule) {
  struct Case {
    const char* name;
    // Breaks one rule on a page that otherwise passes, so the expected message can be traced to
    // that single change.
    std::function<void(CatalogPage&)> change;
    const char* message;
  };
  // The anchor itself is well formed, with a 64-character lower-case digest and a non-zero length.
  // The case that uses it is therefore refused for sitting on paper and not for its contents.
  PdfTextAnchor anchor;
  anchor.textDigest = std::string(64, 'b');
  anchor.length = 1;
  const Case cases[] = {
      {"nil identity", [](CatalogPage& p) { p.identity = Uuid{}; },
       "Invalid catalog page geometry or identity"},
      {"zero width", [](CatalogPage& p) { p.size.width = 0; },
       "Invalid catalog page geometry or identity"},
      {"NaN height", [](CatalogPage& p) { p.size.height = kNaN; },
       "Invalid catalog page geometry or identity"},
      {"too wide", [](CatalogPage& p) { p.size.width = 65536.5; },
       "Invalid catalog page geometry or identity"},
      {"four turns", [](CatalogPage& p) { p.quarterTurns = 4; },
       "Invalid catalog page geometry or identity"},
      {"upper-case digest",
       [](CatalogPage& p) {
         // The length is right here and only the letter case is wrong, which shows that digests
         // are compared against lower-case hexadecimal and are not normalised first.
         p.backing = SourcePageRef{std::string(64, 'A'), 0};
       },
       "Invalid PDF page reference"},
      {"short digest",
       [](CatalogPage& p) {
         p.backing = SourcePageRef{std::string(63, 'a'), 0};
       },
       "Invalid PDF page reference"},
      {"page index 10000",
       [](CatalogPage& p) {
         // Page indexes count from zero and stop at 9999, so 10000 is the first one refused. The
         // last line of this test accepts 9999.
         p.backing = SourcePageRef{kCatalogSource, 10000};
       },
       "Invalid PDF page reference"},
      {"paper too wide for its margin",
       [](CatalogPage& p) {
         PaperTemplate paper = ruledPaper();
         // The base page is 600 wide, so a margin of 300 taken twice uses up the full width.
         paper.margin = 300;
         p.backing = paper;
       },
       "Invalid paper template"},
      {"anchor on paper",
       [&](CatalogPage& p) {
         p.backing = ruledPaper();
         Mark comment = pen(1);
         comment.sourceAnchor = anchor;
         p.drawings = {comment};
       },
       "PDF text anchor requires a source PDF page"},
  };
  for (const Case& c : cases) {
    // A fresh page for each case keeps one broken rule from leaking into the next.
    CatalogPage page = sourcePage(1);
    c.change(page);
    EXPECT_EQ(errorOf([&] { checkCatalogPage(page); }), c.message) << c.name;
    // Building a catalog must report the same message as the direct check, so callers see one
    // wording whichever way the page arrives.
    EXPECT_EQ(errorOf([&] { catalogOf({page}); }), c.message) << c.name;
  }
  EXPECT_EQ(errorOf([] { checkCatalogPage(paperPage(1)); }), "<no error>");
  EXPECT_EQ(errorOf([] { checkCatalogPage(sourcePage(1, 9999)); }), "<no error>");
}

TEST(PageCatalog, SealingLoadsDrawingsAsAPageLocalSession) {
  CatalogPage page = sourcePage(1, 0, {pen(1)});
  // A drawing's page field is relative to the catalog page that holds it, so zero is the one
  // accepted value, even for drawings on later catalog pages.
  page.drawings[0].page = 1;
  EXPECT_EQ(errorOf([&] { sealCatalogPage(page, kStrictValidation); }),
            "Catalog marks must use page-local index zero");

  // The session load gives identities to new drawings, recomputes bounds and trims storage.
  Mark fresh = storedPen();
  // Wrong bounds are planted on purpose. The left edge of 0.1 expected after sealing can then come
  // only from the points, not from the stored value.
  fresh.bounds = {0, 0, 0, 0};
  fresh.points.reserve(64);
  page = sourcePage(1, 0, {fresh});
  const SharedPage sealed = sealCatalogPage(page, kStrictValidation);
  ASSERT_EQ(sealed->drawings.size(), 1u);
  // The identity is given during sealing, so code that needs to refer to a new drawing has to read
  // it from the sealed page and not from its own input.
  EXPECT_NE(sealed->drawings[0].identity, Uuid{});
  EXPECT_EQ(sealed->drawings[0].bounds[0], 0.1);
  EXPECT_EQ(sealed->drawings[0].points.capacity(), sealed->drawings[0].points.size());
  EXPECT_EQ(sealed->drawings.capacity(), 1u);

  // Session rules apply with their own messages.
  Mark broken = pen(2);
  // A fill on a pen stroke is refused by the session load. The trusted catalog below gives the
  // same message, so trusted mode does not skip the checks on single records.
  broken.hasFill = true;
  EXPECT_EQ(errorOf([&] { sealCatalogPage(sourcePage(1, 0, {broken}), 0); }), "Invalid shape fill");
  EXPECT_EQ(errorOf([&] { catalogOf({sourcePage(1, 0, {broken})}, kTrustedValidation); }),
            "Invalid shape fill");
}

// Builds a horizontal stroke 192 points short of the freehand limit. With the 496,000 points
// quoted below for 62 such strokes, each has 8,000 points. The index is divided by the full limit,
// so x ends near 0.967 and stays on the page.
std::vector<Point> longLine(double y) {
  std::vector<Point> points;
  for (size_t i = 0; i < kMaxFreehandPoints - 192; ++i) {
    points.push_back({0.01 + 0.98 * double(i) / double(kMaxFreehandPoints), y});
  }
  return points;
}

TEST(PageCatalog, ResealingAppendedDrawingsRefusesWhatASealOfTheWholePageRefuses) {
  // A page sealed once and sealed again with drawings appended: either every drawing rebuilt or
  // only the appended ones, the same page or the same message, in both modes.
  Mark stray = pen(40);
  // The next few marks each break one rule, except the anonymous one, whose missing identity is
  // legal because sealing supplies it.
  stray.page = 1;
  Mark orphan = pen(41);
  // No note with this identity exists on the page in any case, so the ownership check has nothing
  // to resolve it to.
  orphan.stickyParent = identityOf(99);
  Mark anonymous = pen(0);
  anonymous.identity = Uuid{};
  Mark filled = pen(42);
  filled.hasFill = true;
  const auto asset = tinyImage();
  // Gives each image mark its own identity while letting several marks share one asset pointer.
  // The case "an image shown again" depends on that sharing.
  const auto shown = [](uint8_t seed, std::shared_ptr<const ImageAsset> image) {
    Mark mark = storedImage(std::move(image));
    mark.identity = identityOf(seed);
    return mark;
  };
  // Starts from an image mark without an asset and turns it into a text box, whose content is
  // carried by richText.
  Mark boxed = storedImage(nullptr);
  boxed.kind = kTextBoxKind;
  boxed.identity = identityOf(43);
  boxed.richText = std::make_shared<const text::RichText>(plainText("boxed"));
  std::vector<Mark> crowded;  // 10,000 drawings, the strict session's limit
  for (int i = 0; i < 10000; ++i) {
    Mark mark = pen(0, {{0.1, 0.1}, {0.2, 0.2}});
    // Two bytes of the index keep all 10,000 identities distinct, since one byte would repeat
    // after 256. For i = 9999, which is 0x270F, byte 0 becomes 0x0F and byte 1 becomes 0x27.
    mark.identity[0] = uint8_t(i);
    mark.identity[1] = uint8_t(i >> 8);
    mark.identity[2] = 0xD1;
    crowded.push_back(std::move(mark));
  }
  std::vector<Mark> heavy;  // 496,000 points of the strict 500,000
  // The y values climb from 0.01 to 0.01 + 0.015 * 61 = 0.925, so all strokes stay on the page.
  // Seeds 100 to 161 leave seed 3 free for the appended stroke.
  for (uint8_t i = 0; i < 62; ++i) heavy.push_back(pen(100 + i, longLine(0.01 + 0.015 * i)));
  struct Case {
    const char* name;
    std::vector<Mark> sealed;
    std::vector<Mark> appended;
    // Expected messages are held apart by mode because the drawing count and the point total are
    // budgets that trusted mode lifts. In the cases where a structural rule is broken, both
    // columns are equal.
    const char* strict;
    const char* trusted;
  };
  const Case cases[] = {
      {"a stroke", {pen(1), pen(2)}, {pen(3)}, "<no error>", "<no error>"},
      {"strokes and a note",
       {pen(1)},
       {storedStickyNote(identityOf(5)), pen(3)},
       "<no error>",
       "<no error>"},
      {"writing on an earlier note",
       {storedStickyNote(identityOf(5))},
       {[] {
         // The parent note was sealed earlier and is not among the appended drawings. Checking the
         // appended ones alone would miss it, so resealing has to look up owners across the whole
         // page.
         Mark on = pen(6);
         on.stickyParent = identityOf(5);
         return on;
       }()},
       "<no error>",
       "<no error>"},
      {"no identity yet", {pen(1)}, {anonymous}, "<no error>", "<no error>"},
      // The file bound counts an asset once a page, and a text box by its archive.
      {"an image shown again",
       {pen(1), shown(7, asset)},
       {shown(8, asset), shown(9, tinyImage(3))},
       "<no error>",
       "<no error>"},
      {"a text box", {pen(1)}, {boxed}, "<no error>", "<no error>"},
      {"an identity in use",
       {pen(1), pen(2)},
       {pen(1)},
       "Duplicate drawing identity",
       "Duplicate drawing identity"},
      {"an identity twice",
       {pen(1)},
       {pen(3), pen(3)},
       "Duplicate drawing identity",
       "Duplicate drawing identity"},
      {"another page",
       {pen(1)},
       {stray},
       "Catalog marks must use page-local index zero",
       "Catalog marks must use page-local index zero"},
      {"a missing note",
       {pen(1)},
       {orphan},
       "Invalid sticky content ownership",
       "Invalid sticky content ownership"},
      {"a broken record", {pen(1)}, {filled}, "Invalid shape fill", "Invalid shape fill"},
      {"past the drawing count", crowded, {pen(3)}, "Invalid drawing session size", "<no error>"},
      {"within the points", heavy, {pen(3)}, "<no error>", "<no error>"},
      {"past the points",
       heavy,
       {pen(3, longLine(0.99))},
       "Session point limit reached",
       "<no error>"},
  };
  for (const Case& c : cases) {
    for (const uint32_t mode : {kStrictValidation, kTrustedValidation}) {
      SCOPED_TRACE(std::string(c.name) + (mode == kStrictValidation ? " strict" : " trusted"));
      const SharedPage sealed = sealCatalogPage(sourcePage(1, 0, c.sealed), mode);
      // Starting from the sealed page and not from the raw input keeps the leading drawings
      // identical to what was sealed, which is what lets a reseal treat them as an unchanged
      // prefix.
      CatalogPage grown = *sealed;
      grown.drawings.insert(grown.drawings.end(), c.appended.begin(), c.appended.end());
      SharedPage whole;
      // Sealing the grown page from scratch is the reference. Its error and its result are what
      // both ways of resealing are measured against below.
      const std::string wholeError = errorOf([&] { whole = sealCatalogPage(grown, mode); });
      EXPECT_EQ(wholeError, mode == kStrictValidation ? c.strict : c.trusted);
      // Compared, and told how many leading drawings are the sealed ones.
      for (const size_t unchanged : {size_t{0}, sealedDrawingPrefix(grown.drawings, *sealed)}) {
        SCOPED_TRACE(unchanged);
        SharedPage resealed;
        const std::string error =
            errorOf([&] { resealed = resealCatalogPage(grown, sealed, mode, unchanged); });
        EXPECT_EQ(error, wholeError);
        // Refused cases leave no page to compare, and their messages have already been matched
        // above.
        if (!whole || !resealed) continue;
        ASSERT_EQ(resealed->drawings.size(), whole->drawings.size());
        for (size_t i = 0; i < whole->drawings.size(); ++i) {
          Mark drawn = resealed->drawings[i];
          // An appended drawing without an identity gets a new one in each seal, so the two
          // results differ there by design. Copying the reference identity lets the rest of the
          // drawing still be compared.
          if (isNilIdentity(c.appended.back().identity) && i + 1 == whole->drawings.size()) {
            drawn.identity = whole->drawings[i].identity;  // freshly drawn on each side
          }
          EXPECT_TRUE(sameDrawing(drawn, whole->drawings[i])) << i;
          EXPECT_EQ(drawn.bounds, whole->drawings[i].bounds) << i;
        }
        // Totals and file size must match too. A reseal that adds the appended drawings to earlier
        // totals could otherwise drift, for instance by counting a shared image asset a second
        // time.
        EXPECT_EQ(resealed->loadedTotals->points, whole->loadedTotals->points);
        EXPECT_EQ(resealed->loadedTotals->contentBytes, whole->loadedTotals->contentBytes);
        EXPECT_EQ(resealed->loadedTotals->historyCount, whole->loadedTotals->historyCount);
        EXPECT_EQ(resealed->loadedTotals->historyBytes, whole->loadedTotals->historyBytes);
        EXPECT_EQ(resealed->fileBytes, whole->fileBytes);
        // The link back to the earlier page is expected when the whole sealed page was passed as
        // the unchanged prefix and something was added. It is read through lock(), so it does not
        // keep the earlier page alive; here the local variable does.
        EXPECT_EQ(resealed->appendedTo.lock() == sealed,
                  unchanged == sealed->drawings.size() && c.sealed.size() < grown.drawings.size());
      }
    }
  }
}

TEST(PageCatalog, PageSizeSwapsSidesForOddTurnsAndLooksPagesUp) {
  std::vector<CatalogPage> pages;
  for (uint32_t turns = 0; turns < 4; ++turns) {
    CatalogPage page = sourcePage(static_cast<uint8_t>(turns + 1), turns);
    // The stored size stays 600 by 800 for all four pages. One and three quarter turns report 800
    // by 600, while zero and two report the stored order.
    page.quarterTurns = turns;
    pages.push_back(page);
  }
  const PageCatalog catalog = catalogOf(pages);
  EXPECT_EQ(catalog.pageSize(pageId(1)), (PageSize{600, 800}));
  EXPECT_EQ(catalog.pageSize(pageId(2)), (PageSize{800, 600}));
  EXPECT_EQ(catalog.pageSize(pageId(3)), (PageSize{600, 800}));
  EXPECT_EQ(catalog.pageSize(pageId(4)), (PageSize{800, 600}));
  EXPECT_EQ(catalog.indexOf(pageId(3)), 2u);
  // indexOf answers an unknown page with nullopt, whereas requireIndex and pageSize raise an
  // error. Callers choose between them by whether absence is an expected result.
  EXPECT_EQ(catalog.indexOf(pageId(9)), std::nullopt);
  EXPECT_EQ(catalog.requireIndex(pageId(4)), 3u);
  EXPECT_EQ(errorOf([&] { catalog.requireIndex(pageId(9)); }), "Unknown catalog page");
  EXPECT_EQ(errorOf([&] { catalog.pageSize(pageId(9)); }), "Unknown catalog page");
}

TEST(PageCatalog, StoriesMustTieToTheirOwnerPages) {
  const auto shared = storyOver(1, {frameOn(1), frameOn(2)});
  CatalogPage a = paperPage(1), b = paperPage(2);
  // Both pages hold the same story object. Sharing the pointer is what ties them, as the first
  // case below shows: two separately built stories with equal contents and one identity are
  // refused.
  a.textStory = b.textStory = shared;
  EXPECT_EQ(errorOf([&] { catalogOf({a, b}); }), "<no error>");

  struct Case {
    const char* name;
    std::function<std::vector<CatalogPage>()> pages;
    const char* message;
  };
  const Case cases[] = {
      {"two objects, one identity",
       [] {
         CatalogPage a = paperPage(1), b = paperPage(2);
         a.textStory = storyOver(1, {frameOn(1), frameOn(2)});
         b.textStory = storyOver(1, {frameOn(1), frameOn(2)});
         return std::vector{a, b};
       },
       "Divergent page text story identity"},
      {"frame beyond its page",
       [] {
         CatalogPage a = paperPage(1);
         a.textStory = storyOver(1, {frameOn(1, 550, 10)});
         return std::vector{a};
       },
       "Page text region outside its owner page"},
      {"page that its story does not own",
       [] {
         CatalogPage a = paperPage(1), b = paperPage(2);
         // The link and the frame list must agree in both directions. Page 2 links to the story
         // here, but the story has no frame on page 2.
         a.textStory = b.textStory = storyOver(1, {frameOn(1)});
         return std::vector{a, b};
       },
       "Page text region outside its owner page"},
      {"page owned by two stories",
       [] {
         CatalogPage a = paperPage(1), b = paperPage(2);
         a.textStory = storyOver(1, {frameOn(1)});
         // Page 1 links to its own story alone, yet the second story also lists a frame on it.
         // Ownership is therefore judged from the frames and not just from the links on the pages.
         b.textStory = storyOver(2, {frameOn(2), frameOn(1)});
         return std::vector{a, b};
       },
       "Overlapping or excessive story ownership"},
      {"more owners than pages",
       [] {
         CatalogPage a = paperPage(1);
         a.textStory = storyOver(1, {frameOn(1), frameOn(2)});
         return std::vector{a};
       },
       "Overlapping or excessive story ownership"},
      {"owner page that does not link",
       [] {
         CatalogPage a = paperPage(1), b = paperPage(2);
         // The reverse mismatch: the story has a frame on page 2, but page 2 carries no link to
         // it.
         a.textStory = storyOver(1, {frameOn(1), frameOn(2)});
         return std::vector{a, b};
       },
       "Missing page text story owner"},
      {"owner that is not a page",
       [] {
         CatalogPage a = paperPage(1), b = paperPage(2);
         // The second page is there to keep the owner count at two for two pages. Without it the
         // case would stop at the "excessive" check above and never reach the lookup of page 3.
         a.textStory = storyOver(1, {frameOn(1), frameOn(3)});
         return std::vector{a, b};
       },
       "Missing page text story page"},
      {"story identity of a drawing",
       [] {
         CatalogPage a = paperPage(1);
         a.drawings = {pen(1)};
         // The story is created directly so that it can take the same identity as the drawing,
         // because stories and drawings share one identity space within a catalog.
         a.textStory = PageTextStory::create(identityOf(1), plainText("x"), {frameOn(1)});
         return std::vector{a};
       },
       "Story identity collides with a drawing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { catalogOf(c.pages()); }), c.message) << c.name;
  }
  CatalogPage fits = paperPage(1);
  // This differs from the refused "frame beyond its page" case only in x, 500 instead of 550, so
  // the two cases lie on either side of the page's right edge.
  fits.textStory = storyOver(1, {frameOn(1, 500, 10)});
  EXPECT_EQ(errorOf([&] { catalogOf({fits}); }), "<no error>");
}

TEST(PageCatalog, StoryConstructionRules) {
  // No catalog is involved, so these are the rules a story can check by itself. Whether a frame
  // fits its actual page is tested later, when the story meets the page list.
  const auto make = [](Uuid identity, std::vector<PageTextRegion> regions) {
    return errorOf([&] { PageTextStory::create(identity, plainText("x"), regions); });
  };
  EXPECT_EQ(make(storyId(1), {frameOn(1)}), "<no error>");
  EXPECT_EQ(make(Uuid{}, {frameOn(1)}), "Invalid page text story identity or region count");
  EXPECT_EQ(make(storyId(1), {}), "Invalid page text story identity or region count");
  // All 10,001 frames share one owner, which is an error of its own. Getting the count message
  // shows that the count is tested before the single regions.
  std::vector<PageTextRegion> many(10001, frameOn(1));
  EXPECT_EQ(make(storyId(1), many), "Invalid page text story identity or region count");

  // The far edge of a region is limited as well as its origin: 65000 + 537 = 65537 is refused,
  // while 65000 + 536 = 65536 is accepted at the end of this test.
  const PageTextRegion bad[] = {
      {Uuid{}, 0, 0, 10, 10},          {pageId(1), -1, 0, 10, 10},
      {pageId(1), 0, -0.5, 10, 10},    {pageId(1), 0, 0, 0, 10},
      {pageId(1), 0, 0, 10, 0},        {pageId(1), kNaN, 0, 10, 10},
      {pageId(1), 65000, 0, 537, 10},  {pageId(1), 0, 65000, 10, 537},
      {pageId(1), 0, 0, INFINITY, 10},
  };
  for (const PageTextRegion& region : bad) {
    EXPECT_EQ(make(storyId(1), {region}), "Invalid page text region") << region.x;
  }
  // Two frames on one page are refused even at different positions, so a story has at most one
  // frame per page.
  EXPECT_EQ(make(storyId(1), {frameOn(1), frameOn(1, 200)}), "Invalid page text region");
  EXPECT_EQ(make(storyId(1), {{pageId(1), 65000, 65000, 536, 536}}), "<no error>");
}

TEST(PageCatalog, DrawingRulesAcrossPages) {
  // validateCatalogPages sees lists that no seal produced, as history and snapshots can hold.
  const auto page = [](uint8_t seed, std::vector<Mark> drawings) {
    // The page is wrapped without sealing. Sealing would fill in a nil identity or refuse an
    // off-page mark, and the validator would then never see either.
    CatalogPage p = sourcePage(seed);
    p.drawings = std::move(drawings);
    return std::make_shared<const CatalogPage>(std::move(p));
  };
  EXPECT_EQ(errorOf([&] {
              validateCatalogPages({page(1, {pen(1)}), nullptr}, 0);
            }),
            "Missing catalog page");
  EXPECT_EQ(errorOf([&] {
              validateCatalogPages({page(1, {}), page(1, {})}, 0);
            }),
            "Duplicate catalog page identity");
  EXPECT_EQ(errorOf([&] {
              // Each page is fine alone. Drawing identities have to be unique over the whole
              // catalog, which no check of a single page can establish.
              validateCatalogPages({page(1, {pen(1)}), page(2, {pen(1)})}, 0);
            }),
            "Duplicate or missing catalog drawing identity");
  Mark unnamed = pen(1);
  unnamed.identity = Uuid{};
  EXPECT_EQ(errorOf([&] { validateCatalogPages({page(1, {unnamed})}, 1); }),
            "Duplicate or missing catalog drawing identity");
  Mark offPage = pen(1);
  // The validator has its own wording for this rule, different from the message that sealing
  // gives, so the text tells which stage refused the mark.
  offPage.page = 2;
  EXPECT_EQ(errorOf([&] { validateCatalogPages({page(1, {offPage})}, 1); }),
            "Catalog marks must be page-local");
  EXPECT_EQ(errorOf([&] { validateCatalogPages({}, 0); }), "Invalid catalog page count");

  Mark grouped1 = pen(1), grouped2 = pen(2);
  // The same two marks are accepted on one page and refused on two, so it is the split across
  // pages that breaks the rule and not the group itself.
  grouped1.group = grouped2.group = identityOf(90);
  EXPECT_EQ(errorOf([&] { catalogOf({sourcePage(1, 0, {grouped1, grouped2})}); }), "<no error>");
  EXPECT_EQ(errorOf([&] {
              catalogOf({sourcePage(1, 0, {grouped1}), sourcePage(2, 1, {grouped2})});
            }),
            "Drawing group spans catalog pages");
  // A structural rule holds in trusted mode too.
  EXPECT_EQ(
      errorOf([&] {
        catalogOf({sourcePage(1, 0, {grouped1}), sourcePage(2, 1, {grouped2})}, kTrustedValidation);
      }),
      "Drawing group spans catalog pages");
}

// Makes pen strokes whose identities follow consecutive seeds. The low seed byte goes through
// identityOf and the next two overwrite bytes 2 and 3, so seeds past 255 stay distinct: seed 5000
// is 0x1388, giving 0x88 and 0x13. Callers must keep their seed ranges apart, or the duplicate
// check fires before the budget under test.
std::vector<Mark> pens(size_t count, uint32_t firstSeed, size_t pointsEach = 3) {
  std::vector<Mark> marks;
  for (size_t i = 0; i < count; ++i) {
    std::vector<Point> points;
    for (size_t k = 0; k < pointsEach; ++k) {
      points.push_back({0.1 + 0.8 * double(k) / double(pointsEach), 0.1 + 0.0001 * double(k % 7)});
    }
    Mark mark = storedPen(std::move(points));
    const uint32_t seed = firstSeed + static_cast<uint32_t>(i);
    mark.identity = identityOf(static_cast<uint8_t>(seed));
    mark.identity[2] = static_cast<uint8_t>(seed >> 8);
    mark.identity[3] = static_cast<uint8_t>(seed >> 16);
    marks.push_back(std::move(mark));
  }
  return marks;
}

TEST(PageCatalog, StrictBudgetsAndTrustedMode) {
  // 10001 drawings: strict refuses before sealing anything, trusted accepts.
  std::vector<CatalogPage> pages = {sourcePage(1, 0, pens(5000, 0)),
                                    sourcePage(2, 1, pens(5001, 5000))};
  EXPECT_EQ(errorOf([&] { catalogOf(pages); }), "Catalog drawing count exceeded");
  EXPECT_EQ(catalogOf(pages, kTrustedValidation).pages()[1]->drawings.size(), 5001u);

  // The same count reached by an edit is refused by the validation of the new list.
  PageCatalog edited = catalogOf({sourcePage(1, 0, pens(5000, 0)), sourcePage(2, 1)});
  EXPECT_EQ(errorOf([&] { edited.replacePageDrawings(pageId(2), pens(5001, 5000)); }),
            "Catalog drawing count exceeded");
  // A refused edit leaves the page list as it was. The next edit brings the total to exactly
  // 10,000 and is accepted.
  EXPECT_TRUE(edited.pages()[1]->drawings.empty());
  EXPECT_TRUE(edited.replacePageDrawings(pageId(2), pens(5000, 5000)));

  // 500,000 points over two pages, each of which a one-page session accepts; then one more.
  std::vector<CatalogPage> heavy = {sourcePage(1, 0, pens(31, 0, 8064)),
                                    sourcePage(2, 1, pens(31, 100, 8064))};
  // Each page holds 31 * 8064 = 249,984 points, 499,968 together. The extra stroke of 32 points
  // makes exactly 500,000, and swapping it for one of 33 gives 500,001.
  heavy[1].drawings.push_back(pens(1, 200, 32)[0]);
  EXPECT_EQ(errorOf([&] { catalogOf(heavy); }), "<no error>");
  heavy[1].drawings.back() = pens(1, 200, 33)[0];
  EXPECT_EQ(errorOf([&] { catalogOf(heavy); }), "Catalog drawing budget exceeded");
  EXPECT_EQ(errorOf([&] { catalogOf(heavy, kTrustedValidation); }), "<no error>");
}

TEST(PageCatalog, ImageAssetsCountOncePerObject) {
  const auto asset = tinyImage();
  std::vector<Mark> same;
  // 200 marks are more than the 128 distinct assets that still pass below, so this page is
  // accepted only because the shared asset is counted once.
  for (int i = 0; i < 200; ++i) {
    Mark image = storedImage(asset);
    image.identity = identityOf(static_cast<uint8_t>(i));
    same.push_back(image);
  }
  EXPECT_EQ(errorOf([&] { catalogOf({sourcePage(1, 0, same)}); }), "<no error>");

  std::vector<CatalogPage> pages = {sourcePage(1, 0), sourcePage(2, 1)};
  for (int i = 0; i < 129; ++i) {
    Mark image = storedImage(tinyImage(static_cast<uint8_t>(i)));
    image.identity = identityOf(static_cast<uint8_t>(i));
    image.identity[2] = 0x11;
    // Assets alternate between the pages, so page 1 receives 65 and page 2 receives 64. Neither
    // has too many alone, and it is the sum over the catalog that is refused.
    pages[i % 2].drawings.push_back(image);
  }
  EXPECT_EQ(errorOf([&] { catalogOf(pages); }), "Catalog image budget exceeded");
  EXPECT_EQ(errorOf([&] { catalogOf(pages, kTrustedValidation); }), "<no error>");
  // The last asset, number 128 counting from zero, went to the first page, so removing that page's
  // last drawing leaves 128 in the catalog.
  pages[0].drawings.pop_back();
  EXPECT_EQ(errorOf([&] { catalogOf(pages); }), "<no error>");
}

TEST(PageCatalog, RichTextBudgetSumsEveryDistinctStory) {
  // Each text of 1,000,000 bytes costs a little over 2,000,000 budget bytes; nine pass 16 MiB.
  const text::RichText big = plainText(std::string(1000000, 'w'));
  std::vector<CatalogPage> pages;
  for (uint8_t i = 1; i <= 9; ++i) {
    CatalogPage page = paperPage(i);
    page.textStory = PageTextStory::create(storyId(i), big, {frameOn(i)});
    pages.push_back(page);
  }
  EXPECT_EQ(errorOf([&] { catalogOf(pages); }), "Catalog rich text budget exceeded");
  EXPECT_EQ(errorOf([&] { catalogOf(pages, kTrustedValidation); }), "<no error>");
  // One story shared by all nine pages counts once.
  const auto shared =
      PageTextStory::create(storyId(1), big,
                            {frameOn(1), frameOn(2), frameOn(3), frameOn(4), frameOn(5), frameOn(6),
                             frameOn(7), frameOn(8), frameOn(9)});
  // The text and the nine owner pages are the same as before. With one object behind all the
  // links, its cost of about 2,000,000 bytes is charged once instead of nine times.
  for (CatalogPage& page : pages) page.textStory = shared;
  EXPECT_EQ(errorOf([&] { catalogOf(pages); }), "<no error>");
}

TEST(PageCatalog, RemovablePageIndexes) {
  CatalogPage lone = paperPage(3), first = paperPage(4), second = paperPage(5);
  lone.textStory = storyOver(1, {frameOn(3)});
  first.textStory = second.textStory = storyOver(2, {frameOn(4), frameOn(5)});
  const PageCatalog catalog = catalogOf({sourcePage(1), paperPage(2), lone, first, second});
  // The indexes name the blank paper page and the page whose story lies on it alone. The source
  // page is left out, and so are the two pages that share a story.
  EXPECT_EQ(catalog.removablePageIndexes(), (std::vector<uint64_t>{1, 2}));
  // A lone paper page is not offered, since removing it would leave an empty catalog, which the
  // page count rule refuses.
  EXPECT_TRUE(catalogOf({paperPage(2)}).removablePageIndexes().empty());
  EXPECT_TRUE(catalogOf({sourcePage(1), sourcePage(2, 1)}).removablePageIndexes().empty());
}

}  // namespace
}  // namespace quillary::drawing::testing
