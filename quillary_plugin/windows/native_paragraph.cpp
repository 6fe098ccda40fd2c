/*
 * Lays out one paragraph in a native text engine and answers questions about its geometry in
 * points. Construction imports the paragraph as RTF, proves that the engine holds the same text,
 * applies paragraph and run formats, and then records the height and the lines. Caret, hit and
 * cell queries go back to the engine and convert between its pixels and points. The object belongs
 * to the thread that built it, and verifyGeometry can end its use if the layout no longer matches
 * the recorded lines.
 */
#include "windows/native_paragraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/error.h"
#include "windows/font_names.h"

namespace quillary::windows {
namespace {

constexpr int32_t kMaxIndentTwips = 1351680;
constexpr double kMaxProbeHeight = 4096;
constexpr uint64_t kMaxProbeUnits = 4096;

// A twip is a twentieth of a point, so 12.3 points become 246.
int32_t twips(double points) { return static_cast<int32_t>(std::round(points * 20)); }

std::u16string runFontFamilyToUtf16(const std::string& family) {
  try {
    return requestedFontNameToUtf16(family);
  } catch (const Error& e) {
    // Tells the two refusals apart by message text, so this literal must stay equal to the one
    // thrown in font_names.cpp.
    if (std::strcmp(e.what(), "Invalid requested font name") == 0) {
      throw Error("Invalid native font identity");
    }
    throw Error("Invalid native font UTF-8");
  }
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Expects a channel from 0 to 1; 0.5 gives 127.5 and rounds to 128.
uint8_t colourByte(double channel) { return static_cast<uint8_t>(std::round(channel * 255)); }

// Turns one run's style and its resolved font into an engine format. Fonts that need an explicit
// face, variations, a stretch other than 5, style 1, or simulated or missing bold or italic are
// refused, so that only plain weight and the style 2 italic flag have to be expressed. The family
// name may have at most 31 UTF-16 units.
EngineCharFormat charFormatOf(const NativeTextRun& run, TextFontResolver& resolver) {
  const text::TextStyle& style = run.style;
  std::shared_ptr<const ResolvedTextFont> font = resolver.resolve(style);
  if (!style.fontFace.empty() || font->hasVariations || font->stretch != 5 || font->style == 1 ||
      font->simulatedBold || font->simulatedItalic || font->missingBold || font->missingItalic) {
    throw Error("Native paragraph font variant verification pending");
  }
  if (font->weight < 1 || font->weight > 999 || font->style > 2) {
    throw Error("Invalid resolved native font traits");
  }
  EngineCharFormat format;
  format.face = runFontFamilyToUtf16(font->family);
  if (format.face.size() >= 32) throw Error("Native paragraph font identity exceeds control limit");
  format.height = twips(style.fontSize);
  format.weight = font->weight;
  format.bold = font->weight >= 700;
  format.italic = font->style == 2;
  format.underline = style.underline;
  format.strikeout = style.strikethrough;
  format.red = colourByte(style.color[0]);
  format.green = colourByte(style.color[1]);
  format.blue = colourByte(style.color[2]);
  // The format takes over the font pointer here, so this comes after the last read through `font`.
  format.font = std::move(font);
  return format;
}

}  // namespace

NativeParagraph::NativeParagraph(const text::TextParagraph& paragraph, double width,
                                 double markerReserve, bool rightToLeft,
                                 TextFontResolver& resolver,
                                 const ParagraphEngineFactory& engineFactory)
    : width_(width), owner_(std::this_thread::get_id()) {
  if (!std::isfinite(width) || width <= 0 || width > 65536) {
    throw Error("Invalid native paragraph width");
  }
  build(paragraph, markerReserve, rightToLeft, resolver, engineFactory);
}

// Any failure throws out of the constructor, so no half-built paragraph reaches a caller. The
// steps depend on their order: run offsets count units of the logical text, so the text is
// compared before formats are applied, and measuring comes after all formatting.
void NativeParagraph::build(const text::TextParagraph& paragraph, double markerReserve,
                            bool rightToLeft, TextFontResolver& resolver,
                            const ParagraphEngineFactory& engineFactory) {
  rtf_ = buildParagraphRtf(paragraph);
  const ParagraphIndentProjection indent =
      projectParagraphIndent(paragraph, markerReserve, rightToLeft);
  // The sum is made in 64 bits so that it cannot overflow. With a start indent of 720 and an
  // offset of -360 the other lines start at 360; the larger one, 720 twips or 36 points, must be
  // less than the width.
  const int64_t otherIndent = int64_t(indent.startIndent) + indent.offset;
  if (double(std::max<int64_t>(indent.startIndent, otherIndent)) / 20 >= width_) {
    throw Error("Native paragraph has no layout width");
  }
  if (paragraph.lineSpacing != 0) {
    throw Error("Native additive paragraph line spacing adapter pending");
  }
  grid_.dpi = screenTextDpi();
  // Rounding up keeps the pixel area from being narrower than asked: 100 points at 96 dpi are
  // 133.3 pixels and become 134.
  grid_.clientRight = static_cast<int32_t>(std::ceil(grid_.dpi.x * width_ / 72));
  grid_.clientBottom = static_cast<int32_t>(std::ceil(grid_.dpi.y * 65536.0 / 72));
  if (indent.startIndent > kMaxIndentTwips || otherIndent > kMaxIndentTwips) {
    throw Error("Invalid native paragraph indentation projection");
  }
  if (indent.alignment < 1 || indent.alignment > 4) {
    throw Error("Native paragraph alignment was not resolved");
  }
  EngineParagraphFormat format;
  format.startIndent = indent.startIndent;
  format.offset = indent.offset;
  format.alignment = indent.alignment;
  format.rightToLeft = indent.rightToLeft != 0;
  format.spaceBefore = twips(paragraph.spaceBefore);
  format.spaceAfter = twips(paragraph.spaceAfter);
  if (paragraph.lineHeightMultiple != 1.0) {
    // Line spacing is passed in twentieths of a line, so a multiple of 1.5 becomes 30; a multiple
    // of exactly 1 leaves the format's default.
    format.lineSpacing = static_cast<int32_t>(std::round(paragraph.lineHeightMultiple * 20));
  }

  engine_ = engineFactory(grid_);
  if (!engine_) throw Error("Missing native text service");
  active_ = true;

  const std::optional<size_t> consumed = engine_->importRtf(rtf_.rtf);
  if (!consumed || *consumed < rtf_.rtf.size()) throw Error("Native paragraph content import failed");

  std::u16string readBack = engine_->readText();
  const size_t logical = rtf_.logicalText.size();
  if (readBack.size() > logical + 1) throw Error("Native paragraph text length changed");
  // The engine may add one final carriage return that the logical text does not have. It is
  // dropped only when the text is exactly one unit too long; any other difference in length is an
  // error.
  if (readBack.size() == logical + 1 && readBack.back() == u'\r') readBack.pop_back();
  if (readBack.size() != logical) throw Error("Native paragraph logical length changed");
  for (size_t i = 0; i < logical; ++i) {
    // The engine reports a line break within the paragraph as a vertical tab, where the logical
    // text has U+2028.
    const char16_t unit = readBack[i] == 0x0B ? u'\u2028' : readBack[i];
    if (unit != rtf_.logicalText[i]) throw Error("Native paragraph logical content changed");
  }

  if (!engine_->setParagraphFormat(format)) throw Error("Native paragraph format failed");
  for (const NativeTextRun& run : rtf_.runs) {
    const EngineCharFormat charFormat = charFormatOf(run, resolver);
    if (!engine_->setCharFormat(run.start, run.start + run.length, charFormat)) {
      throw Error("Native paragraph character formatting failed");
    }
  }

  const std::optional<int64_t> measured = engine_->naturalHeight();
  if (!measured) throw Error("Native paragraph measurement failed");
  if (*measured < 1 || *measured > grid_.clientBottom) {
    throw Error("Native paragraph measurement exceeds limit");
  }
  height_ = toPointsY(double(*measured));

  const int64_t count = engine_->lineCount();
  // There is at least one line even for empty text, and no more lines than units plus one.
  if (count < 1 || uint64_t(count) > logical + 1) throw Error("Invalid native paragraph line count");
  lines_.reserve(size_t(count));
  for (int64_t i = 0; i < count; ++i) {
    const int64_t start = engine_->lineIndex(i);
    // A line ends where the next one starts, and the last ends with the text. Starts that run
    // backwards or past the text are refused.
    const int64_t end = i + 1 < count ? engine_->lineIndex(i + 1) : int64_t(logical);
    if (start < 0 || end < start || uint64_t(end) > logical) {
      throw Error("Native paragraph line range changed");
    }
    const EnginePoint origin = positionOf(uint64_t(start));
    lines_.push_back({uint64_t(start), uint64_t(end), origin.x, origin.y});
  }
}

// A destructor cannot usefully throw, and releasing the engine on another thread would break its
// thread binding, so the process stops instead.
NativeParagraph::~NativeParagraph() {
  if (std::this_thread::get_id() != owner_) {
    std::fputs("Native paragraph destroyed off its worker thread; stopping\n", stderr);
    std::abort();
  }
}

void NativeParagraph::ensureUsable() const {
  if (std::this_thread::get_id() != owner_) {
    throw Error("Native paragraph accessed from another worker");
  }
  if (!geometryValid_) throw Error("Native paragraph geometry invalidated by rendering");
}

// Makes no thread or geometry test of its own, because build and verifyGeometry also call it;
// public queries call ensureUsable first.
EnginePoint NativeParagraph::positionOf(uint64_t offset) {
  if (!isCodePointBoundary(rtf_.logicalText, offset)) {
    throw Error("Native paragraph position splits a surrogate pair");
  }
  const EnginePoint pixels = engine_->positionOf(offset);
  return {toPointsX(pixels.x), toPointsY(pixels.y)};
}

void NativeParagraph::rangeAt(uint64_t offset) const {
  if (!isCodePointBoundary(rtf_.logicalText, offset)) {
    throw Error("Native paragraph range splits a surrogate pair");
  }
}

EnginePoint NativeParagraph::rangePoint(uint64_t offset, RangeCorner corner) {
  const std::optional<EnginePoint> pixels = engine_->rangePoint(offset, corner);
  if (!pixels) throw Error("Native paragraph range position unavailable");
  return {toPointsX(pixels->x), toPointsY(pixels->y)};
}

NativeCaretMetrics NativeParagraph::caretMetrics(uint64_t offset) {
  ensureUsable();
  rangeAt(offset);
  const EnginePoint top = rangePoint(offset, RangeCorner::topLeft);
  const EnginePoint bottom = rangePoint(offset, RangeCorner::bottomLeft);
  // The caret's x comes from the character position, while its top and height come from the
  // corners of the range at the same offset.
  const EnginePoint position = positionOf(offset);
  if (!std::isfinite(top.y) || !std::isfinite(bottom.y) || !(top.y < bottom.y) ||
      bottom.y - top.y > kMaxProbeHeight) {
    throw Error("Invalid native paragraph caret metrics");
  }
  return {position.x, top.y, bottom.y - top.y};
}

uint64_t NativeParagraph::hitTest(double x, double y) {
  ensureUsable();
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > width_ || y < 0 || y > height_) {
    throw Error("Native paragraph hit is outside layout");
  }
  // The inverse of the conversion to points: 36 points at 96 dpi are pixel 48.
  const auto px = static_cast<int32_t>(std::round(x * grid_.dpi.x / 72));
  const auto py = static_cast<int32_t>(std::round(y * grid_.dpi.y / 72));
  const int64_t offset = engine_->charFromPos(px, py);
  if (offset < 0 || uint64_t(offset) > logicalLength()) throw Error("Invalid native paragraph hit");
  const auto at = uint64_t(offset);
  // A hit between the two halves of a surrogate pair moves back one unit, to the start of the
  // character.
  return isCodePointBoundary(rtf_.logicalText, at) ? at : at - 1;
}

std::vector<NativeCharacterCell> NativeParagraph::characterCells(uint64_t start, uint64_t end) {
  ensureUsable();
  const std::u16string& text = rtf_.logicalText;
  // Both ends must lie on character boundaries and span at most 4096 units. An empty range passes
  // and gives no cells.
  if (start > end || !isCodePointBoundary(text, start) || !isCodePointBoundary(text, end) ||
      end - start > kMaxProbeUnits) {
    throw Error("Invalid native character-cell probe range");
  }
  std::vector<NativeCharacterCell> cells;
  uint64_t at = start;
  while (at < end) {
    // A surrogate pair is one character and gets one cell of two units; stepping by one would
    // query the engine in the middle of it.
    const uint64_t units = isHighSurrogate(text[at]) && at + 1 < text.size() &&
                                   isLowSurrogate(text[at + 1])
                               ? 2
                               : 1;
    rangeAt(at);
    const EnginePoint p1 = rangePoint(at, RangeCorner::topLeft);
    const EnginePoint p2 = rangePoint(at, RangeCorner::bottomRight);
    if (!std::isfinite(p1.x) || !std::isfinite(p1.y) || !std::isfinite(p2.x) ||
        !std::isfinite(p2.y) || !(p1.y < p2.y) || p2.y - p1.y > kMaxProbeHeight) {
      throw Error("Invalid native character-cell metrics");
    }
    // The corners may come back with the right one further left, as in right-to-left text, so x is
    // put in order and each cell has left ≤ right.
    cells.push_back({at, at + units, std::min(p1.x, p2.x), p1.y, std::max(p1.x, p2.x), p2.y});
    at += units;
  }
  return cells;
}

double NativeParagraph::height() {
  ensureUsable();
  return height_;
}

const std::vector<NativeParagraphLine>& NativeParagraph::lines() {
  ensureUsable();
  return lines_;
}

TextDeviceDpi NativeParagraph::deviceDpi() {
  ensureUsable();
  return grid_.dpi;
}

// Compares the engine's present line count, line starts and origins with those recorded by build.
// The doubles can be compared exactly, since both sides come from the same pixel conversion.
void NativeParagraph::verifyGeometry() {
  const int64_t count = engine_->lineCount();
  bool same = count >= 0 && uint64_t(count) == lines_.size();
  for (size_t i = 0; same && i < lines_.size(); ++i) {
    const NativeParagraphLine& line = lines_[i];
    if (engine_->lineIndex(int64_t(i)) != int64_t(line.start)) {
      same = false;
      break;
    }
    const EnginePoint origin = positionOf(line.start);
    same = origin.x == line.originX && origin.y == line.originY;
  }
  if (!same) {
    // Set before throwing so that a caller who catches the error still cannot use the stale
    // geometry: ensureUsable refuses every later query.
    geometryValid_ = false;
    throw Error("Native paragraph painting changed layout geometry");
  }
}

}  // namespace quillary::windows
