#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/image_asset.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/formats/legacy_ink_record.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/paper.h"
#include "drawing/geometry/selection_style.h"
#include "drawing/geometry/session_limits.h"
#include "drawing/snapshot/annotation_snapshot.h"
#include "drawing/session/selection_style_edit.h"
#include "drawing/snapshot/text_draft.h"
#include "text/rich_text.h"
#include "text/rich_text_ranges.h"

// One open PDF with everything the reader edits on top of it. All calls on one document run on
// its editor's worker, one at a time; every call into the PDF runtime holds pdfRuntimeMutex.
namespace quillary::desktop {

inline constexpr size_t kMaxPdfSourceBytes = 536870912;  // 512 MiB
inline constexpr int kMaxPdfPages = 10000;
inline constexpr uint64_t kEditingBudgetDrawings = 2000;
inline constexpr uint64_t kEditingBudgetPoints = 200000;
inline constexpr uint64_t kEditingBudgetImageBytes = 4194304;     // one container
inline constexpr uint64_t kEditingBudgetAllImageBytes = 8388608;  // distinct buffers
inline constexpr size_t kImageRegistryEntries = 256;
inline constexpr double kInitialSelectionHitTolerance = 28.0;

// Rows top to bottom, four bytes a pixel: blue, green, red, alpha.
struct DesktopRaster {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

struct SelectionSummary {
  uint64_t pageIndex = 0;
  bool hasPage = false;
  drawing::SelectionStyleSummary style;
  std::optional<std::array<Point, 4>> frame;
  std::vector<Point> lasso;
  std::optional<Point> rotationHandle;
  std::string token;
  bool gestureActive = false;
  bool gestureMoved = false;
  bool imageEditable = false;
  bool lockable = false;
  bool textEditable = false;
  std::optional<drawing::PaperTemplate> stickyPaper;
};

// What the crop editor of one selected image starts from.
struct ImageCropTarget {
  uint64_t pageIndex = 0;
  Uuid pageIdentity{};
  Uuid imageIdentity{};
  std::array<Point, 4> corners{};  // normalized, in the drawing's corner order
};

// A source page's box in PDF user space (y upwards) and its rotation in degrees.
struct LegacyPageGeometry {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  uint32_t rotation = 0;
};

// Normalized coordinates of the unrotated page, top-left origin.
struct SearchRect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

struct PdfSearchMatch {
  uint32_t charStart = 0;
  uint32_t charCount = 0;
  std::vector<SearchRect> rects;
};

struct PdfPageSearch {
  std::vector<PdfSearchMatch> matches;
  bool truncated = false;
};

// The paper of a new sticky note; its colour is the paper's background.
struct StickySpec {
  drawing::PaperTemplate paper;
  PageSize paperSize;  // page points
};

// What a new drawing is begun with besides its kind and style.
struct DrawingToolOptions {
  uint32_t pathKind = drawing::kSmoothedPath;
  uint8_t tapePattern = 0;
};

// True cancels. An empty one never does.
using SearchCancelled = std::function<bool()>;

struct DesktopDocumentState;

// What a save stores: the current catalog (without its history), text draft and reviewed note
// receipts, and the catalog's revision.
struct DocumentAnnotations {
  drawing::AnnotationSnapshot snapshot;
  uint64_t revision = 0;
};

class DesktopDocument {
 public:
  DesktopDocument();
  ~DesktopDocument();
  DesktopDocument(DesktopDocument&& other) noexcept;
  DesktopDocument& operator=(DesktopDocument&& other) noexcept;
  DesktopDocument(const DesktopDocument&) = delete;
  DesktopDocument& operator=(const DesktopDocument&) = delete;

  // Throws quillary::Error or quillary::PasswordError. The bytes are taken only once they
  // pass the size check. Validation mode 0 strict, 1 trusted.
  static DesktopDocument open(std::vector<uint8_t>&& sourceBytes,
                              std::span<const uint8_t> initialSnapshot, bool revisionPreview,
                              const std::string& password, uint32_t validationMode);

  // No suspension check on these three.
  const std::string& sourceDigest() const;
  const std::vector<PageSize>& pageSizes() const;
  std::pair<uint64_t, uint64_t> changeStamp() const;  // (catalog edits, draft edits)

  // Refuse with "Document access suspended" while suspended.
  const drawing::PageCatalog& catalog() const;
  const std::optional<drawing::TextDraft>& textDraft() const;
  uint64_t draftGeneration() const;
  void requireAccess() const;

  bool revisionPreview() const;
  // Not refused while access is suspended: a suspended session still saves.
  DocumentAnnotations annotationSnapshot() const;
  bool accessSuspended() const;
  void setAccessSuspended(bool suspended);
  // Safe at any time: drops the live drawing and puts back the selection a selection gesture
  // started from.
  void cancelGesture() noexcept;

  // Catalog edits and history. The edit runs on a copy that becomes the catalog only after
  // the snapshot check.
  bool editCatalog(uint64_t expectedRevision,
                   const std::function<bool(drawing::PageCatalog&)>& edit);
  bool undo();
  bool redo();
  void checkSnapshot(const drawing::PageCatalog& catalog,
                     const std::optional<drawing::TextDraft>& draft) const;

  // Selection.
  void refreshSelection();
  std::string currentSelectionToken() const;
  void checkSelectionToken(const std::string& token) const;
  std::vector<drawing::Mark> selectionDrawings() const;
  SelectionSummary selectionFrame() const;
  std::vector<drawing::Mark> selectionPreviewDrawings() const;
  bool selectionGestureActive() const;

  std::string imageAssetKey(const std::shared_ptr<const ImageAsset>& asset);
  bool straightenHeldLine();
  void adoptSession(drawing::AnnotationSnapshot snapshot);
  // The trusted box and rotation of every source page, as legacy ink import needs them.
  std::vector<LegacyPageGeometry> legacyPageGeometry() const;
  // Older notes as the encoded snapshot of their import over this PDF's trusted geometry
  // (legacy_preparation.cpp). The document itself is not changed.
  std::vector<uint8_t> prepareLegacyInk(std::span<const drawing::LegacyInkRecord> records) const;

  // Rasters.
  DesktopRaster renderPage(uint64_t sourcePageIndex, int32_t width, int32_t height,
                           uint32_t quarterTurns);
  DesktopRaster renderAnnotationImage(uint64_t pageIndex, const std::string& key, int32_t width,
                                      int32_t height);

  // One source page's text search.
  PdfPageSearch search(uint64_t sourcePageIndex, const std::u16string& query, uint64_t matchLimit,
                       const SearchCancelled& cancelled) const;

  // Selection edits (selection_editing.cpp). Each loads the selection's page into the drawing
  // session, runs one transaction and publishes through commitPageDrawings.
  bool commitPageDrawings(const Uuid& pageIdentity);
  void clearSelection();
  bool setSelectionStyle(const std::string& token, const drawing::SelectionStyleEdit& edit);
  // Left, top, right, bottom, relative to the part of the image now shown.
  bool cropSelectedImage(const std::string& token, const std::array<double, 4>& crop);

  // Text drafts (text_drafts.cpp). A draft is stored only by updateTextDraft.
  void editSelectedText(const std::string& token);
  void insertTextBox(uint64_t pageIndex, Point point, const text::TextStyle& style,
                     uint64_t expectedRevision);
  drawing::TextDraft draftForGeneration(uint64_t generation) const;
  void enterText(const std::optional<text::TextStyle>& style, uint64_t generation,
                 const std::optional<text::TextRange>& range);
  void cancelTextDraft();
  drawing::TextStoryExtension commitTextDraft(std::vector<drawing::FlowPage> flowPages,
                                              const std::optional<Uuid>& before);

  // Draft editing (draft_editing.cpp): every edit works on a copy of the draft.
  void setTextStyle(const text::TextStyleRequest& request, uint64_t generation);
  void setParagraphFormat(const text::ParagraphFormatRequest& request, uint64_t generation);
  void indentText(int32_t direction, uint64_t generation);
  void setTextList(uint32_t kind, std::optional<uint32_t> restart, uint64_t generation);
  void replaceText(const text::TextRange& range, std::string_view replacement,
                   const std::optional<text::TextStyle>& style, uint64_t generation);
  void selectText(const text::TextRange& range, uint64_t generation);
  void toggleChecklist(const text::TextRange& range, bool expectedChecked, uint64_t generation);
  void updateTextDraft(drawing::TextDraft&& draft);

  // Insertion, paste and copy (insert_and_paste.cpp). Centres are normalized page points.
  bool insertImage(uint64_t pageIndex, std::shared_ptr<const ImageAsset>&& asset, Point centre,
                   uint64_t expectedRevision);
  bool insertStickyNote(uint64_t pageIndex, const StickySpec& spec, Point centre,
                        uint64_t expectedRevision);
  bool pasteDrawings(uint64_t pageIndex, std::span<const uint8_t> payload, Point centre);
  std::vector<uint8_t> copySelection(const std::string& token) const;

  // Selection actions (selection_actions.cpp), each on the selection the token names. Action
  // codes 0..11: delete, duplicate, bring to front, send to back, forward, backward, group,
  // ungroup, lock, unlock, flip horizontally, flip vertically.
  bool applySelectionAction(const std::string& token, uint32_t action);
  // The selected sticky note's paper pattern; the note keeps its paper size.
  bool setStickyPaper(const std::string& token, const drawing::PaperTemplate& paper);
  ImageCropTarget selectedImageCrop(const std::string& token) const;

  // The editing checks, in order, each by its own subset.
  enum Check : uint32_t {
    kCheckSuspended = 1,
    kCheckPreview = 2,
    kCheckDraft = 4,
    kCheckGesture = 8,
    kCheckAll = 15,
  };
  void requireEditable(uint32_t checks) const;

  // Page gestures (page_gestures.cpp): one page between pointer down and up. Points are
  // normalized page coordinates; the gesture changes only the drawing session until commit.
  const std::optional<drawing::Mark>& liveStroke() const;
  bool eraseGestureActive() const;
  const std::vector<drawing::Mark>& erasePreview() const;
  void beginDrawingGesture(uint64_t pageIndex, uint32_t tool, const drawing::StrokeStyle& style,
                           Point start, const DrawingToolOptions& options);
  // Mode 0 erases whole drawings, 1 parts of ink; the radius is in page units.
  void beginErase(uint64_t pageIndex, Point start, uint32_t mode, double radius);
  void beginSelectionGesture(uint64_t pageIndex, Point start, uint32_t selectionMode,
                             double handleTolerance, double hitTolerance);
  void updateGesture(Point point);
  void eraseTo(Point point);
  bool commitGesture();

  // Tests reach the private state through this; nothing else does.
  DesktopDocumentState& stateForTesting() { return *state_; }

 private:
  // Adds the drawing to the page and makes it the selection, with a new selection token.
  bool insertAndSelect(uint64_t pageIndex, drawing::Mark&& drawing);

  std::unique_ptr<DesktopDocumentState> state_;
};

// The draft's rich text, in either form, replaced by `richText`.
void storeDraftRichText(drawing::TextDraft& draft, text::RichText&& richText);
const text::RichText& draftRichText(const drawing::TextDraft& draft);

// Strict catalogs only: 2000 drawings, 200,000 points, 4 MiB for one image container and
// 8 MiB for the reserved buffers of all distinct images.
void checkSharedEditingBudget(const drawing::PageCatalog& catalog);
// How much of that budget the fullest of its three parts (drawings, points, all images) uses,
// in whole percent; none for a trusted catalog, which has no such budget.
std::optional<uint32_t> sharedEditingBudgetPercent(const drawing::PageCatalog& catalog);

}  // namespace quillary::desktop
