#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "drawing/catalog/page_catalog.h"
#include "drawing/catalog/page_text_story.h"
#include "drawing/geometry/mark.h"
#include "text/rich_text.h"

// Text being typed lives in a draft outside the catalog, so that typing is not one undo step
// per key; the draft is written into the catalog as one edit when it is committed, and only
// while the catalog is still the version the draft was made on.
namespace quillary::drawing {

inline constexpr uint64_t kTextDraftMaxRegions = 256;
inline constexpr double kTextDraftMaxCoordinate = 65536;

// One text box on one catalog page. The box is kind 15, page 0, unlocked, text input mode 0,
// with a rich text; a nil identity for a new box; a sticky parent when it is written on a note.
struct TextBoxDraft {
  Uuid pageIdentity{};
  Mark box;
};

// A page text story's whole text and the frames (page points) it flows through.
struct PageTextDraft {
  std::optional<Uuid> story;  // absent while a new story is written
  text::RichText text;
  std::vector<PageTextRegion> regions;
};

using TextDraftTarget = std::variant<TextBoxDraft, PageTextDraft>;

struct TextDraft {
  std::string catalogDigest;  // revision digest of the catalog the draft was made on
  TextDraftTarget target;
  uint64_t selectionStart = 0;  // UTF-8 byte offsets into the draft's plain text
  uint64_t selectionLength = 0;
};

// The draft is well formed on its own; the box is validated as a drawing of a one-page session.
void checkTextDraftShape(const TextDraft& draft);

// The draft still fits the catalog: same version, and its page, box or story still there and
// owned as when the draft was made. Changes nothing.
void validateTextDraft(const TextDraft& draft, const PageCatalog& catalog);

// Validates, then writes the draft as one catalog edit: a box onto its page (a new one on top,
// with a fresh identity), a story through PageCatalog::extendTextStory with the flow pages.
TextStoryExtension applyTextDraft(PageCatalog& catalog, const TextDraft& draft,
                                  std::vector<FlowPage> flowPages,
                                  const std::optional<Uuid>& before);

}  // namespace quillary::drawing
