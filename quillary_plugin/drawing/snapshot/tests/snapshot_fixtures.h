/*
 * Builds one catalog of three pages and drafts that match it, so that a test can start from a
 * draft that validates and change one thing. The seeds identify the drawings, pages and story that
 * draftPages() lays out, and the same helpers rebuild those drawings for a draft. A draft copies
 * the digest of the catalog it is given, so the catalog has to be built first.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawing/catalog/page_catalog.h"
#include "drawing/catalog/tests/catalog_fixtures.h"
#include "drawing/formats/tests/session_file_fixtures.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/snapshot/revision_digest.h"
#include "drawing/snapshot/text_draft.h"
#include "text/rich_text.h"

// One small catalog that every draft rule can be broken against, and drafts made on it.
namespace quillary::drawing::testing {

// Drawing seeds on the text page.
inline constexpr uint8_t kBoxSeed = 10;
inline constexpr uint8_t kNoteSeed = 20;
inline constexpr uint8_t kNoteBoxSeed = 21;
inline constexpr uint8_t kLockedBoxSeed = 22;
inline constexpr uint8_t kLockedNoteSeed = 23;
inline constexpr uint8_t kPenSeed = 24;
// Page seeds: the text page, the story page (story kStorySeed), a paper page without story.
inline constexpr uint8_t kTextPage = 1;
inline constexpr uint8_t kStoryPage = 2;
inline constexpr uint8_t kPaperPage = 3;
inline constexpr uint8_t kStorySeed = 5;

// Seed 0 leaves the identity as storedTextBox() sets it, which the tests use for a box still to be
// added. Another seed gives a box that can match one in the catalog.
inline Mark textBox(uint8_t seed, const std::string& content = "hello") {
  Mark box = storedTextBox();
  if (seed != 0) box.identity = identityOf(seed);
  box.richText = std::make_shared<const text::RichText>(plainText(content));
  return box;
}

inline Mark noteBox() {
  Mark box = textBox(kNoteBoxSeed, "on a note");
  box.stickyParent = identityOf(kNoteSeed);
  return box;
}

// Shared by catalog and drafts, because a draft of an existing story must repeat the story's
// regions exactly.
inline PageTextRegion storyFrame() { return frameOn(kStoryPage, 40, 60, 300, 200); }

// Source pages 0 and 1 of kCatalogSource and one added paper page.
inline std::vector<CatalogPage> draftPages() {
  Mark lockedBox = textBox(kLockedBoxSeed);
  lockedBox.locked = true;
  Mark lockedNote = storedStickyNote(identityOf(kLockedNoteSeed));
  lockedNote.locked = true;
  // Tests rely on this order: the box on the note stands at index 2, after the plain box and the
  // note.
  CatalogPage text = sourcePage(kTextPage, 0,
                                {textBox(kBoxSeed), storedStickyNote(identityOf(kNoteSeed)),
                                 noteBox(), lockedBox, lockedNote, pen(kPenSeed)});
  CatalogPage story = sourcePage(kStoryPage, 1);
  story.textStory = storyOver(kStorySeed, {storyFrame()}, "the story");
  return {std::move(text), std::move(story), paperPage(kPaperPage)};
}

inline PageCatalog draftCatalog(uint32_t mode = kStrictValidation) {
  return catalogOf(draftPages(), mode);
}

inline TextDraft boxDraft(const PageCatalog& catalog, Mark box, uint8_t page = kTextPage) {
  TextDraft draft;
  // The digest is taken now, so a later edit of the catalog can leave the draft stale.
  draft.catalogDigest = drawingSessionDigest(catalog);
  draft.target = TextBoxDraft{pageId(page), std::move(box)};
  return draft;
}

inline TextDraft storyDraft(const PageCatalog& catalog, std::optional<Uuid> story,
                            std::vector<PageTextRegion> regions,
                            const std::string& content = "the story, edited") {
  TextDraft draft;
  draft.catalogDigest = drawingSessionDigest(catalog);
  draft.target = PageTextDraft{story, plainText(content), std::move(regions)};
  return draft;
}

// Throws std::bad_variant_access when the draft holds the other kind of target.
inline TextBoxDraft& boxOf(TextDraft& draft) { return std::get<TextBoxDraft>(draft.target); }
inline PageTextDraft& storyOf(TextDraft& draft) { return std::get<PageTextDraft>(draft.target); }

}  // namespace quillary::drawing::testing
