// Writes seed records without their trailers for the two fuzz targets, made by the encoders
// from the small catalogs of the tests: drafts of each kind and version, and snapshots in both
// forms with a draft, receipts and a story. Usage: snapshot_fuzz_seeds <draft dir> <snapshot dir>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/fuzz/snapshot_fuzz_source.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"
#include "drawing/snapshot/text_draft_file.h"

namespace {

using namespace quillary::drawing;
using namespace quillary::drawing::testing;

// Cuts off the 64-character checksum because the fuzz targets append a fresh one to their input.
// Left in place, the old one would count as part of the body and the reader would find trailing
// data. The record must hold at least 64 bytes, or the subtraction wraps.
void write(const std::string& path, std::vector<uint8_t> record) {
  record.resize(record.size() - 64);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()),
             static_cast<std::streamsize>(record.size()));
}

// Uses the same source and page sizes as the snapshot fuzz target; with others the reader would
// stop at the source mismatch and the seed would reach little of the parser.
void writeSnapshot(const std::string& path, const AnnotationSnapshot& snapshot, bool bare) {
  write(path, encodeAnnotationSnapshot(snapshot, fuzzSnapshotSource(), fuzzSnapshotPages(), bare));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // Both directories must exist already, since std::ofstream does not create them.
  const std::string drafts = argv[1];
  const std::string snapshots = argv[2];
  const PageCatalog catalog = draftCatalog();
  // The accented letter takes two bytes in UTF-8, so the text has five characters in six bytes. A
  // selection from 1 with length 2 covers that letter whether bytes or characters are counted.
  TextDraft selected = boxDraft(catalog, textBox(kBoxSeed, "h\xc3\xa9llo"));
  selected.selectionStart = 1;
  selected.selectionLength = 2;
  write(drafts + "/new_box", encodeTextDraft(boxDraft(catalog, textBox(0))));
  write(drafts + "/selected_box", encodeTextDraft(selected));
  write(drafts + "/note_box", encodeTextDraft(boxDraft(catalog, noteBox())));
  write(drafts + "/story",
        encodeTextDraft(storyDraft(catalog, storyId(kStorySeed), {storyFrame()})));
  write(drafts + "/new_story",
        encodeTextDraft(storyDraft(catalog, std::nullopt, {frameOn(kPaperPage), frameOn(9)})));

  // Source pages 0 and 1 in order, with no draft or receipts, meet the conditions for the bare
  // form. The bookmark does not prevent it, because a session file stores bookmarks. The same
  // snapshot is written a second time with the bare form forbidden.
  std::vector<CatalogPage> sourceOnly{sourcePage(kTextPage, 0, {pen(7), textBox(kBoxSeed)}),
                                      sourcePage(kStoryPage, 1)};
  sourceOnly[1].bookmarked = true;
  const AnnotationSnapshot bare{catalogOf(sourceOnly), std::nullopt, {}};
  writeSnapshot(snapshots + "/bare", bare, true);
  writeSnapshot(snapshots + "/full", bare, false);
  AnnotationSnapshot rich{draftCatalog(), std::nullopt, {}};
  rich.draft = boxDraft(rich.catalog, noteBox());
  // Note and drawing identities differ between the two receipts and the digests are valid
  // lower-case hex, as the encoder demands. With receipts present the record is version 2, and
  // neither the draft nor the receipts allow the bare form, although it is permitted in the call.
  rich.receipts = {{identityOf(1), std::string(64, 'd'), pageId(kTextPage), identityOf(101)},
                   {identityOf(2), std::string(64, 'e'), pageId(kStoryPage), identityOf(102)}};
  writeSnapshot(snapshots + "/draft_and_receipts", rich, true);
  AnnotationSnapshot story{draftCatalog(), std::nullopt, {}};
  // A draft without receipts gives a version 1 record with a draft length other than zero.
  story.draft = storyDraft(story.catalog, storyId(kStorySeed), {storyFrame()});
  writeSnapshot(snapshots + "/story_draft", story, true);
  return 0;
}
