/*
 * Sets up an in-memory object store with the object, document and workspace layers on top, and
 * builds the snapshots that go through it. A snapshot is encoded to an archive, the archive is
 * bound to the store's scope by its digest, and the result is either staged only or migrated and
 * published. Saving publishes on top of the store's current root, so the order of calls on one
 * store matters. The changed() helper prepares a variant without publishing, which lets a test
 * derive several documents from one base.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/sha256.h"
#include "drawing/catalog/tests/catalog_fixtures.h"
#include "drawing/formats/session_file.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_page.h"
#include "drawing/records/tests/record_fixtures.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/tests/memory_object_store.h"
#include "drawing/store/tests/store_fixtures.h"
#include "drawing/workspace/annotation_workspace.h"
#include "drawing/workspace/legacy_migration.h"
#include "drawing/workspace/workspace_records.h"

// One store with one workspace over source pages of kCatalogSource, the snapshots the tests
// migrate and save, and the small edits that change one page of a catalog.
namespace quillary::drawing::testing {

// Bindings take their source and legacy values from this scope, so they match by construction. A
// test that wants a mismatch has to use other strings, such as 64 times 'f'.
inline AnnotationObjectScope workspaceScope() {
  return {std::string(64, 'd'), kCatalogSource, std::string(64, 'e')};
}

inline std::vector<PageSize> sourceGeometry(size_t pages) {
  return std::vector<PageSize>(pages, PageSize{600, 800});
}

// Both identities start from the same seed, and byte 1 is then overwritten with different values
// to keep note and drawing apart. The digest repeats one digit: seed 3 gives 64 times '3', and
// seed 13 gives the same digest with other identities.
inline ReviewedNoteReceipt receiptOf(uint8_t seed) {
  Uuid note = identityOf(seed);
  note[1] = 0x9E;
  Uuid drawing = identityOf(seed);
  drawing[1] = 0xD7;
  return {note, std::string(64, static_cast<char>('0' + seed % 10)), pageId(kTextPage), drawing};
}

// The draft fixtures' three pages (text page, story page, paper page), with a second page
// of the story on the paper page, a box draft and two receipts.
inline AnnotationSnapshot richSnapshot() {
  std::vector<CatalogPage> pages = draftPages();
  const auto story = PageTextStory::create(
      storyId(kStorySeed), plainText("the story"), {storyFrame(), frameOn(kPaperPage, 30, 30)});
  // Both pages share one story object, whose two frames lie on different pages. The story is
  // attached before the catalog is built from the pages.
  pages[1].textStory = story;
  pages[2].textStory = story;
  PageCatalog catalog = catalogOf(std::move(pages));
  // The draft is made from the catalog, so this must come before the catalog is moved into the
  // snapshot.
  TextDraft draft = boxDraft(catalog, textBox(kBoxSeed, "edited"));
  return {std::move(catalog), std::move(draft), {receiptOf(1), receiptOf(2)}};
}

inline AnnotationSnapshot plainSnapshot(std::vector<CatalogPage> pages,
                                        std::vector<ReviewedNoteReceipt> receipts = {}) {
  return {catalogOf(std::move(pages)), std::nullopt, std::move(receipts)};
}

struct WorkspaceStore {
  // The page count fixes the workspace geometry, which archiveOf() and stage() both use, so a test
  // with more source pages needs its own store.
  explicit WorkspaceStore(size_t sourcePages = 3)
      : workspace(&objects, &documents, sourceGeometry(sourcePages), kSinglePrecisionGeometry) {}

  std::vector<uint8_t> archiveOf(const AnnotationSnapshot& snapshot) const {
    return encodeAnnotationSnapshot(snapshot, kCatalogSource, workspace.geometry(), false);
  }
  // The digest is taken from the bytes passed in, so the binding is valid for exactly that
  // archive. Tests of a mismatch alter the returned binding afterwards.
  AnnotationLegacyBinding bindingOf(std::span<const uint8_t> archive) const {
    return {objects.scope().source, objects.scope().legacy, sha256Hex(archive)};
  }
  // Calls the migration directly instead of through the workspace and returns the transaction
  // without committing it, so the store's root stays as it was.
  AnnotationTransaction stage(std::span<const uint8_t> archive,
                              const LegacyMigrationCompletion& completion = {}) const {
    return stageLegacyMigration(objects, documents, archive, bindingOf(archive),
                                workspace.geometry(), workspace.mode(), completion);
  }

  // Migrates and publishes; the published document.
  AnnotationCheckpoint migrate(const AnnotationSnapshot& snapshot,
                               const AnnotationSnapshot* newer = nullptr) {
    const std::vector<uint8_t> archive = archiveOf(snapshot);
    return published(workspace.prepareMigration(archive, bindingOf(archive), newer));
  }
  AnnotationCheckpoint save(const AnnotationSnapshot& snapshot) {
    // The current root is passed as the head to save onto, so a second save follows the document
    // the first one published.
    return published(workspace.prepareSave(snapshot, store.root()));
  }
  AnnotationCheckpoint published(AnnotationTransaction transaction) {
    const AnnotationCommit commit = transaction.commit();
    // A status of 2 marks the test as failed but does not stop it; the committed document is
    // returned either way.
    EXPECT_NE(commit.status, 2u);
    return commit.committed;
  }

  // A document on top of `base` after `change`, prepared and not published.
  template <typename Change>
  AnnotationCheckpoint changed(const AnnotationCheckpoint& base, Change change) {
    AnnotationTransaction transaction = documents.begin(base.root);
    change(transaction);
    return transaction.prepare();
  }

  // The page must exist in the document, because the lookup result is dereferenced unchecked.
  AnnotationObjectRef pageRef(const AnnotationCheckpoint& document, const Uuid& page) const {
    return *documents.find(document, annotationPageKey(page));
  }
  std::vector<AnnotationPageItem> items(const AnnotationCheckpoint& document,
                                        const Uuid& page) const {
    // Starts at order 0 inclusive and makes a single call, so it does not go on past the batch
    // which that call returns.
    return AnnotationPageView(&objects, &documents, document, page).listItems(0, false);
  }

  // The declaration order matters: objects is built from the address of store, documents from that
  // of objects, and workspace from both, and members are initialised in this order.
  MemoryObjectStore store;
  AnnotationObjects objects{&store, workspaceScope()};
  AnnotationDocuments documents{&objects};
  AnnotationWorkspace workspace;
};

// Unlike archiveOf(), this first derives the geometry to archive from the snapshot and the given
// page sizes.
inline std::vector<uint8_t> encodedSnapshot(const AnnotationSnapshot& snapshot,
                                            const std::vector<PageSize>& geometry) {
  return encodeAnnotationSnapshot(
      snapshot, kCatalogSource,
      archivedSourceGeometry(snapshot, kCatalogSource, geometry, kSinglePrecisionGeometry),
      false);
}

// The snapshot with one page's drawings replaced; every other page stays the same object.
inline AnnotationSnapshot withDrawings(const AnnotationSnapshot& snapshot, const Uuid& page,
                                       std::vector<Mark> drawings) {
  // The edit is made on a copy, so the snapshot passed in keeps its drawings and can serve as the
  // state before the change.
  AnnotationSnapshot next{snapshot.catalog, snapshot.draft, snapshot.receipts};
  next.catalog.replacePageDrawings(page, std::move(drawings));
  return next;
}

// The index is the page's position in the catalog, counted from 0, not its identity. The result
// refers into the snapshot, which must outlive it.
inline const std::vector<Mark>& drawingsOf(const AnnotationSnapshot& snapshot, size_t page) {
  return snapshot.catalog.pages()[page]->drawings;
}

// Takes the mark by value and changes one colour channel, so the identity and points stay equal
// while the content differs.
inline Mark recoloured(Mark mark) {
  mark.style.red = 0.25;
  return mark;
}

}  // namespace quillary::drawing::testing
