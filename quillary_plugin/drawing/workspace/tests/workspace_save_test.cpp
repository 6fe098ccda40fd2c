/*
 * Saves edited snapshots over a published workspace and checks both that the result restores
 * exactly and that records of unchanged content are reused. The main fixture migrates a small
 * book, restores it so the workspace has a cached base, and lets each test edit a copy. Saving
 * compares the edited snapshot with that cached base, so tests look at item orders, object
 * references and write counts to see which path was taken. The cache moves to a prepared document
 * before it is published, which is why the root passed to a save matters. Later tests cover mark
 * comparison, a long book and migration from an archive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "drawing/records/annotation_keys.h"
#include "drawing/store/annotation_index.h"
#include "drawing/workspace/annotation_workspace.h"
#include "drawing/workspace/tests/workspace_fixtures.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// Three marks on a source page, a second source page, an added paper page.
AnnotationSnapshot threeMarks(std::vector<ReviewedNoteReceipt> receipts = {}) {
  // Several tests rely on these positions: mark 7 is first, mark 8 is in the middle and the stored
  // image is at index 2. Mark 9 is the one whose key must vanish with page 2.
  return plainSnapshot({sourcePage(1, 0, {pen(7), pen(8, {{0.5, 0.5}, {0.6, 0.7}}), storedImage()}),
                        sourcePage(2, 1, {pen(9)}), paperPage(3)},
                       std::move(receipts));
}

// Each test begins with a published base and the snapshot restored from it. Edits go into copies,
// so the cached snapshot keeps matching the base for later comparisons.
class WorkspaceSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = s.migrate(threeMarks({receiptOf(1), receiptOf(2)}));
    // Restoring fills the workspace's cache for this base, and the snapshot returned here is what
    // the tests edit and hand back to a save.
    cached = s.workspace.restore(base);
  }
  AnnotationSnapshot copyOf(const AnnotationSnapshot& snapshot) {
    return {snapshot.catalog, snapshot.draft, snapshot.receipts};
  }
  // Returns the marks of page 1 in drawing order as a separate vector. Changing it affects nothing
  // until withDrawings builds a new snapshot from it.
  std::vector<Mark> firstPage() const { return drawingsOf(cached, 0); }
  AnnotationPageState pageState(const AnnotationCheckpoint& document, const Uuid& page) const {
    return AnnotationPageView(&s.objects, &s.documents, document, page).page();
  }
  // The saved document restores to exactly the snapshot that was saved.
  void expectRestoresTo(const AnnotationCheckpoint& document, const AnnotationSnapshot& snapshot) {
    // Uses a new workspace because the one that saved already caches the result; a restore without
    // a cache has to rely on what was stored.
    AnnotationWorkspace fresh(&s.objects, &s.documents, sourceGeometry(3),
                              kSinglePrecisionGeometry);
    EXPECT_EQ(encodedSnapshot(fresh.restore(document), sourceGeometry(3)),
              encodedSnapshot(snapshot, sourceGeometry(3)));
  }

  WorkspaceStore s;
  AnnotationCheckpoint base;
  // SetUp assigns the restored snapshot over this initial value before a test body runs.
  AnnotationSnapshot cached = threeMarks();
};

TEST_F(WorkspaceSaveTest, AnUnchangedSnapshotWritesNothingAndAdoptsTheBase) {
  const size_t writes = s.store.writes();
  // A save with nothing to change must end on the base checkpoint itself, not on a new document
  // with equal content.
  AnnotationTransaction transaction = s.workspace.prepareSave(copyOf(cached), base.root);
  EXPECT_EQ(s.store.writes(), writes);
  EXPECT_EQ(transaction.working(), base);
  EXPECT_EQ(transaction.commit().status, 1u);
}

TEST_F(WorkspaceSaveTest, AppendedMarksAreAddedAfterTheKeptOnes) {
  std::vector<Mark> drawings = firstPage();
  drawings.push_back(pen(30));
  drawings.push_back(pen(31, {{0.7, 0.7}, {0.8, 0.9}}));
  const AnnotationSnapshot next = withDrawings(cached, pageId(1), drawings);
  const std::vector<AnnotationPageItem> before = s.items(base, pageId(1));
  const AnnotationCheckpoint saved = s.save(next);

  const std::vector<AnnotationPageItem> after = s.items(saved, pageId(1));
  ASSERT_EQ(after.size(), 5u);
  // The first three items must be equal as a whole, so appending may not renumber or rewrite the
  // marks already there.
  EXPECT_EQ(std::vector(after.begin(), after.begin() + 3), before);
  // New marks take their orders from the page's stored next order. If that is 3, for example, the
  // two marks get 3 and 4.
  EXPECT_EQ(after[3].order, pageState(base, pageId(1)).nextOrder);
  EXPECT_EQ(after[4].order, after[3].order + 1);
  EXPECT_EQ(s.pageRef(saved, pageId(2)), s.pageRef(base, pageId(2)));
  EXPECT_EQ(s.pageRef(saved, pageId(3)), s.pageRef(base, pageId(3)));
  expectRestoresTo(saved, next);
}

TEST_F(WorkspaceSaveTest, ARestyledMarkIsReplacedInPlace) {
  std::vector<Mark> drawings = firstPage();
  drawings[1] = recoloured(drawings[1]);
  const AnnotationSnapshot next = withDrawings(cached, pageId(1), drawings);
  const std::vector<AnnotationPageItem> before = s.items(base, pageId(1));
  const AnnotationCheckpoint saved = s.save(next);

  const std::vector<AnnotationPageItem> after = s.items(saved, pageId(1));
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  // The item keeps its place while its mark reference changes. An unchanged next order, checked
  // below, rules out a removal followed by an append.
  EXPECT_EQ(after[1].order, before[1].order);
  EXPECT_NE(after[1].mark, before[1].mark);
  EXPECT_EQ(pageState(saved, pageId(1)).nextOrder, pageState(base, pageId(1)).nextOrder);
  expectRestoresTo(saved, next);
}

TEST_F(WorkspaceSaveTest, DeletingTheFirstMarkWritesThePageAgain) {
  // Every remaining mark moves up one place in the list, so this is neither an append nor a
  // replacement in place.
  std::vector<Mark> drawings = firstPage();
  drawings.erase(drawings.begin());
  const AnnotationSnapshot next = withDrawings(cached, pageId(1), drawings);
  const std::vector<AnnotationPageItem> before = s.items(base, pageId(1));
  const AnnotationCheckpoint saved = s.save(next);

  const std::vector<AnnotationPageItem> after = s.items(saved, pageId(1));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].identity, drawings[0].identity);
  EXPECT_EQ(after[1].identity, drawings[1].identity);
  // Cleared, then added again from the first order: the kept marks moved.
  EXPECT_EQ(before[1].order, 1u);
  // Mark 8 had order 1 before the save and has order 0 after it. Code that keeps an item's order
  // across saves cannot assume it is stable when a page is written again.
  EXPECT_EQ(after[0].order, 0u);
  EXPECT_EQ(after[1].order, 1u);
  // Writing the page again must also drop the document-wide key of the deleted mark; a leftover
  // key would make the restore refuse the document.
  EXPECT_FALSE(s.documents.find(saved, annotationMarkKey(identityOf(7))));
  expectRestoresTo(saved, next);
}

TEST_F(WorkspaceSaveTest, ARemovedPageIsClearedAndItsKeysErased) {
  AnnotationSnapshot next = copyOf(cached);
  // The added paper page and the source page leave the catalog by different calls, but both
  // removals reach the store in a single save.
  next.catalog.removeAddedPage(pageId(3));
  AnnotationSnapshot second = copyOf(next);
  second.catalog.removePages({pageId(2)});
  const AnnotationCheckpoint saved = s.save(second);

  EXPECT_FALSE(s.documents.find(saved, annotationPageKey(pageId(2))));
  EXPECT_FALSE(s.documents.find(saved, annotationPageKey(pageId(3))));
  // Mark 9 was on page 2, so removing the page has to erase the keys of its marks as well as its
  // own.
  EXPECT_FALSE(s.documents.find(saved, annotationMarkKey(identityOf(9))));
  const WorkspaceRecord record = readWorkspaceRecord(s.objects, s.documents, saved);
  EXPECT_EQ(record.pageCount, 1u);
  // Scanning the order index finds entries left behind for removed pages, which the page count by
  // itself would not show.
  const std::vector<AnnotationIndexEntry> entries =
      AnnotationIndex(&s.objects).scan(record.pages, {}, false);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, annotationOrderKey(0));
  EXPECT_EQ(s.pageRef(saved, pageId(1)), s.pageRef(base, pageId(1)));
  expectRestoresTo(saved, second);
}

// The cache holds a prepared document that was never published; the next save over the
// published root restores that root first and diffs against it.
TEST_F(WorkspaceSaveTest, AnUnpublishedPreparationIsNotTheBaseOfTheNextSave) {
  std::vector<Mark> appended = firstPage();
  appended.push_back(pen(30));
  {
    // The transaction leaves scope without a commit, yet the cache already names its document.
    // This is the state in which cache and published root differ.
    AnnotationTransaction dropped =
        s.workspace.prepareSave(withDrawings(cached, pageId(1), appended), base.root);
    EXPECT_EQ(s.workspace.cache()->checkpoint, dropped.working());
  }
  std::vector<Mark> restyled = firstPage();
  restyled[0] = recoloured(restyled[0]);
  const AnnotationSnapshot next = withDrawings(cached, pageId(1), restyled);
  const AnnotationCheckpoint saved = s.save(next);
  // Against the published base this is one restyle: the other two items stay as they were
  // (against the dropped preparation the page would have lost a mark and been rewritten).
  const std::vector<AnnotationPageItem> before = s.items(base, pageId(1));
  const std::vector<AnnotationPageItem> after = s.items(saved, pageId(1));
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[2]);
  // Mark 30 existed only in the dropped preparation, so none of its records may turn up in the
  // published document.
  EXPECT_FALSE(s.documents.find(saved, annotationMarkKey(identityOf(30))));
  expectRestoresTo(saved, next);
}

// Pages that move, arrive or leave: every saved order restores page for page, whether a page
// kept its place (its entry is left as it was) or not.
TEST_F(WorkspaceSaveTest, ThePageOrderFollowsInsertedReplacedAndRemovedPages) {
  const SharedPage added = sealCatalogPage(paperPage(4), kTrustedValidation);
  const SharedPage replacement = sealCatalogPage(paperPage(5), kTrustedValidation);
  struct Step {
    const char* what;
    std::function<void(PageList&)> change;
  };
  // The steps build on one another. By page number the order goes from 1, 2, 3 to 4, 1, 2, 3, then
  // 5, 1, 2, 3, then 5, 2, 3, then 3, 5, 2, and finally 3 alone. The book thus grows, stays level
  // and shrinks.
  const std::vector<Step> steps = {
      {"a page before all others", [&](PageList& pages) { pages.insert(pages.begin(), added); }},
      {"the first page replaced in its place", [&](PageList& pages) { pages[0] = replacement; }},
      {"a page between two kept ones removed",
       [&](PageList& pages) { pages.erase(pages.begin() + 1); }},
      {"the last page moved to the front",
       [&](PageList& pages) { std::rotate(pages.begin(), pages.end() - 1, pages.end()); }},
      {"everything after the first removed", [&](PageList& pages) { pages.resize(1); }},
  };
  // Carried from step to step, so each change is applied to the order that the previous step
  // saved.
  AnnotationSnapshot current = copyOf(cached);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    PageList pages = current.catalog.pages();
    step.change(pages);
    current.catalog.commit(pages);
    const AnnotationCheckpoint saved = s.save(current);
    // The count and the number of order entries are checked separately. When the last step goes
    // from three pages to one, entries at positions 1 and 2 must be gone.
    const WorkspaceRecord record = readWorkspaceRecord(s.objects, s.documents, saved);
    EXPECT_EQ(record.pageCount, pages.size());
    EXPECT_EQ(AnnotationIndex(&s.objects).scan(record.pages, {}, false).size(), pages.size());
    expectRestoresTo(saved, current);
  }
}

TEST_F(WorkspaceSaveTest, AKeptPageMayNotChangeSize) {
  // The page keeps its identity and gets another height. A page may be replaced by one with a new
  // identity, but a kept identity is bound to its stored size.
  CatalogPage resized = *cached.catalog.pages()[2];
  resized.size.height = 801;
  PageList pages = cached.catalog.pages();
  pages[2] = sealCatalogPage(resized, kTrustedValidation);
  AnnotationSnapshot next = copyOf(cached);
  next.catalog.commit(pages);
  EXPECT_QERROR(s.workspace.prepareSave(next, base.root), "Editable page geometry changed");
  // The refusal must have no effect: the cache still matches the base and the published root has
  // not moved, so the next save can proceed normally.
  EXPECT_EQ(s.workspace.cache()->checkpoint, base);
  EXPECT_EQ(s.store.root(), base.root);
}

TEST_F(WorkspaceSaveTest, StoredReceiptsAreKeptInTheirOrder) {
  const auto with = [&](std::vector<ReviewedNoteReceipt> receipts) {
    AnnotationSnapshot next = copyOf(cached);
    next.receipts = std::move(receipts);
    return next;
  };
  // Same note identity, different application digest: a stored receipt has to match in full, not
  // just by identity.
  ReviewedNoteReceipt changed = receiptOf(1);
  changed.applicationDigest[0] = 'f';
  // A new receipt that borrows the identity of receipt 1, so the list has the stored receipts
  // intact but names one note twice.
  ReviewedNoteReceipt repeated = receiptOf(3);
  repeated.noteIdentity = receiptOf(1).noteIdentity;
  // Stored receipts must form the unchanged beginning of the new list. The rows drop one, alter
  // one, swap two and append a repeated identity; the accepted list further down appends a third
  // receipt with its own identity.
  const std::vector<std::pair<std::vector<ReviewedNoteReceipt>, const char*>> refused{
      {{receiptOf(1)}, "Consumed annotation applications must be retained"},
      {{changed, receiptOf(2)}, "Consumed annotation application changed or reordered"},
      {{receiptOf(2), receiptOf(1)}, "Consumed annotation application changed or reordered"},
      {{receiptOf(1), receiptOf(2), repeated}, "Invalid reviewed note receipt"},
  };
  for (const auto& [receipts, message] : refused) {
    SCOPED_TRACE(message);
    EXPECT_QERROR(s.workspace.prepareSave(with(receipts), base.root), message);
    EXPECT_EQ(s.workspace.cache()->checkpoint, base);
  }
  const AnnotationSnapshot more = with({receiptOf(1), receiptOf(2), receiptOf(3)});
  const AnnotationCheckpoint saved = s.save(more);
  EXPECT_EQ(readWorkspaceRecord(s.objects, s.documents, saved).receiptCount, 3u);
  EXPECT_EQ(s.workspace.restore(saved).receipts, more.receipts);
}

// A base whose identity index names a receipt its order index lacks: a new receipt of that
// identity is a second application of the same note.
TEST_F(WorkspaceSaveTest, ANewReceiptMayNotReuseAStoredIdentity) {
  const AnnotationIndex index(&s.objects);
  const AnnotationCheckpoint skewed = s.changed(base, [&](AnnotationTransaction& t) {
    WorkspaceRecord record = readWorkspaceRecord(s.objects, s.documents, base);
    // The object is stored and entered in the identity index only. Order index and count still
    // describe two receipts, so the list comparison sees nothing wrong.
    const AnnotationObjectRef third =
        s.objects.put(kAnnotationInnerObject, encodeReceipt(receiptOf(3)), {});
    record.receiptIndex =
        index.put(record.receiptIndex, {annotationIdentityKey(receiptOf(3).noteIdentity), third});
    t.put({annotationSingletonKey(2), writeWorkspaceRecord(s.objects, record)});
  });
  AnnotationSnapshot next = copyOf(cached);
  next.receipts.push_back(receiptOf(3));
  // Calls the staging step directly with the skewed checkpoint as the document to compare with. A
  // restore would refuse such a document because of its unordered receipt.
  AnnotationTransaction transaction = s.documents.begin(base.root);
  EXPECT_QERROR(s.workspace.stageWorkspace(transaction, next, skewed),
                "Duplicate consumed annotation application");
}

TEST_F(WorkspaceSaveTest, TheDraftFlagFollowsTheSnapshot) {
  AnnotationSnapshot drafted = copyOf(cached);
  // The draft is built against the catalog of the same snapshot, and the restored draft must carry
  // the same catalog digest.
  drafted.draft = storyDraft(drafted.catalog, std::nullopt, {frameOn(3, 10, 10, 80, 40)}, "new");
  const AnnotationCheckpoint withDraft = s.save(drafted);
  const WorkspaceRecord record = readWorkspaceRecord(s.objects, s.documents, withDraft);
  ASSERT_TRUE(record.draft);
  EXPECT_EQ(s.workspace.restore(withDraft).draft->catalogDigest, drafted.draft->catalogDigest);

  AnnotationSnapshot plain = copyOf(drafted);
  // Leaving out the draft has to clear the flag in the stored record; otherwise the earlier draft
  // would return on the next restore.
  plain.draft.reset();
  const AnnotationCheckpoint cleared = s.save(plain);
  EXPECT_FALSE(readWorkspaceRecord(s.objects, s.documents, cleared).draft);
  EXPECT_FALSE(s.workspace.restore(cleared).draft);
}

TEST_F(WorkspaceSaveTest, AnImageDecodedAgainWritesNoObject) {
  std::vector<Mark> drawings = firstPage();
  const std::shared_ptr<const ImageAsset> original = drawings[2].image;
  // Parsing the same container gives an equal image in a new object. The mark comparison goes by
  // image object and reports a difference, so the save must still recognise that the stored
  // content is the same and write nothing.
  drawings[2].image = ImageAsset::parse(original->container());
  ASSERT_NE(drawings[2].image, original);
  EXPECT_FALSE(sameMark(drawings[2], firstPage()[2]));
  const AnnotationSnapshot next = withDrawings(cached, pageId(1), drawings);
  const size_t writes = s.store.writes();
  AnnotationTransaction transaction = s.workspace.prepareSave(next, base.root);
  EXPECT_EQ(s.store.writes(), writes);
  EXPECT_EQ(transaction.working(), base);
}

TEST(WorkspaceSameMarkTest, EveryFieldCounts) {
  const Mark pen = wavePen(10, true, 3);
  // Applies one change to a copy and reports whether the comparison notices it, so a failure
  // points at a single field.
  const auto differs = [&](const std::function<void(Mark&)>& change) {
    Mark other = pen;
    change(other);
    return !sameMark(pen, other);
  };
  EXPECT_TRUE(sameMark(pen, pen));
  // Moves the bound by the smallest step a double allows, and the next check adds 1e-12 to a
  // coordinate. Both must count, so numbers are compared without a tolerance.
  EXPECT_TRUE(differs([](Mark& m) { m.bounds[2] = std::nextafter(m.bounds[2], 2.0); }));
  EXPECT_TRUE(differs([](Mark& m) { m.points[4].y += 1e-12; }));
  EXPECT_TRUE(differs([](Mark& m) { m.widthProfile.pop_back(); }));
  EXPECT_TRUE(differs([](Mark& m) { m.style.opacity = 0.5; }));
  EXPECT_TRUE(differs([](Mark& m) { m.legacyMetadata["k"] = "v"; }));
  EXPECT_TRUE(differs([](Mark& m) { m.sourceAnchor = PdfTextAnchor{1, 2, std::string(64, 'a')}; }));
  EXPECT_TRUE(differs([](Mark& m) { m.stickyPaperSize.width = 1; }));
  // NaN is unequal to itself, so a mark with a NaN width does not even match itself. That tells a
  // comparison by value from one by memory or by address.
  Mark nan = pen;
  nan.style.width = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(sameMark(nan, nan));
  // Rich text by content, images by object.
  Mark box = textBox(kBoxSeed, "same");
  Mark retyped = box;
  // A separate rich text object with the same content, which must count as equal.
  retyped.richText = std::make_shared<const text::RichText>(plainText("same"));
  EXPECT_TRUE(sameMark(box, retyped));
  Mark picture = storedImage();
  Mark reloaded = picture;
  // The image is a different object from the one in the picture, which is enough to make the marks
  // differ.
  reloaded.image = tinyImage();
  EXPECT_FALSE(sameMark(picture, reloaded));
}

TEST(WorkspaceLargeBookTest, AStrokeOnOnePageWritesNothingOfAnother) {
  WorkspaceStore s(1000);
  const AnnotationCheckpoint base = s.migrate(plainSnapshot(sourcePages(1000)));
  const AnnotationSnapshot cached = s.workspace.restore(base);
  const Uuid page7 = cached.catalog.pages()[7]->identity;
  // Index 7 is the eighth page, and its whole drawing list becomes this one mark.
  const AnnotationSnapshot next = withDrawings(cached, page7, {pen(44)});

  // Collected before the save, in page order, so that the loop below can compare the other 999
  // pages by index.
  std::vector<AnnotationObjectRef> before;
  for (const SharedPage& page : cached.catalog.pages()) {
    before.push_back(s.pageRef(base, page->identity));
  }
  const size_t writes = s.store.writes();
  const AnnotationCheckpoint saved = s.save(next);
  for (size_t i = 0; i < 1000; ++i) {
    if (i == 7) continue;
    ASSERT_EQ(s.pageRef(saved, cached.catalog.pages()[i]->identity), before[i]) << i;
  }
  EXPECT_NE(s.pageRef(saved, page7), before[7]);
  // One page, one mark and the paths of the indexes above them: a few dozen objects, however
  // long the book.
  EXPECT_LT(s.store.writes() - writes, 40u);
}

TEST(WorkspaceMigrationTest, TheMigratedWorkspaceIsTheArchive) {
  WorkspaceStore s;
  const AnnotationSnapshot rich = richSnapshot();
  const std::vector<uint8_t> archive = s.archiveOf(rich);
  // No newer snapshot is passed, so the prepared document holds just the archive's content.
  // Nothing is published yet: the root is still empty although the cache already names the
  // prepared document.
  AnnotationTransaction migration = s.workspace.prepareMigration(archive, s.bindingOf(archive), nullptr);
  EXPECT_FALSE(s.store.root());
  EXPECT_EQ(s.workspace.cache()->checkpoint, migration.working());
  EXPECT_EQ(migration.working().readerFloor, 2u);
  const AnnotationCheckpoint published = s.published(std::move(migration));
  AnnotationWorkspace fresh(&s.objects, &s.documents, sourceGeometry(3), kSinglePrecisionGeometry);
  EXPECT_EQ(encodedSnapshot(fresh.restore(published), sourceGeometry(3)), archive);
  // A save needs a published workspace as its base. Without a root it is refused, and does not
  // fall back to a migration.
  EXPECT_QERROR(s.workspace.prepareSave(rich, std::nullopt),
                "Editable workspace migration is required");
}

TEST(WorkspaceMigrationTest, ANewerSnapshotGoesIntoTheSameTransaction) {
  WorkspaceStore s;
  const AnnotationSnapshot rich = richSnapshot();
  // Differs from the archive in three ways: other drawings on the paper page, one more receipt and
  // no draft.
  AnnotationSnapshot newer = withDrawings(rich, pageId(kPaperPage), {pen(45)});
  newer.receipts.push_back(receiptOf(3));
  newer.draft.reset();
  const AnnotationCheckpoint published = s.migrate(rich, &newer);
  // Generation 1 shows that the archive's content and the newer state were published together,
  // with no intermediate document that a reader could open.
  EXPECT_EQ(published.generation, 1u);
  AnnotationWorkspace fresh(&s.objects, &s.documents, sourceGeometry(3), kSinglePrecisionGeometry);
  EXPECT_EQ(encodedSnapshot(fresh.restore(published), sourceGeometry(3)),
            encodedSnapshot(newer, sourceGeometry(3)));
  // The legacy archive stays the baseline.
  const AnnotationMigrationBaseline baseline(&s.objects, &s.documents, published);
  // The baseline must give back the bytes of the original archive, not an encoding of the newer
  // snapshot that the workspace restores to.
  EXPECT_EQ(boundedBlob(openLegacyArchive(baseline), kLegacyMigrationMaxArchiveBytes),
            s.archiveOf(rich));
}

}  // namespace
}  // namespace quillary::drawing
