/*
 * Writes workspace documents through migration, damages chosen records, and checks that restoring
 * them either gives back the snapshot or throws the expected message. A test migrates a snapshot
 * to a base checkpoint, then the fixture's helpers read records of that base, alter them inside a
 * transaction and yield a further checkpoint, so the base stays usable for the next change. The
 * state under watch is the workspace cache: a good restore moves it to the restored checkpoint,
 * and a refused one must leave it where it was. Read and write counters are sampled around calls
 * to show that restoring writes nothing and that a later save profits from the cache.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_page_command.h"
#include "drawing/store/annotation_index.h"
#include "drawing/workspace/annotation_workspace.h"
#include "drawing/workspace/tests/workspace_fixtures.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// The immediately called lambda lets one byte be set while the finished constant stays const.
const Uuid kGroup = [] {
  Uuid id = identityOf(50);
  id[1] = 0x6B;
  return id;
}();

// Takes the mark by value, so the caller's mark keeps its own group and the tagged copy is
// returned.
Mark grouped(Mark mark) {
  mark.group = kGroup;
  return mark;
}

// Three pages: two grouped marks and one loose on the first, one story over the second and
// the paper page, three receipts.
AnnotationSnapshot groupedSnapshot() {
  // Later cases depend on these numbers: the group has two members, both on page 1, and page 1
  // holds three marks. A stored group count of 3 or an item count of 2 is therefore wrong.
  std::vector<CatalogPage> pages{
      sourcePage(1, 0, {grouped(pen(7)), grouped(pen(8, {{0.5, 0.5}, {0.6, 0.7}})), pen(9)}),
      sourcePage(2, 1), paperPage(3)};
  // Both pages are given the same story object, and the story has a frame on each of them. The
  // ownership cases break one side of that link at a time.
  const auto story = PageTextStory::create(storyId(6), plainText("shared"),
                                           {frameOn(2), frameOn(3, 20, 20, 50, 50)});
  pages[1].textStory = story;
  pages[2].textStory = story;
  return plainSnapshot(std::move(pages), {receiptOf(1), receiptOf(2), receiptOf(3)});
}

// Builds a page entry by hand: eight magic bytes, the page identity, then the story identity. The
// default story is nil, which stands for a page without one. Making the bytes here lets a case
// produce entries that disagree with their children.
std::vector<uint8_t> entryPayload(const Uuid& page, const Uuid& story = {}) {
  std::vector<uint8_t> payload{'Q', 'L', 'R', 'Y', 'W', 'P', 'G', '1'};
  payload.insert(payload.end(), page.begin(), page.end());
  payload.insert(payload.end(), story.begin(), story.end());
  return payload;
}

// Builds a group record by hand: eight magic bytes, the page that holds the group, then the member
// count as a 64-bit number. For the unbroken document the matching values are page 1 and 2.
std::vector<uint8_t> groupPayload(const Uuid& page, uint64_t count) {
  std::vector<uint8_t> payload{'Q', 'L', 'R', 'Y', 'G', 'R', 'P', '1'};
  payload.insert(payload.end(), page.begin(), page.end());
  desktop::ByteWriter(payload).u64(count);
  return payload;
}

// The retained-recovery key of some bytes: their SHA-256, raw.
AnnotationIndexKey digestKey(std::span<const uint8_t> bytes) {
  // SHA-256 yields 32 bytes and finish writes them straight into the key's storage, so the key
  // must have room for at least that many.
  AnnotationIndexKey key{};
  Sha256Hasher hasher;
  hasher.update(bytes);
  hasher.finish(key.data());
  return key;
}

// Helpers for building one damaged document from a good one. GoogleTest makes a new fixture object
// for each test, so documents written in one test are not seen by another.
class WorkspaceRestoreTest : public ::testing::Test {
 protected:
  // The index object holds no root of its own. Its put and erase return a new root, which the
  // caller must assign back to the record field, or the change is lost.
  AnnotationIndex index() const { return AnnotationIndex(&s.objects); }

  // The base document with its workspace record changed.
  AnnotationCheckpoint withRecord(const AnnotationCheckpoint& base,
                                  const std::function<void(WorkspaceRecord&)>& change) {
    // Reads the workspace record from the base, lets the caller edit it in memory, and stores the
    // result under singleton key 2 in place of the old one. Counts and index roots are written as
    // the caller leaves them, so they may contradict each other.
    return s.changed(base, [&](AnnotationTransaction& t) {
      WorkspaceRecord record = readWorkspaceRecord(s.objects, s.documents, base);
      change(record);
      t.put({annotationSingletonKey(2), writeWorkspaceRecord(s.objects, record)});
    });
  }
  // Stores a raw payload with its child references. Payload and children are given separately, so
  // a case can name a story in one and leave it out of the other.
  AnnotationObjectRef put(const std::vector<uint8_t>& payload,
                          const std::vector<AnnotationObjectRef>& children = {}) {
    return s.objects.put(kAnnotationInnerObject, payload, children);
  }
  // Dereferences the lookup without checking it, so the position must exist in the base. The same
  // holds for the two helpers below.
  AnnotationObjectRef pageEntry(const AnnotationCheckpoint& base, uint64_t position) {
    return *index().find(readWorkspaceRecord(s.objects, s.documents, base).pages,
                         annotationOrderKey(position));
  }
  // Besides naming the real story, this reference serves as a well-formed object of the wrong kind
  // under page, mark and other keys, so that a refusal is not caused by a dangling reference.
  AnnotationObjectRef storyRef(const AnnotationCheckpoint& base) {
    return *index().find(readWorkspaceRecord(s.objects, s.documents, base).stories,
                         annotationIdentityKey(storyId(6)));
  }
  // Positions count from zero: with receipts 1, 2 and 3 stored, position 2 gives the object of
  // receipt 3.
  AnnotationObjectRef receiptRef(const AnnotationCheckpoint& base, uint64_t position) {
    return *index().find(readWorkspaceRecord(s.objects, s.documents, base).receiptOrder,
                         annotationOrderKey(position));
  }

  WorkspaceStore s;
};

TEST_F(WorkspaceRestoreTest, OnePageWorkspaceFillsTheCache) {
  const AnnotationCheckpoint document = s.migrate(plainSnapshot({sourcePage(1, 0)}));
  // A second workspace over the same stores starts without a cache, so the snapshot it returns has
  // to come from stored records.
  AnnotationWorkspace fresh(&s.objects, &s.documents, sourceGeometry(3), kSinglePrecisionGeometry);
  EXPECT_FALSE(fresh.cache());
  const AnnotationSnapshot snapshot = fresh.restore(document);
  ASSERT_EQ(snapshot.catalog.pages().size(), 1u);
  EXPECT_EQ(snapshot.catalog.pages()[0]->identity, pageId(1));
  EXPECT_FALSE(snapshot.draft);
  EXPECT_TRUE(snapshot.receipts.empty());
  ASSERT_TRUE(fresh.cache());
  EXPECT_EQ(fresh.cache()->checkpoint, document);
  EXPECT_EQ(fresh.cache()->snapshot.catalog.pages(), snapshot.catalog.pages());
}

TEST_F(WorkspaceRestoreTest, RestoresEverythingAndTwiceTheSame) {
  const AnnotationSnapshot rich = richSnapshot();
  const AnnotationCheckpoint document = s.migrate(rich);
  AnnotationWorkspace fresh(&s.objects, &s.documents, sourceGeometry(3), kSinglePrecisionGeometry);
  // Sampled after the migration, which writes objects itself, so the comparison below covers the
  // restore alone.
  const size_t writes = s.store.writes();
  const AnnotationSnapshot first = fresh.restore(document);
  EXPECT_EQ(s.store.writes(), writes);
  // Comparing encoded bytes with the archive of the original checks everything the encoding
  // carries in one step, instead of field by field.
  EXPECT_EQ(encodedSnapshot(first, sourceGeometry(3)), s.archiveOf(rich));
  // One story object for both of its pages.
  EXPECT_EQ(first.catalog.pages()[1]->textStory, first.catalog.pages()[2]->textStory);
  ASSERT_TRUE(first.draft);
  EXPECT_EQ(first.receipts, rich.receipts);

  // This time the workspace already has a cache for the same checkpoint. The result must not
  // depend on whether the cache was empty.
  const AnnotationSnapshot second = fresh.restore(document);
  EXPECT_EQ(encodedSnapshot(second, sourceGeometry(3)), encodedSnapshot(first, sourceGeometry(3)));
  EXPECT_EQ(fresh.cache()->checkpoint, document);
  EXPECT_EQ(encodedSnapshot(fresh.cache()->snapshot, sourceGeometry(3)),
            encodedSnapshot(first, sourceGeometry(3)));
}

TEST_F(WorkspaceRestoreTest, ADocumentWithoutWorkspaceIsRefusedBeforeAnyRead) {
  // The transaction puts singleton key 1 but no workspace record at key 2. The prepared checkpoint
  // has reader floor 1, while a migrated workspace has 2, and the unchanged read count shows that
  // the refusal needs nothing beyond the checkpoint itself.
  AnnotationTransaction transaction = s.documents.begin(std::nullopt);
  transaction.put({annotationSingletonKey(1), writeLegacyPageIdentity(s.objects, pageId(1))});
  const AnnotationCheckpoint document = transaction.prepare();
  ASSERT_EQ(document.readerFloor, 1u);
  const size_t reads = s.store.reads();
  EXPECT_QERROR(s.workspace.restore(document), "This checkpoint has no editable workspace");
  EXPECT_EQ(s.store.reads(), reads);
}

// Each row breaks one record of a workspace written by the writers.
TEST_F(WorkspaceRestoreTest, EveryBrokenRecordIsRefused) {
  const AnnotationSnapshot book = groupedSnapshot();
  const AnnotationCheckpoint base = s.migrate(book);
  // Returns a closure instead of a document, so the damage is done when the loop reaches that row.
  // The base is captured by reference and must outlive the table; the change is copied because the
  // argument is gone by then.
  const auto onRecord = [&](std::function<void(WorkspaceRecord&)> change) {
    return [this, &base, change] { return withRecord(base, change); };
  };
  // Used where the damage lies outside the workspace record, such as page, mark, group and
  // singleton keys of the document.
  const auto onDocument = [&](std::function<void(AnnotationTransaction&)> change) {
    return [this, &base, change] { return s.changed(base, change); };
  };
  const std::vector<uint8_t> archive = s.archiveOf(book);
  struct Case {
    const char* name;
    std::function<AnnotationCheckpoint()> broken;
    const char* message;
  };
  const std::vector<Case> cases{
      {"story key tail", onRecord([&](WorkspaceRecord& r) {
         // The altered key is added beside the proper entry for story 6, which stays in place.
         // Starting with a known identity is not enough; the whole key must have the expected
         // form.
         AnnotationIndexKey key = annotationIdentityKey(storyId(6));
         key[20] = 1;
         r.stories = index().put(r.stories, {key, storyRef(base)});
       }),
       "Invalid story lookup key"},
      {"nil story key", onRecord([&](WorkspaceRecord& r) {
         r.stories = index().put(r.stories, {AnnotationIndexKey{}, storyRef(base)});
       }),
       "Invalid story lookup key"},
      {"page order gap", onRecord([&](WorkspaceRecord& r) {
         // Positions 0 and 2 remain while the page count still says 3. The expected message is the
         // one about order, so the gap must be noticed before the counts are compared.
         r.pages = index().erase(r.pages, annotationOrderKey(1));
       }),
       "Invalid editable page order"},
      {"page entry magic", onRecord([&](WorkspaceRecord& r) {
         // The identity is the right one for position 0 and a single magic byte differs, so
         // nothing else can cause the refusal.
         std::vector<uint8_t> payload = entryPayload(pageId(1));
         payload[7] = '2';
         r.pages = index().put(r.pages, {annotationOrderKey(0), put(payload)});
       }),
       "Invalid editable page entry"},
      {"page entry length", onRecord([&](WorkspaceRecord& r) {
         // One byte past the story identity is enough: an entry must have exactly the expected
         // length, and trailing data is not ignored.
         std::vector<uint8_t> payload = entryPayload(pageId(1));
         payload.push_back(0);
         r.pages = index().put(r.pages, {annotationOrderKey(0), put(payload)});
       }),
       "Invalid editable page entry"},
      {"metadata width", onDocument([&](AnnotationTransaction& t) {
         // The next double above 600 is about 1.1e-13 larger, so this row requires the size in the
         // metadata to match exactly, without a tolerance.
         CatalogPage wider = *book.catalog.pages()[0];
         wider.size.width = std::nextafter(600.0, 700.0);
         // The command takes over the transaction and finish hands it back. Without the assignment
         // at the end, the caller would go on with a moved-from transaction.
         AnnotationPageCommand command =
             AnnotationPageCommand::open(&s.objects, std::move(t), pageId(1));
         command.setMetadata(storeAnnotationBlob(s.objects, pageMetadataBytes(wider)));
         t = command.finish();
       }),
       "Invalid editable page metadata"},
      {"metadata drawing", onDocument([&](AnnotationTransaction& t) {
         // Marks belong to the page's item records. Metadata that carries one of its own would
         // give the page a second source of drawings.
         CatalogPage page = sourcePage(2, 1, {pen(30)});
         AnnotationPageCommand command =
             AnnotationPageCommand::open(&s.objects, std::move(t), pageId(2));
         command.setMetadata(
             storeAnnotationBlob(s.objects, encodePageCatalog(catalogOf({page}))));
         t = command.finish();
       }),
       "Invalid editable page metadata"},
      {"child without story", onRecord([&](WorkspaceRecord& r) {
         // The payload names no story, yet the entry has a story child. The next rows cover the
         // other direction and children that do not match.
         r.pages = index().put(r.pages, {annotationOrderKey(0),
                                         put(entryPayload(pageId(1)), {storyRef(base)})});
       }),
       "Unbound editable story"},
      {"story without child", onRecord([&](WorkspaceRecord& r) {
         // The payload names story 6, but the child list is empty.
         r.pages = index().put(r.pages,
                               {annotationOrderKey(1), put(entryPayload(pageId(2), storyId(6)))});
       }),
       "Editable story ownership mismatch"},
      {"child not the indexed story", onRecord([&](WorkspaceRecord& r) {
         // Same story identity, different text, hence a different object. The child has to be the
         // object that the story index holds, not merely one with the same identity.
         const auto other =
             PageTextStory::create(storyId(6), plainText("other"), {frameOn(2), frameOn(3)});
         r.pages = index().put(r.pages, {annotationOrderKey(1),
                                         put(entryPayload(pageId(2), storyId(6)),
                                             {writeTextStory(s.objects, *other)})});
       }),
       "Editable story ownership mismatch"},
      {"story not stored", onRecord([&](WorkspaceRecord& r) {
         // The child is a stored story, but the payload names story 8, which the story index does
         // not contain.
         r.pages = index().put(r.pages, {annotationOrderKey(1),
                                         put(entryPayload(pageId(2), storyId(8)),
                                             {storyRef(base)})});
       }),
       "Editable story ownership mismatch"},
      {"item count", onDocument([&](AnnotationTransaction& t) {
         // Page 1 still has three items, so a stored count of 2 disagrees with what is found on
         // reading them.
         AnnotationPageState page = readAnnotationPage(s.objects, s.pageRef(base, pageId(1)),
                                                       pageId(1));
         page.itemCount = 2;
         t.put({annotationPageKey(pageId(1)), writeAnnotationPage(s.objects, page)});
       }),
       "Editable drawing count mismatch"},
      {"group on two pages", onDocument([&](AnnotationTransaction& t) {
         // The group record is set aside and its key erased before a member is added to page 2,
         // then put back over whatever the command stored there. The result is a record that names
         // page 1 while marks on both pages carry the group.
         const AnnotationObjectRef firstPages = *t.find(annotationGroupKey(kGroup));
         t.erase(annotationGroupKey(kGroup));
         AnnotationPageCommand command =
             AnnotationPageCommand::open(&s.objects, std::move(t), pageId(2));
         command.addMark(grouped(pen(33)));
         t = command.finish();
         t.put({annotationGroupKey(kGroup), firstPages});
       }),
       "Editable group spans pages"},
      {"page count", onRecord([](WorkspaceRecord& r) { r.pageCount = 4; }),
       "Editable page count mismatch"},
      {"unowned story", onRecord([&](WorkspaceRecord& r) {
         // The story is well formed and sits at its proper key, but no page entry refers to it.
         const auto extra = PageTextStory::create(storyId(9), plainText("alone"), {frameOn(1)});
         r.stories = index().put(r.stories, {annotationIdentityKey(storyId(9)),
                                             writeTextStory(s.objects, *extra)});
       }),
       "Unowned editable text story"},
      {"page twice", onRecord([&](WorkspaceRecord& r) {
         // The count is raised along with the extra entry, so four entries match a count of 4 and
         // the repeated page is what remains to be found.
         r.pageCount = 4;
         r.pages = index().put(r.pages, {annotationOrderKey(3), pageEntry(base, 0)});
       }),
       "Duplicate editable page"},
      {"group key without drawings", onDocument([&](AnnotationTransaction& t) {
         // No mark carries this group identity, so the record describes a group without members.
         Uuid unused = kGroup;
         unused[0] = 99;
         t.put({annotationGroupKey(unused), put(groupPayload(pageId(1), 1))});
       }),
       "Invalid editable group record"},
      {"group count", onDocument([&](AnnotationTransaction& t) {
         // The page is right and the count is wrong, 3 for two members; the next row has the right
         // count and the wrong page.
         t.put({annotationGroupKey(kGroup), put(groupPayload(pageId(1), 3))});
       }),
       "Invalid editable group record"},
      {"group page", onDocument([&](AnnotationTransaction& t) {
         t.put({annotationGroupKey(kGroup), put(groupPayload(pageId(2), 2))});
       }),
       "Invalid editable group record"},
      {"singleton 4", onDocument([&](AnnotationTransaction& t) {
         // The value is a readable object, so it is the unknown key that must be refused.
         // Unrecognised records are errors and are not skipped.
         t.put({annotationSingletonKey(4), storyRef(base)});
       }),
       "Unknown editable workspace record"},
      {"lane 3", onDocument([&](AnnotationTransaction& t) {
         // The first key byte selects the lane. This key is otherwise zero, and the lane 5 row
         // keeps the rest of a real page key, so the lane decides in both.
         AnnotationIndexKey key{};
         key[0] = 3;
         t.put({key, storyRef(base)});
       }),
       "Unknown editable workspace record lane"},
      {"lane 5", onDocument([&](AnnotationTransaction& t) {
         AnnotationIndexKey key = annotationPageKey(pageId(1));
         key[0] = 5;
         t.put({key, storyRef(base)});
       }),
       "Unknown editable workspace record lane"},
      {"retained recovery elsewhere", onDocument([&](AnnotationTransaction& t) {
         // The archive is a real one for this document; the key it is stored under is simply not
         // its SHA-256.
         AnnotationIndexKey key{};
         key[0] = 0xAB;
         t.put({annotationSingletonKey(3),
                index().put(std::nullopt, {key, storeAnnotationBlob(s.objects, archive)})});
       }),
       "Retained legacy recovery address mismatch"},
      {"page key of another page", onDocument([&](AnnotationTransaction& t) {
         // A complete page record is created for page 9, but the page order has no entry for it.
         // Records that cannot be reached from the order are refused.
         AnnotationPageCommand command = AnnotationPageCommand::create(
             &s.objects, std::move(t), pageId(9), {600, 800},
             storeAnnotationBlob(s.objects, pageMetadataBytes(sourcePage(9, 2))));
         t = command.finish();
       }),
       "Unowned editable page record"},
      {"page key form", onDocument([&](AnnotationTransaction& t) {
         // The regular key of page 1 stays in the document, and this second key differs from it at
         // byte 31.
         AnnotationIndexKey key = annotationPageKey(pageId(1));
         key[31] = 1;
         t.put({key, storyRef(base)});
       }),
       "Unowned editable page record"},
      {"mark key naming another record", onDocument([&](AnnotationTransaction& t) {
         // Mark 8 is still an item of page 1, but its document-wide key now leads to a story. The
         // key and the page item must name the same mark.
         t.put({annotationMarkKey(identityOf(8)), storyRef(base)});
       }),
       "Annotation document identity ownership mismatch"},
      {"mark key missing",
       onDocument([&](AnnotationTransaction& t) { t.erase(annotationMarkKey(identityOf(9))); }),
       "Annotation document identity ownership mismatch"},
      {"page key missing",
       onDocument([&](AnnotationTransaction& t) { t.erase(annotationPageKey(pageId(2))); }),
       "Annotation page does not exist"},
      {"page key naming another record", onDocument([&](AnnotationTransaction& t) {
         // The record is present but of the wrong kind, which gives a different message from the
         // missing key in the row above.
         t.put({annotationPageKey(pageId(3)), storyRef(base)});
       }),
       "Unsupported annotation page record"},
      {"mark key of another drawing", onDocument([&](AnnotationTransaction& t) {
         // The opposite of a missing mark key: identity 77 has a key but is an item of no page.
         t.put({annotationMarkKey(identityOf(77)), storyRef(base)});
       }),
       "Unowned editable drawing record"},
      {"group key missing",
       onDocument([&](AnnotationTransaction& t) { t.erase(annotationGroupKey(kGroup)); }),
       "Incomplete editable identity records"},
      {"receipt order 0, 1, 3", onRecord([&](WorkspaceRecord& r) {
         // The count is still right at three entries, so this row fails on the gap at position 2
         // alone.
         const AnnotationObjectRef third = receiptRef(base, 2);
         r.receiptOrder = index().erase(r.receiptOrder, annotationOrderKey(2));
         r.receiptOrder = index().put(r.receiptOrder, {annotationOrderKey(3), third});
       }),
       "Invalid receipt order"},
      {"receipt index names another", onRecord([&](WorkspaceRecord& r) {
         // The identity of receipt 2 now leads to the object of receipt 1, while the order index
         // is untouched. The two indexes must agree on each receipt.
         r.receiptIndex = index().put(
             r.receiptIndex, {annotationIdentityKey(receiptOf(2).noteIdentity), receiptRef(base, 0)});
       }),
       "Consumed application index mismatch"},
      {"receipt twice in order", onRecord([&](WorkspaceRecord& r) {
         // The count is raised to 4 to fit the extra entry, so the repeated receipt cannot be
         // reported as a wrong count.
         r.receiptCount = 4;
         r.receiptOrder = index().put(r.receiptOrder, {annotationOrderKey(3), receiptRef(base, 0)});
       }),
       "Consumed application index mismatch"},
      {"receipt count", onRecord([](WorkspaceRecord& r) { r.receiptCount = 4; }),
       "Consumed application count mismatch"},
      {"unordered receipt", onRecord([&](WorkspaceRecord& r) {
         // The identity index gains a receipt that the order index does not list, which the
         // ordered walk alone would not reveal.
         r.receiptIndex = index().put(
             r.receiptIndex, {annotationIdentityKey(receiptOf(4).noteIdentity), receiptRef(base, 0)});
       }),
       "Unordered consumed annotation receipt"},
  };
  // One workspace serves all rows. It first restores the good document, so that a refused restore
  // has a filled cache it could damage.
  AnnotationWorkspace fresh(&s.objects, &s.documents, sourceGeometry(3), kSinglePrecisionGeometry);
  const AnnotationSnapshot good = fresh.restore(base);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnnotationCheckpoint broken = c.broken();
    // Sampled after the broken document is built, since building it writes objects too.
    const size_t writes = s.store.writes();
    EXPECT_QERROR(fresh.restore(broken), c.message);
    EXPECT_EQ(s.store.writes(), writes);
    EXPECT_EQ(fresh.cache()->checkpoint, base);
  }
  EXPECT_EQ(fresh.cache()->snapshot.catalog.pages(), good.catalog.pages());
}

TEST_F(WorkspaceRestoreTest, RetainedRecoveriesMustSitAtTheirDigest) {
  const AnnotationSnapshot snapshot = groupedSnapshot();
  const AnnotationCheckpoint base = s.migrate(snapshot);
  const std::vector<uint8_t> archive = s.archiveOf(snapshot);
  // Stores the bytes under their own digest, so the address check passes and the outcome depends
  // on the content.
  const auto retaining = [&](const std::vector<uint8_t>& bytes) {
    return s.changed(base, [&](AnnotationTransaction& t) {
      t.put({annotationSingletonKey(3),
             AnnotationIndex(&s.objects).put(
                 std::nullopt, {digestKey(bytes), storeAnnotationBlob(s.objects, bytes)})});
    });
  };
  const AnnotationCheckpoint retained = retaining(archive);
  EXPECT_EQ(s.workspace.restore(retained).catalog.pages().size(), 3u);

  // Bytes at their digest that are no snapshot of this source are refused by the decoder.
  EXPECT_THROW(s.workspace.restore(retaining(filled(300))), Error);
  // The cache still names the last document that was accepted, not the original base.
  EXPECT_EQ(s.workspace.cache()->checkpoint, retained);
}

TEST_F(WorkspaceRestoreTest, AFailedRestoreKeepsTheStateTheNextSaveDiffsAgainst) {
  const AnnotationSnapshot snapshot = groupedSnapshot();
  const AnnotationCheckpoint base = s.migrate(snapshot);
  const AnnotationSnapshot restored = s.workspace.restore(base);
  // Three page entries against a count of 2: the mismatch can be established only once the pages
  // have been walked, well into the restore.
  const AnnotationCheckpoint broken =
      withRecord(base, [](WorkspaceRecord& r) { r.pageCount = 2; });
  EXPECT_QERROR(s.workspace.restore(broken), "Editable page count mismatch");
  ASSERT_EQ(s.workspace.cache()->checkpoint, base);

  // The save starts from the cached pages: only the page that changed gets new objects.
  std::vector<Mark> drawings = drawingsOf(restored, 0);
  drawings.push_back(pen(31));
  const AnnotationSnapshot next = withDrawings(restored, pageId(1), drawings);
  // Measures what the save reads. Had the failed restore dropped the cache, the save would first
  // have to restore the base, and its reads would not stay below those of a full restore.
  const size_t reads = s.store.reads();
  const AnnotationCheckpoint saved = s.save(next);
  const size_t saveReads = s.store.reads() - reads;
  // Equal references mean the saved document uses the very same page object, so page 2 was not
  // written anew.
  EXPECT_EQ(s.pageRef(saved, pageId(2)), s.pageRef(base, pageId(2)));
  EXPECT_NE(s.pageRef(saved, pageId(1)), s.pageRef(base, pageId(1)));
  // The yardstick is a full restore by a workspace with no cache, measured on the same base.
  const size_t restoreReads = [&] {
    const size_t before = s.store.reads();
    AnnotationWorkspace(&s.objects, &s.documents, sourceGeometry(3), kSinglePrecisionGeometry)
        .restore(base);
    return s.store.reads() - before;
  }();
  EXPECT_LT(saveReads, restoreReads);
  EXPECT_EQ(encodedSnapshot(s.workspace.restore(saved), sourceGeometry(3)),
            encodedSnapshot(next, sourceGeometry(3)));
}

}  // namespace
}  // namespace quillary::drawing
