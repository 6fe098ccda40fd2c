// Writes seed graphs for the workspace fuzz target with the real writers: a migrated workspace
// of three pages (grouped marks, a sticky note with a box on it, a story over two pages, a draft
// and receipts), then the same after a save, each listed from its document.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/sha256.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/session/tests/session_fixtures.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/revision_digest.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/fuzz/fuzz_graph.h"
#include "drawing/workspace/annotation_workspace.h"

namespace {

using namespace quillary;
using namespace quillary::drawing;

// Overwrites byte 1 of the shared fixture identity with the lane, so one seed can serve several
// kinds of object: seeded(1, 0xC4) is a page and seeded(1, 0x9E) a receipt, and the two cannot
// collide.
Uuid seeded(uint8_t seed, uint8_t lane) {
  Uuid id = testing::identityOf(seed);
  id[1] = lane;
  return id;
}

// Fills the run that a fresh paragraph already holds; calling front() on an empty run list would
// be undefined.
text::RichText plain(const std::string& content) {
  text::TextParagraph paragraph;
  paragraph.runs.front().text = content;
  return text::RichText::validate({paragraph});
}

// The variant decides the backing: an index becomes a page of the fuzz scope's source, the same
// source main encodes the archive under, and a template becomes a paper page.
CatalogPage page(uint8_t seed, std::variant<uint64_t, PaperTemplate> backing) {
  CatalogPage entry;
  entry.identity = seeded(seed, 0xC4);
  entry.size = {600, 800};
  if (const auto* index = std::get_if<uint64_t>(&backing)) {
    entry.backing = SourcePageRef{fuzzing::fuzzScope().source, *index};
  } else {
    entry.backing = std::get<PaperTemplate>(backing);
  }
  return entry;
}

AnnotationSnapshot seedSnapshot() {
  Mark first = testing::storedPen();
  first.identity = testing::identityOf(7);
  first.group = seeded(50, 0x6B);
  Mark second = testing::storedPen({{0.5, 0.5}, {0.6, 0.7}});
  second.identity = testing::identityOf(8);
  // Sharing the first pen's group identity is what ties the two pens together.
  second.group = first.group;
  Mark note = testing::storedStickyNote(testing::identityOf(20));
  Mark box = testing::storedImage(nullptr);
  box.kind = kTextBoxKind;
  box.identity = testing::identityOf(21);
  box.richText = std::make_shared<const text::RichText>(plain("on a note"));
  // The box belongs to the note through this link, and the note goes ahead of it in the same
  // page's drawings.
  box.stickyParent = note.identity;

  std::vector<CatalogPage> pages{page(1, uint64_t{0}), page(2, uint64_t{1}),
                                 page(3, testing::ruledPaper())};
  pages[0].drawings = {first, second, note, box};
  const auto story = PageTextStory::create(
      seeded(5, 0x57), plain("the story"),
      {{pages[1].identity, 40, 60, 300, 200}, {pages[2].identity, 30, 30, 100, 100}});
  // Both pages point at the one story object, whose frames name these same two pages.
  pages[1].textStory = story;
  pages[2].textStory = story;
  PageCatalog catalog(std::move(pages), {}, kStrictValidation);

  TextDraft draft;
  // The digest is taken from the finished catalog, so this has to come after the catalog is built
  // and before it is moved into the result.
  draft.catalogDigest = drawingSessionDigest(catalog);
  // The page vector has been moved away by now, so the frames rebuild the identities: seeded(2,
  // 0xC4) equals what page(2, ...) gave the second page.
  draft.target = PageTextDraft{story->identity(), plain("the story, edited"),
                               {{seeded(2, 0xC4), 40, 60, 300, 200},
                                {seeded(3, 0xC4), 30, 30, 100, 100}}};
  std::vector<ReviewedNoteReceipt> receipts;
  for (uint8_t i = 1; i <= 2; ++i) {
    // Each receipt gets a digest-length string of one repeated digit: 64 times '1' for the first,
    // 64 times '2' for the second.
    receipts.push_back({seeded(i, 0x9E), std::string(64, static_cast<char>('0' + i)),
                        seeded(1, 0xC4), seeded(i, 0xD7)});
  }
  return {std::move(catalog), std::move(draft), std::move(receipts)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s graph-corpus\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Objects keeps a pointer to the store, and documents one to objects, so this order of
  // declaration keeps each alive as long as its user.
  fuzzing::RecordingStore store;
  const AnnotationObjects objects(&store, fuzzing::fuzzScope());
  const AnnotationDocuments documents(&objects);
  const std::vector<PageSize> geometry(3, PageSize{600, 800});
  AnnotationWorkspace workspace(&objects, &documents, geometry, 1);

  const AnnotationSnapshot snapshot = seedSnapshot();
  const std::vector<uint8_t> archive =
      encodeAnnotationSnapshot(snapshot, objects.scope().source, geometry, false);
  const AnnotationLegacyBinding binding{objects.scope().source, objects.scope().legacy,
                                        sha256Hex(archive)};
  AnnotationTransaction migration = workspace.prepareMigration(archive, binding, nullptr);
  const AnnotationCheckpoint migrated = migration.commit().committed;
  fuzzing::saveSeed(dir + "/migrated", fuzzing::graphFrom(store, *migrated.root));

  AnnotationSnapshot next = workspace.restore(migrated);
  // Works on a copy of the third page's list, which the seed left empty, and hands the whole list
  // back, so the page ends up with this one pen.
  std::vector<Mark> drawings = next.catalog.pages()[2]->drawings;
  Mark pen = testing::storedPen({{0.2, 0.2}, {0.3, 0.3}, {0.4, 0.2}});
  pen.identity = testing::identityOf(40);
  drawings.push_back(pen);
  next.catalog.replacePageDrawings(next.catalog.pages()[2]->identity, std::move(drawings));
  // The draft carries the digest of the catalog as it was before the pen was added, so the second
  // graph goes without a draft.
  next.draft.reset();
  // The migrated root is the base of this save, so the migration must be committed first.
  AnnotationTransaction saved = workspace.prepareSave(next, migrated.root);
  fuzzing::saveSeed(dir + "/saved", fuzzing::graphFrom(store, *saved.commit().committed.root));
  return 0;
}
