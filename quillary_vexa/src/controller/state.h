#pragma once

#include "controller/pdf_text_selection.h"
#include "controller/presentation_issue.h"
#include "model/selection_style.h"
#include "model/sticky_paper.h"
#include "model/text_chrome.h"
#include "model/tool_types.h"
#include "vexa/encodable_value.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace quillary_vexa {

struct QuillaryWritingCapabilities {
  bool shapeHoldRecognition = false;
  bool straightLineHold = false;

  static QuillaryWritingCapabilities fromMap(const vexa::EncodableValue& value);
};

// A reviewed note the engine moved on to another application's note.
struct QuillaryReviewedNoteTransition {
  QString applicationId;
  QString sourceToken;
  QString resultToken;

  static std::optional<QuillaryReviewedNoteTransition> tryFromMap(const vexa::EncodableValue& value);
};

// The typed reading of the engine's state map. Deliberately without equality: the controller
// compares raw maps, never records.
struct QuillaryState {
  int64_t page = 1;
  int64_t pages = 0;
  int64_t revision = 0;
  // How full the whole-archive budget of the book's notes is, in percent (0 on an object store,
  // which has none).
  int64_t notesBudgetPercent = 0;
  int64_t selectionCount = 0;
  int64_t pageRemovalEpoch = 0;
  bool selectionBusy = false;
  bool textEditing = false;
  bool supportsPageText = false;
  bool supportsBookmarks = false;
  bool supportsPageInsertion = false;
  bool supportsPageRemoval = false;
  bool supportsSearch = false;
  bool supportsAnnotationIndex = false;
  bool supportsAnnotationEditing = false;
  bool supportsChromeInputBlocking = false;
  bool supportsPagePreviews = false;
  bool supportsTapeActions = false;
  bool supportsTapeReview = false;
  bool supportsPhotoImport = true;
  QuillaryWritingCapabilities writingCapabilities;
  bool supportsPdfTextSelection = false;
  bool supportsOcrResultNavigation = false;
  std::optional<QuillaryReviewedNoteTransition> reviewedNoteTransition;
  QuillaryTextSelectionState pdfTextSelection;
  QuillaryTextInputMode textInputMode = QuillaryTextInputMode::textBox;
  std::vector<int64_t> removablePages;
  std::optional<QuillaryTextInputMode> textMode;
  bool canEditSelectedText = false;
  bool canEditSelectedImage = false;
  bool imageCropping = false;
  bool canFlipSelectedImage = false;
  bool canLockSelectedImage = false;
  bool selectionLocked = false;
  bool canReorderSelection = false;
  bool canStepReorderSelection = false;
  bool canGroupSelection = false;
  bool canUngroupSelection = false;
  bool canCopySelection = false;
  bool canCutSelection = false;
  bool canPasteSelection = false;
  bool supportsStylusOnly = false;
  bool stylusOnly = false;
  bool supportsTextPaste = false;
  std::optional<QuillaryTextStyleState> textStyle;
  std::optional<QuillaryStickyPaper> selectedStickyPaper;
  std::optional<std::vector<QuillaryTool>> supportedTools;
  std::optional<QRectF> selectionRect;
  std::optional<QuillarySelectionStyleState> selectionStyle;
  bool accessSuspended = false;
  bool isOpen = false;
  bool readOnlyPreview = false;
  bool canUndo = false;
  bool canRedo = false;
  QString saveState = QStringLiteral("loading");
  QString error;
  QString restoredFrom = QStringLiteral("new");
  // Notes kept on this device could not be opened and were set aside, kept under another name.
  bool localNotesSetAside = false;
  std::map<QString, QString> errorDetails;
  std::vector<QuillaryPresentationIssue> presentationIssues;

  // Tolerant: absent keys keep their defaults and malformed parts read as none. Throws
  // talvo::TypeError only for a strict key of the wrong kind (null counts as absent) and for a
  // non-finite "reviewStorageEpoch".
  static QuillaryState fromMap(const vexa::EncodableMap& map);
};

}  // namespace quillary_vexa
