/*
 * Turns one requested style change into replacement copies of the drawings and leaves the input
 * untouched. The request is first checked for ranges, then against a summary of what the whole
 * selection supports, and copies are built after both pass, so a refused request yields no edits
 * at all. Every drawing is then copied, changed part by part and returned as an edit if its fill
 * or stroke differs from the source.
 */
#include "drawing/session/selection_style_edit.h"

#include <cmath>

#include "desktop/error.h"
#include "drawing/geometry/selection_style.h"
#include "drawing/geometry/stroke_pattern.h"

namespace quillary::drawing {
namespace {

bool inRange(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

bool isColor(const std::array<double, 3>& color) {
  return inRange(color[0], 0, 1) && inRange(color[1], 0, 1) && inRange(color[2], 0, 1);
}

// Fill colours count only when both drawings are filled, so two unfilled drawings with different
// stored colours compare as equal.
bool sameFill(const Mark& a, const Mark& b) {
  return a.hasFill == b.hasFill && (!a.hasFill || a.fillColor == b.fillColor);
}

// Compares the fields an edit can alter. A new editable stroke field must be added here, or
// changes to it alone would be dropped as no change.
bool sameStyle(const StrokeStyle& a, const StrokeStyle& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.width == b.width &&
         a.opacity == b.opacity && a.patternKind == b.patternKind &&
         a.patternPhase == b.patternPhase;
}

}  // namespace

std::vector<DrawingEdit> editSelectionStyle(std::span<const Mark> drawings,
                                            const SelectionStyleEdit& edit) {
  if (edit.setColor && !isColor(edit.color)) throw Error("Invalid selection color");
  if (edit.setWidth && !inRange(edit.width, 0.25, 40)) {
    throw Error("Invalid selection stroke width");
  }
  if (edit.setOpacity && !inRange(edit.opacity, 0.05, 1)) {
    throw Error("Invalid selection opacity");
  }
  if (edit.setPattern && edit.pattern > kDottedPattern) {
    throw Error("Invalid selection stroke pattern");
  }
  // The fill colour matters only when the fill is being switched on, so a request to remove the
  // fill passes with any colour.
  if (edit.setFill && edit.fillOn && !isColor(edit.fillColor)) throw Error("Invalid shape fill");

  const SelectionStyleSummary summary = summarizeSelectionStyle(drawings);
  if ((edit.setColor && !summary.canColor) || (edit.setWidth && !summary.canWidth) ||
      (edit.setOpacity && !summary.canOpacity) || (edit.setPattern && !summary.canPattern) ||
      (edit.setFill && !summary.canFill)) {
    throw Error("This style change is not supported by every selected drawing");
  }

  std::vector<DrawingEdit> edits;
  for (const Mark& drawing : drawings) {
    Mark changed = drawing;
    StrokeStyle& style = changed.style;
    if (edit.setColor) {
      style.red = edit.color[0];
      style.green = edit.color[1];
      style.blue = edit.color[2];
    }
    if (edit.setWidth) {
      if (drawing.style.patternKind != kSolidPattern) {
        // The dashes keep their place along the stroke.
        const StrokePatternLengths lengths = strokePatternLengths(drawing.style);
        // Whole periods are dropped first and the remainder grows with the width. With a period of
        // 10, phase 23 and a width going from 2 to 4, the phase becomes 3 and then 6.
        style.patternPhase = std::fmod(style.patternPhase, lengths.dash + lengths.gap) *
                             edit.width / drawing.style.width;
      }
      style.width = edit.width;
    }
    if (edit.setOpacity) style.opacity = edit.opacity;
    // A different pattern starts at phase 0, which also discards the phase rescaled above; asking
    // for the current pattern keeps it.
    if (edit.setPattern && edit.pattern != style.patternKind) {
      style.patternKind = edit.pattern;
      style.patternPhase = 0;
    }
    if (edit.setFill) {
      changed.fillColor = edit.fillColor;
      changed.hasFill = edit.fillOn;
    }
    if (sameFill(changed, drawing) && sameStyle(style, drawing.style)) continue;
    edits.push_back({drawing.identity, std::move(changed)});
  }
  return edits;
}

}  // namespace quillary::drawing
