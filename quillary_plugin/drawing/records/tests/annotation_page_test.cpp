/*
 * Pins down how an annotation page is stored and read: the page record, the item record of each
 * mark, the read-only view of a page in a document, and the page's metadata bytes. The record
 * tests call the write and read functions directly and compare them with payloads built by hand,
 * so a change of format has to be made here too. The item and view tests start from a committed
 * document that TwoPages builds through the page command. To get a damaged document they begin a
 * transaction on its root, put or erase single keys and open a view on the prepared result.
 */
#include "drawing/records/annotation_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "drawing/catalog/catalog_file.h"
#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_page_command.h"
#include "drawing/records/tests/record_fixtures.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/annotation_index.h"

namespace quillary::drawing {
namespace {

using namespace testing;

const Uuid kRecordPage = identityOf(100);
const Uuid kOtherRecordPage = identityOf(101);

// Reading a page record checks that its metadata child is a blob, so even pages that are only
// written and read back need a real one.
AnnotationObjectRef pageMetadataBlob(const AnnotationObjects& objects,
                                     const Uuid& page = kRecordPage) {
  CatalogPage entry;
  entry.identity = page;
  entry.size = kLetter;
  entry.backing = SourcePageRef{std::string(64, 'd'), 0};
  return putBlob(objects, pageMetadataBytes(entry));
}

// Lays the record out field by field without checking values, which lets tests build pages that
// writeAnnotationPage would refuse. The mark takes bytes 0 to 7, the version 8 to 11, the identity
// 12 to 27, width and height 28 to 43, count and next order 44 to 59 and the flags byte 60, 61
// bytes in all.
std::vector<uint8_t> pagePayload(const Uuid& page, double width, uint64_t count, uint64_t next,
                                 uint8_t flags) {
  std::vector<uint8_t> out;
  desktop::ByteWriter writer(out);
  writer.text("QLRYPGV1");
  writer.u32(1);
  writer.identity(page);
  writer.f64(width);
  writer.f64(792);
  writer.u64(count);
  writer.u64(next);
  // The flags say which index children follow the metadata: 0 for none, 3 for two of them. A value
  // of 8 is outside the known flags.
  writer.u8(flags);
  return out;
}

// A committed document of two pages: three pens on kRecordPage (orders 0, 1, 2), one on
// kOtherRecordPage.
struct TwoPages {
  // Comes before the documents, which point to its objects, and so outlives them.
  RecordStore s;
  AnnotationDocuments documents{&s.objects};
  AnnotationCheckpoint document;
  std::vector<AnnotationObjectRef> marks;

  TwoPages() {
    AnnotationTransaction transaction = documents.begin(std::nullopt);
    // One transaction passes through both page commands. It is moved into the first, taken back
    // with finish and moved into the second, so both pages end up in the single commit.
    auto command = AnnotationPageCommand::create(&s.objects, std::move(transaction), kRecordPage,
                                                 kLetter, pageMetadataBlob(s.objects));
    // Seeds 1 to 3 become the marks identityOf(1) to identityOf(3) with orders 0 to 2; a mark's
    // order is one less than its seed.
    for (uint8_t k = 1; k <= 3; ++k) command.addMark(wavePen(4, false, k));
    transaction = command.finish();
    auto other =
        AnnotationPageCommand::create(&s.objects, std::move(transaction), kOtherRecordPage, kLetter,
                                      pageMetadataBlob(s.objects, kOtherRecordPage));
    other.addMark(wavePen(4, false, 9));
    transaction = other.finish();
    document = transaction.commit().committed;
  }
  // The view is given pointers to this object's store and documents, so it must not be used after
  // the TwoPages it came from.
  AnnotationPageView view() const { return {&s.objects, &documents, document, kRecordPage}; }
  AnnotationPageState page() const { return view().page(); }
};

TEST(AnnotationPageRecordTest, WritesAnEmptyPageAsOneChildAndReadsItBack) {
  RecordStore s;
  // The members left out keep their defaults: counts of 0 and no index, which is why the metadata
  // is the record's only child.
  AnnotationPageState page{kRecordPage, kLetter, pageMetadataBlob(s.objects)};
  const AnnotationObjectRef ref = writeAnnotationPage(s.objects, page);
  const AnnotationObject object = s.objects.read(ref);
  // Compared byte for byte with the hand-built payload. Writing and reading back alone would not
  // notice a layout changed on both sides.
  EXPECT_EQ(object.payload, pagePayload(kRecordPage, 612, 0, 0, 0));
  EXPECT_EQ(object.children, std::vector{page.metadata});
  EXPECT_EQ(readAnnotationPage(s.objects, ref, kRecordPage), page);

  page.nextOrder = 5;  // marks were added and removed
  EXPECT_EQ(readAnnotationPage(s.objects, writeAnnotationPage(s.objects, page), kRecordPage), page);
}

TEST(AnnotationPageRecordTest, ValidatesEveryInvariant) {
  RecordStore s;
  const AnnotationPageState empty{kRecordPage, kLetter, pageMetadataBlob(s.objects)};
  // A real index with one entry, used below in whichever role a case needs. The same one passes as
  // order and identity index together, because writing checks the shape of the state and not the
  // entries inside an index.
  const AnnotationObjectRef index = AnnotationIndex(&s.objects).put(
      std::nullopt, {annotationOrderKey(0), empty.metadata});
  const double inf = std::numeric_limits<double>::infinity();
  // The flag says whether writing must succeed. A side has to be finite, above 0 and at most
  // 65536: the limit itself passes, while 65536.0000001 is refused.
  const std::vector<std::pair<std::function<void(AnnotationPageState&)>, bool>> cases = {
      {[](AnnotationPageState& p) { p.size.width = 65536; }, true},
      {[](AnnotationPageState& p) { p.size.height = 65536; }, true},
      {[](AnnotationPageState& p) { p.size.width = 65536.0000001; }, false},
      {[](AnnotationPageState& p) { p.size.width = 0; }, false},
      {[](AnnotationPageState& p) { p.size.height = -1; }, false},
      {[](AnnotationPageState& p) { p.size.width = std::nan(""); }, false},
      {[inf](AnnotationPageState& p) { p.size.height = inf; }, false},
      {[](AnnotationPageState& p) { p.identity = Uuid{}; }, false},
      {[](AnnotationPageState& p) { p.metadata.kind = 1; }, false},
      {[&](AnnotationPageState& p) {
         p.itemCount = p.nextOrder = 1;
         p.orderIndex = p.identityIndex = index;
       },
       true},
      {[&](AnnotationPageState& p) {
         // Orders run from 0 to one below the next order, so a next order of 1 leaves room for one
         // mark and not for two.
         p.itemCount = 2;
         p.nextOrder = 1;
         p.orderIndex = p.identityIndex = index;
       },
       false},
      {[&](AnnotationPageState& p) {
         // A page with marks needs both the order and the identity index; one without the other is
         // refused. The two cases after this one show the reverse, that a page without marks may
         // have no index.
         p.itemCount = p.nextOrder = 1;
         p.orderIndex = index;
       },
       false},
      {[&](AnnotationPageState& p) { p.orderIndex = p.identityIndex = index; }, false},
      {[&](AnnotationPageState& p) { p.stickyIndex = index; }, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Each case starts from a fresh copy of the valid empty page, so changes do not add up from
    // case to case.
    AnnotationPageState page = empty;
    cases[i].first(page);
    EXPECT_EQ(errorOf([&] { writeAnnotationPage(s.objects, page); }),
              cases[i].second ? "<no error>" : "Invalid annotation page state")
        << "case " << i;
  }
}

TEST(AnnotationPageRecordTest, ReadingRefusesHandBuiltPages) {
  RecordStore s;
  const AnnotationObjectRef metadata = pageMetadataBlob(s.objects);
  const AnnotationObjectRef index =
      AnnotationIndex(&s.objects).put(std::nullopt, {annotationOrderKey(0), metadata});
  // An object of the leaf kind, used to show that an index child has to be of the inner kind.
  const AnnotationObjectRef leaf = s.objects.put(kAnnotationLeafObject, std::vector<uint8_t>{1}, {});
  // Stores the bytes directly. Going through writeAnnotationPage would stop some of these pages
  // before the reader saw them.
  const auto page = [&](std::vector<uint8_t> payload, std::vector<AnnotationObjectRef> children,
                        uint8_t kind = kAnnotationInnerObject) {
    return s.objects.put(kind, payload, children);
  };
  // Byte 7 is the last character of the record mark. Byte 8 is the lowest byte of the version, so
  // setting it to 2 turns version 1 into version 2.
  std::vector<uint8_t> badMagic = pagePayload(kRecordPage, 612, 0, 0, 0);
  badMagic[7] = '2';
  std::vector<uint8_t> badVersion = pagePayload(kRecordPage, 612, 0, 0, 0);
  badVersion[8] = 2;
  // One byte more than the full 61. The reader wants the exact length and does not ignore a tail.
  std::vector<uint8_t> longer = pagePayload(kRecordPage, 612, 0, 0, 0);
  longer.push_back(0);

  struct Case {
    const char* name;
    AnnotationObjectRef ref;
    const char* message;
  };
  // The messages tell the checks apart. A flag whose child is absent is reported as a bad index,
  // while a child that no flag announces is reported as bad children. Count 2 with next order 1
  // has matching flags and children, so it gets as far as the check of the state.
  const std::vector<Case> cases = {
      {"leaf kind", page(pagePayload(kRecordPage, 612, 0, 0, 0), {}, 1),
       "Unsupported annotation page record"},
      {"no children", page(pagePayload(kRecordPage, 612, 0, 0, 0), {}),
       "Unsupported annotation page record"},
      {"magic", page(badMagic, {metadata}), "Unsupported annotation page record"},
      {"version", page(badVersion, {metadata}), "Unsupported annotation page record"},
      {"62 bytes", page(longer, {metadata}), "Unsupported annotation page record"},
      {"another page", page(pagePayload(kOtherRecordPage, 612, 0, 0, 0), {metadata}),
       "Annotation page identity mismatch"},
      {"flags 8", page(pagePayload(kRecordPage, 612, 0, 0, 8), {metadata}),
       "Invalid annotation page index flags"},
      {"flags 0 with two children", page(pagePayload(kRecordPage, 612, 0, 0, 0), {metadata, index}),
       "Invalid annotation page children"},
      {"flags 2 with one child", page(pagePayload(kRecordPage, 612, 1, 1, 2), {metadata}),
       "Invalid annotation page index"},
      {"index of kind 1", page(pagePayload(kRecordPage, 612, 1, 1, 1), {metadata, leaf}),
       "Invalid annotation page index"},
      {"count above next order",
       page(pagePayload(kRecordPage, 612, 2, 1, 3), {metadata, index, index}),
       "Invalid annotation page state"},
      {"width 0", page(pagePayload(kRecordPage, 0, 0, 0, 0), {metadata}),
       "Invalid annotation page state"},
      {"metadata not a blob", page(pagePayload(kRecordPage, 612, 0, 0, 0), {index}),
       "Invalid annotation blob descriptor"},
  };
  for (const Case& c : cases) {
    // The caller says which page it expects, so a well-formed record of another page is refused as
    // well.
    EXPECT_EQ(errorOf([&] { readAnnotationPage(s.objects, c.ref, kRecordPage); }), c.message)
        << c.name;
  }
}

// An item record repeats facts that are also held elsewhere, so the reader compares it with the
// page, with the mark it refers to and with the order index.
TEST(AnnotationPageItemTest, ReadingChecksOwnerOrderIdentityAndOrderIndex) {
  TwoPages pages;
  const AnnotationObjects& objects = pages.s.objects;
  const AnnotationPageState page = pages.page();
  const AnnotationPageView view = pages.view();
  const AnnotationPageItem second = *view.findMark(identityOf(2));
  EXPECT_EQ(second.order, 1u);
  const AnnotationPageItem first = *view.findMark(identityOf(1));

  // Written by hand with the values mark 2 really has, it must read back as the item the view
  // found. The broken records below differ from it.
  const AnnotationObjectRef good = writeAnnotationPageItem(objects, kRecordPage, 1, second.mark);
  EXPECT_EQ(readAnnotationPageItem(objects, page, identityOf(2), good), second);

  std::vector<uint8_t> badMagic = objects.read(good).payload;
  badMagic[0] = 'X';
  // The page's next order is 3, so an item of order 3 is just out of range. An item of order 1
  // that refers to mark 1 fails because mark 2 was asked for. Order 2 is in range, but the order
  // index lists mark 3 there, so the two indexes disagree.
  const std::vector<std::pair<AnnotationObjectRef, const char*>> cases = {
      {objects.put(kAnnotationInnerObject, badMagic, {second.mark}),
       "Invalid annotation mark lookup"},
      {objects.put(kAnnotationInnerObject, objects.read(good).payload, {second.mark, second.mark}),
       "Invalid annotation mark lookup"},
      {writeAnnotationPageItem(objects, kOtherRecordPage, 1, second.mark),
       "Annotation mark page ownership mismatch"},
      {writeAnnotationPageItem(objects, kRecordPage, page.nextOrder, second.mark),
       "Invalid annotation mark order"},
      {writeAnnotationPageItem(objects, kRecordPage, 1, first.mark),
       "Annotation mark identity mismatch"},
      {writeAnnotationPageItem(objects, kRecordPage, 2, second.mark),
       "Annotation mark indices disagree"},
  };
  for (const auto& [ref, message] : cases) {
    // The init capture gives the lambda a variable of its own, since C++17 does not allow
    // capturing a structured binding directly.
    EXPECT_EQ(errorOf([&, &ref = ref] { readAnnotationPageItem(objects, page, identityOf(2), ref); }), message);
  }
}

TEST(AnnotationPageViewTest, FindsMarksOfItsPageOnly) {
  TwoPages pages;
  const AnnotationPageView view = pages.view();
  EXPECT_EQ(view.page().itemCount, 3u);
  EXPECT_EQ(view.findMark(identityOf(3))->order, 2u);
  // Mark 9 has a key in the document, yet for this page it counts as absent and not as an error. A
  // nil identity, by contrast, is refused.
  EXPECT_EQ(view.findMark(identityOf(9)), std::nullopt);  // on the other page
  EXPECT_EQ(view.findMark(identityOf(50)), std::nullopt);
  EXPECT_EQ(errorOf([&] { view.findMark(Uuid{}); }), "Invalid annotation mark identity");
  EXPECT_EQ(errorOf([&] { AnnotationPageView(&pages.s.objects, &pages.documents, pages.document,
                                             Uuid{}); }),
            "Invalid annotation page identity");
  // The missing page is noticed when the view is built, before anything is asked of it.
  EXPECT_EQ(errorOf([&] { AnnotationPageView(&pages.s.objects, &pages.documents, pages.document,
                                             identityOf(77)); }),
            "Annotation page does not exist");

  // A document whose mark key names nothing the page knows.
  AnnotationTransaction transaction = pages.documents.begin(pages.document.root);
  // Only the document's key is erased; the page's own indexes still list mark 3. findMark
  // therefore reports the disagreement and does not answer that the mark is absent.
  transaction.erase(annotationMarkKey(identityOf(3)));
  // prepare gives a checkpoint that a view can read without committing the damaged document.
  const AnnotationPageView stale(&pages.s.objects, &pages.documents, transaction.prepare(),
                                 kRecordPage);
  EXPECT_EQ(errorOf([&] { stale.findMark(identityOf(3)); }),
            "Annotation document identity ownership mismatch");
}

TEST(AnnotationPageViewTest, ListsItemsInOrderFromAStart) {
  TwoPages pages;
  const AnnotationPageView view = pages.view();
  const auto orders = [](const std::vector<AnnotationPageItem>& items) {
    std::vector<uint64_t> out;
    for (const AnnotationPageItem& item : items) out.push_back(item.order);
    return out;
  };
  // The second argument says whether to begin after the given order. From 0 without it the list
  // holds 0, 1 and 2; with it, 1 and 2. From 2 with it nothing is left, which gives an empty list
  // and no error.
  EXPECT_EQ(orders(view.listItems(0, false)), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(orders(view.listItems(0, true)), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(orders(view.listItems(2, true)), std::vector<uint64_t>{});
  EXPECT_EQ(view.listItems(0, false).front(), *view.findMark(identityOf(1)));
}

TEST(AnnotationPageViewTest, ListingRefusesOrderIndexesThatDisagree) {
  TwoPages pages;
  const AnnotationObjects& objects = pages.s.objects;
  const AnnotationIndex index(&objects);
  const AnnotationPageState page = pages.page();
  const AnnotationObjectRef firstMark = *index.find(page.orderIndex, annotationOrderKey(0));
  // The order sits in the last eight bytes of the key, so a set byte near the front makes a key
  // that stands for no order. It must be refused, not read as order 0 with the extra byte dropped.
  AnnotationIndexKey wide = annotationOrderKey(0);
  wide[3] = 1;

  const std::vector<std::pair<AnnotationIndexEntry, const char*>> cases = {
      {{wide, firstMark}, "Invalid annotation order key"},
      {{annotationOrderKey(3), firstMark}, "Invalid annotation page order"},
  };
  for (const auto& [entry, message] : cases) {
    AnnotationPageState broken = page;
    broken.nextOrder = 3;
    // The entry is moved and not added, so the index still has three entries for three items and
    // the key itself is what the listing must object to. The first case uses the widened key, the
    // second order 3, one past the last valid order of 2.
    broken.orderIndex = index.put(index.erase(page.orderIndex, annotationOrderKey(0)), entry);
    AnnotationTransaction transaction = pages.documents.begin(pages.document.root);
    // Replaces only the page record. Writing it succeeds because the counts and index references
    // are still well formed; the bad entry comes to light when the index is walked.
    transaction.put({annotationPageKey(kRecordPage), writeAnnotationPage(objects, broken)});
    const AnnotationPageView view(&objects, &pages.documents, transaction.prepare(), kRecordPage);
    EXPECT_EQ(errorOf([&] { view.listItems(0, false); }), message);
  }
  // The mark of order 1 listed under order 0 as well.
  AnnotationPageState twice = page;
  // Putting an existing key replaces its entry, so order 0 now leads to mark 2. Key and order are
  // both valid here, and only comparing with the mark's own item, which says order 1, uncovers the
  // mismatch.
  twice.orderIndex = index.put(page.orderIndex,
                               {annotationOrderKey(0), *index.find(page.orderIndex, annotationOrderKey(1))});
  AnnotationTransaction transaction = pages.documents.begin(pages.document.root);
  transaction.put({annotationPageKey(kRecordPage), writeAnnotationPage(objects, twice)});
  const AnnotationPageView view(&objects, &pages.documents, transaction.prepare(), kRecordPage);
  EXPECT_EQ(errorOf([&] { view.listItems(0, false); }), "Annotation page lookup mismatch");
}

// The metadata bytes are a catalogue holding just this page, so the ordinary catalogue decoder can
// read them back.
TEST(PageMetadataBytesTest, HoldsThePageWithoutDrawingsOrStory) {
  CatalogPage page;
  page.identity = kRecordPage;
  page.size = {400, 300};
  page.backing = SourcePageRef{std::string(64, 'd'), 3};
  page.quarterTurns = 1;
  page.bookmarked = true;
  // A drawing is put on the page so that the empty list after decoding shows it was left out, not
  // that there was none.
  page.drawings = {wavePen(3, false)};
  const std::vector<uint8_t> bytes = pageMetadataBytes(page);
  // Encoding the same page twice must give the same bytes.
  EXPECT_EQ(bytes, pageMetadataBytes(page));
  const PageCatalog catalog = decodePageCatalog(bytes, {});
  ASSERT_EQ(catalog.pages().size(), 1u);
  const CatalogPage& decoded = *catalog.pages().front();
  EXPECT_EQ(decoded.identity, kRecordPage);
  EXPECT_EQ(decoded.size, page.size);
  // std::get throws if the decoded page has another kind of backing, so this checks the kind as
  // well as the page index.
  EXPECT_EQ(std::get<SourcePageRef>(decoded.backing).pageIndex, 3u);
  EXPECT_EQ(decoded.quarterTurns, 1u);
  EXPECT_TRUE(decoded.bookmarked);
  EXPECT_TRUE(decoded.drawings.empty());
  EXPECT_EQ(decoded.textStory, nullptr);
}

}  // namespace
}  // namespace quillary::drawing
