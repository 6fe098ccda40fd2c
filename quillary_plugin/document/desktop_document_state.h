#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/image_asset.h"
#include "desktop/pdf_runtime.h"
#include "document/desktop_document.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/selection_state.h"
#include "drawing/snapshot/annotation_snapshot.h"
#include "drawing/snapshot/text_draft.h"

// The private state of a DesktopDocument; included only by the document's own sources and its
// tests.
namespace quillary::desktop {

struct ImageRegistryEntry {
  std::weak_ptr<const ImageAsset> asset;
  std::string key;
};

// Field order matters: members are destroyed in reverse, so sourceBytes goes last, after the
// destructor has closed pdfDocument.
struct DesktopDocumentState {
  std::vector<uint8_t> sourceBytes;
  FPDF_DOCUMENT pdfDocument = nullptr;
  std::string sourceDigest;
  std::vector<PageSize> pageSizes;
  std::unique_ptr<drawing::PageCatalog> catalog;
  // The catalog a page write-back replaced, freed when the next edit loads its page: the
  // entries its history dropped may hold the last copy of a large page.
  std::unique_ptr<drawing::PageCatalog> replacedCatalog;
  std::optional<drawing::TextDraft> textDraft;
  std::vector<drawing::ReviewedNoteReceipt> noteReceipts;
  uint64_t catalogEdits = 0;
  uint64_t draftGeneration = 0;
  uint64_t draftEdits = 0;
  std::vector<ImageRegistryEntry> assetDigests;
  drawing::DrawingSession drawingSession{drawing::kStrictValidation};
  // The page last loaded into the session and how many of its drawings the session's first
  // ones are, bit for bit (sealedDrawingPrefix): a write-back of the same page compares only
  // those the session has changed since.
  drawing::SharedPage sessionPage;
  size_t sessionPrefix = 0;
  Uuid gesturePageId{};
  uint8_t gestureOpen = 0;
  uint8_t eraseGesture = 0;
  uint8_t heldLine = 0;
  uint8_t selectionGesture = 0;
  drawing::SelectionState selection;
  Uuid selectionPageId{};
  uint8_t hasSelectionPage = 0;
  Uuid savedSelectionPageId{};
  uint8_t savedHasSelectionPage = 0;
  std::optional<drawing::SelectionState> savedSelection;
  Uuid documentToken{};
  Uuid selectionToken{};
  Uuid savedSelectionToken{};
  double selectionHitTolerance = kInitialSelectionHitTolerance;
  uint32_t eraseMode = 0;
  std::array<double, 2> eraseLastPoint{};
  std::array<double, 2> gesturePageSize{};
  double eraseRadius = 0;
  int64_t eraseDrawingBudget = 0;
  int64_t erasePointBudget = 0;
  uint8_t revisionPreview = 0;
  std::atomic<uint8_t> accessSuspended{0};
};

// Index of the catalog page showing the selection, if it is still there.
std::optional<uint64_t> selectionPageIndex(const DesktopDocumentState& state);
// The same, for a selection whose token was just checked: "Selection changed" when its page
// is gone (a catalog adopted whole does not refresh the selection).
uint64_t requireSelectionPage(const DesktopDocumentState& state);

// Makes the catalog page's drawings the drawing session's whole content, as a one-page
// session with no history, so that one edit of that page can run as a transaction.
void loadPageIntoSession(DesktopDocumentState& state, uint64_t pageIndex);

}  // namespace quillary::desktop
