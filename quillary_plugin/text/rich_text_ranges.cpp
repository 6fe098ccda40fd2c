/*
 * Maps byte ranges over the plain text to paragraphs and runs, and changes the style or format
 * inside them. A position counts the bytes of run text plus one byte for each break between
 * paragraphs, so the walks here step over breaks that no run holds. The edits check the range
 * first, work on a copy of the paragraphs and pass it to validate, so a throw leaves the source
 * text as it was. Text replacement also uses the slicing and style helpers, and needs a run to
 * take a style from even when a paragraph is empty.
 */
#include "text/rich_text_ranges.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"

namespace quillary::text {
namespace {

bool isContinuation(char byte) { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }

}  // namespace

uint64_t paragraphTextBytes(const TextParagraph& paragraph) {
  uint64_t total = 0;
  for (const TextRun& run : paragraph.runs) total += run.text.size();
  return total;
}

void RichText::checkRange(const TextRange& range) const {
  // Comparing length with the bytes left after start avoids the sum start + length, which could
  // wrap round for a huge length and pass.
  if (range.start > textBytes_ || range.length > textBytes_ - range.start) {
    throw Error("Text formatting range is outside the document");
  }
  const uint64_t boundaries[2] = {range.start, range.start + range.length};
  uint64_t runStart = 0;
  for (size_t i = 0; i < paragraphs_.size(); ++i) {
    if (i > 0) ++runStart;  // the paragraph break lies in no run
    for (const TextRun& run : paragraphs_[i].runs) {
      const uint64_t runEnd = runStart + run.text.size();
      for (uint64_t boundary : boundaries) {
        // A boundary on a paragraph break or at the very end of the text falls in no run and
        // passes. With "é" in bytes 0 and 1, position 1 throws and position 2 does not.
        if (boundary >= runStart && boundary < runEnd &&
            isContinuation(run.text[boundary - runStart])) {
          throw Error("Text formatting range splits a UTF-8 scalar");
        }
      }
      runStart = runEnd;
    }
  }
}

TextPosition RichText::locate(uint64_t position) const {
  uint64_t start = 0;
  for (size_t i = 0; i < paragraphs_.size(); ++i) {
    const uint64_t end = start + paragraphTextBytes(paragraphs_[i]);
    // The end of a paragraph still belongs to it: with paragraphs "ab" and "c", position 2 gives
    // {0, 2} and position 3 gives {1, 0}.
    if (end >= position) return {i, position - start};
    start = end + 1;
  }
  throw Error("Text position is outside the document");
}

ParagraphSpan RichText::paragraphSpan(const TextRange& range) const {
  checkRange(range);
  const uint64_t first = locate(range.start).paragraph;
  if (range.length == 0) return {first, first};
  // Looks up the last byte instead of the end, so a range that stops just after a break leaves the
  // next paragraph out: {0, 3} over "ab", "c" gives {0, 0}.
  return {first, locate(range.start + range.length - 1).paragraph};
}

std::vector<TextRun> sliceRuns(const TextParagraph& paragraph, uint64_t from, uint64_t to) {
  TextStyle fallback = paragraph.runs.empty() ? TextStyle{} : paragraph.runs.back().style;
  std::vector<TextRun> slice;
  uint64_t runStart = 0;
  for (const TextRun& run : paragraph.runs) {
    const uint64_t runEnd = runStart + run.text.size();
    // The run is half-open here, so on the border of two runs the later one gives the style.
    if (runStart <= from && from < runEnd) fallback = run.style;
    const uint64_t low = std::max(from, runStart);
    const uint64_t high = std::min(to, runEnd);
    // Runs outside the slice have low >= high and are skipped. Runs "ab" and "cd" cut from 1 to 3
    // give "b" and "c".
    if (low < high) slice.push_back({run.text.substr(low - runStart, high - low), run.style});
    runStart = runEnd;
  }
  if (slice.empty()) slice.push_back({std::string(), fallback});
  return slice;
}

TextStyle applyStyleRequest(TextStyle style, const TextStyleRequest& request) {
  // Must stay ahead of the face below, or a request that sets both would lose its face.
  if (request.fontFamily) {
    style.fontFamily = *request.fontFamily;
    style.fontFace.clear();
  }
  if (request.fontFace) style.fontFace = *request.fontFace;
  if (request.link) style.link = *request.link;
  if (request.fontSize) style.fontSize = *request.fontSize;
  if (request.color) style.color = *request.color;
  if (request.bold) style.bold = *request.bold;
  if (request.italic) style.italic = *request.italic;
  if (request.underline) style.underline = *request.underline;
  if (request.strikethrough) style.strikethrough = *request.strikethrough;
  return style;
}

TextStyle mergeTextStyle(const TextStyle& style, const TextStyleRequest& request) {
  std::vector<TextParagraph> one(1);
  // Relies on a default paragraph starting out with one run.
  one[0].runs[0].style = applyStyleRequest(style, request);
  return RichText::validate(std::move(one)).paragraphs()[0].runs[0].style;
}

RichText RichText::applyTextStyle(const TextRange& range, const TextStyleRequest& request) const {
  checkRange(range);
  if (range.length == 0) return *this;
  const uint64_t end = range.start + range.length;
  std::vector<TextParagraph> paragraphs = paragraphs_;
  uint64_t runStart = 0;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) ++runStart;
    std::vector<TextRun> runs;
    for (TextRun& run : paragraphs[i].runs) {
      const uint64_t runEnd = runStart + run.text.size();
      // An empty run has no bytes to overlap, so its position decides. In "a", "", "b" the empty
      // run sits at 2, and the range {1, 2} restyles it.
      if (run.text.empty()) {
        if (runStart >= range.start && runStart < end) {
          run.style = applyStyleRequest(run.style, request);
        }
        runs.push_back(std::move(run));
      } else if (runEnd <= range.start || runStart >= end) {
        runs.push_back(std::move(run));
      } else {
        // Cuts the run into up to three parts: "hello" at 0 with the range {1, 3} gives "h", "ell"
        // and "o", and only "ell" takes the request.
        const uint64_t low = std::max(range.start, runStart) - runStart;
        const uint64_t high = std::min(end, runEnd) - runStart;
        if (low > 0) runs.push_back({run.text.substr(0, low), run.style});
        runs.push_back({run.text.substr(low, high - low), applyStyleRequest(run.style, request)});
        if (high < run.text.size()) runs.push_back({run.text.substr(high), run.style});
      }
      runStart = runEnd;
    }
    paragraphs[i].runs = std::move(runs);
  }
  return validate(std::move(paragraphs));
}

RichText RichText::applyParagraphFormat(const TextRange& range,
                                        const ParagraphFormatRequest& request) const {
  checkRange(range);
  // Tested before the step is used, because the floor at 0 below would turn minus infinity into a
  // valid indent.
  if (request.indentationStep &&
      !(std::isfinite(*request.indentationStep) && std::fabs(*request.indentationStep) <= 512)) {
    throw Error("Invalid paragraph indentation step");
  }
  std::vector<TextParagraph> paragraphs = paragraphs_;
  uint64_t s = 0;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    TextParagraph& p = paragraphs[i];
    const uint64_t e = s + paragraphTextBytes(p);
    const uint64_t n = i + 1 < paragraphs.size() ? e + 1 : e;
    // A caret selects the paragraph it stands in, both ends included. A longer range selects each
    // paragraph whose bytes or closing break it overlaps, as [s, n) includes that break.
    const bool selected = range.length == 0 ? s <= range.start && range.start <= e
                                            : s < range.start + range.length && n > range.start;
    if (selected) {
      if (request.alignment) p.alignment = static_cast<TextAlignment>(*request.alignment);
      if (request.direction) p.direction = static_cast<TextDirection>(*request.direction);
      if (request.leadingIndent) p.leadingIndent = *request.leadingIndent;
      if (request.firstLineIndent) p.firstLineIndent = *request.firstLineIndent;
      if (request.lineSpacing) p.lineSpacing = *request.lineSpacing;
      if (request.spaceBefore) p.spaceBefore = *request.spaceBefore;
      if (request.spaceAfter) p.spaceAfter = *request.spaceAfter;
      if (request.lineHeightMultiple) p.lineHeightMultiple = *request.lineHeightMultiple;
      // Follows the absolute indents, so a request with both steps from the new values. Each
      // indent is floored alone: 10 and 40 with a step of -24 become 0 and 16.
      if (request.indentationStep) {
        p.leadingIndent = std::max(p.leadingIndent + *request.indentationStep, 0.0);
        p.firstLineIndent = std::max(p.firstLineIndent + *request.indentationStep, 0.0);
      }
    }
    s = n;
  }
  return validate(std::move(paragraphs));
}

}  // namespace quillary::text
