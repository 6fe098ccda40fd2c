#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/rich_text.h"

namespace quillary::text {

// UTF-8 byte offsets into the plain text (paragraphs joined by one line feed).
struct TextRange {
  uint64_t start = 0;
  uint64_t length = 0;
};

struct TextPosition {
  uint64_t paragraph = 0;
  uint64_t offset = 0;  // bytes inside the paragraph's text
};

// The first and last paragraph index a range touches.
struct ParagraphSpan {
  uint64_t first = 0;
  uint64_t last = 0;
};

struct TextStyleRequest {
  std::optional<std::string> fontFamily;  // setting a family without a face resets the face
  std::optional<std::string> fontFace;
  std::optional<std::string> link;
  std::optional<double> fontSize;
  std::optional<std::array<double, 4>> color;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<bool> strikethrough;
};

struct ParagraphFormatRequest {
  std::optional<uint32_t> alignment;
  std::optional<uint32_t> direction;
  std::optional<double> leadingIndent;
  std::optional<double> firstLineIndent;
  std::optional<double> lineSpacing;
  std::optional<double> spaceBefore;
  std::optional<double> spaceAfter;
  std::optional<double> lineHeightMultiple;
  std::optional<double> indentationStep;  // added to both indents, floored at 0
};

uint64_t paragraphTextBytes(const TextParagraph& paragraph);

// The runs covering [from, to) of one paragraph, never empty: an empty slice is one empty run
// in the style of the character after `from`, or of the last run at the paragraph's end.
std::vector<TextRun> sliceRuns(const TextParagraph& paragraph, uint64_t from, uint64_t to);

TextStyle applyStyleRequest(TextStyle style, const TextStyleRequest& request);

// The request applied and the result checked as RichText::validate would check it.
TextStyle mergeTextStyle(const TextStyle& style, const TextStyleRequest& request);

}  // namespace quillary::text
