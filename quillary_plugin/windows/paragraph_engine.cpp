/*
 * Lays out one paragraph with QTextLayout and reports lines, positions and hits in pixels. Text
 * and formats are only collected at first; the first measuring, hit or drawing call runs the
 * layout, and later calls reuse it. Text must therefore be imported before character formats,
 * whose ranges are checked against it, and all formats must be set before the first measurement.
 * Fonts are registered process-wide under a lock, while the rest of the state belongs to one
 * engine.
 */
#include "windows/paragraph_engine.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "desktop/sha256.h"
#include "windows/paragraph_rtf.h"

namespace quillary::windows {
namespace {

// Every face is registered with Qt's font database once per process, by the digest of its
// bytes, so layout measures with exactly the bytes the app is given.
std::optional<QString> registeredFamily(const ResolvedTextFont& font) {
  static std::mutex lock;
  static std::map<std::string, std::optional<QString>> families;
  // Hashing is done before the lock is taken, so a large font doesn't hold up other threads.
  const std::string digest = sha256Hex(font.bytes);
  const std::lock_guard<std::mutex> guard(lock);
  auto found = families.find(digest);
  if (found != families.end()) return found->second;
  std::optional<QString> family;
  const QByteArray bytes(reinterpret_cast<const char*>(font.bytes.data()),
                         static_cast<qsizetype>(font.bytes.size()));
  const int id = QFontDatabase::addApplicationFontFromData(bytes);
  if (id >= 0) {
    const QStringList names = QFontDatabase::applicationFontFamilies(id);
    if (!names.isEmpty()) family = names.front();
  }
  // A failure is stored too, as an empty family, so bytes that Qt refuses are not tried again on
  // each call.
  families.emplace(digest, family);
  return family;
}

bool engineIsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

class QtParagraphEngine final : public ParagraphEngine {
 public:
  explicit QtParagraphEngine(const ParagraphPixelGrid& grid) : grid_(grid), device_(1, 1, QImage::Format_ARGB32_Premultiplied) {
    // The layout converts point sizes at the grid's density.
    device_.setDotsPerMeterX(static_cast<int>(std::lround(grid.dpi.x / 0.0254)));
    device_.setDotsPerMeterY(static_cast<int>(std::lround(grid.dpi.y / 0.0254)));
  }

  // All or nothing: either the whole input counts as taken or none of it does, and in that case
  // the earlier text stays.
  std::optional<size_t> importRtf(std::string_view rtf) override {
    const std::optional<std::u16string> text = readParagraphRtf(rtf);
    if (!text) return std::nullopt;
    text_ = *text;
    return rtf.size();
  }

  std::u16string readText() override { return text_; }

  bool setParagraphFormat(const EngineParagraphFormat& format) override {
    format_ = format;
    return true;
  }

  bool setCharFormat(uint64_t start, uint64_t end, const EngineCharFormat& format) override {
    if (end < start || end > text_.size() || !format.font) return false;
    const std::optional<QString> family = registeredFamily(*format.font);
    if (!family) return false;
    // An empty range succeeds without adding a format, but only after its font has proved usable.
    if (end == start) return true;
    QFont font(*family);
    // Twentieths of a point become points, so the default height of 360 gives 18.
    font.setPointSizeF(format.height / 20.0);
    font.setWeight(static_cast<QFont::Weight>(format.weight));
    font.setItalic(format.italic);
    font.setUnderline(format.underline);
    font.setStrikeOut(format.strikeout);
    font.setKerning(true);
    // Subpixel antialiasing gives each colour channel its own coverage, which the single alpha of
    // a transparent bitmap can't hold.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    QTextCharFormat chars;
    chars.setFont(font, QTextCharFormat::FontPropertiesAll);
    chars.setForeground(QColor(format.red, format.green, format.blue));
    formats_.append({static_cast<int>(start), static_cast<int>(end - start), chars});
    return true;
  }

  std::optional<int64_t> naturalHeight() override {
    layOut();
    if (heightPixels_ < 0 || !std::isfinite(heightPixels_)) return std::nullopt;
    // Rounded up so that a fraction of a pixel still counts: 40.2 becomes 41.
    return static_cast<int64_t>(std::ceil(heightPixels_));
  }

  int64_t lineCount() override {
    layOut();
    return layout_->lineCount();
  }

  int64_t lineIndex(int64_t line) override {
    layOut();
    if (line < 0 || line >= layout_->lineCount()) return -1;
    return layout_->lineAt(static_cast<int>(line)).textStart();
  }

  EnginePoint positionOf(uint64_t offset) override {
    const QTextLine line = lineOf(offset);
    if (!line.isValid()) return {0, 0};
    return {line.cursorToX(static_cast<int>(offset)), line.y()};
  }

  std::optional<EnginePoint> rangePoint(uint64_t offset, RangeCorner corner) override {
    const QTextLine line = lineOf(offset);
    if (!line.isValid()) return std::nullopt;
    const auto start = static_cast<int>(offset);
    switch (corner) {
      case RangeCorner::topLeft:
        return EnginePoint{line.cursorToX(start), line.y()};
      case RangeCorner::bottomLeft:
        return EnginePoint{line.cursorToX(start), line.y() + line.height()};
      case RangeCorner::bottomRight: {
        // A surrogate pair is one character of two units, so its far edge lies two units on. The
        // end is held to the line: at offset 5 of a five-unit line it is min(6, 5) = 5, which
        // gives a zero-width corner.
        const int units = offset < text_.size() && engineIsHighSurrogate(text_[offset]) ? 2 : 1;
        const int lineEnd = line.textStart() + line.textLength();
        const int end = std::min(start + units, lineEnd);
        return EnginePoint{line.cursorToX(std::max(end, start)), line.y() + line.height()};
      }
    }
    return std::nullopt;
  }

  int64_t charFromPos(int32_t x, int32_t y) override {
    layOut();
    const int count = layout_->lineCount();
    if (count == 0) return -1;
    // The last line is the default, so a point below the text still hits it, and a point above the
    // text hits the first. Space between spread lines counts towards the line below.
    QTextLine line = layout_->lineAt(count - 1);
    for (int i = 0; i < count; ++i) {
      const QTextLine candidate = layout_->lineAt(i);
      if (y < candidate.y() + candidate.height()) {
        line = candidate;
        break;
      }
    }
    // The nearest caret of the line, measured as the carets are: Qt's own xToCursor drifts
    // by a trailing space on right-to-left lines. A wrapped line's end belongs to the next.
    const int start = line.textStart();
    // A wrapped line with start 0 and length 6 offers positions 0 to 5, while the last line also
    // offers its end. max() keeps the start available on a line without units.
    const int end = line.lineNumber() + 1 == count ? start + line.textLength()
                                                    : std::max(start, start + line.textLength() - 1);
    int best = start;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int position = start; position <= end; ++position) {
      // Positions inside a character, such as the middle of a surrogate pair, are skipped so that
      // a hit never splits one. On equal distance the earlier position wins.
      if (position != start && !layout_->isValidCursorPosition(position)) continue;
      const double distance = std::abs(line.cursorToX(position) - x);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = position;
      }
    }
    return best;
  }

  bool draw(QPainter& painter, int32_t updateBottom) override {
    layOut();
    painter.save();
    // The clip is given in layout pixels; a scale already set on the painter applies to it as it
    // does to the text.
    painter.setClipRect(QRectF(0, 0, grid_.clientRight, updateBottom), Qt::IntersectClip);
    layout_->draw(&painter, QPointF(0, 0));
    painter.restore();
    return painter.isActive();
  }

 private:
  // A twip is 1/1440 inch, so 720 twips at 96 dpi are 48 pixels.
  double pixelsX(int64_t twips) const { return twips / 1440.0 * grid_.dpi.x; }
  double pixelsY(int64_t twips) const { return twips / 1440.0 * grid_.dpi.y; }

  // Runs once per engine. Formats set after it has run are stored but don't reach the layout.
  void layOut() {
    if (layout_) return;
    const QString text = QString::fromUtf16(text_.data(), static_cast<qsizetype>(text_.size()));
    // The base font covers units without a format range and gives an empty paragraph its line
    // height.
    QFont base(QString::fromStdString(TextFontResolver::defaultFallbackFamily()));
    base.setPointSizeF(18);
    layout_ = std::make_unique<QTextLayout>(text, base, &device_);
    QTextOption option;
    Qt::Alignment alignment = Qt::AlignLeft;
    if (format_.alignment == 2) alignment = Qt::AlignHCenter;
    if (format_.alignment == 3) alignment = Qt::AlignRight;
    if (format_.alignment == 4) alignment = Qt::AlignJustify;
    // AlignAbsolute stops Qt from swapping left and right in right-to-left text, so the requested
    // side is the one used.
    option.setAlignment(alignment | Qt::AlignAbsolute);
    option.setTextDirection(format_.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    layout_->setFormats(formats_);
    // A spacing of 30 twentieths advances by 1.5 line heights. This moves the next line down but
    // leaves each line's own height as it is.
    const double advance = format_.lineSpacing ? *format_.lineSpacing / 20.0 : 1.0;
    double y = pixelsY(format_.spaceBefore);
    layout_->beginLayout();
    for (int i = 0;; ++i) {
      QTextLine line = layout_->createLine();
      if (!line.isValid()) break;
      // With a start indent of 720 and an offset of -360, the first line begins at 720 twips and
      // the others at 360. The sum is made in 64 bits so that it can't overflow.
      const double indent =
          pixelsX(i == 0 ? format_.startIndent : int64_t(format_.startIndent) + format_.offset);
      // Indents wider than the paragraph still leave one pixel, so the line keeps a positive
      // width.
      line.setLineWidth(std::max(1.0, grid_.clientRight - indent));
      // Right to left, the indent is taken from the right edge.
      line.setPosition(QPointF(format_.rightToLeft ? 0 : indent, y));
      y += line.height() * advance;
    }
    layout_->endLayout();
    heightPixels_ = y + pixelsY(format_.spaceAfter);
  }

  // An offset that belongs to no line falls back to the last one. The result is invalid only when
  // the layout has no lines, which callers test for.
  QTextLine lineOf(uint64_t offset) {
    layOut();
    QTextLine line = layout_->lineForTextPosition(static_cast<int>(offset));
    if (!line.isValid() && layout_->lineCount() > 0) line = layout_->lineAt(layout_->lineCount() - 1);
    return line;
  }

  ParagraphPixelGrid grid_;
  // Lends its density to the layout and is never painted on. The layout keeps a pointer to it, so
  // it's declared before layout_ and thus destroyed after it.
  QImage device_;
  std::u16string text_;
  EngineParagraphFormat format_;
  QList<QTextLayout::FormatRange> formats_;
  std::unique_ptr<QTextLayout> layout_;
  double heightPixels_ = 0;
};

}  // namespace

std::unique_ptr<ParagraphEngine> makeQtParagraphEngine(const ParagraphPixelGrid& grid) {
  return std::make_unique<QtParagraphEngine>(grid);
}

}  // namespace quillary::windows
