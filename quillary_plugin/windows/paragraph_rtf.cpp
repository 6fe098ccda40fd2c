/*
 * Turns one paragraph into a minimal RTF body plus the same text in UTF-16, converts its indents
 * to twips, and parses such a body back to text. Writing goes from each run through UTF-8 decoding
 * to appendRtfCodeUnit, which extends both outputs together, so run offsets count exactly the
 * units that were written. The writer and the reader share kParagraphRtfHeader and the same set of
 * escapes, so a change to an escape has to be made on both sides.
 */
#include "windows/paragraph_rtf.h"

#include <cmath>

#include "desktop/error.h"

namespace quillary::windows {
namespace {

bool rtfIsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool rtfIsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void appendRtfCodeUnit(ParagraphRtf& out, char16_t c) {
  out.logicalText.push_back(c);
  if (c == 0x2028) {
    out.rtf += "\\line ";
  } else if (c == 0x09) {
    out.rtf += "\\tab ";
  } else if (c == u'\\' || c == u'{' || c == u'}') {
    out.rtf += '\\';
    out.rtf += static_cast<char>(c);
  } else if (c >= 0x20 && c <= 0x7E) {
    out.rtf += static_cast<char>(c);
  } else {
    const int32_t value = c >= 32768 ? int32_t(c) - 65536 : int32_t(c);
    out.rtf += "\\u";
    out.rtf += std::to_string(value);
    out.rtf += ' ';
  }
}

// The text was validated as UTF-8 by RichText::validate.
void appendUtf8(ParagraphRtf& out, const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // The lead byte alone decides the length and the bytes after it are read unchecked, which is
    // why the text must be valid UTF-8.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    i += length;
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      appendRtfCodeUnit(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
      appendRtfCodeUnit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      appendRtfCodeUnit(out, static_cast<char16_t>(cp));
    }
  }
}

int32_t rtfTwips(double points) { return static_cast<int32_t>(std::round(points * 20)); }

bool inRange(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

}  // namespace

ParagraphRtf buildParagraphRtf(const text::TextParagraph& paragraph) {
  const text::RichText valid = text::RichText::validate({paragraph});
  ParagraphRtf out;
  out.rtf = kParagraphRtfHeader;
  for (const text::TextRun& run : valid.paragraphs().front().runs) {
    // Taken before the append, so start and length are measured in UTF-16 units and consecutive
    // runs leave no gap.
    const uint64_t start = out.logicalText.size();
    appendUtf8(out, run.text);
    out.runs.push_back({start, out.logicalText.size() - start, run.style});
  }
  out.rtf += '}';
  return out;
}

ParagraphIndentProjection projectParagraphIndent(const text::TextParagraph& paragraph,
                                                 double markerReserve, bool rightToLeft) {
  if (!inRange(paragraph.leadingIndent, 0, 2048) || !inRange(paragraph.firstLineIndent, 0, 2048) ||
      !inRange(markerReserve, 0, 65536) || static_cast<uint32_t>(paragraph.alignment) >= 5 ||
      static_cast<uint32_t>(paragraph.direction) >= 3) {
    throw Error("Invalid native paragraph indentation");
  }
  if ((paragraph.direction == text::TextDirection::leftToRight && rightToLeft) ||
      (paragraph.direction == text::TextDirection::rightToLeft && !rightToLeft)) {
    throw Error("Native paragraph direction disagrees with document");
  }
  ParagraphIndentProjection out;
  out.startIndent = rtfTwips(paragraph.firstLineIndent + markerReserve);
  // Both positions are rounded before subtracting, so start plus offset lands exactly on the
  // rounded position of the other lines. With a first-line indent of 36, a leading indent of 18
  // and no marker, start is 720 and offset is -360.
  out.offset = rtfTwips(markerReserve + paragraph.leadingIndent) - out.startIndent;
  const auto alignment = static_cast<uint32_t>(paragraph.alignment);
  // Alignment 0 follows the reading direction, right for right-to-left and left otherwise; 1 to 4
  // pass through unchanged.
  out.alignment = alignment != 0 ? alignment : rightToLeft ? 3 : 1;
  out.rightToLeft = rightToLeft ? 1 : 0;
  return out;
}

std::optional<std::u16string> readParagraphRtf(std::string_view rtf) {
  const std::string_view header = kParagraphRtfHeader;
  if (rtf.size() < header.size() + 1 || rtf.substr(0, header.size()) != header || rtf.back() != '}') {
    return std::nullopt;
  }
  const std::string_view body = rtf.substr(header.size(), rtf.size() - header.size() - 1);
  std::u16string text;
  size_t i = 0;
  auto word = [&](std::string_view w) {
    if (body.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  };
  while (i < body.size()) {
    const char c = body[i];
    if (c == '{' || c == '}' || static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E) {
      return std::nullopt;
    }
    if (c != '\\') {
      text.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    ++i;
    if (word("\\") || word("{") || word("}")) {
      text.push_back(static_cast<char16_t>(body[i - 1]));
    } else if (word("line ")) {
      text.push_back(u'\u2028');
    } else if (word("tab ")) {
      text.push_back(u'\t');
    } else if (word("u")) {
      const bool negative = word("-");
      int32_t value = 0;
      size_t digits = 0;
      // Six digits at most keep the value within int32_t; a seventh fails the check for the
      // closing space.
      while (i < body.size() && body[i] >= '0' && body[i] <= '9' && digits < 6) {
        value = value * 10 + (body[i++] - '0');
        ++digits;
      }
      if (digits == 0 || !word(" ")) return std::nullopt;
      if (negative) value = -value;
      if (value < -32768 || value > 32767) return std::nullopt;
      text.push_back(static_cast<char16_t>(value < 0 ? value + 65536 : value));
    } else {
      return std::nullopt;
    }
  }
  return text;
}

bool isCodePointBoundary(std::u16string_view text, uint64_t offset) {
  if (offset > text.size()) return false;
  if (offset == 0 || offset == text.size()) return true;
  return !(rtfIsLowSurrogate(text[offset]) && rtfIsHighSurrogate(text[offset - 1]));
}

}  // namespace quillary::windows
