// The geometry that editing asks of a prepared text box: caret, selection, caret movement,
// the position under a point and checklist markers.
#include "windows/scene_text.h"

#include "utils/exceptions.h"
#include "windows/scene_values.h"

#include <algorithm>
#include <cmath>

namespace quillary_vexa {

namespace {

using scene_values::formatError;

// Left and top edges count as inside, right and bottom do not, so two rectangles that share an
// edge do not both claim a point on it. An empty rectangle contains nothing.
bool containsPoint(const QRectF& rect, QPointF point) {
  return point.x() >= rect.left() && point.y() >= rect.top() && point.x() < rect.right() &&
         point.y() < rect.bottom();
}

}  // namespace

// Both ends count, so the caret after the last character still belongs to its paragraph: with
// start 0 and the text "abc", offsets 0 to 3 match. The result points into `layouts_` and must not
// be kept across a new layout.
const WindowsTextParagraphLayout* WindowsSceneText::layoutContaining(int offset) const {
  for (const WindowsTextParagraphLayout& layout : layouts_) {
    if (offset >= layout.start && offset <= layout.start + layout.text.size()) return &layout;
  }
  // Reached for an offset no laid-out paragraph covers, such as one in text below the point where
  // the layout stopped.
  return nullptr;
}

// An empty result also means the caret lies outside the box; scrollToCaret and horizontalPosition
// use it as their test of visibility.
std::optional<QRectF> WindowsSceneText::caretRect(WindowsTextPosition position) const {
  const std::optional<QRectF> caret = unclippedCaret(position);
  if (!caret) return std::nullopt;
  const QRectF shown = *caret & bounds();
  if (shown.isEmpty()) return std::nullopt;
  return shown;
}

void WindowsSceneText::scrollToCaret(WindowsTextPosition position) {
  requireLayout();
  // With a scroll in place the caret is measured again even if it shows, because the text may have
  // to move back to the top.
  if (scrollTop_ == 0 && caretRect(position)) return;
  // Measured unscrolled over every paragraph: the layout otherwise stops below the box.
  scrollTop_ = 0;
  everyParagraph_ = true;
  std::optional<QRectF> caret;
  try {
    release();
    prepare();
    caret = unclippedCaret(position);
  } catch (...) {
    // Reset on failure too, or later layouts would go on past the bottom of the box.
    everyParagraph_ = false;
    throw;
  }
  everyParagraph_ = false;
  // In a box 100 high, a caret whose bottom is at 130 gives a scroll of 30, and one at 80 gives 0.
  scrollTop_ = caret && caret->bottom() > height() ? caret->bottom() - height() : 0;
  // prepare does nothing on a box already laid out, so the measuring layout has to be released
  // first.
  release();
  prepare();
}

// Finds the glyph beside the offset and takes one of its edges, or falls back to line metrics
// where there is no glyph. Throws for an offset outside the text or inside a surrogate pair.
std::optional<QRectF> WindowsSceneText::unclippedCaret(WindowsTextPosition position) const {
  requireLayout();
  if (!windowsTextScalarBoundary(plainText_, position.offset)) {
    formatError("Invalid desktop caret position");
  }
  const WindowsTextParagraphLayout* layout = layoutContaining(position.offset);
  if (!layout) return std::nullopt;
  const int pos = position.offset - layout->start;
  if (!windowsTextScalarBoundary(layout->text, pos)) formatError("Desktop caret splits a scalar");
  const WindowsParagraph& paragraph = *layout->paragraph;
  // U+2028 breaks a line inside a paragraph. Right after it an upstream caret would attach to the
  // line above, so it is treated as downstream.
  const bool atLineStart = pos == 0 || layout->text[pos - 1] == QChar(0x2028);
  bool forward = !position.upstream || atLineStart;
  // Downstream takes the glyph after the caret, upstream the one before: offset 3 behind one
  // placeholder gives index 4 or 3.
  int glyphIndex = pos + layout->placeholderCount - (forward ? 0 : 1);
  // A paragraph with placeholders but no text puts the caret on the trailing edge of its last
  // placeholder.
  if (layout->text.isEmpty() && layout->placeholderCount > 0) {
    forward = false;
    glyphIndex = layout->placeholderCount - 1;
  }
  std::optional<WindowsGlyphInfo> glyph;
  if (!layout->text.isEmpty() || layout->placeholderCount > 0) {
    glyph = paragraph.glyphInfoAt(glyphIndex);
    // The index fell inside a glyph that began earlier, so the caret moves on to the glyph that
    // follows: for a glyph spanning 4 to 6, index 5 becomes 6.
    if (forward && glyph && glyph->start < glyphIndex) glyph = paragraph.glyphInfoAt(glyph->end);
  }
  double left = 0, top = 0, bottom = 0;
  if (!glyph) {
    const std::vector<WindowsLineMetrics> lines = paragraph.lineMetrics();
    if (lines.empty()) {
      bottom = layout->firstRunSize;
    } else {
      const WindowsLineMetrics& line = pos == 0 ? lines.front() : lines.back();
      // Left-to-right text starts at the left and ends at the right; right-to-left text is
      // mirrored.
      left = atLineStart == layout->rightToLeft ? line.left + line.width : line.left;
      top = line.baseline - line.ascent;
      bottom = top + std::max(line.height, layout->firstRunSize);
    }
  } else {
    const std::vector<WindowsTextBox> boxes =
        paragraph.boxesForRange(glyph->start, glyph->end, WindowsBoxHeight::strut);
    if (boxes.empty()) return std::nullopt;
    // The caret stands on the near side of its glyph: downstream in left-to-right text that is the
    // left edge of the next glyph, upstream the right edge of the previous one.
    const bool rightEdge = forward == glyph->rightToLeft;
    const QRectF& box = rightEdge ? boxes.back().rect : boxes.front().rect;
    left = rightEdge ? box.right() : box.left();
    top = box.top();
    bottom = top + std::max(box.height(), layout->firstRunSize);
  }
  // A line that ends at the box's right edge (right-to-left start, right alignment) puts its
  // edge caret there; the one-unit caret stands just inside instead of being clipped away.
  const double x = std::min(left + layout->offset.x(), width() - 1);
  return QRectF(QPointF(x, top + layout->offset.y()), QPointF(x + 1, bottom + layout->offset.y()));
}

std::vector<QRectF> WindowsSceneText::selectionRects(int start, int end) const {
  requireLayout();
  if (start < 0 || end < start || !windowsTextScalarBoundary(plainText_, start) ||
      !windowsTextScalarBoundary(plainText_, end)) {
    formatError("Invalid desktop text selection");
  }
  std::vector<QRectF> rects;
  for (const WindowsTextParagraphLayout& layout : layouts_) {
    // The range is cut to this paragraph: 2 to 9 against a paragraph starting at 5 with 10 units
    // gives 0 to 4. Paragraphs outside the range end with `to` at or below `from`.
    const int from = std::max(start, layout.start) - layout.start;
    const int to = std::min(end, layout.start + int(layout.text.size())) - layout.start;
    if (to <= from) continue;
    if (!windowsTextScalarBoundary(layout.text, from) || !windowsTextScalarBoundary(layout.text, to)) {
      formatError("Desktop text selection splits a scalar");
    }
    for (const WindowsTextBox& box : layout.paragraph->boxesForRange(
             from + layout.placeholderCount, to + layout.placeholderCount,
             WindowsBoxHeight::tight)) {
      const QRectF rect = box.rect.translated(layout.offset) & bounds();
      if (!rect.isEmpty()) rects.push_back(rect);
    }
  }
  return rects;
}

// Moves by what is seen, not by offset: first to the glyph beside the caret, then to the other
// side of a line wrap, then into the neighbouring paragraph. Without a visible target there is no
// result.
std::optional<WindowsTextPosition> WindowsSceneText::horizontalPosition(
    WindowsTextPosition position, int direction) const {
  if (direction != -1 && direction != 1) {
    throw talvo::ArgumentError(QStringLiteral("Invalid caret direction"),
                               QStringLiteral("direction"));
  }
  const std::optional<QRectF> current = caretRect(position);
  const WindowsTextParagraphLayout* layout = layoutContaining(position.offset);
  if (!current || !layout) return std::nullopt;
  const WindowsParagraph& paragraph = *layout->paragraph;
  const int local = position.offset - layout->start;
  const int length = int(layout->text.size());
  // Half a unit at most, less beside a narrow glyph, so the probe does not jump over it: a glyph
  // 0.6 wide gives 0.3.
  double probe = 0.5;
  for (int index : {local + layout->placeholderCount - 1, local + layout->placeholderCount}) {
    if (index < 0) continue;
    if (auto glyph = paragraph.glyphInfoAt(index); glyph && glyph->bounds.width() > 0) {
      probe = std::min(probe, glyph->bounds.width() / 2);
    }
  }
  const QPointF point(current->left() + direction * probe, current->center().y());
  if (auto glyph = paragraph.closestGlyph(point - layout->offset)) {
    const bool glyphForward =
        (!glyph->rightToLeft && direction > 0) || (glyph->rightToLeft && direction < 0);
    const int candidate =
        std::clamp((glyphForward ? glyph->end : glyph->start) - layout->placeholderCount, 0,
                   length) +
        layout->start;
    // Moving to a glyph's logical end yields an upstream caret, which stays on that glyph's line
    // when the line wraps there.
    const WindowsTextPosition moved{candidate, glyphForward};
    if (candidate != position.offset && windowsTextScalarBoundary(plainText_, candidate) &&
        caretRect(moved)) {
      return moved;
    }
  }
  const bool logicalForward = (direction == 1) != layout->rightToLeft;
  // At a wrap one offset has two carets, at the end of one line and the start of the next. The
  // other one is taken if it lies on the line in the direction of travel.
  const WindowsTextPosition flipped{position.offset, !position.upstream};
  if (auto other = caretRect(flipped)) {
    const double dy = other->center().y() - current->center().y();
    if (std::abs(dy) > 0.5 && (logicalForward ? dy > 0 : dy < 0)) return flipped;
  }
  int next = -1;
  // At a paragraph's edge one more unit steps over the break: from offset 3, the end of "abc" at
  // start 0, to 4.
  if (local == length && logicalForward) next = position.offset + 1;
  if (local == 0 && !logicalForward) next = position.offset - 1;
  if (next >= 0 && next <= plainText_.size()) {
    const WindowsTextPosition moved{next, false};
    if (caretRect(moved)) return moved;
  }
  return std::nullopt;
}

std::optional<WindowsTextPosition> WindowsSceneText::positionAt(QPointF point) const {
  requireLayout();
  if (layouts_.empty() || !containsPoint(bounds(), point)) return std::nullopt;
  const WindowsTextParagraphLayout* candidate = &layouts_.front();
  // A point in the gap between two paragraphs goes to the upper one: with paragraphs at 0 to 20
  // and 30 to 50, y 25 picks the first.
  for (const WindowsTextParagraphLayout& layout : layouts_) {
    if (point.y() < layout.offset.y()) break;
    candidate = &layout;
    if (point.y() < layout.offset.y() + layout.paragraph->height()) break;
  }
  const WindowsTextPosition found = candidate->paragraph->positionAt(point - candidate->offset);
  int offset = std::clamp(found.offset - candidate->placeholderCount, 0,
                          int(candidate->text.size()));
  // An offset inside a surrogate pair has a unit on both sides, so one step either way stays
  // within the text.
  if (!windowsTextScalarBoundary(candidate->text, offset)) offset += found.upstream ? -1 : 1;
  return WindowsTextPosition{candidate->start + offset, found.upstream};
}

std::optional<WindowsChecklistTarget> WindowsSceneText::checklistAt(QPointF point) const {
  requireLayout();
  for (const WindowsTextParagraphLayout& layout : layouts_) {
    if (layout.checklist && containsPoint(layout.checklist->rect, point)) return layout.checklist;
  }
  return std::nullopt;
}

std::vector<WindowsChecklistTarget> WindowsSceneText::checklistTargets() const {
  requireLayout();
  std::vector<WindowsChecklistTarget> targets;
  for (const WindowsTextParagraphLayout& layout : layouts_) {
    if (layout.checklist && !layout.checklist->rect.isEmpty()) targets.push_back(*layout.checklist);
  }
  return targets;
}

}  // namespace quillary_vexa
