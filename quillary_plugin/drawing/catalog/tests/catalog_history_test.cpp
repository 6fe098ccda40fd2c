/*
 * Checks how a catalog records, undoes, redoes and forgets edits. An edit that changes something
 * stores the page list before and after it, drops the entries past the current position and then
 * sheds the oldest entries until the count and byte limits hold. The tests drive a catalog through
 * such edits and compare its pages, history, position and revision with what they expect. Byte
 * limits are tested one byte either side of a price worked out by hand, and the last test recounts
 * the whole history and reseals each page after every step.
 */
#include "drawing/catalog/catalog_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "drawing/catalog/tests/catalog_fixtures.h"
#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing::testing {
namespace {

// Flips the bookmark of the first page: one recorded edit.
void toggle(PageCatalog& catalog) {
  const SharedPage& page = catalog.pages().front();
  // A failed assertion here leaves only this helper, so the calling test goes on with its next
  // statement.
  ASSERT_TRUE(catalog.setBookmark(page->identity, !page->bookmarked));
}

// Evenly spaced points at one height. The x values start at 0.05 and stay below 0.95, since the
// last step is (count - 1) / count; a count of 0 gives no points. The height lets a test tell one
// stroke from another.
std::vector<Point> line(size_t count, double y) {
  std::vector<Point> points;
  for (size_t i = 0; i < count; ++i) points.push_back({0.05 + 0.9 * double(i) / double(count), y});
  return points;
}

TEST(CatalogHistory, NoModeRefusesAnEditForTheEntryCount) {
  // Past the limit each edit forgets the oldest entry; undo still reaches back 128 steps.
  for (const uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    for (const int edits : {128, 129, 500, 2000}) {
      SCOPED_TRACE(std::to_string(edits) + (mode == kStrictValidation ? " strict" : " trusted"));
      PageCatalog catalog = catalogOf({sourcePage(1)}, mode);
      // Stops one edit short, so that the next one can be watched as it fills or overflows the
      // history.
      for (int i = 0; i < edits - 1; ++i) toggle(catalog);
      // The entry that must be oldest after one more edit. With 129 edits the history is already
      // full at 128, so entry 0 goes and entry 1 takes its place; with 128 there are 127 entries
      // and entry 0 stays. Holding the shared page itself lets the later check compare objects.
      const SharedPage nextOldest = catalog.history()[edits > 128 ? 1 : 0].before.front();
      ASSERT_TRUE(catalog.setBookmark(pageId(1), !catalog.pages().front()->bookmarked));
      EXPECT_EQ(catalog.history().size(), 128u);
      EXPECT_EQ(catalog.position(), 128u);
      // The revision also counts the edits whose entries have been forgotten.
      EXPECT_EQ(catalog.revision(), uint64_t(edits));
      EXPECT_EQ(catalog.history().front().before.front(), nextOldest);
      const bool last = catalog.pages().front()->bookmarked;
      for (int i = 0; i < 128; ++i) ASSERT_TRUE(catalog.undo()) << i;
      EXPECT_FALSE(catalog.undo());
      EXPECT_EQ(catalog.pages().front()->bookmarked, last);  // 128 toggles back
      Uuid added{};
      // After 128 undos the position is 0, so all 128 entries are redo steps and this edit
      // replaces them with its own.
      catalog.insertPage(added, {300, 400}, ruledPaper());
      EXPECT_EQ(catalog.history().size(), 1u);  // the redo tail went with the new edit
      EXPECT_FALSE(catalog.redo());
    }
  }
}

// A copy of a catalog holds the entries of its history as the original does, not copies of
// their page lists; editing, undoing and redoing either one leaves the other's history and pages
// as they were.
TEST(CatalogHistory, CopiesShareTheEntriesOfTheirHistoryAndEditApart) {
  PageCatalog original = catalogOf({sourcePage(1), sourcePage(2)});
  for (int i = 0; i < 3; ++i) toggle(original);
  PageCatalog copy = original;
  ASSERT_EQ(copy.history().size(), 3u);
  // Comparing addresses, not contents, shows that the entries themselves are shared.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(&copy.history()[i], &original.history()[i]) << i;

  const PageList pages = original.pages();
  // Taken by value, so that a change to the original's own entries would show up against it.
  const std::vector<CatalogHistoryEntry> entries(original.history().begin(),
                                                 original.history().end());
  const uint64_t bytes = original.historyBytes();
  ASSERT_TRUE(copy.undo());
  ASSERT_TRUE(copy.setBookmark(pageId(2), true));  // drops the copy's redo tail
  ASSERT_TRUE(copy.undo());
  ASSERT_TRUE(copy.redo());
  // The undo left two entries before the position, and the bookmark edit replaced the third: 2 + 1
  // = 3.
  EXPECT_EQ(copy.history().size(), 3u);
  EXPECT_TRUE(copy.pages()[1]->bookmarked);

  EXPECT_EQ(original.pages(), pages);
  ASSERT_EQ(original.history().size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(original.history()[i].before, entries[i].before) << i;
    EXPECT_EQ(original.history()[i].after, entries[i].after) << i;
  }
  EXPECT_EQ(original.historyBytes(), bytes);
  // The total kept by the catalog must equal a fresh count over its entries and current pages.
  EXPECT_EQ(original.historyBytes(), catalogHistoryBytes(original.history(), original.pages()));
  // The original still has its own three toggles to undo, although the copy dropped the last of
  // them from its history.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(original.undo()) << i;
  EXPECT_FALSE(original.pages()[1]->bookmarked);
  EXPECT_EQ(original.pages().front()->bookmarked, false);
}

TEST(CatalogHistory, UndoAndRedoStepThroughWholePageLists) {
  PageCatalog catalog = catalogOf({sourcePage(1)});
  EXPECT_FALSE(catalog.undo());
  EXPECT_FALSE(catalog.redo());
  EXPECT_EQ(catalog.revision(), 0u);

  const SharedPage original = catalog.pages().front();
  Uuid added{};
  // The new page goes in front of page 1, and its new identity is written to the first argument.
  catalog.insertPage(added, {300, 400}, ruledPaper(), pageId(1));
  ASSERT_EQ(catalog.pages().size(), 2u);
  EXPECT_EQ(catalog.pages()[0]->identity, added);
  EXPECT_EQ(catalog.pages()[1], original);  // unchanged pages are shared, not copied
  ASSERT_TRUE(catalog.setBookmark(added, true));

  ASSERT_TRUE(catalog.undo());
  ASSERT_TRUE(catalog.undo());
  EXPECT_FALSE(catalog.undo());
  EXPECT_EQ(catalog.pages(), (PageList{original}));
  // Undo and redo raise the revision as edits do: 2 edits + 2 undos = 4, and the two redos below
  // make 6. The refused calls add nothing.
  EXPECT_EQ(catalog.revision(), 4u);
  ASSERT_TRUE(catalog.redo());
  ASSERT_TRUE(catalog.redo());
  EXPECT_FALSE(catalog.redo());
  EXPECT_TRUE(catalog.pages()[0]->bookmarked);
  EXPECT_EQ(catalog.revision(), 6u);

  // Keeps the pages, limits and mode, but starts again with no entries, position 0 and revision 0.
  const PageCatalog bare = catalog.withoutHistory();
  EXPECT_EQ(bare.pages(), catalog.pages());
  EXPECT_TRUE(bare.history().empty());
  EXPECT_EQ(bare.position(), 0u);
  EXPECT_EQ(bare.revision(), 0u);
  EXPECT_EQ(bare.limits().maxEntries, catalog.limits().maxEntries);
  EXPECT_EQ(bare.mode(), catalog.mode());
}

TEST(CatalogHistory, BookmarksAndDrawingsChangeOnlyWhenDifferent) {
  PageCatalog catalog = catalogOf({sourcePage(1, 0, {pen(1), pen(2)})});
  EXPECT_FALSE(catalog.setBookmark(pageId(1), false));
  EXPECT_EQ(catalog.revision(), 0u);
  EXPECT_EQ(errorOf([&] { catalog.setBookmark(pageId(7), true); }), "Unknown catalog page");

  // A copy, so the changes below reach the catalog only through the replace call.
  std::vector<Mark> drawings = catalog.pages()[0]->drawings;
  drawings[0].bounds = {0, 0, 1, 1};  // stored bounds are recomputed and never compared
  EXPECT_FALSE(catalog.replacePageDrawings(pageId(1), drawings));
  EXPECT_EQ(catalog.revision(), 0u);
  drawings[1].points[1].x = 0.25;
  EXPECT_TRUE(catalog.replacePageDrawings(pageId(1), drawings));
  EXPECT_EQ(catalog.pages()[0]->drawings[1].points[1].x, 0.25);
  EXPECT_EQ(catalog.revision(), 1u);
  EXPECT_EQ(errorOf([&] { catalog.replacePageDrawings(pageId(7), {}); }), "Unknown catalog page");

  // A drawing that moves its group onto another page fails validation and changes nothing.
  PageCatalog two = catalogOf({sourcePage(1, 0, {pen(1)}), sourcePage(2, 1)});
  Mark grouped = pen(1);
  grouped.group = identityOf(80);
  // Same identity as the stored stroke, but now with a group: the group alone makes this a change,
  // and it gives page 1 ownership of group 80.
  ASSERT_TRUE(two.replacePageDrawings(pageId(1), {grouped}));
  Mark other = pen(2);
  other.group = identityOf(80);
  EXPECT_EQ(errorOf([&] { two.replacePageDrawings(pageId(2), {other}); }),
            "Drawing group spans catalog pages");
  // The one revision is the grouping on page 1; the refused edit added none.
  EXPECT_EQ(two.revision(), 1u);
  EXPECT_TRUE(two.pages()[1]->drawings.empty());
}

TEST(CatalogHistory, SameDrawingsComparesEveryFieldButBounds) {
  const Mark base = pen(1);
  EXPECT_TRUE(sameDrawings({base}, {base}));
  EXPECT_FALSE(sameDrawings({base}, {base, base}));
  // Each function changes a single field of a copy of the base mark, so a failure names by its
  // index the field that the comparison misses.
  const std::function<void(Mark&)> changes[] = {
      [](Mark& m) { m.style.width = 3; },
      [](Mark& m) { m.identity = identityOf(2); },
      [](Mark& m) { m.group = identityOf(2); },
      [](Mark& m) { m.noteText = "x"; },
      [](Mark& m) { m.locked = true; },
      [](Mark& m) {
        m.widthProfile = {1, 1, 1};
      },
      [](Mark& m) { m.image = tinyImage(); },
      [](Mark& m) { m.richText = std::make_shared<const text::RichText>(); },
      [](Mark& m) { m.stickyPaper.spacing = 3; },
      [](Mark& m) { m.legacyMetadata["k"] = "v"; },
      [](Mark& m) { m.sourceAnchor = PdfTextAnchor{}; },
  };
  // A field added to the mark needs its own entry in the list above, or a comparison that ignores
  // it would pass here.
  for (size_t i = 0; i < std::size(changes); ++i) {
    Mark changed = base;
    changes[i](changed);
    EXPECT_FALSE(sameDrawings({base}, {changed})) << i;
  }
  // Rich text by value, images by object.
  Mark a = base, b = base;
  // Two separate objects with equal text: comparing the pointers would call these marks different.
  a.richText = std::make_shared<const text::RichText>(plainText("same"));
  b.richText = std::make_shared<const text::RichText>(plainText("same"));
  EXPECT_TRUE(sameDrawings({a}, {b}));
  // Each call gives a separate asset, so the marks differ here even though their images were made
  // the same way.
  a.image = tinyImage();
  b.image = tinyImage();
  EXPECT_FALSE(sameDrawings({a}, {b}));

  PaperTemplate paper = ruledPaper();
  EXPECT_TRUE(samePaperTemplate(paper, ruledPaper()));
  paper.line[2] = std::nan("");
  // NaN is unequal to itself, so even an exact copy of this template counts as different.
  PaperTemplate nan = paper;
  EXPECT_FALSE(samePaperTemplate(paper, nan));
  EXPECT_FALSE(sameColor({0, 0, std::nan("")}, {0, 0, std::nan("")}));
  EXPECT_TRUE(sameColor({0.5, 0, 1}, {0.5, 0, 1}));
  EXPECT_FALSE(sameLegacyMetadata({{"a", "1"}}, {{"a", "2"}}));
  EXPECT_TRUE(sameLegacyMetadata({{"a", "1"}}, {{"a", "1"}}));
}

TEST(CatalogHistory, RemovingAddedPaper) {
  CatalogPage shared1 = paperPage(3), shared2 = paperPage(4), lone = paperPage(5);
  // One story object owned by two pages, with a frame on each. This is what keeps either page from
  // being removed below, while page 5 has a story to itself.
  shared1.textStory = shared2.textStory = storyOver(1, {frameOn(3), frameOn(4)});
  lone.textStory = storyOver(2, {frameOn(5)});
  PageCatalog catalog = catalogOf({sourcePage(1), paperPage(2), shared1, shared2, lone});
  // Refused for three reasons: page 1 shows a source page, page 3 shares its story with page 4,
  // and page 9 is not in the catalog.
  for (const Uuid& refused : {pageId(1), pageId(3), pageId(9)}) {
    EXPECT_EQ(errorOf([&] { catalog.removeAddedPage(refused); }),
              "Only removable added paper can be deleted");
  }
  // Added paper with no story is removable above, but not when it is the only page.
  PageCatalog single = catalogOf({paperPage(2)});
  EXPECT_EQ(errorOf([&] { single.removeAddedPage(pageId(2)); }),
            "Only removable added paper can be deleted");

  EXPECT_TRUE(catalog.removeAddedPage(pageId(5)));  // the only owner of its story
  EXPECT_TRUE(catalog.removeAddedPage(pageId(2)));
  ASSERT_EQ(catalog.pages().size(), 3u);
  // Only the two removals count; the refused calls left the revision alone.
  EXPECT_EQ(catalog.revision(), 2u);
}

TEST(CatalogHistory, RemovePagesTrimsTheirStoryFrames) {
  CatalogPage a = paperPage(2), b = paperPage(3), c = paperPage(4);
  // The x values 50, 10 and 20 tell the three frames apart, so the test can see which ones are
  // left.
  const auto story = storyOver(1, {frameOn(2), frameOn(3, 10), frameOn(4, 20)}, "flowing");
  a.textStory = b.textStory = c.textStory = story;
  PageCatalog catalog = catalogOf({sourcePage(1), a, b, c});
  const SharedPage untouched = catalog.pages()[0];

  // An empty selection is no edit and no error.
  EXPECT_FALSE(catalog.removePages({}));
  EXPECT_EQ(errorOf([&] {
              catalog.removePages({pageId(1), pageId(2), pageId(3), pageId(4)});
            }),
            "Cannot remove the last catalog page");
  ASSERT_TRUE(catalog.removePages({pageId(3)}));
  ASSERT_EQ(catalog.pages().size(), 3u);
  EXPECT_EQ(catalog.pages()[0], untouched);
  const auto& trimmed = catalog.pages()[1]->textStory;
  ASSERT_TRUE(trimmed);
  // The two remaining owners must point to one new story, not to a trimmed copy each.
  EXPECT_EQ(trimmed, catalog.pages()[2]->textStory);
  // Stories are shared as const, so trimming makes a new object with the old identity and text,
  // and the list of pages before the edit can keep the full one.
  EXPECT_NE(trimmed, story);
  EXPECT_EQ(trimmed->identity(), story->identity());
  EXPECT_TRUE(text::sameRichText(trimmed->text(), story->text()));
  ASSERT_EQ(trimmed->regions().size(), 2u);
  EXPECT_EQ(trimmed->regions()[0].owner, pageId(2));
  EXPECT_EQ(trimmed->regions()[1].owner, pageId(4));
  // The kept frame stays where it was; it does not move up into the place of the removed one.
  EXPECT_EQ(trimmed->regions()[1].x, 20);
}

TEST(CatalogHistory, InsertingPaperPages) {
  PageCatalog full = catalogOf(sourcePages(10000));
  Uuid added{};
  Uuid absent = pageId(250);
  // Byte 2 of the 10,000 page identities goes no higher than 9999 >> 8 = 39, so 0x99 = 153 matches
  // none of them.
  absent[2] = 0x99;
  // The catalog is full as well, so this message shows that the target page is looked up before
  // the page limit is tested.
  EXPECT_EQ(errorOf([&] {
              full.insertPage(added, {600, 800}, ruledPaper(), absent);
            }),
            "Unknown catalog page");
  EXPECT_EQ(errorOf([&] {
              full.insertPage(added, {600, 800}, ruledPaper());
            }),
            "Catalog page limit reached");

  PageCatalog catalog = catalogOf({sourcePage(1), sourcePage(2, 1)});
  catalog.insertPage(added, {300, 400}, ruledPaper(), pageId(2));
  ASSERT_EQ(catalog.pages().size(), 3u);
  const CatalogPage& page = *catalog.pages()[1];
  EXPECT_EQ(page.identity, added);
  EXPECT_EQ(page.size, (PageSize{300, 400}));
  EXPECT_TRUE(samePaperTemplate(std::get<PaperTemplate>(page.backing), ruledPaper()));
  EXPECT_FALSE(page.bookmarked);
  EXPECT_EQ(page.quarterTurns, 0u);

  PaperTemplate wide = ruledPaper();
  wide.margin = 160;  // twice the margin passes the short side of 300
  EXPECT_EQ(errorOf([&] {
              catalog.insertPage(added, {300, 400}, wide);
            }),
            "Invalid paper template");
  EXPECT_EQ(catalog.pages().size(), 3u);
  // Only the first insertion counts; the refused paper template left the pages and the revision
  // alone.
  EXPECT_EQ(catalog.revision(), 1u);
}

TEST(CatalogHistory, SelectedPageIndexes) {
  const PageCatalog catalog = catalogOf({sourcePage(1), sourcePage(2, 1), sourcePage(3, 2)});
  // The result follows the order of the catalog, not that of the selection: pages 3 and 1 give
  // indexes 0 and 2.
  EXPECT_EQ(selectedPageIndexes(catalog.pages(), {pageId(3), pageId(1)}),
            (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(errorOf([&] {
              selectedPageIndexes(catalog.pages(), {pageId(1), pageId(1)});
            }),
            "Duplicate selected page");
  EXPECT_EQ(errorOf([&] {
              selectedPageIndexes(catalog.pages(), {pageId(1), pageId(8)});
            }),
            "Unknown selected page");
  // Four selected pages cannot fit a catalog of three. The size is tested first, or page 4 would
  // be reported as unknown.
  EXPECT_EQ(errorOf([&] {
              selectedPageIndexes(catalog.pages(), {pageId(1), pageId(2), pageId(3), pageId(4)});
            }),
            "Invalid catalog selection");
}

TEST(CatalogHistory, ByteCostAtTheThreshold) {
  // One source page, one bookmark edit: 48 (one entry slot) + 3 x 16 (the pending list and the
  // entry's two lists, one slot each) + 2 x (168 + 64 + 1) (the old and the new page, each with
  // its 64-character digest) = 562 bytes. An edit that does not fit is kept without history.
  for (const uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    for (const uint64_t limit : {562u, 561u}) {
      PageCatalog catalog = catalogOf({sourcePage(1)}, mode, {128, limit});
      ASSERT_TRUE(catalog.setBookmark(pageId(1), true)) << mode << " at " << limit;
      EXPECT_EQ(catalog.revision(), 1u);
      EXPECT_EQ(catalog.history().size(), limit == 562 ? 1u : 0u) << mode << " at " << limit;
      // At 561 the edit itself stands, but there is no entry to go back to.
      EXPECT_EQ(catalog.undo(), limit == 562);
    }
  }
}

TEST(CatalogHistory, ByteCostGrowsThePendingListToTheLargestCapacity) {
  // The pending list holds page 1, the entry's lists pages 1 and 2 (a source page of 233 bytes
  // and a paper page of 168). Beyond one entry slot (48), 16 bytes per list slot and the two
  // pages, the pending list is priced as if grown to the largest capacity of all three lists.
  const PageCatalog source = catalogOf({sourcePage(1), paperPage(2)});
  // Builds a list with a chosen capacity, since the price counts the slots a list has reserved and
  // not just the pages in it.
  const auto listOf = [&](size_t pages, size_t capacity) {
    PageList list;
    list.reserve(capacity);
    for (size_t i = 0; i < pages; ++i) list.push_back(source.pages()[i]);
    return list;
  };
  // The three capacities are the only thing that varies; the pages held stay the same in each
  // case.
  struct Case {
    size_t pending, before, after;  // capacities
    uint64_t cost;
  };
  // In the second case the slots are 1 + 5 + 1 = 7, and growing the pending list from 1 to 5 adds
  // 4 more: 48 + 112 + 401 + 64 = 625. The third case has the pending list at 5 already, so its 11
  // slots need no growth and also come to 625.
  const Case cases[] = {
      {1, 2, 1, 48 + 16 * 4 + 401 + 16 * 1},
      {1, 5, 1, 48 + 16 * 7 + 401 + 16 * 4},
      {5, 5, 1, 48 + 16 * 11 + 401},
      {1, 2, 6, 48 + 16 * 9 + 401 + 16 * 5},
  };
  for (const Case& c : cases) {
    std::vector<CatalogHistoryEntry> entries;
    // Entry slots are priced by capacity too, so exactly one is reserved to match the single 48 in
    // the costs.
    entries.reserve(1);
    entries.push_back({listOf(2, c.before), listOf(1, c.after)});
    const PageList pending = listOf(1, c.pending);
    // The standard lets a vector reserve more than was asked for, which would make the expected
    // costs wrong.
    ASSERT_EQ(pending.capacity(), c.pending);
    for (const uint64_t limit : {c.cost, c.cost - 1}) {
      const PageCatalog catalog =
          catalogOf({sourcePage(1), paperPage(2)}, kStrictValidation, {128, limit});
      EXPECT_EQ(catalogHistoryFits(catalog, entries, pending), limit == c.cost)
          << c.pending << " " << c.before << " " << c.after << " at " << limit;
    }
  }
}

TEST(CatalogHistory, ByteCostCountsSharedStoriesAndImagesOnce) {
  // A bookmark edit of a paper page with a story and two drawings of one image: the old and
  // the new page each cost their own slots, while the story, its text and the image asset are
  // one object in both.
  CatalogPage page = paperPage(1);
  page.textStory = storyOver(1, {frameOn(1)});
  const auto asset = tinyImage();
  Mark first = storedImage(asset), second = storedImage(asset);
  first.identity = identityOf(1);
  second.identity = identityOf(2);
  page.drawings = {first, second};
  // The expected price is read from a sealed page, because the capacities that count are those of
  // the page as the catalog holds it.
  const PageCatalog probe = catalogOf({page});
  const CatalogPage& sealed = *probe.pages()[0];
  uint64_t perPage = 168 + 624 * sealed.drawings.capacity();
  for (const Mark& drawing : sealed.drawings) {
    perPage += 16 * drawing.points.capacity() + 8 * drawing.widthProfile.capacity() +
               drawing.noteText.capacity() + 1;
  }
  // The entry slot and three list slots come first, then both versions of the page. The story's 80
  // bytes, its region slots, its text and the image container are added once, though two pages and
  // four drawings refer to them.
  const uint64_t expected =
      48 + 3 * 16 + 2 * perPage + 80 + 48 * sealed.textStory->regions().capacity() +
      text::richTextHistoryBytes(sealed.textStory->text()) + asset->container().size();
  for (const uint64_t limit : {expected, expected - 1}) {
    PageCatalog catalog = catalogOf({page}, kStrictValidation, {128, limit});
    ASSERT_TRUE(catalog.setBookmark(pageId(1), true));
    EXPECT_EQ(catalog.history().size(), limit == expected ? 1u : 0u) << limit;
  }
}

TEST(CatalogHistory, SharedPagesCostOnceAndLargePagesFillTheBudget) {
  // Page 1 carries about 128 KiB of points; 100 bookmark edits of page 2 keep sharing it and
  // stay far below 1 MiB.
  PageCatalog catalog = catalogOf({sourcePage(1, 0, {pen(1, line(8000, 0.5))}), sourcePage(2, 1)},
                                  kStrictValidation, {128, 1048576});
  for (int i = 0; i < 100; ++i) {
    // Starts with true and alternates, so each call changes the bookmark and adds an entry.
    ASSERT_TRUE(catalog.setBookmark(pageId(2), i % 2 == 0)) << i;
  }
  EXPECT_EQ(catalog.position(), 100u);

  // Each replacement of page 1 keeps another 128 KiB page alive in the history: within ten
  // of them the oldest entries start to go, in either mode.
  for (const uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    PageCatalog catalog =
        catalogOf({sourcePage(1, 0, {pen(1, line(8000, 0.5))})}, mode, {128, 1048576});
    for (int i = 0; i < 20; ++i) {
      // Each stroke gets its own height, which later shows which edit an entry came from.
      ASSERT_TRUE(catalog.replacePageDrawings(pageId(1), {pen(1, line(8000, 0.1 + 0.01 * i))}))
          << mode << " " << i;
    }
    EXPECT_GE(catalog.history().size(), 3u);
    // A run of n entries holds n + 1 versions of the page, each with at least 8000 x 16 = 128,000
    // bytes of points. Nine versions would take 1,152,000 bytes, more than the 1,048,576 allowed.
    EXPECT_LE(catalog.history().size(), 8u);
    EXPECT_TRUE(catalogHistoryFits(catalog, catalog.history(), catalog.pages()));
    EXPECT_EQ(catalog.revision(), 20u);
    // What is kept is the latest edits, in order.
    const size_t kept = catalog.history().size();
    // With 7 entries kept, the oldest is edit 20 - 7 + 0 = 13 at height 0.23. Exact equality works
    // because the height is computed by the same expression as when the stroke was made.
    for (size_t i = 0; i < kept; ++i) {
      const double y = 0.1 + 0.01 * double(20 - kept + i);
      EXPECT_EQ(catalog.history()[i].after.front()->drawings[0].points[0].y, y) << mode << " " << i;
    }
  }
}

TEST(CatalogHistory, EditTooLargeForTheHistoryLeavesNone) {
  for (const uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    PageCatalog catalog = catalogOf({sourcePage(1)}, mode, {128, 4096});
    toggle(catalog);
    EXPECT_EQ(catalog.history().size(), 1u);
    // 1000 points take at least 16,000 bytes, far over the limit of 4096. The entry from the
    // toggle goes as well, since undo could not step past the unrecorded edit to reach it.
    ASSERT_TRUE(catalog.replacePageDrawings(pageId(1), {pen(1, line(1000, 0.5))}));
    EXPECT_TRUE(catalog.history().empty());
    EXPECT_EQ(catalog.position(), 0u);
    EXPECT_FALSE(catalog.undo());
    EXPECT_EQ(catalog.pages()[0]->drawings.size(), 1u);
  }
}

// How many of the newest proposed entries a commit keeps when every test walks the whole
// proposed history, as the commit once priced it.
size_t entriesAWholeWalkKeeps(const PageCatalog& before, const PageList& pending) {
  // Entries from the position on are redo steps, which a new edit discards.
  std::vector<CatalogHistoryEntry> proposed(
      before.history().begin(), before.history().begin() + ptrdiff_t(before.position()));
  proposed.push_back({before.pages(), pending});
  const size_t slots = proposed.size();
  // The entry limit comes first: 6 proposed entries under a limit of 5 start the search at entry
  // 1.
  size_t first = slots > before.limits().maxEntries ? slots - before.limits().maxEntries : 0;
  for (;; ++first) {
    std::vector<CatalogHistoryEntry> kept;
    // Every try reserves the full number of slots, because the price counts capacity. A smaller
    // reserve would make short histories look cheaper than they are priced here.
    kept.reserve(slots);
    kept.insert(kept.end(), proposed.begin() + ptrdiff_t(first), proposed.end());
    if (catalogHistoryFits(before, kept, pending)) return slots - first;
    // The newest entry alone did not fit, so nothing is kept.
    if (slots - first < 2) return 0;
  }
}

// Bit for bit what sealing the page's drawings whole gives, totals and bounds included.
void expectSealedWhole(const CatalogPage& page, uint32_t mode) {
  // Resealing works on a copy, so the catalog's own page stays as the edit left it.
  CatalogPage copy = page;
  const SharedPage whole = sealCatalogPage(std::move(copy), mode);
  ASSERT_TRUE(page.loadedTotals && whole->loadedTotals);
  EXPECT_EQ(page.loadedTotals->points, whole->loadedTotals->points);
  EXPECT_EQ(page.loadedTotals->contentBytes, whole->loadedTotals->contentBytes);
  EXPECT_EQ(page.loadedTotals->historyCount, whole->loadedTotals->historyCount);
  EXPECT_EQ(page.loadedTotals->historyBytes, whole->loadedTotals->historyBytes);
  EXPECT_EQ(page.fileBytes, whole->fileBytes);
  ASSERT_TRUE(sameDrawings(page.drawings, whole->drawings));
  // Equal drawings can still differ in spare capacity, and capacity is what the history price
  // counts.
  EXPECT_EQ(page.drawings.capacity(), whole->drawings.capacity());
  for (size_t i = 0; i < page.drawings.size(); ++i) {
    // Compared on its own because the comparison of drawings above skips bounds.
    EXPECT_EQ(page.drawings[i].bounds, whole->drawings[i].bounds) << i;
    EXPECT_EQ(page.drawings[i].points.capacity(), whole->drawings[i].points.capacity()) << i;
  }
}

TEST(CatalogHistory, RunningTotalsMatchAWholeRecountAfterEveryEdit) {
  // Strokes appended, erased, undone and redone, images shared between pages, a text box, a
  // story page, pages inserted and removed, and an edit large enough to push entries out: after
  // each, the history kept is what pricing the whole proposed history keeps, and each page is
  // what sealing its drawings whole makes of them.
  const auto asset = tinyImage();
  struct Limits {
    CatalogHistoryLimits limits;
    const char* name;
  };
  // The default leaves ample room, the second case sheds by entry count, and the last two shed by
  // bytes.
  const Limits limits[] = {{{128, kCatalogDefaultHistoryBytes}, "default"},
                           {{5, kCatalogDefaultHistoryBytes}, "five entries"},
                           {{128, 60000}, "60,000 bytes"},
                           {{128, 9000}, "9,000 bytes"}};
  for (const uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    for (const Limits& limit : limits) {
      SCOPED_TRACE(std::string(limit.name) + (mode == kStrictValidation ? " strict" : " trusted"));
      CatalogPage story = paperPage(3);
      story.textStory = storyOver(1, {frameOn(3)});
      PageCatalog catalog =
          catalogOf({sourcePage(1, 0, {pen(1)}), sourcePage(2, 1), story}, mode, limit.limits);
      uint8_t seed = 10;
      Uuid inserted{};
      // Returns a copy, so the edits below change their own list and hand it back to the catalog.
      const auto drawingsOf = [&](uint8_t page) {
        return catalog.pages()[*catalog.indexOf(pageId(page))]->drawings;
      };
      const auto append = [&](uint8_t page, std::vector<Mark> marks) {
        std::vector<Mark> drawings = drawingsOf(page);
        for (Mark& mark : marks) {
          // A round appends 14 marks, so three rounds use seeds 11 to 52. The 8-bit seed neither
          // wraps nor meets the stroke with seed 1 that is there from the start.
          mark.identity = identityOf(++seed);
          drawings.push_back(std::move(mark));
        }
        return catalog.replacePageDrawings(pageId(page), std::move(drawings));
      };
      const auto eraseImagesAndText = [&](uint8_t page) {
        std::vector<Mark> drawings = drawingsOf(page);
        std::erase_if(drawings, [](const Mark& m) { return m.image || m.richText; });
        return catalog.replacePageDrawings(pageId(page), std::move(drawings));
      };
      // Starts as an image mark without an asset and becomes a text box through its kind and rich
      // text.
      Mark textBox = storedImage(nullptr);
      textBox.kind = kTextBoxKind;
      textBox.richText = std::make_shared<const text::RichText>(plainText("box"));
      struct Edit {
        bool commits;  // undo and redo keep the history as it is
        std::function<bool()> run;
      };
      // The order matters, as each step works on what the ones before left. The 300-point stroke
      // weighs at least 4,800 bytes, so a later edit of page 2 holds two versions with 9,600 bytes
      // of points and leaves no history under the 9,000-byte limit.
      const Edit edits[] = {
          {true, [&] { return append(1, {pen(0)}); }},
          {true, [&] { return append(1, {storedImage(asset)}); }},
          {true, [&] { return append(2, {storedImage(asset)}); }},
          {true, [&] { return append(2, {textBox}); }},
          {true, [&] { return catalog.setBookmark(pageId(3), !catalog.pages()[2]->bookmarked); }},
          {true,
           [&] {
             // Erases the first drawing of page 1, so a removal is not tested only at the end of
             // the list.
             std::vector<Mark> drawings = drawingsOf(1);
             drawings.erase(drawings.begin());
             return catalog.replacePageDrawings(pageId(1), std::move(drawings));
           }},
          {false, [&] { return catalog.undo(); }},
          {false, [&] { return catalog.undo(); }},
          {false, [&] { return catalog.redo(); }},
          {true,
           [&] {
             // Two strokes in a single edit, which must make one entry.
             return append(1, {pen(0, line(40, 0.7)), pen(0)});
           }},
          {true,
           [&] {
             catalog.insertPage(inserted, {300, 400}, ruledPaper());
             return true;
           }},
          {true, [&] { return append(2, {pen(0, line(300, 0.4))}); }},
          {true, [&] { return catalog.removePages({inserted}); }},
          {false, [&] { return catalog.undo(); }},
          {true, [&] { return append(1, {pen(0)}); }},
          {true, [&] { return eraseImagesAndText(1); }},
          {true, [&] { return eraseImagesAndText(2); }},
          // Enough edits without images to push every entry that held one out of five.
          {true, [&] { return append(1, {pen(0)}); }},
          {true, [&] { return append(2, {pen(0)}); }},
          {true, [&] { return append(1, {pen(0)}); }},
          {true, [&] { return append(2, {pen(0)}); }},
          {true, [&] { return append(1, {pen(0)}); }},
          {true, [&] { return append(2, {pen(0)}); }},
      };
      // Later rounds begin with the history and pages the round before left, so the totals must
      // also hold once old entries have been shed.
      for (int round = 0; round < 3; ++round) {
        for (size_t step = 0; step < std::size(edits); ++step) {
          SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
          // The recount needs the history and position from before the edit; the copy keeps them
          // while the catalog moves on.
          const PageCatalog before = catalog;
          const bool changed = edits[step].run();
          // An undo or redo with nothing to step to returns false and is skipped here, as are
          // those that succeed, since neither records an entry.
          if (changed && edits[step].commits) {
            const size_t kept = entriesAWholeWalkKeeps(before, catalog.pages());
            ASSERT_EQ(catalog.history().size(), kept);
            EXPECT_EQ(catalog.position(), kept);
            if (kept > 0) EXPECT_EQ(catalog.history().back().after, catalog.pages());
          }
          // The running total is compared only while entries exist.
          if (!catalog.history().empty()) {
            EXPECT_EQ(catalog.historyBytes(),
                      catalogHistoryBytes(catalog.history(), catalog.pages()));
          }
          // Every page is checked, not just the edited one, so a step that disturbs another page
          // also fails.
          for (const SharedPage& page : catalog.pages()) expectSealedWhole(*page, mode);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillary::drawing::testing
