/*
 * Translates between the byte positions of the draft's UTF-8 text and the UTF-16 positions a
 * native text control uses, and applies that control's edits. Both directions share one walk over
 * the text, and toLogical adds the range checks for native input. A snapshot gives the control its
 * text, selection and generation; applyNativeTextInput takes that generation back, refuses a stale
 * one and returns a changed copy of the draft, leaving the document as it is. The remaining
 * functions work out which styles to show for a caret or a selection.
 */
#include "document/native_text_input.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "desktop/error.h"

namespace quillary::desktop {
namespace {

// The length of the UTF-8 sequence that begins with `lead`.
size_t sequenceLength(uint8_t lead) {
  // Expects the first byte of a sequence; the thresholds do not single out continuation bytes.
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Finds both targets in one pass. For "a" followed by a four-byte character, native 1 maps to byte
// 1 and native 3 to byte 5, while native 2 falls inside the pair and stays unset. A target past
// the end of the text stays unset too.
MappedPositions mapPositions(const text::RichText& richText, uint64_t startTarget,
                             uint64_t endTarget, bool fromNative) {
  MappedPositions mapped;
  // The walk compares positions only after moving forward, so position 0 has to be settled here.
  if (startTarget == 0) mapped.start = 0;
  if (endTarget == 0) {
    mapped.end = 0;
    return mapped;
  }
  uint64_t bytes = 0;
  uint64_t units = 0;
  const uint64_t last = std::max(startTarget, endTarget);
  // True once the walk has passed both targets.
  const auto reached = [&] {
    const uint64_t source = fromNative ? units : bytes;
    const uint64_t other = fromNative ? bytes : units;
    if (!mapped.start && source == startTarget) mapped.start = other;
    if (!mapped.end && source == endTarget) mapped.end = other;
    return source >= last;
  };
  const std::vector<text::TextParagraph>& paragraphs = richText.paragraphs();
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) {
      // A paragraph break counts as one in both measures.
      ++bytes;
      ++units;
      if (reached()) return mapped;
    }
    for (const text::TextRun& run : paragraphs[i].runs) {
      const std::string& text = run.text;
      for (size_t at = 0; at < text.size();) {
        // The minimum keeps a sequence cut short at the end of a run from carrying the walk past
        // it.
        const size_t length =
            std::min(sequenceLength(static_cast<uint8_t>(text[at])), text.size() - at);
        at += length;
        bytes += length;
        // Characters of four UTF-8 bytes need a surrogate pair; shorter ones take one UTF-16 unit.
        units += length == 4 ? 2 : 1;
        if (reached()) return mapped;
      }
    }
  }
  return mapped;
}

void checkNativeBounds(const text::RichText& richText, uint64_t start, uint64_t length) {
  // The logical length is never below the native one, so this bounds both.
  const uint64_t total = richText.textBytes();
  // Subtracting avoids overflow in start + length. The check is coarse: two three-byte characters
  // make 6 bytes but 2 units, so native position 4 passes here and is only caught in toLogical,
  // where it has no mapping.
  if (start > total || length > total - start) {
    throw Error("Native text range is outside the document");
  }
}

text::TextRange toLogical(const text::RichText& richText, uint64_t start, uint64_t length) {
  checkNativeBounds(richText, start, length);
  const MappedPositions mapped = nativeToLogicalPositions(richText, start, start + length);
  if (!mapped.start || !mapped.end) throw Error("Native text range splits a surrogate pair");
  return {*mapped.start, *mapped.end - *mapped.start};
}

// Merges run styles: the first sets every field, later ones clear what they disagree on.
class StyleMerge {
 public:
  bool empty() const { return !any_; }

  // Each later style is compared with the first, and a cleared flag stays cleared: bold, plain,
  // bold ends as not uniform.
  void add(const text::TextStyle& style) {
    if (!any_) {
      any_ = true;
      first_ = style;
      return;
    }
    bold_ = bold_ && style.bold == first_.bold;
    italic_ = italic_ && style.italic == first_.italic;
    underline_ = underline_ && style.underline == first_.underline;
    family_ = family_ && style.fontFamily == first_.fontFamily;
    size_ = size_ && style.fontSize == first_.fontSize;
    color_ = color_ && style.color == first_.color;
  }

  void fill(TextSelectionStyle& out) const {
    // The first byte is the value of the first style even when styles differ; the second says
    // whether they all agree. Family, size and color are instead left untouched in `out` when they
    // differ.
    out.bold = {static_cast<uint8_t>(first_.bold), static_cast<uint8_t>(any_ && bold_)};
    out.italic = {static_cast<uint8_t>(first_.italic), static_cast<uint8_t>(any_ && italic_)};
    out.underline = {static_cast<uint8_t>(first_.underline),
                     static_cast<uint8_t>(any_ && underline_)};
    if (any_ && family_) out.fontFamily = first_.fontFamily;
    if (any_ && size_) out.fontSize = first_.fontSize;
    if (any_ && color_) out.color = first_.color;
  }

 private:
  bool any_ = false;
  text::TextStyle first_;
  bool bold_ = true;
  bool italic_ = true;
  bool underline_ = true;
  bool family_ = true;
  bool size_ = true;
  bool color_ = true;
};

}  // namespace

MappedPositions nativeToLogicalPositions(const text::RichText& richText, uint64_t start,
                                         uint64_t end) {
  return mapPositions(richText, start, end, true);
}

MappedPositions logicalToNativePositions(const text::RichText& richText, uint64_t start,
                                         uint64_t end) {
  return mapPositions(richText, start, end, false);
}

text::TextRange logicalTextRange(const text::RichText& richText, NativeTextRange range) {
  return toLogical(richText, range.start, range.length);
}

TextEditingMode textEditingMode(const DesktopDocument& document) {
  const std::optional<drawing::TextDraft>& draft = document.textDraft();
  if (!draft) return {};
  return {true, std::holds_alternative<drawing::PageTextDraft>(draft->target)};
}

NativeTextSnapshot nativeTextSnapshot(const DesktopDocument& document) {
  const std::optional<drawing::TextDraft>& draft = document.textDraft();
  if (!draft) throw Error("No active desktop text draft");
  const auto* box = std::get_if<drawing::TextBoxDraft>(&draft->target);
  // The test for four points must come before the copy into snapshot.frame below.
  if (!box || !box->box.richText || box->box.points.size() != 4) {
    throw Error("Desktop flowing text input adapter pending");
  }
  const drawing::PageCatalog& catalog = document.catalog();
  // The draft remembers its page by identity, so the index is looked up afresh for each snapshot.
  const std::optional<uint64_t> index = catalog.indexOf(box->pageIdentity);
  if (!index) throw Error("Text draft page changed");

  NativeTextSnapshot snapshot;
  snapshot.generation = document.draftGeneration();
  snapshot.pageIndex = *index;
  snapshot.pageIdentity = box->pageIdentity;
  snapshot.drawingIdentity = box->box.identity;
  snapshot.pageSize = catalog.pages()[*index]->size;
  snapshot.opacity = box->box.style.opacity;
  std::copy(box->box.points.begin(), box->box.points.end(), snapshot.frame.begin());
  // Shares the text with the draft; a later edit installs a new object and does not alter this
  // one.
  snapshot.richText = box->box.richText;

  const text::TextRange selection{draft->selectionStart, draft->selectionLength};
  snapshot.richText->checkRange(selection);
  const MappedPositions native = logicalToNativePositions(
      *snapshot.richText, selection.start, selection.start + selection.length);
  if (!native.start || !native.end) throw Error("Logical text range splits a Unicode scalar");
  snapshot.selectionStart = *native.start;
  snapshot.selectionLength = *native.end - *native.start;
  return snapshot;
}

drawing::TextDraft applyNativeTextInput(const DesktopDocument& document, uint64_t generation,
                                        std::span<const NativeTextEdit> edits,
                                        NativeTextRange selection,
                                        const std::optional<text::TextStyle>& insertionStyle) {
  if (edits.empty() || edits.size() > kMaxNativeTextEdits) {
    throw Error("Native text input batch exceeds limits");
  }
  const NativeTextSnapshot snapshot = nativeTextSnapshot(document);
  if (snapshot.generation != generation) throw Error("Text editor changed; refresh the draft");
  uint64_t total = 0;
  for (const NativeTextEdit& edit : edits) {
    // `total` never exceeds the limit, so the subtraction cannot wrap. With a limit of 100 and 90
    // used, an edit of 11 bytes is refused.
    if (edit.text.size() > kMaxNativeTextInputBytes - total) {
      throw Error("Native text input batch exceeds content budget");
    }
    total += edit.text.size();
  }

  // Edits run on copies, so a bad range in the middle of a batch discards the whole batch.
  drawing::TextDraft draft = *document.textDraft();
  text::RichText working = *snapshot.richText;
  for (const NativeTextEdit& edit : edits) {
    // Each range refers to the text left by the edits before it: after "ab" is inserted at 0, an
    // edit at 2 lands right behind it. The final selection likewise refers to the finished text.
    const text::TextRange range = toLogical(working, edit.start, edit.length);
    working = working.replaceText(range, edit.text, insertionStyle);
  }
  const text::TextRange selected = toLogical(working, selection.start, selection.length);
  draft.selectionStart = selected.start;
  draft.selectionLength = selected.length;
  storeDraftRichText(draft, std::move(working));
  return draft;
}

text::TextStyle insertionTextStyle(const text::RichText& richText, uint64_t position) {
  richText.checkRange({position, 0});
  uint64_t offset = 0;
  const std::vector<text::TextParagraph>& paragraphs = richText.paragraphs();
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) ++offset;
    for (const text::TextRun& run : paragraphs[i].runs) {
      offset += run.text.size();
      // The first run whose end reaches the position wins, so a boundary takes the style before
      // it. With runs of 3 and 4 bytes, position 3 gives the first and 4 the second. At the start
      // of a later paragraph the break has already been counted, so that paragraph's own run is
      // chosen.
      if (offset >= position) return run.style;
    }
  }
  throw Error("Missing text insertion style");
}

TextSelectionStyle draftSelectionStyle(const text::RichText& richText, text::TextRange selection,
                                       const text::TextStyle& typingStyle) {
  richText.checkRange(selection);
  const uint64_t start = selection.start;
  const uint64_t end = start + selection.length;
  StyleMerge runs;
  // A caret shows the typing style alone; the runs around it are not looked at.
  if (selection.length == 0) runs.add(typingStyle);

  TextSelectionStyle style;
  bool anyParagraph = false;
  // Uses the last selected byte, so a selection that ends on a break leaves out the next
  // paragraph. For "abc" and "de", the range {0, 4} gives 3, and the second paragraph starts at 4.
  const uint64_t lastSelected = selection.length == 0 ? start : end - 1;
  uint64_t paragraphStart = 0;
  for (const text::TextParagraph& paragraph : richText.paragraphs()) {
    const uint64_t paragraphEnd = paragraphStart + text::paragraphTextBytes(paragraph);
    if (selection.length > 0) {
      uint64_t runStart = paragraphStart;
      for (const text::TextRun& run : paragraph.runs) {
        const uint64_t runEnd = runStart + run.text.size();
        // Both ends are exclusive: a run that merely touches the selection adds no style, nor does
        // an empty run.
        if (!run.text.empty() && runStart < end && runEnd > start) runs.add(run.style);
        runStart = runEnd;
      }
    }
    // Inclusive at the paragraph's end, so that a selection starting on its break, or a caret
    // there, still counts it.
    if (paragraphStart <= lastSelected && paragraphEnd >= start) {
      const auto alignment = static_cast<uint32_t>(paragraph.alignment);
      const auto list = static_cast<uint32_t>(paragraph.listKind);
      if (!anyParagraph) {
        anyParagraph = true;
        style.alignment = alignment;
        style.alignmentUniform = 1;
        style.listKind = list;
        style.listKindUniform = 1;
      } else {
        if (alignment != style.alignment) style.alignmentUniform = 0;
        if (list != style.listKind) style.listKindUniform = 0;
      }
    }
    paragraphStart = paragraphEnd + 1;
  }
  // A selection of paragraph breaks alone shows the style typed text would take.
  if (runs.empty()) runs.add(insertionTextStyle(richText, start));
  runs.fill(style);
  return style;
}

}  // namespace quillary::desktop
