#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "desktop/uuid.h"
#include "document/desktop_document.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/snapshot/text_draft.h"
#include "text/rich_text.h"
#include "text/rich_text_ranges.h"

// The bridge between the platform's text input, which counts UTF-16 code units ("native"
// offsets), and rich text, which counts UTF-8 bytes ("logical" offsets). In both, consecutive
// paragraphs are one position apart. Pure functions: they read the document and return values;
// the caller installs a returned draft with DesktopDocument::updateTextDraft.
namespace quillary::desktop {

inline constexpr size_t kMaxNativeTextEdits = 64;
inline constexpr uint64_t kMaxNativeTextInputBytes = 1048576;

// UTF-16 code units.
struct NativeTextRange {
  uint64_t start = 0;
  uint64_t length = 0;
};

struct NativeTextEdit {
  uint64_t start = 0;
  uint64_t length = 0;
  std::string text;  // UTF-8
};

struct TextEditingMode {
  bool editing = false;
  bool page = false;  // the draft edits flowing page text
};

// The open text-box draft as the platform's input sees it.
struct NativeTextSnapshot {
  uint64_t generation = 0;
  uint64_t pageIndex = 0;
  Uuid pageIdentity{};
  Uuid drawingIdentity{};  // nil for a box not yet in the catalog
  PageSize pageSize;
  double opacity = 1;
  std::array<Point, 4> frame{};
  std::shared_ptr<const text::RichText> richText;
  uint64_t selectionStart = 0;  // native
  uint64_t selectionLength = 0;
};

struct StyleFlag {
  uint8_t value = 0;
  uint8_t uniform = 0;
};

// What the selection shows; a field whose contributors disagree is mixed (not uniform, or
// empty for the optional ones).
struct TextSelectionStyle {
  StyleFlag bold;
  StyleFlag italic;
  StyleFlag underline;
  std::optional<std::string> fontFamily;
  std::optional<double> fontSize;
  std::optional<std::array<double, 4>> color;
  uint32_t alignment = 0;
  uint8_t alignmentUniform = 0;
  uint32_t listKind = 0;
  uint8_t listKindUniform = 0;
};

// Each offset stays empty when it falls inside a UTF-8 sequence (or a surrogate pair) or lies
// beyond the text.
struct MappedPositions {
  std::optional<uint64_t> start;
  std::optional<uint64_t> end;
};

TextEditingMode textEditingMode(const DesktopDocument& document);
NativeTextSnapshot nativeTextSnapshot(const DesktopDocument& document);

// A copy of the document's draft with the edits applied in order (each against the text the
// ones before it left) and the selection converted; the document is not changed.
drawing::TextDraft applyNativeTextInput(const DesktopDocument& document, uint64_t generation,
                                        std::span<const NativeTextEdit> edits,
                                        NativeTextRange selection,
                                        const std::optional<text::TextStyle>& insertionStyle);

text::TextRange logicalTextRange(const text::RichText& richText, NativeTextRange range);
// The style that text typed at the position takes: the run ending there wins over the next.
text::TextStyle insertionTextStyle(const text::RichText& richText, uint64_t position);
TextSelectionStyle draftSelectionStyle(const text::RichText& richText, text::TextRange selection,
                                       const text::TextStyle& typingStyle);

MappedPositions nativeToLogicalPositions(const text::RichText& richText, uint64_t start,
                                         uint64_t end);
MappedPositions logicalToNativePositions(const text::RichText& richText, uint64_t start,
                                         uint64_t end);

}  // namespace quillary::desktop
