#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/rich_text.h"

// The input of native paragraph layout: the paragraph's text as a minimal RTF body, the same
// text in UTF-16 (every layout offset counts these units) and where each run lies in it.
namespace quillary::windows {

struct NativeTextRun {
  uint64_t start = 0;   // UTF-16 offset into the logical text
  uint64_t length = 0;  // UTF-16 units
  text::TextStyle style;
};

struct ParagraphRtf {
  std::string rtf;  // ASCII
  std::u16string logicalText;
  std::vector<NativeTextRun> runs;
};

struct ParagraphIndentProjection {
  int32_t startIndent = 0;  // twips, first line
  int32_t offset = 0;       // twips, other lines relative to the first
  uint32_t alignment = 1;   // 1 left, 2 center, 3 right, 4 justified
  uint8_t rightToLeft = 0;
};

inline constexpr char kParagraphRtfHeader[] = "{\\rtf1\\ansi\\uc0\\pard\\plain ";

// Validates the paragraph as rich text first; its failure is this one's.
ParagraphRtf buildParagraphRtf(const text::TextParagraph& paragraph);

ParagraphIndentProjection projectParagraphIndent(const text::TextParagraph& paragraph,
                                                 double markerReserve, bool rightToLeft);

// Reads back what buildParagraphRtf writes, and nothing else: the UTF-16 text, or none when
// the bytes are anything but that form.
std::optional<std::u16string> readParagraphRtf(std::string_view rtf);

// 0 and the length are boundaries, offsets past the end are not, nor one between the halves
// of a surrogate pair.
bool isCodePointBoundary(std::u16string_view text, uint64_t offset);

}  // namespace quillary::windows
