/*
 * Decides whether a text draft may go into a catalog, and puts it there. checkTextDraftShape
 * judges the draft alone, validateTextDraft runs that first and then compares digest and target
 * with the catalog, and applyTextDraft validates before it edits. A broken rule throws, so later
 * steps can rely on the earlier ones. A nil box identity or an absent story identity stands for
 * new content; otherwise the draft must name something the catalog holds and leave its placement
 * and ownership alone.
 */
#include "drawing/snapshot/text_draft.h"

#include <set>
#include <span>
#include <utility>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/formats/annotation_object_ref.h"
#include "drawing/formats/drawing_clipboard.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/drawing_validation.h"
#include "drawing/session/identity_source.h"
#include "drawing/snapshot/revision_digest.h"

namespace quillary::drawing {
namespace {

// Fresh identities are drawn a few times against the catalog's own; one that still collides
// is left to the catalog, which refuses a duplicate.
constexpr int kIdentityDraws = 16;

// Returns a pointer into the page's own drawings, usable only as long as they stay in place, or
// nullptr when none has the identity.
const Mark* findDrawing(const CatalogPage& page, const Uuid& identity) {
  for (const Mark& drawing : page.drawings) {
    if (drawing.identity == identity) return &drawing;
  }
  return nullptr;
}

// Story identities count as taken too, and a nil draw is repeated because nil marks a box as new.
Uuid freshDrawingIdentity(const PageCatalog& catalog) {
  std::set<Uuid> used;
  for (const SharedPage& page : catalog.pages()) {
    for (const Mark& drawing : page->drawings) used.insert(drawing.identity);
    if (page->textStory) used.insert(page->textStory->identity());
  }
  Uuid identity = drawRandomIdentity();
  for (int draw = 1; draw < kIdentityDraws && (isNilIdentity(identity) || used.count(identity));
       ++draw) {
    identity = drawRandomIdentity();
  }
  return identity;
}

// The box as a clipboard payload of a unit page: everything but its sticky membership, which
// a lone drawing cannot carry.
std::vector<uint8_t> unitPagePayload(Mark box) {
  box.stickyParent = Uuid{};
  return encodeDrawingClipboard(std::span<const Mark>(&box, 1), {1, 1});
}

void checkSelection(const TextDraft& draft, const std::string& plain) {
  const uint64_t n = plain.size();
  const uint64_t start = draft.selectionStart;
  const auto splits = [&](uint64_t at) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so one at this place means that its
    // character began earlier. The end of the text is a boundary and no byte is read there.
    return at < n && (static_cast<uint8_t>(plain[at]) & 0xC0) == 0x80;
  };
  // The order counts: once start is at most n, n - start cannot wrap, and the sum passed to splits
  // is at most n. With n = 7 and start = 1, a length of 7 exceeds 6 and is refused.
  if (start > n || draft.selectionLength > n - start || splits(start) ||
      splits(start + draft.selectionLength)) {
    throw Error("Text draft selection splits Unicode or exceeds content");
  }
}

void validateBoxDraft(const TextBoxDraft& draft, const PageCatalog& catalog) {
  const auto index = catalog.indexOf(draft.pageIdentity);
  if (!index) throw Error("Text draft page no longer exists");
  const CatalogPage& page = *catalog.pages()[*index];
  const Mark& box = draft.box;
  if (!isNilIdentity(box.stickyParent)) {
    // The note is looked for on the draft's page alone, so a box cannot belong to a note on
    // another page.
    const Mark* note = findDrawing(page, box.stickyParent);
    if (!note || !note->isStickyNote || note->locked) {
      throw Error("Text draft sticky paper is unavailable");
    }
  }
  if (isNilIdentity(box.identity)) {
    if (!isNilIdentity(box.group)) throw Error("New text draft cannot join an existing group");
    return;
  }
  const Mark* original = findDrawing(page, box.identity);
  if (!original || original->kind != kTextBoxKind || original->locked) {
    throw Error("Text draft target is unavailable");
  }
  // Compared separately because unitPagePayload clears the sticky parent, so the payloads below
  // would not show this difference.
  if (original->stickyParent != box.stickyParent) {
    throw Error("Text draft sticky ownership changed");
  }
  // The original with the draft's words must encode to the same bytes as the draft's box. Anything
  // else in the payload that differs, such as a moved corner, is refused.
  Mark retexted = *original;
  retexted.richText = box.richText;
  if (unitPagePayload(std::move(retexted)) != unitPagePayload(box)) {
    throw Error("Text draft box placement differs from its original");
  }
}

void validatePageTextDraft(const PageTextDraft& draft, const PageCatalog& catalog) {
  for (const PageTextRegion& region : draft.regions) {
    const auto index = catalog.indexOf(region.owner);
    if (!index) throw Error("Text draft region page no longer exists");
    const CatalogPage& page = *catalog.pages()[*index];
    if (region.x + region.width > page.size.width || region.y + region.height > page.size.height) {
      throw Error("Text draft region lies outside its page");
    }
    if (draft.story) {
      // Each region's page must hold this story, and the whole list must match the story's
      // regions, so a draft cannot add, drop or resize a frame.
      if (!page.textStory || page.textStory->identity() != *draft.story ||
          !sameTextRegions(page.textStory->regions(), draft.regions)) {
        throw Error("Text draft story ownership changed");
      }
    } else if (page.textStory) {
      throw Error("New text draft page already belongs to a story");
    }
  }
}

}  // namespace

void checkTextDraftShape(const TextDraft& draft) {
  if (!isLowerHexDigest(draft.catalogDigest)) {
    throw Error("Invalid text draft catalog identity");
  }
  std::string plain;
  if (const auto* target = std::get_if<TextBoxDraft>(&draft.target)) {
    const Mark& box = target->box;
    if (isNilIdentity(target->pageIdentity) || box.page != 0 || box.kind != kTextBoxKind ||
        !box.richText || box.locked || box.textInputMode != 0) {
      throw Error("Invalid text box draft");
    }
    // Alone in a session the box has no note to belong to, so its membership is left out here
    // and checked against the catalog's page instead.
    Mark alone = box;
    alone.stickyParent = Uuid{};
    // A strict scratch session applies the general drawing rules to the box and throws their own
    // messages, such as "Invalid image opacity".
    DrawingSession scratch(kStrictValidation);
    validateDrawingSession(scratch, std::span<const Mark>(&alone, 1), 1);
    plain = box.richText->plainText();
  } else {
    const PageTextDraft& page = std::get<PageTextDraft>(draft.target);
    // An absent story means a new one, while a story that is present but nil is refused.
    if ((page.story && isNilIdentity(*page.story)) || page.regions.empty() ||
        page.regions.size() > kTextDraftMaxRegions) {
      throw Error("Invalid page text draft ownership");
    }
    std::set<Uuid> owners;
    for (const PageTextRegion& region : page.regions) {
      // insert reports false for an owner it already holds, which limits a story to one region per
      // page.
      if (isNilIdentity(region.owner) || !owners.insert(region.owner).second ||
          !isValidTextRegion(region)) {
        throw Error("Invalid text draft region");
      }
    }
    plain = page.text.plainText();
  }
  checkSelection(draft, plain);
}

void validateTextDraft(const TextDraft& draft, const PageCatalog& catalog) {
  // Must come first: the box comparison later encodes the rich text, which this check has found to
  // be present.
  checkTextDraftShape(draft);
  if (drawingSessionDigest(catalog) != draft.catalogDigest) {
    // Drafts kept inside snapshots are stamped with the SHA-256 of the catalog record, which a
    // trusted catalog's chained digest never equals.
    if (catalog.mode() != kTrustedValidation ||
        sha256Hex(encodePageCatalog(catalog)) != draft.catalogDigest) {
      throw Error("Text draft belongs to a different document version");
    }
  }
  if (const auto* box = std::get_if<TextBoxDraft>(&draft.target)) {
    validateBoxDraft(*box, catalog);
  } else {
    validatePageTextDraft(std::get<PageTextDraft>(draft.target), catalog);
  }
}

TextStoryExtension applyTextDraft(PageCatalog& catalog, const TextDraft& draft,
                                  std::vector<FlowPage> flowPages,
                                  const std::optional<Uuid>& before) {
  // Throws before anything is edited, so a refused draft leaves the catalog as it was.
  validateTextDraft(draft, catalog);
  if (const auto* target = std::get_if<TextBoxDraft>(&draft.target)) {
    if (!flowPages.empty() || before) throw Error("Text box cannot append flow pages");
    const CatalogPage& page = *catalog.pages()[catalog.requireIndex(target->pageIdentity)];
    // Works on a copy, so the page stays as it is until the finished list is handed over in one
    // call.
    std::vector<Mark> drawings = page.drawings;
    Mark box = target->box;
    if (isNilIdentity(box.identity)) {
      box.identity = freshDrawingIdentity(catalog);
      drawings.push_back(box);
    } else {
      for (Mark& drawing : drawings) {
        // Overwriting the entry keeps its place in the drawing order. Validation has already found
        // the original on this page.
        if (drawing.identity == box.identity) drawing = box;
      }
    }
    const bool changed = catalog.replacePageDrawings(target->pageIdentity, std::move(drawings));
    // The box's identity takes the place of a story's, and the list of added pages is empty.
    return {box.identity, {}, changed};
  }
  const PageTextDraft& story = std::get<PageTextDraft>(draft.target);
  return catalog.extendTextStory(story.story, story.text, story.regions, std::move(flowPages),
                                 before);
}

}  // namespace quillary::drawing
