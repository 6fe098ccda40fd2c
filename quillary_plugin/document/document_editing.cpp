/*
 * Changes the page catalog and describes the current selection for the editor. editCatalog runs an
 * edit on a copy, which must pass the budget and snapshot checks before it replaces the live
 * catalog, so a refused edit leaves the document as it was; undo and redo take the same path. The
 * selection is then matched to the new pages by page identity. Its token is a hash that covers the
 * page, the catalog revision and the selected marks, so a caller holding an older token is
 * refused.
 */
#include <algorithm>
#include <set>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "document/desktop_document.h"
#include "document/desktop_document_state.h"
#include "drawing/formats/session_file.h"
#include "drawing/session/selection_state.h"
#include "drawing/session/sticky_notes.h"
#include "drawing/snapshot/annotation_snapshot_file.h"

namespace quillary::desktop {

// Trusted catalogs are exempt. The sums cover the current pages and count an image object once
// however many marks show it, while two objects with equal bytes count twice. Comparing with what
// is left of a budget, instead of adding first, keeps the sums from overflowing.
void checkSharedEditingBudget(const drawing::PageCatalog& catalog) {
  if (catalog.mode() == drawing::kTrustedValidation) return;
  uint64_t drawings = 0;
  uint64_t points = 0;
  uint64_t imageBytes = 0;
  std::set<const ImageAsset*> images;
  for (const drawing::SharedPage& page : catalog.pages()) {
    for (const drawing::Mark& mark : page->drawings) {
      if (++drawings > kEditingBudgetDrawings ||
          mark.points.size() > kEditingBudgetPoints - points) {
        throw Error("Desktop annotations exceed the shared editing budget");
      }
      points += mark.points.size();
      if (!mark.image) continue;
      if (mark.image->container().size() > kEditingBudgetImageBytes) {
        throw Error("Image exceeds the shared asset budget");
      }
      if (!images.insert(mark.image.get()).second) continue;
      // What the buffer reserves is what the document holds, not only what it uses.
      const uint64_t reserved = mark.image->container().capacity();
      if (reserved > kEditingBudgetAllImageBytes - imageBytes) {
        throw Error("Images exceed the shared asset budget");
      }
      imageBytes += reserved;
    }
  }
}

// Reports the fullest of the three budgets, counted as in checkSharedEditingBudget but without
// throwing. Division rounds down, so 199 of 200 gives 99, and 100 means a budget is full or
// exceeded. The limit on a single image is not reflected.
std::optional<uint32_t> sharedEditingBudgetPercent(const drawing::PageCatalog& catalog) {
  if (catalog.mode() == drawing::kTrustedValidation) return std::nullopt;
  uint64_t drawings = 0;
  uint64_t points = 0;
  uint64_t imageBytes = 0;
  std::set<const ImageAsset*> images;
  for (const drawing::SharedPage& page : catalog.pages()) {
    drawings += page->drawings.size();
    for (const drawing::Mark& mark : page->drawings) {
      points += mark.points.size();
      if (mark.image && images.insert(mark.image.get()).second)
        imageBytes += mark.image->container().capacity();
    }
  }
  const auto percent = [](uint64_t used, uint64_t budget) {
    return uint32_t(std::min<uint64_t>(used * 100 / budget, 100));
  };
  return std::max({percent(drawings, kEditingBudgetDrawings), percent(points, kEditingBudgetPoints),
                   percent(imageBytes, kEditingBudgetAllImageBytes)});
}

// Refuses by throwing. Strict sessions go through proveAnnotationSnapshot, others only through
// archivedSourceGeometry. The history is left out, so earlier undo states are not examined here.
void DesktopDocument::checkSnapshot(const drawing::PageCatalog& catalog,
                                    const std::optional<drawing::TextDraft>& draft) const {
  const DesktopDocumentState& state = *state_;
  checkSharedEditingBudget(catalog);
  const drawing::AnnotationSnapshot snapshot{catalog.withoutHistory(), draft, state.noteReceipts};
  if (state.drawingSession.validationMode() == drawing::kStrictValidation) {
    drawing::proveAnnotationSnapshot(snapshot, state.sourceDigest, state.pageSizes);
  } else {
    drawing::archivedSourceGeometry(snapshot, state.sourceDigest, state.pageSizes,
                                    drawing::kExactGeometry);
  }
}

bool DesktopDocument::editCatalog(uint64_t expectedRevision,
                                  const std::function<bool(drawing::PageCatalog&)>& edit) {
  requireEditable(kCheckAll);
  DesktopDocumentState& state = *state_;
  // Stops an edit that was worked out against pages which have changed since. Later, an edit that
  // returns false just drops the copy, leaving catalog, edit count and selection untouched.
  if (expectedRevision != state.catalog->revision()) {
    throw Error("Page catalog changed; refresh the displayed document");
  }
  auto copy = std::make_unique<drawing::PageCatalog>(*state.catalog);
  if (!edit(*copy)) return false;  // an empty function object throws bad_function_call
  checkSnapshot(*copy, std::nullopt);
  state.catalog = std::move(copy);
  ++state.catalogEdits;
  refreshSelection();
  return true;
}

bool DesktopDocument::undo() {
  requireEditable(kCheckAll);
  // The revision passed is the current one, so the stale test cannot fail. What undo brings back
  // is still checked like a new edit and is refused if it does not pass.
  return editCatalog(state_->catalog->revision(),
                     [](drawing::PageCatalog& catalog) { return catalog.undo(); });
}

bool DesktopDocument::redo() {
  requireEditable(kCheckAll);
  return editCatalog(state_->catalog->revision(),
                     [](drawing::PageCatalog& catalog) { return catalog.redo(); });
}

void DesktopDocument::refreshSelection() {
  DesktopDocumentState& state = *state_;
  if (state.hasSelectionPage == 0) return;
  // Looked up by identity, so the selection follows its page when pages are reordered; when the
  // page is gone, the selection is dropped.
  const std::optional<uint64_t> index = state.catalog->indexOf(state.selectionPageId);
  if (index) {
    const drawing::CatalogPage& page = *state.catalog->pages()[*index];
    state.selection.refresh(page.drawings, page.size);
  } else {
    state.selection.clear();
    state.hasSelectionPage = 0;
  }
}

std::string DesktopDocument::currentSelectionToken() const {
  const DesktopDocumentState& state = *state_;
  if (state.hasSelectionPage == 0 || state.selection.selected.empty()) return {};
  std::vector<uint8_t> bytes;
  // Room for 56 bytes of fixed parts and 16 for each identity: three selected marks reserve 104.
  bytes.reserve(56 + 16 * state.selection.selected.size());
  bytes.insert(bytes.end(), state.documentToken.begin(), state.documentToken.end());
  bytes.insert(bytes.end(), state.selectionToken.begin(), state.selectionToken.end());
  bytes.insert(bytes.end(), state.selectionPageId.begin(), state.selectionPageId.end());
  drawing::appendLittleEndian(bytes, state.catalog->revision(), 8);
  // The identity set iterates in ascending byte order.
  for (const Uuid& identity : state.selection.selected) {
    bytes.insert(bytes.end(), identity.begin(), identity.end());
  }
  return sha256Hex(bytes);
}

void DesktopDocument::checkSelectionToken(const std::string& token) const {
  requireEditable(kCheckAll);
  // With nothing selected the current token is empty, so without the first test an empty token
  // would match.
  if (token.empty() || token != currentSelectionToken()) throw Error("Selection changed");
}

std::vector<drawing::Mark> DesktopDocument::selectionDrawings() const {
  const std::optional<uint64_t> index = selectionPageIndex(*state_);
  if (!index) return {};
  return drawing::selectedDrawings(state_->selection.selected,
                                   state_->catalog->pages()[*index]->drawings);
}

SelectionSummary DesktopDocument::selectionFrame() const {
  requireAccess();
  const DesktopDocumentState& state = *state_;
  SelectionSummary summary;
  const std::optional<uint64_t> index = selectionPageIndex(state);
  if (!index) return summary;
  summary.pageIndex = *index;
  summary.hasPage = true;
  const std::vector<drawing::Mark> selected = selectionDrawings();
  summary.style = drawing::summarizeSelectionStyle(selected);
  if (state.selection.frame) summary.frame = state.selection.frame->corners;
  summary.lasso = state.selection.lasso;
  summary.gestureActive = state.selectionGesture != 0;
  summary.gestureMoved = state.selection.changed;
  summary.token = currentSelectionToken();

  const std::optional<Uuid> parent = drawing::commonStickyParent(selected);
  if (parent) {
    // The paper is reported only when the note itself is among the selected marks.
    for (const drawing::Mark& mark : selected) {
      if (mark.identity == *parent && mark.isStickyNote) summary.stickyPaper = mark.stickyPaper;
    }
  }
  const bool idle = state.selectionGesture == 0 && state.revisionPreview == 0;
  const bool oneImage = selected.size() == 1 && selected[0].kind == drawing::kImageKind &&
                        selected[0].image != nullptr;
  const size_t richTexts = static_cast<size_t>(
      std::count_if(selected.begin(), selected.end(),
                    [](const drawing::Mark& mark) { return mark.richText != nullptr; }));
  summary.imageEditable = idle && oneImage && !summary.style.anyLocked;
  // Locked marks are not excluded here, unlike in the flags before and after, since a locked
  // selection has to stay reachable for unlocking.
  summary.lockable = idle && (oneImage || summary.stickyPaper.has_value());
  // Either one rich text is selected alone, or a note is selected with at most one: paper plus one
  // text qualifies, paper plus two does not, and paper with none still does.
  summary.textEditable =
      idle && !summary.style.anyLocked && !state.textDraft &&
      ((selected.size() == 1 && richTexts == 1) || (summary.stickyPaper && richTexts <= 1));
  if (summary.frame && summary.style.canTransform) {
    summary.rotationHandle =
        drawing::rotationHandlePoint(state.selection, state.selectionHitTolerance);
  }
  return summary;
}

std::vector<drawing::Mark> DesktopDocument::selectionPreviewDrawings() const {
  requireAccess();
  const DesktopDocumentState& state = *state_;
  if (state.selectionGesture == 0) throw Error("No active selection gesture");
  // Previews replace marks in place, so the drawing order holds. A mark without a preview stays as
  // it is, and a preview that matches no mark is ignored.
  std::vector<drawing::Mark> drawings = state.drawingSession.drawings();
  for (drawing::Mark& mark : drawings) {
    for (const drawing::Mark& preview : state.selection.previews) {
      if (preview.identity == mark.identity) {
        mark = preview;
        break;
      }
    }
  }
  return drawings;
}

bool DesktopDocument::selectionGestureActive() const {
  requireAccess();
  return state_->selectionGesture != 0;
}

// The registry remembers keys so that an image is not hashed on every call, and its weak
// references keep no image alive. When it is full the entry added first goes, even if it was just
// used; as the key is a hash of the bytes, a dropped image gets the same key again.
std::string DesktopDocument::imageAssetKey(const std::shared_ptr<const ImageAsset>& asset) {
  requireAccess();
  if (!asset || asset->container().size() > kEditingBudgetImageBytes) {
    throw Error("Invalid desktop image asset");
  }
  std::vector<ImageRegistryEntry>& registry = state_->assetDigests;
  std::erase_if(registry, [](const ImageRegistryEntry& entry) { return entry.asset.expired(); });
  for (const ImageRegistryEntry& entry : registry) {
    if (entry.asset.lock() == asset) return entry.key;
  }
  std::string key = sha256Hex(asset->container());
  if (registry.size() >= kImageRegistryEntries) registry.erase(registry.begin());
  registry.push_back(ImageRegistryEntry{asset, key});
  return key;
}

// Acts only on an open gesture that neither erases nor selects. Once a shape is recognized,
// heldLine makes further calls return false; after a failed recognition it stays 0, so a later
// call can try again.
bool DesktopDocument::straightenHeldLine() {
  requireEditable(kCheckSuspended | kCheckPreview | kCheckDraft);
  DesktopDocumentState& state = *state_;
  if (state.gestureOpen == 0 || state.eraseGesture != 0 || state.selectionGesture != 0 ||
      state.heldLine != 0) {
    return false;
  }
  const std::optional<uint64_t> index = state.catalog->indexOf(state.gesturePageId);
  if (!index) throw Error("Held line page changed");
  const PageSize size = state.catalog->pages()[*index]->size;
  state.heldLine = state.drawingSession.recognizeActiveShape(size) ? 1 : 0;
  return state.heldLine != 0;
}

}  // namespace quillary::desktop
