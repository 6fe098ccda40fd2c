/*
 * Turns the session, document, draft and selection into the map that accompanies command replies
 * and state pushes. The map is built in layers: fixed capabilities first, then save information
 * for an open session, then document details if access is not suspended. Optional keys are left
 * out when a value is missing or mixed, so a reader must treat absence as meaningful. The typing
 * style of a draft is cached by draft generation, because deriving it needs a full text snapshot.
 */
#include <iterator>
#include <string>

#include "desktop/uuid.h"
#include "document/desktop_document.h"
#include "document/desktop_session.h"
#include "document/native_text_input.h"
#include "vexa_windows/command_arguments.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/state_map.h"

namespace quillary::vexa_windows {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

EncodableValue point(const quillary::Point& p) { return EncodableList{p.x, p.y}; }

EncodableValue rgb(const std::array<double, 3>& color) {
  return EncodableList{color[0], color[1], color[2]};
}

// Assigns through operator[], so a later put replaces an earlier value; encodeState relies on this
// to overwrite its defaults.
void put(EncodableMap& map, const char* key, EncodableValue value) {
  map[EncodableValue(key)] = std::move(value);
}

// Color, width and opacity appear only when the whole selection shares one value. For fill,
// mixedFill tells a mixed selection apart from one that simply has no fill, since the key is
// missing in both cases.
EncodableValue selectionStyleMap(const desktop::SelectionSummary& summary) {
  const drawing::SelectionStyleSummary& style = summary.style;
  EncodableMap map{{"token", summary.token},         {"canColor", style.canColor},
                   {"canWidth", style.canWidth},     {"canOpacity", style.canOpacity},
                   {"canFill", style.canFill},       {"mixedFill", style.fillMixed}};
  if (style.colorUniform) put(map, "color", rgb(style.color));
  if (style.widthUniform) put(map, "width", style.width);
  if (style.opacityUniform) put(map, "opacity", style.opacity);
  if (style.hasFill && !style.fillMixed) put(map, "fill", rgb(style.fillColor));
  return map;
}

// Both tables are indexed by the numeric style values, so their order must match those values.
constexpr const char* kAlignmentWords[] = {"natural", "left", "center", "right", "justified"};
constexpr const char* kListWords[] = {"none", "bullet", "numbered", "checklist"};

}  // namespace

// A missing key means the selection does not share one value. With bold uniform and value 0 the
// map holds bold = false; with bold not uniform it holds no bold key.
EncodableValue encodeTextStyle(const desktop::TextSelectionStyle& style) {
  EncodableMap map;
  if (style.bold.uniform != 0) put(map, "bold", style.bold.value != 0);
  if (style.italic.uniform != 0) put(map, "italic", style.italic.value != 0);
  if (style.underline.uniform != 0) put(map, "underline", style.underline.value != 0);
  if (style.fontFamily) put(map, "fontFamily", *style.fontFamily);
  if (style.fontSize) put(map, "fontSize", *style.fontSize);
  if (style.color) {
    const auto& c = *style.color;
    put(map, "color", EncodableList{c[0], c[1], c[2], c[3]});
  }
  // The bound keeps an unexpected number from reading past the table: 2 gives "center", while 5
  // leaves the key out.
  if (style.alignmentUniform != 0 && style.alignment < std::size(kAlignmentWords)) {
    put(map, "alignment", std::string(kAlignmentWords[style.alignment]));
  }
  if (style.listKindUniform != 0 && style.listKind < std::size(kListWords)) {
    put(map, "list", std::string(kListWords[style.listKind]));
  }
  return map;
}

// Needs an active text draft, since the draft is dereferenced on a cache miss. The returned
// reference points into the cache and lasts until that is refilled or reset.
const text::TextStyle& Editor::draftTextStyle(const desktop::DesktopDocument& document) {
  // A hit needs both a filled cache and the same generation; the generation number alone says
  // nothing after a reset.
  if (textStyleCache_ && textStyleGeneration_ == document.draftGeneration()) {
    return *textStyleCache_;
  }
  const desktop::NativeTextSnapshot snapshot = desktop::nativeTextSnapshot(document);
  // The typing position is the draft's own, in rich-text bytes; the snapshot's is in UTF-16.
  text::TextStyle style =
      desktop::insertionTextStyle(*snapshot.richText, document.textDraft()->selectionStart);
  textStyleCache_ = std::move(style);
  textStyleGeneration_ = snapshot.generation;
  return *textStyleCache_;
}

// Combines the draft's selected range with the typing style. Like draftTextStyle, it needs an
// active draft; encodeState calls it for box drafts only.
EncodableValue Editor::draftSelectionStyleMap(const desktop::DesktopDocument& document) {
  const text::TextStyle& typing = draftTextStyle(document);
  const drawing::TextDraft& draft = *document.textDraft();
  const text::TextRange selection{draft.selectionStart, draft.selectionLength};
  return encodeTextStyle(
      desktop::draftSelectionStyle(desktop::draftRichText(draft), selection, typing));
}

EncodableValue encodeSelection(const desktop::SelectionSummary& summary) {
  // A null value, not an empty map, stands for no selection page.
  if (!summary.hasPage) return EncodableValue();
  EncodableList frame;
  if (summary.frame) {
    for (const quillary::Point& corner : *summary.frame) frame.push_back(point(corner));
  }
  EncodableList lasso;
  for (const quillary::Point& p : summary.lasso) lasso.push_back(point(p));
  // Pages are zero-based inside and one-based in the map: pageIndex 0 becomes page 1. Without a
  // rotation handle, rotationHandle is null and canRotate is false.
  return EncodableMap{
      {"page", static_cast<int64_t>(summary.pageIndex + 1)},
      {"frame", std::move(frame)},
      {"lasso", std::move(lasso)},
      {"rotationHandle", summary.rotationHandle ? point(*summary.rotationHandle) : EncodableValue()},
      {"count", static_cast<int64_t>(summary.style.count)},
      {"active", summary.gestureActive},
      {"locked", summary.style.anyLocked},
      {"canRotate", summary.rotationHandle.has_value()}};
}

// Reads the session directly and so belongs on the worker. It works without a session as well,
// which lets closeSession return its result.
EncodableValue Editor::encodeState() {
  const bool open = sessionOpen();
  // These values must hold with no document open. In that case "loading", the empty error and zero
  // pages stay as they are; an open session overwrites them below.
  EncodableMap state{
      {"isOpen", open},
      {"page", static_cast<int64_t>(currentPage_)},
      {"pages", int64_t{0}},
      {"accessSuspended", open && session_->accessSuspended()},
      {"readOnlyPreview", open && session_->readOnlyPreview()},
      {"watermarkLabel", watermarkLabel_},
      {"supportsStylusOnly", true},
      {"stylusOnly", toolSettings_.stylusOnly},
      {"supportsTextPaste", true},
      {"writingCapabilities", EncodableMap{{"straightLineHold", true}}},
      {"supportsBookmarks", true},
      {"supportsPageInsertion", true},
      {"supportsPageRemoval", true},
      {"pageRemovalEpoch", static_cast<int64_t>(sessionEpoch_.load())},
      {"supportsPhotoImport", true},
      {"supportsSearch", true},
      {"supportedTools",
       EncodableList{"hand", "pen", "marker", "tape", "shapes", "eraser", "select"}},
      {"saveState", "loading"},
      {"error", ""}};
  if (!open) return state;
  // The enum value indexes the word table, and at() throws for a value outside it instead of
  // reading beyond the end.
  put(state, "saveState", std::string(desktop::kSaveStateWords.at(session_->saveState())));
  put(state, "restoredFrom", std::string(desktop::kRestoredFromWords.at(session_->restoredFrom())));
  if (session_->localNotesSetAside()) put(state, "localNotesSetAside", true);
  put(state, "error", session_->saveError());
  // While access is suspended the map stops here: save state and error are reported, but nothing
  // about pages, drafts or selection.
  if (session_->accessSuspended()) return state;

  desktop::DesktopDocument& document = session_->document();
  const drawing::PageCatalog& catalog = document.catalog();
  // Only this worker changes the catalog, so its list is read in place rather than copied.
  const drawing::PageList& pages = catalog.pages();
  // Shifted to one-based numbers as well, so indexes 0 and 2 are sent as 1 and 3.
  EncodableList removable;
  for (uint64_t index : catalog.removablePageIndexes()) {
    removable.emplace_back(static_cast<int64_t>(index + 1));
  }
  put(state, "removablePages", std::move(removable));

  const auto& draft = document.textDraft();
  const bool drafting = draft.has_value();
  const bool pageDraft = drafting && std::holds_alternative<drawing::PageTextDraft>(draft->target);
  put(state, "textEditing", drafting);
  put(state, "textMode", std::string(!drafting ? "" : pageDraft ? "page" : "box"));
  // Page drafts report their layout as pending and skip the selection and style block below, which
  // is for box drafts.
  put(state, "desktopTextLayoutPending", pageDraft);
  if (drafting) {
    put(state, "desktopDraftGeneration", static_cast<int64_t>(document.draftGeneration()));
  }
  if (drafting && !pageDraft) {
    const desktop::NativeTextSnapshot snapshot = desktop::nativeTextSnapshot(document);
    put(state, "desktopDraftSelection",
        EncodableList{static_cast<int64_t>(snapshot.selectionStart),
                      static_cast<int64_t>(snapshot.selectionLength)});
    // Replaces the generation set above with the snapshot's own, so that the selection and
    // generation sent together come from one snapshot.
    put(state, "desktopDraftGeneration", static_cast<int64_t>(snapshot.generation));
    put(state, "textStyle", draftSelectionStyleMap(document));
  }

  const bool preview = session_->readOnlyPreview();
  int64_t strokes = 0;
  for (const drawing::SharedPage& page : pages) strokes += static_cast<int64_t>(page->drawings.size());
  put(state, "pages", static_cast<int64_t>(pages.size()));
  put(state, "strokes", strokes);
  if (const std::optional<uint32_t> used = desktop::sharedEditingBudgetPercent(catalog)) {
    put(state, "notesBudgetPercent", static_cast<int64_t>(*used));
  }
  put(state, "revision", static_cast<int64_t>(catalog.revision()));
  // The position counts the applied history entries. With 5 entries, position 3 allows both undo
  // and redo, 0 allows only redo and 5 only undo. A draft or preview blocks both.
  put(state, "canUndo", !drafting && !preview && catalog.position() > 0);
  put(state, "canRedo", !drafting && !preview && catalog.position() < catalog.history().size());

  const desktop::SelectionSummary summary = document.selectionFrame();
  if (summary.hasPage) {
    EncodableValue selection = encodeSelection(summary);
    // Guards the lookup: if the selection's page index lies beyond the list, the selection is
    // still sent, just without pageId.
    if (summary.pageIndex < pages.size()) {
      put(std::get<EncodableMap>(selection), "pageId", uuidHex(pages[summary.pageIndex]->identity));
    }
    put(state, "desktopSelection", std::move(selection));
  }
  const uint64_t count = summary.style.count;
  const bool locked = summary.style.anyLocked;
  const bool busy = summary.gestureActive;
  // The strict condition for edits: something is selected, nothing in it is locked, no gesture is
  // running, and there is neither a draft nor a preview.
  const bool s = !drafting && count > 0 && !busy && !locked && !preview;
  put(state, "selectionCount", static_cast<int64_t>(count));
  put(state, "selectionBusy", busy);
  put(state, "selectionLocked", locked);
  put(state, "canFlipSelectedImage", !drafting && summary.imageEditable);
  put(state, "canEditSelectedImage", !drafting && summary.imageEditable);
  put(state, "canLockSelectedImage", !drafting && summary.lockable);
  put(state, "canEditSelectedText", !drafting && summary.textEditable);
  // Looser than stepwise reordering: a running gesture does not block it, though a locked item
  // does.
  put(state, "canReorderSelection", !drafting && !preview && count > 0 && !locked);
  put(state, "canStepReorderSelection", s);
  put(state, "canGroupSelection", s && summary.style.canGroup);
  put(state, "canUngroupSelection", s && summary.style.canUngroup);
  // Copying changes nothing in the document, so a locked selection may be copied but not cut.
  put(state, "canCopySelection", !drafting && count > 0 && !busy && !preview);
  put(state, "canCutSelection", s);
  // Pasting needs no existing selection, so count is not tested.
  put(state, "canPasteSelection", !drafting && !busy && !preview);
  if (s && summary.stickyPaper) {
    StickyPaper sticky;
    sticky.paper = *summary.stickyPaper;
    // The paper size comes from the selected marks, not the summary. If several are sticky notes,
    // the last one in the list decides; if none is, the size keeps its initial value.
    for (const drawing::Mark& mark : document.selectionDrawings()) {
      if (mark.isStickyNote) {
        sticky.width = mark.stickyPaperSize.width;
        sticky.height = mark.stickyPaperSize.height;
      }
    }
    put(state, "selectedStickyPaper", encodeStickyPaper(sticky));
  }
  if (!summary.token.empty()) put(state, "selectionStyle", selectionStyleMap(summary));
  return state;
}

}  // namespace quillary::vexa_windows
