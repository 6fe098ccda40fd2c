#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/desktop_document.h"
#include "document/desktop_document_state.h"
#include "document/tests/document_test_support.h"
#include "drawing/session/tests/session_fixtures.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"

// Documents over real PDFs whose first page holds given drawings, and selections made the way
// the select tool leaves them.
namespace quillary::desktop::testing {

using drawing::Mark;
using drawing::testing::identityOf;

// `pages` blank source pages of one size; the drawings go onto the first.
inline DesktopDocument documentWith(std::vector<Mark> drawings, size_t pages = 1,
                                    PageSize size = {612, 792},
                                    uint32_t mode = drawing::kStrictValidation) {
  const std::vector<uint8_t> pdf = makeBlankPdf(pages, size.width, size.height);
  const std::vector<PageSize> sizes(pages, size);
  if (drawings.empty()) return openPdf(pdf, {}, false, mode);
  const std::vector<uint8_t> snapshot =
      snapshotOf(pdf, pagesFor(pdf, sizes, {std::move(drawings)}), sizes, std::nullopt, mode);
  return openPdf(pdf, snapshot, false, mode);
}

// Selects the drawings (with their groups and sticky families) and returns the new token.
inline std::string selectOn(DesktopDocument& document, uint64_t pageIndex,
                            const std::vector<Uuid>& identities) {
  DesktopDocumentState& state = document.stateForTesting();
  const drawing::CatalogPage& page = *document.catalog().pages()[pageIndex];
  state.selection.select(page.drawings, identities, page.size);
  state.selectionPageId = page.identity;
  state.hasSelectionPage = 1;
  return document.currentSelectionToken();
}

inline Mark withIdentity(Mark mark, uint8_t seed) {
  mark.identity = identityOf(seed);
  return mark;
}

inline Mark pointPen(uint8_t seed, std::vector<Point> points) {
  return withIdentity(drawing::testing::storedPen(std::move(points)), seed);
}

// A text box whose text is one paragraph.
inline Mark textBoxWith(uint8_t seed, const std::string& content) {
  return drawing::testing::textBox(seed, content);
}

inline const drawing::TextBoxDraft& boxDraftOf(const DesktopDocument& document) {
  return std::get<drawing::TextBoxDraft>(document.textDraft().value().target);
}

inline std::string draftText(const DesktopDocument& document) {
  return draftRichText(*document.textDraft()).plainText();
}

// catalogEdits, draftGeneration, draftEdits.
inline std::array<uint64_t, 3> counters(DesktopDocument& document) {
  const DesktopDocumentState& state = document.stateForTesting();
  return {state.catalogEdits, state.draftGeneration, state.draftEdits};
}

}  // namespace quillary::desktop::testing
