/*
 * Builds the controller's state from one engine map. The strict readers use a default for a
 * missing or null value and throw TypeError for a wrong kind; the lenient ones turn anything
 * unexpected into false, empty or no value. QuillaryState::fromMap chooses between them field by
 * field and hands nested values to the parsers of their own types. The state is returned only at
 * the end, so a throw yields no partly filled one.
 */
#include "controller/state.h"

#include "controller/codec_values.h"
#include "model/color_values.h"
#include "native_failure/native_failure_context.h"
#include "utils/exceptions.h"
#include "vexa/encodable_value.h"

#include <QRegularExpression>

#include <cmath>
#include <string>

namespace quillary_vexa {
namespace {

// A static object, so that at can return a reference that stays valid after the call.
const vexa::EncodableValue& nullValue() {
  static const vexa::EncodableValue value;
  return value;
}

// Makes a missing key look like an explicit null, so the readers need just one test for both. A
// found value is a reference into the map and must not outlive it.
const vexa::EncodableValue& at(const vexa::EncodableMap& map, const char* key) {
  const auto* value = entryOf(map, key);
  return value ? *value : nullValue();
}

// Being noreturn lets the strict readers dereference their value right after the check.
[[noreturn]] void wrongKind(const char* key) {
  throw talvo::TypeError(QStringLiteral("Invalid engine state value for %1").arg(QLatin1String(key)));
}

// For "page" with fallback 1, a missing or null value gives 1, while a value codecInteger cannot
// read throws instead of falling back. The range is not checked.
int64_t strictInteger(const vexa::EncodableMap& map, const char* key, int64_t fallback) {
  const auto& value = at(map, key);
  if (value.IsNull()) return fallback;
  const auto integer = codecInteger(value);
  if (!integer) wrongKind(key);
  return *integer;
}

bool strictBool(const vexa::EncodableMap& map, const char* key, bool fallback) {
  const auto& value = at(map, key);
  if (value.IsNull()) return fallback;
  const auto* flag = std::get_if<bool>(&value);
  if (!flag) wrongKind(key);
  return *flag;
}

QString strictString(const vexa::EncodableMap& map, const char* key, const QString& fallback) {
  const auto& value = at(map, key);
  if (value.IsNull()) return fallback;
  const auto* text = std::get_if<std::string>(&value);
  if (!text) wrongKind(key);
  return QString::fromStdString(*text);
}

// Only a real boolean true counts; an integer 1 or the text "true" gives false, without an error.
bool trueOnly(const vexa::EncodableValue& value) {
  const auto* flag = std::get_if<bool>(&value);
  return flag && *flag;
}

bool trueOnly(const vexa::EncodableMap& map, const char* key) { return trueOnly(at(map, key)); }

QString stringOrEmpty(const vexa::EncodableValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? QString::fromStdString(*text) : QString();
}

// Takes either a typed vector of doubles or a general list whose elements are all numbers. One
// unreadable element rejects the whole value, as does any length other than four.
std::optional<std::vector<double>> fourNumbers(const vexa::EncodableValue& value) {
  std::vector<double> numbers;
  if (const auto* typed = std::get_if<std::vector<double>>(&value)) {
    numbers = *typed;
  } else if (const auto* list = std::get_if<vexa::EncodableList>(&value)) {
    for (const auto& element : *list) {
      const auto number = codecNumber(element);
      if (!number) return std::nullopt;
      numbers.push_back(*number);
    }
  } else {
    return std::nullopt;
  }
  if (numbers.size() != 4) return std::nullopt;
  // NaN has to be stopped here: it compares false with everything, so the size tests in nativeRect
  // would let it through.
  for (double number : numbers) {
    if (!std::isfinite(number)) return std::nullopt;
  }
  return numbers;
}

// Takes a pointer so that the result of get_if can be passed straight in; null is simply not a
// token. The limit of 256 applies to codeUnits of the converted text and not to the bytes
// received.
bool isTokenText(const std::string* text) {
  if (!text) return false;
  const QString token = QString::fromStdString(*text);
  return !token.isEmpty() && codeUnits(token) <= 256 && !token.contains(QChar(u'\0'));
}

// Merges two readings of the same value. The plain strings are read last, so they replace a parsed
// detail with the same key; entries of another type are skipped. A value that neither reading
// understands gives an empty map.
std::map<QString, QString> errorDetailsOf(const vexa::EncodableValue& value) {
  std::map<QString, QString> details;
  if (const auto context = QuillaryNativeFailureContext::tryParse(value)) {
    for (const auto& [key, text] : context->details()) details[key] = text;
  }
  if (const auto* map = std::get_if<vexa::EncodableMap>(&value)) {
    for (const char* key : {"reason", "phase", "exception"}) {
      if (const auto* text = std::get_if<std::string>(&at(*map, key))) {
        details[QLatin1String(key)] = QString::fromStdString(*text);
      }
    }
  }
  return details;
}

}  // namespace

// The four numbers are left, top, width and height, not two corners. With 10, 20, 0, 5 the width
// is 0, so there is a rectangle if allowEmpty is set and none otherwise; a negative size is
// refused in both cases.
std::optional<QRectF> nativeRect(const vexa::EncodableValue& value, bool allowEmpty) {
  const auto numbers = fourNumbers(value);
  if (!numbers) return std::nullopt;
  const double width = (*numbers)[2];
  const double height = (*numbers)[3];
  if (allowEmpty ? (width < 0 || height < 0) : (width <= 0 || height <= 0)) return std::nullopt;
  return QRectF((*numbers)[0], (*numbers)[1], width, height);
}

QuillaryWritingCapabilities QuillaryWritingCapabilities::fromMap(const vexa::EncodableValue& value) {
  QuillaryWritingCapabilities capabilities;
  if (const auto* map = std::get_if<vexa::EncodableMap>(&value)) {
    capabilities.shapeHoldRecognition = trueOnly(*map, "shapeHoldRecognition");
    capabilities.straightLineHold = trueOnly(*map, "straightLineHold");
  }
  return capabilities;
}

QuillaryTextSelectionState QuillaryTextSelectionState::fromMap(const vexa::EncodableValue& value) {
  static const vexa::EncodableMap empty;
  const auto* given = std::get_if<vexa::EncodableMap>(&value);
  // Something that is not a map is read as an empty one, so the same lines below produce the
  // inactive selection.
  const vexa::EncodableMap& map = given ? *given : empty;
  QuillaryTextSelectionState selection;
  selection.active = trueOnly(map, "active");
  selection.canCopy = trueOnly(map, "canCopy");
  selection.canHighlight = trueOnly(map, "canHighlight");
  selection.canSearch = trueOnly(map, "canSearch");
  selection.canComment = trueOnly(map, "canComment");
  // An unknown phase name becomes idle, while a missing or non-text phase leaves the member's own
  // default.
  if (const auto* phase = std::get_if<std::string>(&at(map, "phase"))) {
    selection.phase =
        quillaryFromName<QuillaryTextSelectionPhase>(*phase).value_or(QuillaryTextSelectionPhase::idle);
  }
  selection.token = stringOrEmpty(at(map, "token"));
  selection.error = stringOrEmpty(at(map, "error"));
  selection.rect = nativeRect(at(map, "rect"), false);
  return selection;
}

// All three parts must be valid or there is no transition at all; a bad one is not reported as an
// error.
std::optional<QuillaryReviewedNoteTransition> QuillaryReviewedNoteTransition::tryFromMap(
    const vexa::EncodableValue& value) {
  const auto* map = std::get_if<vexa::EncodableMap>(&value);
  if (!map) return std::nullopt;
  const auto* applicationId = std::get_if<std::string>(&at(*map, "applicationId"));
  const auto* sourceToken = std::get_if<std::string>(&at(*map, "sourceToken"));
  const auto* resultToken = std::get_if<std::string>(&at(*map, "resultToken"));
  static const QRegularExpression idPattern(QStringLiteral("^[0-9a-f]{32}$"));
  if (!applicationId || !isTokenText(sourceToken) || !isTokenText(resultToken)) return std::nullopt;
  const QString id = QString::fromStdString(*applicationId);
  // An id of 32 zeros fits the pattern, so it needs its own test to be refused.
  if (!idPattern.match(id).hasMatch() || id == QString(32, u'0')) return std::nullopt;
  return QuillaryReviewedNoteTransition{id, QString::fromStdString(*sourceToken),
                                        QString::fromStdString(*resultToken)};
}

// The order of reads matters in two places: pages comes before removablePages, which is filtered
// by it, and canEditSelectedImage before canFlipSelectedImage, which falls back to it.
QuillaryState QuillaryState::fromMap(const vexa::EncodableMap& map) {
  QuillaryState state;
  state.page = strictInteger(map, "page", 1);
  state.pages = strictInteger(map, "pages", 0);
  state.revision = strictInteger(map, "revision", 0);
  state.notesBudgetPercent = strictInteger(map, "notesBudgetPercent", 0);
  state.selectionCount = strictInteger(map, "selectionCount", 0);
  state.pageRemovalEpoch = strictInteger(map, "pageRemovalEpoch", 0);
  state.selectionBusy = strictBool(map, "selectionBusy", false);
  state.textEditing = strictBool(map, "textEditing", false);
  state.supportsPageText = trueOnly(map, "supportsPageText");
  state.supportsBookmarks = trueOnly(map, "supportsBookmarks");
  state.supportsPageInsertion = trueOnly(map, "supportsPageInsertion");
  state.supportsPageRemoval = trueOnly(map, "supportsPageRemoval");
  state.supportsSearch = trueOnly(map, "supportsSearch");
  state.supportsAnnotationIndex = trueOnly(map, "supportsAnnotationIndex");
  state.supportsAnnotationEditing = trueOnly(map, "supportsAnnotationEditing");
  state.supportsChromeInputBlocking = trueOnly(map, "supportsChromeInputBlocking");
  state.supportsPagePreviews = trueOnly(map, "supportsPagePreviews");
  state.supportsTapeActions = trueOnly(map, "supportsTapeActions");
  state.supportsTapeReview = trueOnly(map, "supportsTapeReview");
  const auto* photoImport = std::get_if<bool>(&at(map, "supportsPhotoImport"));
  // The opposite default from the other support flags: only an explicit false turns photo import
  // off, so a missing, null or mistyped value leaves it on.
  state.supportsPhotoImport = !(photoImport && !*photoImport);
  state.writingCapabilities = QuillaryWritingCapabilities::fromMap(at(map, "writingCapabilities"));
  state.supportsPdfTextSelection = trueOnly(map, "supportsPdfTextSelection");
  state.supportsOcrResultNavigation = trueOnly(map, "supportsOcrResultNavigation");
  state.reviewedNoteTransition =
      QuillaryReviewedNoteTransition::tryFromMap(at(map, "reviewedNoteTransition"));
  state.pdfTextSelection = QuillaryTextSelectionState::fromMap(at(map, "pdfTextSelection"));
  const auto* inputMode = std::get_if<std::string>(&at(map, "textInputMode"));
  // Anything other than "page" means textBox here, whereas textMode below is assigned only for the
  // two names it knows and otherwise keeps its default.
  state.textInputMode = inputMode && *inputMode == "page" ? QuillaryTextInputMode::page
                                                          : QuillaryTextInputMode::textBox;
  if (const auto* removable = std::get_if<vexa::EncodableList>(&at(map, "removablePages"))) {
    for (const auto& element : *removable) {
      const auto page = codecInteger(element);
      // With 5 pages, a list of 0, 3, 6 keeps only 3. Order and repeats are kept as sent, and
      // while pages is 0 nothing gets through.
      if (page && *page >= 1 && *page <= state.pages) state.removablePages.push_back(*page);
    }
  }
  if (const auto* textMode = std::get_if<std::string>(&at(map, "textMode"))) {
    if (*textMode == "page") state.textMode = QuillaryTextInputMode::page;
    if (*textMode == "box") state.textMode = QuillaryTextInputMode::textBox;
  }
  state.canEditSelectedText = strictBool(map, "canEditSelectedText", false);
  state.canEditSelectedImage = trueOnly(map, "canEditSelectedImage");
  state.imageCropping = trueOnly(map, "imageCropping");
  // An engine that does not send this key gets the answer for editing the image; a value of the
  // wrong kind still throws.
  state.canFlipSelectedImage = strictBool(map, "canFlipSelectedImage", state.canEditSelectedImage);
  state.canLockSelectedImage = trueOnly(map, "canLockSelectedImage");
  state.selectionLocked = trueOnly(map, "selectionLocked");
  state.canReorderSelection = trueOnly(map, "canReorderSelection");
  state.canStepReorderSelection = trueOnly(map, "canStepReorderSelection");
  state.canGroupSelection = trueOnly(map, "canGroupSelection");
  state.canUngroupSelection = trueOnly(map, "canUngroupSelection");
  state.canCopySelection = trueOnly(map, "canCopySelection");
  state.canCutSelection = trueOnly(map, "canCutSelection");
  state.canPasteSelection = trueOnly(map, "canPasteSelection");
  state.supportsStylusOnly = trueOnly(map, "supportsStylusOnly");
  state.stylusOnly = trueOnly(map, "stylusOnly");
  state.supportsTextPaste = trueOnly(map, "supportsTextPaste");
  state.textStyle = QuillaryTextStyleState::fromMap(at(map, "textStyle"));
  state.selectedStickyPaper = QuillaryStickyPaper::fromMap(at(map, "selectedStickyPaper"));
  // Without a list the member keeps its default, which differs from an empty list: that one stores
  // an empty set of tools.
  if (const auto* tools = std::get_if<vexa::EncodableList>(&at(map, "supportedTools"))) {
    std::vector<QuillaryTool> supported;
    // Walking the enumeration rather than the engine's list gives a fixed order, drops names that
    // match no tool and adds each tool once even if it is sent twice.
    for (QuillaryTool tool : quillaryValues<QuillaryTool>()) {
      const vexa::EncodableValue name(quillaryName(tool));
      for (const auto& element : *tools) {
        if (element == name) {
          supported.push_back(tool);
          break;
        }
      }
    }
    state.supportedTools = std::move(supported);
  }
  // A selection rectangle may have zero width or height, unlike the one for selected PDF text.
  state.selectionRect = nativeRect(at(map, "selectionRect"), true);
  state.selectionStyle = QuillarySelectionStyleState::fromMap(at(map, "selectionStyle"));
  state.accessSuspended = trueOnly(map, "accessSuspended");
  state.isOpen = strictBool(map, "isOpen", false);
  state.readOnlyPreview = trueOnly(map, "readOnlyPreview");
  state.canUndo = strictBool(map, "canUndo", false);
  state.canRedo = strictBool(map, "canRedo", false);
  // The strict text fields have meaningful defaults: without a saveState the state reads as
  // loading, and without restoredFrom as new.
  state.saveState = strictString(map, "saveState", QStringLiteral("loading"));
  state.error = strictString(map, "error", QString());
  state.restoredFrom = strictString(map, "restoredFrom", QStringLiteral("new"));
  state.localNotesSetAside = trueOnly(map, "localNotesSetAside");
  // Reads from the null value when the key is missing.
  state.errorDetails = errorDetailsOf(at(map, "errorDetails"));
  state.presentationIssues = presentationIssuesFromNative(at(map, "presentationIssues"));
  // Read for their kind only.
  strictInteger(map, "strokes", 0);
  strictInteger(map, "renderCacheBudgetBytes", 0);
  const auto& epoch = at(map, "reviewStorageEpoch");
  // Fractions are accepted, unlike in the integer fields, but NaN and infinity throw. The number
  // itself is not stored.
  if (!epoch.IsNull()) {
    const auto number = codecNumber(epoch);
    if (!number || !std::isfinite(*number)) wrongKind("reviewStorageEpoch");
  }
  return state;
}

}  // namespace quillary_vexa
