#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "windows/screen_text_dpi.h"
#include "windows/text_font_resolver.h"

class QPainter;

// The layout engine under a native paragraph: it takes the RTF body, reads its text back,
// takes the paragraph and character formats, lays the text out on a pixel grid and answers
// positions in pixels. NativeParagraph checks every answer, so an engine only reports.
namespace quillary::windows {

// The pixel grid a paragraph is laid out on.
struct ParagraphPixelGrid {
  TextDeviceDpi dpi;
  int32_t clientRight = 0;   // ceil(dpi x * width / 72)
  int32_t clientBottom = 0;  // ceil(dpi y * 65536 / 72)
};

struct EngineParagraphFormat {
  int32_t startIndent = 0;  // twips
  int32_t offset = 0;       // twips, other lines relative to the first
  uint32_t alignment = 1;   // 1 left, 2 center, 3 right, 4 justified
  bool rightToLeft = false;
  int32_t spaceBefore = 0;  // twips
  int32_t spaceAfter = 0;   // twips
  // Line advance in twentieths of a line; none for single spacing.
  std::optional<int32_t> lineSpacing;
};

struct EngineCharFormat {
  int32_t height = 360;  // twips
  uint16_t weight = 400;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  std::u16string face;
  // The face the app draws with; the engine measures with these bytes.
  std::shared_ptr<const ResolvedTextFont> font;
};

struct EnginePoint {
  double x = 0;  // pixels
  double y = 0;
};

enum class RangeCorner { topLeft, bottomLeft, bottomRight };

class ParagraphEngine {
 public:
  virtual ~ParagraphEngine() = default;
  // The bytes taken, or none on a stream error.
  virtual std::optional<size_t> importRtf(std::string_view rtf) = 0;
  virtual std::u16string readText() = 0;
  virtual bool setParagraphFormat(const EngineParagraphFormat& format) = 0;
  // Applies to the units [start, end).
  virtual bool setCharFormat(uint64_t start, uint64_t end, const EngineCharFormat& format) = 0;
  // Lays the text out; the height in whole pixels, or none when it could not.
  virtual std::optional<int64_t> naturalHeight() = 0;
  virtual int64_t lineCount() = 0;
  // First unit of a line, or -1 past the last line.
  virtual int64_t lineIndex(int64_t line) = 0;
  // Top-left of the unit at the offset.
  virtual EnginePoint positionOf(uint64_t offset) = 0;
  // A corner of the character at the offset; bottom-right is that character's far edge.
  virtual std::optional<EnginePoint> rangePoint(uint64_t offset, RangeCorner corner) = 0;
  virtual int64_t charFromPos(int32_t x, int32_t y) = 0;
  // Paints the laid-out text onto a transparent target (already scaled) over the client
  // width and the first `updateBottom` pixels; false when painting did not finish.
  virtual bool draw(QPainter& painter, int32_t updateBottom) = 0;
};

using ParagraphEngineFactory =
    std::function<std::unique_ptr<ParagraphEngine>(const ParagraphPixelGrid& grid)>;

// The QTextLayout engine.
std::unique_ptr<ParagraphEngine> makeQtParagraphEngine(const ParagraphPixelGrid& grid);

}  // namespace quillary::windows
