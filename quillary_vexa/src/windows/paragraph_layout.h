#pragma once

#include "windows/paragraph_direction.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;

namespace quillary_vexa {

// The paragraph layout that text boxes, markers and watermarks are laid out with: a seam of
// ours over the toolkit's text layout. Indices are glyph indices: UTF-16 offsets into the
// paragraph's text plus one when the paragraph opens with a placeholder, which takes index 0.

enum class WindowsTextAlign { start, left, center, right, justify };

struct WindowsParagraphStyle {
  WindowsTextAlign alignment = WindowsTextAlign::start;
  WindowsTextDirection direction = WindowsTextDirection::leftToRight;
  QString family;
  double size = 14;
  std::optional<double> heightFactor;  // none: the font's own height
  int weight = 400;
  bool italic = false;
};

struct WindowsRunStyle {
  QString family;
  double size = 14;
  std::vector<std::pair<QString, double>> variations;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool lineThrough = false;
  // Times the size; extra leading is split evenly above and below, first and last line too.
  std::optional<double> heightFactor;
  QColor color = Qt::black;
};

struct WindowsLineMetrics {
  double left = 0;
  double width = 0;
  double baseline = 0;
  double ascent = 0;
  double descent = 0;
  double height = 0;
};

struct WindowsGlyphInfo {
  int start = 0;  // grapheme cluster, glyph indices
  int end = 0;
  QRectF bounds;  // layout bounds, paragraph coordinates
  bool rightToLeft = false;
};

struct WindowsTextPosition {
  int offset = 0;
  bool upstream = false;  // affinity: false downstream
};

enum class WindowsBoxHeight { tight, strut };

struct WindowsTextBox {
  QRectF rect;
  bool rightToLeft = false;
};

// The text size in the toolkit's font size unit, so that a font of `size` lays out at
// `size` logical pixels.
QFont windowsLayoutFont(const QString& family, double size, int weight, bool italic);

class WindowsParagraph {
 public:
  ~WindowsParagraph();
  WindowsParagraph(const WindowsParagraph&) = delete;
  WindowsParagraph& operator=(const WindowsParagraph&) = delete;

  void layout(double width);

  double height() const { return height_; }
  double alphabeticBaseline() const;
  double maxIntrinsicWidth() const;
  std::vector<WindowsLineMetrics> lineMetrics() const;
  std::optional<WindowsGlyphInfo> glyphInfoAt(int index) const;
  std::optional<WindowsGlyphInfo> closestGlyph(QPointF point) const;
  WindowsTextPosition positionAt(QPointF point) const;
  // Tight width; one box per visually contiguous piece of each line.
  std::vector<WindowsTextBox> boxesForRange(int start, int end, WindowsBoxHeight height) const;
  void paint(QPainter& painter, QPointF offset) const;
  void dispose();
  bool disposed() const { return disposed_; }

 private:
  friend class WindowsParagraphBuilder;
  struct Run {
    int start;
    int length;
    WindowsRunStyle style;
  };
  struct Line {
    int start;
    int length;
    double top;
    double baseline;
    double ascent;   // with the height factors
    double descent;
    double naturalAscent;
    double naturalDescent;
  };
  WindowsParagraph() = default;
  int lineOf(int textIndex) const;
  WindowsGlyphInfo clusterBetween(int start, int end) const;
  std::optional<WindowsGlyphInfo> cluster(int textIndex) const;
  // The clusters that overlap text offsets from..to, in logical order.
  std::vector<WindowsGlyphInfo> clusters(int from, int to) const;
  std::optional<WindowsGlyphInfo> placeholderGlyph() const;

  WindowsParagraphStyle style_;
  QString text_;
  std::optional<double> placeholder_;
  std::vector<Run> runs_;
  std::vector<uint8_t> levels_;
  std::unique_ptr<QTextLayout> layout_;
  std::vector<Line> lines_;
  double width_ = 0;
  double height_ = 0;
  bool disposed_ = false;
};

class WindowsParagraphBuilder {
 public:
  explicit WindowsParagraphBuilder(WindowsParagraphStyle style);
  // A top-aligned placeholder of `width` and no height; only before any text.
  void addPlaceholder(double width);
  void addText(const QString& text, const WindowsRunStyle& style);
  std::unique_ptr<WindowsParagraph> build();

 private:
  std::unique_ptr<WindowsParagraph> paragraph_;
};

}  // namespace quillary_vexa
