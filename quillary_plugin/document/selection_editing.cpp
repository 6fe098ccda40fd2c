/*
 * Edits the current selection through one shared drawing session: the selection's page is loaded
 * into it, edited there, then committed as a changed copy of the page catalog. Style and crop
 * edits check the caller's selection token first and refresh the selection after the commit.
 * Loading has to come before committing, because the commit takes the session's drawing list away.
 * The catalog is swapped last, so a check that throws leaves the current pages in place.
 */
#include <algorithm>
#include <optional>
#include <utility>

#include "desktop/error.h"
#include "desktop/image_asset.h"
#include "desktop/uuid.h"
#include "document/desktop_document.h"
#include "document/desktop_document_state.h"
#include "drawing/session/drawing_validation.h"
#include "drawing/session/image_edits.h"

namespace quillary::desktop {

void loadPageIntoSession(DesktopDocumentState& state, uint64_t pageIndex) {
  const drawing::SharedPage& page = state.catalog->pages().at(pageIndex);
  state.replacedCatalog.reset();
  // Forgotten before validation, so that a page that fails it is not recorded as the one in the
  // session.
  state.sessionPage.reset();
  drawing::validateDrawingSession(state.drawingSession, page->drawings, 1);
  state.drawingSession.resetHistory();
  state.sessionPrefix = drawing::sealedDrawingPrefix(state.drawingSession.drawings(), *page);
  state.sessionPage = page;
}

uint64_t requireSelectionPage(const DesktopDocumentState& state) {
  const std::optional<uint64_t> index = selectionPageIndex(state);
  if (!index) throw Error("Selection changed");
  return *index;
}

bool DesktopDocument::commitPageDrawings(const Uuid& pageIdentity) {
  DesktopDocumentState& state = *state_;
  auto copy = std::make_unique<drawing::PageCatalog>(*state.catalog);
  const std::optional<uint64_t> index = copy->indexOf(pageIdentity);
  // The leading drawings known to be unchanged: with a sealed prefix of 500 and 300 untouched
  // drawings this is 300. It is 0 when the catalog no longer holds the very page object that was
  // loaded.
  const size_t unchanged =
      index && copy->pages()[*index] == state.sessionPage
          ? std::min(state.sessionPrefix, state.drawingSession.untouchedDrawings())
          : 0;
  state.sessionPage.reset();
  // Every edit loads the page into the session first, so the session's list can move.
  const bool changed =
      copy->replacePageDrawings(pageIdentity, state.drawingSession.takeDrawings(), unchanged);
  checkSnapshot(*copy, std::nullopt);
  // The old catalog is kept until the next page load drops it. The swap happens even when nothing
  // changed; only the edit count depends on that.
  state.replacedCatalog = std::exchange(state.catalog, std::move(copy));
  if (changed) ++state.catalogEdits;
  return changed;
}

void DesktopDocument::clearSelection() {
  requireEditable(kCheckSuspended | kCheckGesture);
  DesktopDocumentState& state = *state_;
  // Drawn before anything is cleared, so a failure here leaves the selection and its token
  // matching.
  const Uuid token = randomUuid();
  state.selection.clear();
  state.hasSelectionPage = 0;
  state.selectionToken = token;
}

bool DesktopDocument::setSelectionStyle(const std::string& token,
                                        const drawing::SelectionStyleEdit& edit) {
  checkSelectionToken(token);
  DesktopDocumentState& state = *state_;
  const uint64_t index = requireSelectionPage(state);
  loadPageIntoSession(state, index);
  const std::vector<drawing::DrawingEdit> edits =
      drawing::editSelectionStyle(selectionDrawings(), edit);
  state.drawingSession.applyEdits(edits);
  const bool changed = commitPageDrawings(state.selectionPageId);
  refreshSelection();
  return changed;
}

bool DesktopDocument::cropSelectedImage(const std::string& token,
                                        const std::array<double, 4>& crop) {
  checkSelectionToken(token);
  DesktopDocumentState& state = *state_;
  const std::vector<drawing::Mark> selected = selectionDrawings();
  if (selected.size() != 1 || selected[0].kind != drawing::kImageKind || !selected[0].image ||
      selected[0].locked || selected[0].points.size() != 4) {
    throw Error("Select an unlocked image to crop");
  }
  const drawing::Mark& image = selected[0];
  const auto [l, t, r, b] = image.crop;
  validateImageCrop({l, t, r, b});
  validateImageCrop({crop[0], crop[1], crop[2], crop[3]});
  if (crop == std::array<double, 4>{0, 0, 1, 1}) return false;
  // The new crop is relative to the part already shown: with l = 0.2, r = 0.8 and crop[0] = 0.5,
  // the left edge becomes 0.2 + 0.6 * 0.5 = 0.5 of the full image.
  const std::array<double, 4> shown{l + (r - l) * crop[0], t + (b - t) * crop[1],
                                    l + (r - l) * crop[2], t + (b - t) * crop[3]};
  const drawing::Mark cropped = drawing::croppedImage(image, shown);
  loadPageIntoSession(state, requireSelectionPage(state));
  state.drawingSession.editDrawing(image.identity, cropped);
  const bool changed = commitPageDrawings(state.selectionPageId);
  refreshSelection();
  return changed;
}

}  // namespace quillary::desktop
