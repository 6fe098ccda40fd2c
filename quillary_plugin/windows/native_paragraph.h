/*
 * Models one paragraph of rich text that owns a layout engine and answers questions about carets,
 * hits, character cells, lines and pixels. Callers speak in points and the engine in pixels, so
 * answers pass through the density held in the pixel grid. Painting shares the engine, the text
 * runs and the validity flag with the queries, so a failed paint affects the whole object and not
 * just that call.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "text/rich_text.h"
#include "windows/paragraph_engine.h"
#include "windows/paragraph_raster.h"
#include "windows/paragraph_rtf.h"
#include "windows/text_font_resolver.h"

namespace quillary::windows {

struct NativeParagraphLine {
  uint64_t start = 0;
  uint64_t end = 0;
  double originX = 0;  // points
  double originY = 0;
};

struct NativeCaretMetrics {
  double x = 0;  // points
  double top = 0;
  double height = 0;
};

struct NativeCharacterCell {
  uint64_t start = 0;
  uint64_t end = 0;
  double left = 0;  // points
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// One paragraph of rich text laid out at a width; offsets are UTF-16 units of its logical
// text, positions points. Bound to the thread that built it: every query checks the thread,
// and destruction on another thread stops the process.
class NativeParagraph {
 public:
  NativeParagraph(const text::TextParagraph& paragraph, double width, double markerReserve,
                  bool rightToLeft, TextFontResolver& resolver,
                  const ParagraphEngineFactory& engineFactory = makeQtParagraphEngine);
  ~NativeParagraph();
  NativeParagraph(const NativeParagraph&) = delete;
  NativeParagraph& operator=(const NativeParagraph&) = delete;

  // The offset may equal logicalLength(): a probe that reaches the end of the text asks for the
  // caret after the last character.
  NativeCaretMetrics caretMetrics(uint64_t offset);
  uint64_t hitTest(double x, double y);
  std::vector<NativeCharacterCell> characterCells(uint64_t start, uint64_t end);
  double height();
  const std::vector<NativeParagraphLine>& lines();
  TextDeviceDpi deviceDpi();
  void verifyGeometry();
  NativeParagraphRaster renderRaster(double pixelScale, double clipHeight);

  uint64_t logicalLength() const { return rtf_.logicalText.size(); }
  double width() const { return width_; }

 private:
  // renderRaster calls this before it reads any member, so a call it rejects leaves the paragraph
  // as it was.
  void ensureUsable() const;
  void build(const text::TextParagraph& paragraph, double markerReserve, bool rightToLeft,
             TextFontResolver& resolver, const ParagraphEngineFactory& engineFactory);
  EnginePoint positionOf(uint64_t offset);
  void rangeAt(uint64_t offset) const;
  EnginePoint rangePoint(uint64_t offset, RangeCorner corner);
  // At 96 dpi, 48 pixels give 48 * 72 / 96 = 36 points. The two axes convert separately because
  // the grid holds a density for each.
  double toPointsX(double pixels) const { return pixels * 72 / grid_.dpi.x; }
  double toPointsY(double pixels) const { return pixels * 72 / grid_.dpi.y; }

  std::unique_ptr<ParagraphEngine> engine_;
  ParagraphRtf rtf_;
  std::vector<NativeParagraphLine> lines_;
  ParagraphPixelGrid grid_;
  double width_ = 0;
  double height_ = 0;
  std::thread::id owner_;
  bool active_ = false;
  // Cleared when painting throws after the bitmap work has begun; renderRaster never sets it back.
  bool geometryValid_ = true;
};

}  // namespace quillary::windows
