/*
 * Edits the open text draft. Apart from selectText, each edit takes a copy from
 * draftForGeneration, derives new rich text from it, puts that into the copy with
 * storeDraftRichText and publishes it through updateTextDraft. Until that last step the draft in
 * the shared state is untouched, so an edit that throws earlier changes nothing there. The
 * generation passed in ties an edit to the draft its caller last saw, and it advances on
 * publishing and on a changed selection.
 */
#include <memory>
#include <utility>
#include <variant>

#include "desktop/error.h"
#include "document/desktop_document.h"
#include "document/desktop_document_state.h"
#include "text/rich_text_lists.h"
#include "text/rich_text_replace.h"

namespace quillary::desktop {
namespace {

text::TextRange selectionOf(const drawing::TextDraft& draft) {
  return {draft.selectionStart, draft.selectionLength};
}

}  // namespace

// The reference points into the draft, or into the text a box draft shares, so it must not be used
// after storeDraftRichText replaces that text.
const text::RichText& draftRichText(const drawing::TextDraft& draft) {
  if (const auto* box = std::get_if<drawing::TextBoxDraft>(&draft.target)) {
    if (!box->box.richText) throw Error("Invalid text draft");
    return *box->box.richText;
  }
  return std::get<drawing::PageTextDraft>(draft.target).text;
}

void storeDraftRichText(drawing::TextDraft& draft, text::RichText&& richText) {
  if (auto* box = std::get_if<drawing::TextBoxDraft>(&draft.target)) {
    // Box text is shared and const, so an edit installs a new object. Another holder of the old
    // pointer, such as a NativeTextSnapshot, keeps reading the old text.
    box->box.richText = std::make_shared<const text::RichText>(std::move(richText));
  } else {
    std::get<drawing::PageTextDraft>(draft.target).text = std::move(richText);
  }
}

void DesktopDocument::updateTextDraft(drawing::TextDraft&& draft) {
  requireEditable(kCheckSuspended | kCheckPreview | kCheckGesture);
  DesktopDocumentState& state = *state_;
  // Checked before the move, so that a throw here leaves the current draft and both counters
  // alone.
  checkSnapshot(*state.catalog, draft);
  state.textDraft = std::move(draft);
  ++state.draftGeneration;
  // Counts published drafts only; selectText advances the generation but not this.
  ++state.draftEdits;
}

void DesktopDocument::setTextStyle(const text::TextStyleRequest& request, uint64_t generation) {
  drawing::TextDraft draft = draftForGeneration(generation);
  storeDraftRichText(draft, draftRichText(draft).applyTextStyle(selectionOf(draft), request));
  updateTextDraft(std::move(draft));
}

void DesktopDocument::setParagraphFormat(const text::ParagraphFormatRequest& request,
                                         uint64_t generation) {
  drawing::TextDraft draft = draftForGeneration(generation);
  storeDraftRichText(draft,
                     draftRichText(draft).applyParagraphFormat(selectionOf(draft), request));
  updateTextDraft(std::move(draft));
}

void DesktopDocument::indentText(int32_t direction, uint64_t generation) {
  drawing::TextDraft draft = draftForGeneration(generation);
  storeDraftRichText(draft, draftRichText(draft).indent(selectionOf(draft), direction));
  updateTextDraft(std::move(draft));
}

void DesktopDocument::setTextList(uint32_t kind, std::optional<uint32_t> restart,
                                  uint64_t generation) {
  drawing::TextDraft draft = draftForGeneration(generation);
  storeDraftRichText(draft, draftRichText(draft).setList(selectionOf(draft), kind, restart));
  updateTextDraft(std::move(draft));
}

void DesktopDocument::replaceText(const text::TextRange& range, std::string_view replacement,
                                  const std::optional<text::TextStyle>& style,
                                  uint64_t generation) {
  drawing::TextDraft draft = draftForGeneration(generation);
  storeDraftRichText(draft, draftRichText(draft).replaceText(range, replacement, style));
  // Leaves a caret behind the new text, in bytes: 3 bytes put at position 5 give a caret at 8.
  draft.selectionStart = range.start + replacement.size();
  draft.selectionLength = 0;
  updateTextDraft(std::move(draft));
}

void DesktopDocument::selectText(const text::TextRange& range, uint64_t generation) {
  requireEditable(kCheckSuspended | kCheckPreview | kCheckGesture);
  DesktopDocumentState& state = *state_;
  if (!state.textDraft || state.draftGeneration != generation) {
    throw Error("Text editor changed; refresh the draft");
  }
  draftRichText(*state.textDraft).checkRange(range);
  // Selecting the same range again keeps the generation, so callers that hold it stay current.
  if (range.start == state.textDraft->selectionStart &&
      range.length == state.textDraft->selectionLength) {
    return;
  }
  state.textDraft->selectionStart = range.start;
  state.textDraft->selectionLength = range.length;
  ++state.draftGeneration;
}

void DesktopDocument::toggleChecklist(const text::TextRange& range, bool expectedChecked,
                                      uint64_t generation) {
  drawing::TextDraft draft = draftForGeneration(generation);
  const text::RichText& rich = draftRichText(draft);
  rich.checkRange(range);
  const text::TextParagraph* target = nullptr;
  uint64_t start = 0;
  for (const text::TextParagraph& paragraph : rich.paragraphs()) {
    // Paragraphs are one break byte apart: lengths 3 and 5 give starts 0 and 4. The range {4, 5}
    // finds the second, while {4, 2} matches none, as the whole paragraph must be named.
    const uint64_t length = text::paragraphTextBytes(paragraph);
    if (start == range.start && length == range.length) {
      target = &paragraph;
      break;
    }
    start += length + 1;
  }
  if (!target) throw Error("Invalid checklist paragraph range");
  if (target->listKind != text::ListKind::checklist || target->checked != expectedChecked) {
    throw Error("Checklist marker changed; refresh the draft");
  }
  // `rich` and `target` refer into the draft, so the new text is built in full before the store
  // below replaces what they point to.
  text::RichText ticked = rich.setChecked({range.start, 0}, !expectedChecked);
  draft.selectionStart = range.start;
  draft.selectionLength = 0;
  storeDraftRichText(draft, std::move(ticked));
  updateTextDraft(std::move(draft));
}

}  // namespace quillary::desktop
