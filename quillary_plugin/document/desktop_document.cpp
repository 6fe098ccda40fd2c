/*
 * Opens a PDF from memory, checks it, and keeps it together with the page catalog, text draft and
 * note receipts edited on top of it. open() fills the private state in stages: bytes and digest,
 * then the PDF handle and page sizes, then a catalog that is either decoded from a snapshot or
 * built from those sizes. The accessors read that state, and some of them refuse while access is
 * suspended. Calls into the PDF runtime run under pdfRuntimeMutex, and the handle has to be closed
 * while the source bytes still exist.
 */
#include "document/desktop_document.h"

#include <cmath>
#include <utility>

#include "desktop/error.h"
#include "desktop/pdf_runtime.h"
#include "desktop/sha256.h"
#include "desktop/uuid.h"
#include "document/desktop_document_state.h"
#include "drawing/formats/session_file.h"
#include "drawing/session/active_drawing.h"
#include "drawing/snapshot/annotation_snapshot_file.h"

namespace quillary::desktop {

DesktopDocument::DesktopDocument() : state_(std::make_unique<DesktopDocumentState>()) {
  state_->documentToken = randomUuid();
  state_->selectionToken = randomUuid();
}

// Leaves the source with a null state_, so a moved-from document can only be destroyed or assigned
// to; its other methods dereference state_ without a check.
DesktopDocument::DesktopDocument(DesktopDocument&& other) noexcept = default;

// The old state moves into a temporary whose destructor closes the old PDF at the end of the
// block. Without the self-check, assigning a document to itself would hand its state to that
// temporary and destroy it.
DesktopDocument& DesktopDocument::operator=(DesktopDocument&& other) noexcept {
  if (this != &other) {
    DesktopDocument dying(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

// A null state means the document was moved from and owns nothing. A null pdfDocument means open()
// threw before a PDF was loaded, so the runtime, which may not be bound yet, is left alone.
DesktopDocument::~DesktopDocument() {
  if (!state_) return;
  if (state_->pdfDocument != nullptr) {
    // The runtime is bound: the document could not have been loaded otherwise.
    PdfRuntimeLock lock(pdfRuntimeMutex);
    pdfRuntime().FPDF_CloseDocument(state_->pdfDocument);
    state_->pdfDocument = nullptr;
  }
  state_.reset();
}

// Every failure leaves by exception, and the local document's destructor then closes whatever had
// been loaded. The catalog exists only once this returns, so the accessors that dereference it
// rely on a document that came from here.
DesktopDocument DesktopDocument::open(std::vector<uint8_t>&& sourceBytes,
                                      std::span<const uint8_t> initialSnapshot,
                                      bool revisionPreview, const std::string& password,
                                      uint32_t validationMode) {
  DesktopDocument document;
  DesktopDocumentState& state = *document.state_;
  state.drawingSession = drawing::DrawingSession(validationMode);
  if (sourceBytes.empty() || sourceBytes.size() > kMaxPdfSourceBytes) {
    throw Error("PDF exceeds source budget");
  }
  // The bytes must reach their final place before loading, because the PDF runtime reads from this
  // buffer for as long as the document is open instead of copying it.
  state.sourceBytes = std::move(sourceBytes);
  state.sourceDigest = sha256Hex(state.sourceBytes);
  state.revisionPreview = revisionPreview ? 1 : 0;

  {
    // Released before `document` can die, so that its destructor can take it again.
    PdfRuntimeLock lock(pdfRuntimeMutex);
    pdfLibraryInitOnce.run(lock);
    const PdfRuntime& runtime = pdfRuntime();
    state.pdfDocument = runtime.FPDF_LoadMemDocument64(state.sourceBytes.data(),
                                                       state.sourceBytes.size(), password.c_str());
    if (state.pdfDocument == nullptr) {
      // The error code belongs to the runtime, not to this document, so it is read under the same
      // lock as the failed load, before another call can replace it.
      if (runtime.FPDF_GetLastError() == kPdfErrorPassword) throw PasswordError();
      throw Error("Cannot open PDF source");
    }
    const int count = runtime.FPDF_GetPageCount(state.pdfDocument);
    // Both ends are inclusive: 1 and 10000 pages pass, 0 and 10001 do not. The handle is already
    // stored in the state, so a throw from here on still closes it.
    if (count < 1 || count > kMaxPdfPages) throw Error("PDF page limit exceeded");
    state.pageSizes.reserve(static_cast<size_t>(count));
    // Sizes come from the page tree: loading each page would parse every content stream,
    // which dominates opening a long book.
    for (int index = 0; index < count; ++index) {
      FpdfSizeF size{};
      if (runtime.FPDF_GetPageSizeByIndexF(state.pdfDocument, index, &size) == 0) {
        throw Error("Cannot read PDF page");
      }
      const double width = size.width;
      const double height = size.height;
      // The finite test is needed besides the sign test, since NaN compares false with everything
      // and would pass width <= 0.
      if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
        throw Error("Invalid source page geometry");
      }
      state.pageSizes.push_back(PageSize{width, height});
    }
  }

  if (!initialSnapshot.empty()) {
    drawing::AnnotationSnapshot snapshot = drawing::decodeAnnotationSnapshot(
        initialSnapshot, state.sourceDigest, state.pageSizes, drawing::kSinglePrecisionGeometry);
    // A size the snapshot recorded for a source page wins over the measured one.
    std::vector<PageSize> archived = drawing::archivedSourceGeometry(
        snapshot, state.sourceDigest, state.pageSizes, drawing::kSinglePrecisionGeometry);
    // The archived sizes were computed from the whole snapshot, so they had to be ready before the
    // next line moves its catalog out.
    state.pageSizes = std::move(archived);
    state.catalog = std::make_unique<drawing::PageCatalog>(std::move(snapshot.catalog));
    state.textDraft = std::move(snapshot.draft);
    state.noteReceipts = std::move(snapshot.receipts);
  } else {
    drawing::SessionContents contents;
    contents.source = state.sourceDigest;
    contents.pages = state.pageSizes;
    const drawing::CatalogHistoryLimits limits{drawing::kCatalogDefaultHistoryEntries,
                                               drawing::kCatalogDefaultHistoryBytes};
    drawing::PageCatalog built = drawing::PageCatalog::fromDrawingSession(contents, limits);
    // fromDrawingSession is given no validation mode, so its catalog is kept only for strict
    // validation. For another mode the pages are copied out and a second catalog is built with the
    // same limits and the requested mode.
    if (validationMode == drawing::kStrictValidation) {
      state.catalog = std::make_unique<drawing::PageCatalog>(std::move(built));
    } else {
      std::vector<drawing::CatalogPage> pages;
      pages.reserve(built.pages().size());
      for (const drawing::SharedPage& page : built.pages()) pages.push_back(*page);
      state.catalog =
          std::make_unique<drawing::PageCatalog>(std::move(pages), limits, validationMode);
    }
  }

  // Runs last because it needs the final catalog and draft. A revision preview skips it;
  // requireEditable refuses edits to one when asked for kCheckPreview.
  if (!state.revisionPreview) document.checkSnapshot(*state.catalog, state.textDraft);
  return document;
}

const std::string& DesktopDocument::sourceDigest() const { return state_->sourceDigest; }

const std::vector<PageSize>& DesktopDocument::pageSizes() const { return state_->pageSizes; }

std::pair<uint64_t, uint64_t> DesktopDocument::changeStamp() const {
  return {state_->catalogEdits, state_->draftEdits};
}

void DesktopDocument::requireAccess() const {
  if (state_->accessSuspended.load() != 0) throw Error("Document access suspended");
}

// The reference points into the catalog held at this moment. Code that replaces the catalog, such
// as adoptSession, leaves it dangling, so fetch it again after an edit.
const drawing::PageCatalog& DesktopDocument::catalog() const {
  requireAccess();
  return *state_->catalog;
}

const std::optional<drawing::TextDraft>& DesktopDocument::textDraft() const {
  requireAccess();
  return state_->textDraft;
}

uint64_t DesktopDocument::draftGeneration() const {
  requireAccess();
  return state_->draftGeneration;
}

bool DesktopDocument::revisionPreview() const { return state_->revisionPreview != 0; }

bool DesktopDocument::accessSuspended() const { return state_->accessSuspended.load() != 0; }

// The order matters: cancelGesture may put back the selection saved when the gesture began, so
// clearing comes after it. The flag goes up last. Lifting the suspension only resets the flag, and
// the selection stays empty.
void DesktopDocument::setAccessSuspended(bool suspended) {
  if (suspended) {
    cancelGesture();
    state_->selection.clear();
    state_->hasSelectionPage = 0;
  }
  state_->accessSuspended.exchange(suspended ? 1 : 0);
}

// Reads the state directly, because catalog() and textDraft() would throw during a suspension. The
// revision comes from the live catalog, next to the copy without history.
DocumentAnnotations DesktopDocument::annotationSnapshot() const {
  return {{state_->catalog->withoutHistory(), state_->textDraft, state_->noteReceipts},
          state_->catalog->revision()};
}

// The old selection returns together with its page and token, so a token handed out before the
// gesture matches again. savedSelection is then emptied, which makes a second call leave the
// restored selection as it is.
void DesktopDocument::cancelGesture() noexcept {
  DesktopDocumentState& state = *state_;
  drawing::cancelDrawing(state.drawingSession);
  state.gestureOpen = 0;
  state.eraseGesture = 0;
  state.heldLine = 0;
  if (state.savedSelection) {
    state.selection = std::move(*state.savedSelection);
    state.selectionPageId = state.savedSelectionPageId;
    state.hasSelectionPage = state.savedHasSelectionPage;
    state.selectionToken = state.savedSelectionToken;
    state.savedSelection.reset();
  }
  state.selectionGesture = 0;
  state.savedHasSelectionPage = 0;
}

// The first failing check decides the message, in the order suspension, preview, draft, gesture. A
// mask of 12, for example, tests only the draft and the gesture and lets a suspended document
// through.
void DesktopDocument::requireEditable(uint32_t checks) const {
  const DesktopDocumentState& state = *state_;
  if ((checks & kCheckSuspended) != 0 && state.accessSuspended.load() != 0) {
    throw Error("Document access suspended");
  }
  if ((checks & kCheckPreview) != 0 && state.revisionPreview != 0) {
    throw Error("Revision preview is read-only");
  }
  if ((checks & kCheckDraft) != 0 && state.textDraft) throw Error("Finish text editing first");
  if ((checks & kCheckGesture) != 0 && state.gestureOpen != 0) {
    throw Error("Finish current gesture first");
  }
}

// Replaces the catalog, sizes, draft and receipts as one set. Both this document and the snapshot
// must use trusted validation, and no gesture may be open. The selection and the edit counters are
// not touched here.
void DesktopDocument::adoptSession(drawing::AnnotationSnapshot snapshot) {
  DesktopDocumentState& state = *state_;
  if (state.gestureOpen != 0) throw Error("Finish current gesture first");
  if (state.drawingSession.validationMode() != drawing::kTrustedValidation ||
      snapshot.catalog.mode() != drawing::kTrustedValidation) {
    throw Error("Invalid segmented editor adoption");
  }
  // Computed before anything is replaced, so an exception here leaves the document as it was, and
  // before the snapshot's catalog is moved away.
  std::vector<PageSize> archived = drawing::archivedSourceGeometry(
      snapshot, state.sourceDigest, state.pageSizes, drawing::kSinglePrecisionGeometry);
  state.catalog = std::make_unique<drawing::PageCatalog>(std::move(snapshot.catalog));
  state.pageSizes = std::move(archived);
  state.textDraft = std::move(snapshot.draft);
  state.noteReceipts = std::move(snapshot.receipts);
}

// Unlike open(), this loads each page in turn, because the bounding box and rotation are read from
// a loaded page. One unreadable page fails the whole call, so the result has one entry per source
// page, in order.
std::vector<LegacyPageGeometry> DesktopDocument::legacyPageGeometry() const {
  requireAccess();
  const DesktopDocumentState& state = *state_;
  std::vector<LegacyPageGeometry> geometry;
  geometry.reserve(state.pageSizes.size());
  PdfRuntimeLock lock(pdfRuntimeMutex);
  const PdfRuntime& runtime = pdfRuntime();
  for (size_t index = 0; index < state.pageSizes.size(); ++index) {
    FPDF_PAGE page = runtime.FPDF_LoadPage(state.pdfDocument, static_cast<int>(index));
    if (page == nullptr) throw Error("Cannot read PDF page");
    // Closes the page at the end of each pass, also when the geometry check throws. The lock is
    // declared outside the loop and so is still held then.
    PdfPageCloser closer(runtime, page);
    const int rotation = runtime.FPDFPage_GetRotation(page);
    FpdfRectF box{};
    if (rotation < 0 || rotation > 3 || runtime.FPDF_GetPageBoundingBox(page, &box) == 0) {
      throw Error("Cannot read trusted legacy PDF geometry");
    }
    // The runtime reports rotation in quarter turns, so 3 becomes 270 degrees.
    geometry.push_back(LegacyPageGeometry{box.left, box.bottom, box.right, box.top,
                                          static_cast<uint32_t>(rotation) * 90});
  }
  return geometry;
}

// The flag is tested first because selectionPageId can still hold an earlier page after the
// selection was cleared, as setAccessSuspended does.
std::optional<uint64_t> selectionPageIndex(const DesktopDocumentState& state) {
  if (state.hasSelectionPage == 0) return std::nullopt;
  return state.catalog->indexOf(state.selectionPageId);
}

}  // namespace quillary::desktop
