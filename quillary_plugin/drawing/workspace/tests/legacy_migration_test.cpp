/*
 * Tests how a legacy snapshot archive is staged as a prepared but unpublished transaction, and how
 * the result is checked. Staging writes a baseline record that points to the archive and an
 * ordered page list, adds the page records, runs an optional completion callback, then reads the
 * document back. The tests use that callback as their way in: one adds a record through it, and
 * another damages what was staged so that verification must fail. The remaining tests call the
 * mark, page metadata and page list readers directly, with hand-made records. Each test gets its
 * own fixture, hence its own in-memory store.
 */
#include "drawing/workspace/legacy_migration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "drawing/catalog/catalog_file.h"
#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_mark.h"
#include "drawing/records/annotation_page_command.h"
#include "drawing/store/annotation_index.h"
#include "drawing/workspace/tests/workspace_fixtures.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// Two source pages with drawings and one added paper page without.
AnnotationSnapshot threePages() {
  // The list order is the legacy order: pages 1, 2 and 3 get positions 0, 1 and 2. Page 1 holds
  // marks 7 and 8, which the verification cases below replace and remove by identity.
  return plainSnapshot({sourcePage(1, 0, {pen(7), pen(8, {{0.5, 0.5}, {0.6, 0.7}})}),
                        sourcePage(2, 1, {wavePen(300, true, 9)}), paperPage(3)});
}

// The two children of the baseline record, in their stored order: child 0 is the archive blob and
// child 1 the page list.
struct Baseline {
  AnnotationObjectRef archive;
  AnnotationObjectRef pages;
};

// Reads through the still open transaction, so it sees a baseline that is staged but not yet
// prepared. The find result is dereferenced unchecked, so the baseline must already have been put.
Baseline baselineIn(const AnnotationObjects& objects, const AnnotationTransaction& transaction) {
  const AnnotationObject record = objects.read(*transaction.find(annotationSingletonKey(1)));
  return {record.children[0], record.children[1]};
}

class LegacyMigrationTest : public ::testing::Test {
 protected:
  AnnotationIndex index() const { return AnnotationIndex(&s.objects); }
  // A root document another writer could have published.
  AnnotationObjectRef otherRoot() {
    return writeAnnotationDocument(s.objects, {1, std::nullopt, std::nullopt, 1});
  }

  // The baseline of the transaction with its page list changed and a page count.
  void rewriteBaseline(AnnotationTransaction& transaction, uint64_t count,
                       const std::function<AnnotationObjectRef(AnnotationObjectRef)>& pages,
                       std::optional<AnnotationObjectRef> archive = std::nullopt) {
    // The old children are read before the put below replaces the record under the same key,
    // because the new record is built from them.
    const Baseline baseline = baselineIn(s.objects, transaction);
    // The count is passed separately from the list, so a case can keep the two in step or let them
    // disagree. Without an archive argument the staged archive is kept.
    transaction.put({annotationSingletonKey(1),
                     writeMigrationBaseline(s.objects, count, archive.value_or(baseline.archive),
                                            pages(baseline.pages))});
  }
  // Returns the reference of the updated list, which the caller has to store in a baseline for it
  // to count. An order already in the list has its entry replaced; a new order adds one.
  AnnotationObjectRef withEntry(AnnotationObjectRef list, uint64_t order, const Uuid& page) {
    return index().put(list, {annotationOrderKey(order), writeLegacyPageIdentity(s.objects, page)});
  }
  template <typename Change>
  void onPage(AnnotationTransaction& transaction, const Uuid& page, Change change) {
    // The command takes the transaction over by move, and finish() hands it back. Without the
    // assignment at the end the caller would be left with a moved-from transaction.
    AnnotationPageCommand command =
        AnnotationPageCommand::open(&s.objects, std::move(transaction), page);
    change(command);
    transaction = command.finish();
  }

  WorkspaceStore s;
};

// Each of the four cases breaks one condition and keeps the others valid, since they all report
// the same message and could otherwise hide one another.
TEST_F(LegacyMigrationTest, PreconditionsAreCheckedBeforeAnyWrite) {
  const std::vector<uint8_t> archive = s.archiveOf(threePages());
  const AnnotationObjectRef someRoot = otherRoot();
  struct Case {
    const char* name;
    std::function<void(AnnotationLegacyBinding&)> binding;
    bool rooted;
  };
  const std::vector<Case> cases{
      {"rooted store", [](AnnotationLegacyBinding&) {}, true},
      {"source", [](AnnotationLegacyBinding& b) { b.source = std::string(64, 'f'); }, false},
      {"legacy", [](AnnotationLegacyBinding& b) { b.legacy = std::string(64, 'f'); }, false},
      {"digest", [](AnnotationLegacyBinding& b) { b.archiveDigest[0] ^= 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first case has a root. The others clear it, otherwise the root left by the first
    // case would cause their failure.
    s.store.forceRoot(c.rooted ? std::optional(someRoot) : std::nullopt);
    AnnotationLegacyBinding binding = s.bindingOf(archive);
    c.binding(binding);
    // Counted after the root and binding are set up, so the comparison below covers the staging
    // call alone.
    const size_t writes = s.store.writes();
    EXPECT_QERROR(stageLegacyMigration(s.objects, s.documents, archive, binding,
                                       s.workspace.geometry(), s.workspace.mode(), {}),
                  "Legacy annotation migration namespace or head mismatch");
    EXPECT_EQ(s.store.writes(), writes);
  }
}

TEST_F(LegacyMigrationTest, OnePageWithoutDrawings) {
  const AnnotationSnapshot snapshot = plainSnapshot({sourcePage(1, 0)});
  // The store's geometry lists three source pages while the snapshot holds one, so the single page
  // record below follows the catalog and not the geometry.
  AnnotationTransaction migration = s.stage(s.archiveOf(snapshot));
  const AnnotationCheckpoint document = migration.working();
  // Staging leaves the store without a root; the new document is reachable only through the
  // transaction until it is committed.
  EXPECT_FALSE(s.store.root());

  std::vector<AnnotationIndexEntry> keys = s.documents.scan(document, {}, false);
  ASSERT_EQ(keys.size(), 2u);  // the baseline, then the page
  EXPECT_EQ(keys[0].key, annotationSingletonKey(1));
  EXPECT_EQ(keys[1].key, annotationPageKey(pageId(1)));
  EXPECT_EQ(AnnotationPageView(&s.objects, &s.documents, document, pageId(1)).page().itemCount,
            0u);
  const AnnotationMigrationBaseline baseline(&s.objects, &s.documents, document);
  EXPECT_EQ(baseline.pageCount, 1u);
  EXPECT_EQ(listLegacyPages(baseline, 0, false), (std::vector<LegacyPageEntry>{{0, pageId(1)}}));
  // The stored archive must equal a second encoding of the same snapshot, so this also relies on
  // the encoder giving the same bytes each time.
  EXPECT_EQ(boundedBlob(openLegacyArchive(baseline), kLegacyMigrationMaxArchiveBytes),
            s.archiveOf(snapshot));
  // Metadata is compared in encoded form, which covers whatever fields the encoding holds without
  // listing them here.
  const CatalogPage metadata = readPageMetadata(s.objects, s.documents, document, pageId(1));
  EXPECT_EQ(pageMetadataBytes(metadata), pageMetadataBytes(*snapshot.catalog.pages()[0]));
}

TEST_F(LegacyMigrationTest, LegacyPositionsFollowTheCatalogAcrossBatches) {
  // A store of its own, because the fixture's store has geometry for three pages only.
  WorkspaceStore big(70);
  std::vector<CatalogPage> pages = sourcePages(70);
  pages[69].drawings = {pen(5)};
  const AnnotationSnapshot snapshot = plainSnapshot(std::move(pages));
  const AnnotationTransaction migration = big.stage(big.archiveOf(snapshot));
  const AnnotationMigrationBaseline baseline(&big.objects, &big.documents, migration.working());
  EXPECT_EQ(baseline.pageCount, 70u);
  // One call returns at most 64 entries, so 70 pages need two. The flag tells whether the given
  // order itself is skipped: continuing after order 63 with true yields 64 to 69, which is six
  // entries.
  std::vector<LegacyPageEntry> first = listLegacyPages(baseline, 0, false);
  ASSERT_EQ(first.size(), 64u);
  const std::vector<LegacyPageEntry> rest = listLegacyPages(baseline, first.back().order, true);
  ASSERT_EQ(rest.size(), 6u);
  first.insert(first.end(), rest.begin(), rest.end());
  // The joined batches must have neither gap nor repeat: entry i carries order i and the identity
  // of catalog page i.
  for (uint64_t i = 0; i < 70; ++i) {
    EXPECT_EQ(first[i].order, i);
    EXPECT_EQ(first[i].page, snapshot.catalog.pages()[i]->identity);
  }
  // From 68 inclusive, orders 68 and 69 remain. After 69 exclusive nothing is left, and the reader
  // returns an empty list instead of failing.
  EXPECT_EQ(listLegacyPages(baseline, 68, false).size(), 2u);
  EXPECT_TRUE(listLegacyPages(baseline, 69, true).empty());
}

// The callback runs once, when the baseline is already staged but the transaction is still open. A
// record put there becomes part of the same document and does not disturb the verification that
// follows.
TEST_F(LegacyMigrationTest, CompletionRecordsArePartOfThePreparedDocument) {
  const AnnotationSnapshot snapshot = threePages();
  int calls = 0;
  const AnnotationObjectRef extra = storeAnnotationBlob(s.objects, filled(100));
  const AnnotationTransaction migration =
      s.stage(s.archiveOf(snapshot), [&](AnnotationTransaction& transaction,
                                         const AnnotationSnapshot& decoded) {
        ++calls;
        EXPECT_FALSE(transaction.prepared());
        EXPECT_TRUE(transaction.find(annotationSingletonKey(1)));
        EXPECT_EQ(decoded.catalog.pages().size(), 3u);
        transaction.put({annotationSingletonKey(3), extra});
      });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(migration.prepared());
  // Looked up in the prepared document and not in the callback's transaction, which shows that the
  // record survived preparing.
  EXPECT_EQ(s.documents.find(migration.working(), annotationSingletonKey(3)), extra);
  const AnnotationMigrationBaseline baseline(&s.objects, &s.documents, migration.working());
  EXPECT_EQ(listLegacyPages(baseline, 0, false).size(), 3u);
  EXPECT_EQ(s.items(migration.working(), pageId(2)).size(), 1u);
}

// Everything written is read back before the transaction is handed over: a record changed
// between staging and preparing is found.
TEST_F(LegacyMigrationTest, VerificationFindsEveryChangedRecord) {
  // The completion callback serves as the point of change: it runs after everything is staged and
  // before the read-back, so each case alters one thing and names the check that has to notice it.
  const AnnotationSnapshot snapshot = threePages();
  const std::vector<uint8_t> archive = s.archiveOf(snapshot);
  using Change = std::function<void(AnnotationTransaction&)>;
  struct Case {
    const char* name;
    Change change;
    const char* message;
  };
  const std::vector<Case> cases{
      {"another archive",
       [&](AnnotationTransaction& t) {
         std::vector<uint8_t> other = archive;
         other.push_back(0);
         rewriteBaseline(t, 3, [](AnnotationObjectRef list) { return list; },
                         storeAnnotationBlob(s.objects, other));
       },
       "Legacy migration recovery archive changed"},
      {"extra legacy page",
       [&](AnnotationTransaction& t) {
         // Page 3 is listed again at order 3 and the count is raised to 4. Count, list and page
         // references then agree with each other, and only the comparison with the archived
         // catalog can object.
         rewriteBaseline(t, 4, [&](AnnotationObjectRef list) {
           return withEntry(list, 3, pageId(3));
         });
       },
       "Migrated page order changed"},
      {"swapped legacy pages",
       [&](AnnotationTransaction& t) {
         // The list becomes page 2, page 1, page 3 with an unchanged count of 3, so the entries
         // are valid one by one and only their order is wrong.
         rewriteBaseline(t, 3, [&](AnnotationObjectRef list) {
           return withEntry(withEntry(list, 0, pageId(2)), 1, pageId(1));
         });
       },
       "Migrated page order changed"},
      {"missing legacy page",
       [&](AnnotationTransaction& t) {
         // Drops the last entry but still claims three pages. The two that remain match the
         // catalog, so the shortfall shows only once the list runs out.
         rewriteBaseline(t, 3, [&](AnnotationObjectRef list) {
           return *index().erase(list, annotationOrderKey(2));
         });
       },
       "Migration was incomplete or document changed"},
      {"page metadata",
       [&](AnnotationTransaction& t) {
         // Works on a copy with one changed flag. Identity and size stay the same, so the metadata
         // still fits its page record and only the comparison with the archive fails.
         CatalogPage page = *snapshot.catalog.pages()[0];
         page.bookmarked = true;
         onPage(t, pageId(1), [&](AnnotationPageCommand& command) {
           command.setMetadata(storeAnnotationBlob(s.objects, pageMetadataBytes(page)));
         });
       },
       "Migrated page metadata changed"},
      {"extra mark",
       [&](AnnotationTransaction& t) {
         onPage(t, pageId(3), [](AnnotationPageCommand& command) { command.addMark(pen(40)); });
       },
       "Migrated drawing order or identity changed"},
      {"missing mark",
       [&](AnnotationTransaction& t) {
         // Mark 8 is the second of two, so the remaining mark 7 still matches and the loss appears
         // only at the end of the page's marks.
         onPage(t, pageId(1), [](AnnotationPageCommand& command) {
           command.removeMark(identityOf(8));
         });
       },
       "Migration omitted a drawing"},
      {"changed mark",
       [&](AnnotationTransaction& t) {
         onPage(t, pageId(1), [&](AnnotationPageCommand& command) {
           // The replacement keeps the identity and place of mark 7 and changes only its colour,
           // so the order and identity checks pass and the content check has to catch it.
           command.replaceMark(identityOf(7), recoloured(drawingsOf(snapshot, 0)[0]));
         });
       },
       "Migrated drawing changed"},
      {"published meanwhile",
       [&](AnnotationTransaction&) {
         // Leaves the transaction alone and gives the store a root instead. Staging began on an
         // empty store, so it must notice that this no longer holds.
         s.store.forceRoot(otherRoot());
       },
       "Migration was incomplete or document changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Staging requires a store without a root, and the last case leaves one behind, so it is
    // cleared before each case and once more after the loop.
    s.store.forceRoot(std::nullopt);
    EXPECT_QERROR(s.stage(archive, [&](AnnotationTransaction& t, const AnnotationSnapshot&) {
                    c.change(t);
                  }),
                  c.message);
  }
  s.store.forceRoot(std::nullopt);
  // The same archive passes when nothing is altered, which ties the failures above to the changes
  // and not to the archive.
  EXPECT_NO_THROW(s.stage(archive));
}

// The stored item stays the same throughout and the expected mark varies. Content differences and
// a different parent note are reported with separate messages.
TEST_F(LegacyMigrationTest, MarksAreComparedByTheirSessionBytes) {
  const Mark stored = wavePen(40, true, 3);
  const AnnotationPageItem item{stored.identity, 0, stageAnnotationMark(s.objects, stored, kLetter)};
  EXPECT_NO_THROW(verifyMark(s.objects, item, stored, kLetter));

  Mark nudged = stored;
  // Moves one coordinate to the next representable double, the smallest possible change, so a
  // comparison with any tolerance would miss it.
  nudged.points[17].x = std::nextafter(nudged.points[17].x, 1.0);
  Mark thinner = stored;
  thinner.widthProfile[3] = 0.2;
  Mark longer = stored;
  // A point and a width are added together, so both lists grow by one and the mark differs only in
  // length.
  longer.points.push_back({0.9, 0.9});
  longer.widthProfile.push_back(0.5);
  Mark onNote = stored;
  onNote.stickyParent = identityOf(60);
  const std::vector<std::pair<Mark, const char*>> cases{
      {nudged, "Migrated drawing changed"},
      {thinner, "Migrated drawing changed"},
      {longer, "Migrated drawing changed"},
      {recoloured(stored), "Migrated drawing changed"},
      {onNote, "Migrated sticky ownership changed"},
  };
  for (const auto& [expected, message] : cases) {
    EXPECT_QERROR(verifyMark(s.objects, item, expected, kLetter), message);
  }
  // Pins the compared form: a full drawing session with 64 zero characters as its first field, one
  // page size and this one mark.
  EXPECT_EQ(singleDrawingSessionBytes(stored, kLetter),
            encodeDrawingSession({std::string(64, '0'), {kLetter}, {stored}, {}, {}}));

  // A drawing written on a sticky note compares without its note.
  const Mark child = noteBox();
  const AnnotationPageItem onItsNote{child.identity, 1,
                                     stageAnnotationMark(s.objects, child, kLetter)};
  EXPECT_NO_THROW(verifyMark(s.objects, onItsNote, child, kLetter));
  Mark otherNote = child;
  // Only the parent note changes here, and only the text further down, so each of the two messages
  // is tied to one cause.
  otherNote.stickyParent = identityOf(61);
  EXPECT_QERROR(verifyMark(s.objects, onItsNote, otherNote, kLetter),
                "Migrated sticky ownership changed");
  Mark otherText = child;
  // The text is shared and const, so the copy gets a new text object; the original child keeps its
  // own.
  otherText.richText = std::make_shared<const text::RichText>(plainText("changed"));
  EXPECT_QERROR(verifyMark(s.objects, onItsNote, otherText, kLetter), "Migrated drawing changed");
}

// The page record is created with the same identity and size in each case and only the metadata
// blob varies, so a refusal comes from the blob disagreeing with its record.
TEST_F(LegacyMigrationTest, PageMetadataMustBeThePageAlone) {
  const CatalogPage page = sourcePage(1, 0);
  CatalogPage otherSize = page;
  // The size has to match exactly: a width of 600.0000001 is refused, not rounded to 600.
  otherSize.size.width = 600.0000001;
  CatalogPage withDrawing = page;
  withDrawing.drawings = {pen(4)};
  std::vector<uint8_t> padded = pageMetadataBytes(page);
  // One byte above the limit of 4096. The front is valid metadata, and the expected message shows
  // that size is judged before content.
  padded.resize(4097, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> metadata;
    const char* message;
  };
  const std::vector<Case> cases{
      {"the page", pageMetadataBytes(page), nullptr},
      {"another page", pageMetadataBytes(sourcePage(2, 0)),
       "Migrated page metadata does not match drawing ownership"},
      {"another size", pageMetadataBytes(otherSize),
       "Migrated page metadata does not match drawing ownership"},
      {"with a drawing", encodePageCatalog(catalogOf({withDrawing})),
       "Migrated page metadata does not match drawing ownership"},
      {"two pages", encodePageCatalog(catalogOf({page, sourcePage(2, 1)})),
       "Migrated page metadata does not match drawing ownership"},
      {"above 4096 bytes", padded, "Invalid legacy migration metadata size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty document, so the metadata of an earlier case cannot be found
    // under the same page key.
    AnnotationPageCommand command = AnnotationPageCommand::create(
        &s.objects, s.documents.begin(std::nullopt), page.identity, page.size,
        storeAnnotationBlob(s.objects, c.metadata));
    AnnotationTransaction transaction = command.finish();
    const AnnotationCheckpoint document = transaction.prepare();
    // A null message marks the one accepted case, which must read back the page's own identity.
    if (c.message) {
      EXPECT_QERROR(readPageMetadata(s.objects, s.documents, document, page.identity), c.message);
    } else {
      EXPECT_EQ(readPageMetadata(s.objects, s.documents, document, page.identity).identity,
                page.identity);
    }
  }
}

TEST_F(LegacyMigrationTest, LegacyPageListReaderRules) {
  const AnnotationCheckpoint migrated = s.published(s.stage(s.archiveOf(threePages())));
  const AnnotationMigrationBaseline good(&s.objects, &s.documents, migrated);
  // Stores a raw object without going through the page identity writer, so payload, kind and
  // children can be wrong one at a time.
  const auto pgid = [&](std::vector<uint8_t> payload, uint8_t kind = kAnnotationInnerObject,
                        std::vector<AnnotationObjectRef> children = {}) {
    return s.objects.put(kind, payload, children);
  };
  // A valid payload is an 8-byte magic followed by a 16-byte page identity, 24 bytes in all. The
  // variants below keep that length, so they fail on content and not on size.
  std::vector<uint8_t> valid = s.objects.read(writeLegacyPageIdentity(s.objects, pageId(2))).payload;
  std::vector<uint8_t> magic = valid;
  magic[7] = '2';
  std::vector<uint8_t> zero(valid.begin(), valid.begin() + 8);
  zero.resize(24, 0);
  // A well-formed identity that belongs to none of the three migrated pages, so it can only fail
  // when the page is looked up.
  Uuid unknown = pageId(9);
  std::vector<uint8_t> stranger(valid.begin(), valid.begin() + 8);
  stranger.insert(stranger.end(), unknown.begin(), unknown.end());
  AnnotationIndexKey odd = annotationOrderKey(1);
  // Sets a byte that order 1 leaves clear, giving a key that does not stand for a valid order.
  odd[3] = 1;
  struct Case {
    const char* name;
    AnnotationIndexKey key;
    AnnotationObjectRef record;
    const char* message;
  };
  // With a count of 3 the valid orders are 0 to 2, so order 3 is the first one refused. The cases
  // at order 1 replace the entry of page 2; the first two add an entry beside the good ones.
  const std::vector<Case> cases{
      {"key byte", odd, writeLegacyPageIdentity(s.objects, pageId(2)),
       "Invalid legacy migration page order"},
      {"beyond count", annotationOrderKey(3), writeLegacyPageIdentity(s.objects, pageId(2)),
       "Legacy migration page order exceeds count"},
      {"magic", annotationOrderKey(1), pgid(magic), "Invalid legacy migration page reference"},
      {"short", annotationOrderKey(1), pgid({valid.begin(), valid.end() - 1}),
       "Invalid legacy migration page reference"},
      {"child", annotationOrderKey(1), pgid(valid, kAnnotationInnerObject, {*good.pages}),
       "Invalid legacy migration page reference"},
      {"kind", annotationOrderKey(1), pgid(valid, kAnnotationLeafObject),
       "Invalid legacy migration page reference"},
      {"nil page", annotationOrderKey(1), pgid(zero), "Legacy migration page identity mismatch"},
      {"unknown page", annotationOrderKey(1), pgid(stranger),
       "Legacy migration page identity mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every variant is built on the same published document and is itself only prepared, so the
    // cases do not build on one another.
    const AnnotationCheckpoint document = s.changed(migrated, [&](auto& t) {
      rewriteBaseline(t, 3, [&](AnnotationObjectRef list) {
        return index().put(list, {c.key, c.record});
      });
    });
    // Opening the baseline has to succeed even with a bad entry, because it stands outside the
    // expected error; the fault is met when the list is read.
    const AnnotationMigrationBaseline baseline(&s.objects, &s.documents, document);
    EXPECT_QERROR(listLegacyPages(baseline, 0, false), c.message);
  }
}

}  // namespace
}  // namespace quillary::drawing
