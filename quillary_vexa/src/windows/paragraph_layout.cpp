/*
 * Lays out a paragraph of styled runs with QTextLayout and answers questions about it: line
 * metrics, glyph clusters, hit positions and selection boxes. The builder collects the runs and
 * build() hands over the paragraph; layout() must then break it into lines before the line and
 * glyph queries have anything to return. Qt breaks and draws the lines, but their vertical
 * positions are worked out here from the runs' fonts and height factors. A leading placeholder is
 * not part of the text yet takes index 0, so with one present the indices callers see are one
 * higher than text indices.
 */
#include "windows/paragraph_layout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <unicode/ubidi.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Qt exports this function but declares it in no public header.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace quillary_vexa {
namespace {

constexpr char16_t kLineSeparator = 0x2028;

// The toolkit's line alignment reads Qt::AlignLeading as left whatever the text direction, so
// start is resolved against the paragraph's direction here.
Qt::Alignment alignmentOf(WindowsTextAlign align, bool rightToLeft) {
  // AlignAbsolute keeps left and right as physical sides, whatever the text direction.
  switch (align) {
    case WindowsTextAlign::left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case WindowsTextAlign::right: return Qt::AlignRight | Qt::AlignAbsolute;
    case WindowsTextAlign::center: return Qt::AlignHCenter;
    case WindowsTextAlign::justify: return Qt::AlignJustify;
    case WindowsTextAlign::start: break;
  }
  return (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

// Gives one level per UTF-16 code unit, matching QString indices; an odd level means
// right-to-left. If ICU fails, the base level filled in first stays for the whole text.
std::vector<uint8_t> bidiLevels(const QString& text, bool rightToLeft) {
  std::vector<uint8_t> levels(std::size_t(text.size()), rightToLeft ? 1 : 0);
  if (text.isEmpty()) return levels;
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(int32_t(text.size()), 0, &status);
  if (U_SUCCESS(status)) {
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                  rightToLeft ? 1 : 0, nullptr, &status);
    const UBiDiLevel* computed = U_SUCCESS(status) ? ubidi_getLevels(bidi, &status) : nullptr;
    // The computed levels belong to the bidi object, so they are copied before it is closed.
    if (computed && U_SUCCESS(status)) levels.assign(computed, computed + text.size());
  }
  if (bidi) ubidi_close(bidi);
  return levels;
}

}  // namespace

QFont windowsLayoutFont(const QString& family, double size, int weight, bool italic) {
  QFont font(family);
  font.setFamilies({family});
  // Without a paint device the layout sizes fonts at the default logical resolution.
  font.setPointSizeF(size * 72.0 / qt_defaultDpiY());
  font.setWeight(QFont::Weight(weight));
  font.setItalic(italic);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// --- building

WindowsParagraphBuilder::WindowsParagraphBuilder(WindowsParagraphStyle style)
    : paragraph_(new WindowsParagraph()) {
  paragraph_->style_ = std::move(style);
}

// Counts only while there is no text; later calls are ignored without an error. A negative width
// becomes 0, and a second call before any text replaces the first width.
void WindowsParagraphBuilder::addPlaceholder(double width) {
  if (paragraph_->text_.isEmpty()) paragraph_->placeholder_ = std::max(0.0, width);
}

void WindowsParagraphBuilder::addText(const QString& text, const WindowsRunStyle& style) {
  // Recorded before the text is appended, so the current length is the run's start: after 5 units,
  // a run of 3 starts at 5.
  paragraph_->runs_.push_back({int(paragraph_->text_.size()), int(text.size()), style});
  paragraph_->text_ += text;
}

// Moves the paragraph out, so the builder must not be used afterwards.
std::unique_ptr<WindowsParagraph> WindowsParagraphBuilder::build() {
  WindowsParagraph& p = *paragraph_;
  const bool rtl = p.style_.direction == WindowsTextDirection::rightToLeft;
  p.layout_ = std::make_unique<QTextLayout>(p.text_);
  // Qt otherwise drops most layout data at endLayout(), while the queries and paint() still need
  // it.
  p.layout_->setCacheEnabled(true);
  QTextOption option(alignmentOf(p.style_.alignment, rtl));
  option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  p.layout_->setTextOption(option);
  p.layout_->setFont(
      windowsLayoutFont(p.style_.family, p.style_.size, p.style_.weight, p.style_.italic));
  QList<QTextLayout::FormatRange> formats;
  for (const WindowsParagraph::Run& run : p.runs_) {
    // An empty run has nothing to format but stays in runs_, where layout() counts it as one unit
    // long.
    if (run.length == 0) continue;
    QTextCharFormat format;
    format.setFont(windowsLayoutFont(run.style.family, run.style.size, run.style.weight,
                                     run.style.italic));
    format.setForeground(run.style.color);
    format.setFontUnderline(run.style.underline);
    format.setFontStrikeOut(run.style.lineThrough);
    formats.append({run.start, run.length, format});
  }
  p.layout_->setFormats(formats);
  p.levels_ = bidiLevels(p.text_, rtl);
  return std::move(paragraph_);
}

// --- layout

WindowsParagraph::~WindowsParagraph() = default;

// Works in two passes: Qt first breaks the text into lines, then each line gets its height and
// position. It starts from cleared lines, so it can run again for another width.
void WindowsParagraph::layout(double width) {
  width_ = width;
  lines_.clear();
  const bool rtl = style_.direction == WindowsTextDirection::rightToLeft;
  const double indent = placeholder_.value_or(0);
  layout_->beginLayout();
  for (bool first = true;; first = false) {
    QTextLine line = layout_->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(0.0, width - (first ? indent : 0)));
  }
  layout_->endLayout();
  double y = 0;
  for (int k = 0; k < layout_->lineCount(); ++k) {
    QTextLine line = layout_->lineAt(k);
    const int start = line.textStart();
    const int end = start + line.textLength();
    double ascent = 0, descent = 0;
    bool factored = false;
    for (const Run& run : runs_) {
      // An empty run at 3 counts for a line covering 0 to 5, but not for one starting at 5.
      const bool overlaps = run.start < end && run.start + std::max(run.length, 1) > start;
      if (!overlaps) continue;
      const QFontMetricsF metrics(
          windowsLayoutFont(run.style.family, run.style.size, run.style.weight, run.style.italic));
      double a = metrics.ascent(), d = metrics.descent();
      if (run.style.heightFactor) {
        factored = true;
        // The difference is split evenly above and below. With factor 1.5, size 20, ascent 18 and
        // descent 6, the target is 30, so 3 goes to each side, giving 21 and 9. A small factor
        // makes the difference negative and tightens the line.
        const double extra = *run.style.heightFactor * run.style.size - (a + d);
        a += extra / 2;
        d += extra / 2;
      }
      ascent = std::max(ascent, a);
      descent = std::max(descent, d);
    }
    // Qt's own metrics apply when no run on the line has a height factor, and also when no run
    // overlaps it, as with an empty text.
    if (!factored) {
      ascent = line.ascent();
      descent = line.descent();
    }
    // In a right-to-left paragraph the placeholder sits at the right edge, so the shortened first
    // line still starts at 0.
    const double x = (k == 0 && !rtl) ? indent : 0;
    const double baseline = y + ascent;
    // Qt puts the baseline its own ascent below the line's position, so that ascent is taken off
    // again. With y 30, ascent 21 and Qt's ascent 18, the baseline is 51 and the position 33.
    line.setPosition(QPointF(x, baseline - line.ascent()));
    lines_.push_back({start, line.textLength(), y, baseline, ascent, descent, line.ascent(),
                      line.descent()});
    y += ascent + descent;
  }
  height_ = y;
}

double WindowsParagraph::alphabeticBaseline() const {
  return lines_.empty() ? 0 : lines_.front().baseline;
}

// Qt knows this width only after a layout, and it leaves out the placeholder, which is not in the
// text.
double WindowsParagraph::maxIntrinsicWidth() const {
  return layout_->maximumWidth() + placeholder_.value_or(0);
}

std::vector<WindowsLineMetrics> WindowsParagraph::lineMetrics() const {
  std::vector<WindowsLineMetrics> metrics;
  for (int k = 0; k < int(lines_.size()); ++k) {
    const QTextLine line = layout_->lineAt(k);
    const QRectF natural = line.naturalTextRect();
    const Line& l = lines_[k];
    // Entry k of lines_ matches Qt's line k; the horizontal values come from Qt, the vertical ones
    // from layout().
    metrics.push_back({natural.left(), natural.width(), l.baseline, l.ascent, l.descent,
                       l.ascent + l.descent});
  }
  return metrics;
}

int WindowsParagraph::lineOf(int textIndex) const {
  for (int k = 0; k < int(lines_.size()); ++k) {
    if (textIndex < lines_[k].start + lines_[k].length) return k;
  }
  return int(lines_.size()) - 1;
}

std::optional<WindowsGlyphInfo> WindowsParagraph::placeholderGlyph() const {
  if (!placeholder_ || lines_.empty()) return std::nullopt;
  const bool rtl = style_.direction == WindowsTextDirection::rightToLeft;
  // At width 300 a placeholder of 40 starts at 0, or at 260 in a right-to-left paragraph. Its box
  // has no height.
  const double left = rtl ? width_ - *placeholder_ : 0;
  return WindowsGlyphInfo{0, 1, QRectF(left, lines_.front().top, *placeholder_, 0), rtl};
}

// Takes text indices and returns indices shifted past the placeholder. Lines must exist, and
// `start` must lie inside the text because it indexes levels_.
WindowsGlyphInfo WindowsParagraph::clusterBetween(int start, int end) const {
  const int k = lineOf(start);
  const Line& l = lines_[k];
  const QTextLine line = layout_->lineAt(k);
  // The glyph runs of the cluster carry its advances where it really stands; the cursor edges
  // of a position where two directions meet may belong to the neighbour's run.
  double left = 0, right = 0;
  bool found = false;
  for (const QGlyphRun& run : line.glyphRuns(start, end - start)) {
    const QRectF rect = run.boundingRect();
    // The first rectangle sets both edges; otherwise the initial 0 would pull the left edge to the
    // margin.
    if (!found) left = rect.left(), right = rect.right(), found = true;
    left = std::min(left, rect.left());
    right = std::max(right, rect.right());
  }
  // Without glyphs the cursor edges have to do. They are put in order because the leading edge is
  // the right one in right-to-left text.
  if (!found) {
    const double a = line.cursorToX(start, QTextLine::Leading);
    const double b = line.cursorToX(start, QTextLine::Trailing);
    left = std::min(a, b);
    right = std::max(a, b);
  }
  const int shift = placeholder_ ? 1 : 0;
  return WindowsGlyphInfo{start + shift, end + shift,
                          QRectF(left, l.top, right - left, l.ascent + l.descent),
                          (levels_[std::size_t(start)] & 1) != 0};
}

std::optional<WindowsGlyphInfo> WindowsParagraph::cluster(int textIndex) const {
  if (textIndex < 0 || textIndex >= text_.size() || lines_.empty()) return std::nullopt;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
  finder.setPosition(textIndex);
  // An index inside a cluster moves back to its start. For a letter at 4 with a combining accent
  // at 5, index 5 gives the cluster from 4 to 6.
  const int start = finder.isAtBoundary() ? textIndex : int(finder.toPreviousBoundary());
  finder.setPosition(start);
  const int end = int(finder.toNextBoundary());
  return clusterBetween(start, end > start ? end : start + 1);
}

std::vector<WindowsGlyphInfo> WindowsParagraph::clusters(int from, int to) const {
  std::vector<WindowsGlyphInfo> found;
  if (lines_.empty() || from >= to) return found;
  // One boundary pass for the whole range: a finder costs a pass over the text.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
  finder.setPosition(from);
  int start = finder.isAtBoundary() ? from : int(finder.toPreviousBoundary());
  finder.setPosition(start);
  while (start < to && start < text_.size()) {
    int end = int(finder.toNextBoundary());
    // Each step moves at least one unit, so the loop ends even when the finder reports no further
    // boundary.
    if (end <= start) end = start + 1;
    found.push_back(clusterBetween(start, end));
    start = end;
  }
  return found;
}

std::optional<WindowsGlyphInfo> WindowsParagraph::glyphInfoAt(int index) const {
  if (placeholder_ && index == 0) return placeholderGlyph();
  return cluster(index - (placeholder_ ? 1 : 0));
}

std::optional<WindowsGlyphInfo> WindowsParagraph::closestGlyph(QPointF point) const {
  if (lines_.empty()) return std::nullopt;
  // A point above the first line takes the first and one below the last takes the last; a point
  // exactly on a shared edge takes the lower line.
  int k = 0;
  while (k + 1 < int(lines_.size()) && point.y() >= lines_[k].top + lines_[k].ascent + lines_[k].descent) ++k;
  const Line& line = lines_[k];
  std::vector<WindowsGlyphInfo> candidates;
  if (k == 0) {
    if (auto placeholder = placeholderGlyph()) candidates.push_back(*placeholder);
  }
  for (const WindowsGlyphInfo& glyph : clusters(line.start, line.start + line.length)) {
    // A line separator is no target, so a point beyond a forced break lands on the last real
    // character. A line holding only a separator falls back to that cluster below.
    if (text_[glyph.start - (placeholder_ ? 1 : 0)] != kLineSeparator) candidates.push_back(glyph);
  }
  if (candidates.empty()) {
    if (auto glyph = cluster(line.start)) candidates.push_back(*glyph);
  }
  std::optional<WindowsGlyphInfo> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const WindowsGlyphInfo& glyph : candidates) {
    const double x = point.x();
    const double distance = x < glyph.bounds.left()    ? glyph.bounds.left() - x
                            : x > glyph.bounds.right() ? x - glyph.bounds.right()
                                                       : 0;
    // The line is already chosen, so only horizontal distance counts, and on a tie the earlier
    // candidate stays.
    if (distance < bestDistance) bestDistance = distance, best = glyph;
  }
  return best;
}

WindowsTextPosition WindowsParagraph::positionAt(QPointF point) const {
  const std::optional<WindowsGlyphInfo> glyph = closestGlyph(point);
  if (!glyph) return {0, false};
  const double middle = glyph->bounds.center().x();
  // The half where reading begins gives the start index: the left half in left-to-right text, the
  // right half otherwise. The exact middle gives the end.
  const bool before = glyph->rightToLeft ? point.x() > middle : point.x() < middle;
  return before ? WindowsTextPosition{glyph->start, false} : WindowsTextPosition{glyph->end, true};
}

std::vector<WindowsTextBox> WindowsParagraph::boxesForRange(int start, int end,
                                                            WindowsBoxHeight height) const {
  std::vector<WindowsTextBox> boxes;
  if (lines_.empty() || end <= start) return boxes;
  const int shift = placeholder_ ? 1 : 0;
  if (placeholder_ && start == 0) boxes.push_back({placeholderGlyph()->bounds, placeholderGlyph()->rightToLeft});
  // With a placeholder, range 0 to 3 covers the placeholder and text units 0 to 2, end exclusive.
  const int from = std::max(start - shift, 0);
  const int to = std::min(end - shift, int(text_.size()));
  for (int k = 0; k < int(lines_.size()); ++k) {
    const Line& line = lines_[k];
    const int a = std::max(from, line.start);
    const int b = std::min(to, line.start + line.length);
    if (a >= b) continue;
    std::vector<WindowsTextBox> pieces;
    for (const WindowsGlyphInfo& glyph : clusters(a, b)) pieces.push_back({glyph.bounds, glyph.rightToLeft});
    // Text order and visual order differ in mixed directions, and the merge below compares only
    // neighbours, so the pieces are sorted from left to right.
    std::sort(pieces.begin(), pieces.end(), [](const WindowsTextBox& x, const WindowsTextBox& y) {
      return x.rect.left() < y.rect.left();
    });
    // For the line with baseline 51 and ascents 21 and 18, strut boxes start at 30 and the others
    // at 33.
    const double top = height == WindowsBoxHeight::strut ? line.top : line.baseline - line.naturalAscent;
    const double bottom = height == WindowsBoxHeight::strut ? line.top + line.ascent + line.descent
                                                            : line.baseline + line.naturalDescent;
    std::vector<WindowsTextBox> merged;
    for (const WindowsTextBox& piece : pieces) {
      // The 0.01 absorbs rounding between clusters: 0 to 10 and 10.005 to 20 become one box. A
      // change of direction starts a new box even when the pieces touch.
      if (!merged.empty() && piece.rect.left() <= merged.back().rect.right() + 0.01 &&
          piece.rightToLeft == merged.back().rightToLeft) {
        merged.back().rect.setRight(std::max(merged.back().rect.right(), piece.rect.right()));
      } else {
        merged.push_back(piece);
      }
    }
    for (WindowsTextBox& box : merged) {
      box.rect.setTop(top);
      box.rect.setBottom(bottom);
      boxes.push_back(box);
    }
  }
  return boxes;
}

void WindowsParagraph::paint(QPainter& painter, QPointF offset) const {
  if (!disposed_) layout_->draw(&painter, offset);
}

// Clearing lines_ makes the queries that check it return their empty results, and the flag keeps
// paint() from drawing.
void WindowsParagraph::dispose() {
  if (disposed_) return;
  disposed_ = true;
  layout_->clearLayout();
  lines_.clear();
}

}  // namespace quillary_vexa
