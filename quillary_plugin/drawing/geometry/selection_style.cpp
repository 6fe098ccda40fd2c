/*
 * Reduces a selection to one summary in a single pass. An edit permission such as colour or width
 * starts true and is lost as soon as one drawing is locked or of a kind that does not support it,
 * while the locked and ungroup flags need just one drawing to set them. Style values are compared
 * with the first drawing's, and those are the values reported. A uniform flag is joined with its
 * permission at the end, so the two must be read together with the value.
 */
#include "drawing/geometry/selection_style.h"

namespace quillary::drawing {
namespace {

bool isNilStyleId(const Uuid& id) { return id == Uuid{}; }

// The range test relies on the numeric order of the kind constants: renumbering them, or adding
// one between pen and marker, changes what counts as a stroke here and in isTransformable.
bool isStrokeKind(uint32_t kind) {
  return (kind >= kPenKind && kind <= kMarkerKind) || kind == kTapeKind || kind == kPencilKind ||
         kind == kPolygonKind;
}

// A text box depends on its input mode as well as its kind, so this takes the whole drawing where
// the other kind tests take a number.
bool isTransformable(const Mark& drawing) {
  const uint32_t kind = drawing.kind;
  if (kind == kTextBoxKind) return drawing.textInputMode == 0;
  return (kind >= kPenKind && kind <= kMarkerKind) || kind == kTapeKind || kind == kPencilKind ||
         kind == kImageKind || kind == kPolygonKind || kind == kStickyNoteKind;
}

bool isFillable(uint32_t kind) {
  return kind == kRectangleKind || kind == kEllipseKind || kind == kPolygonKind;
}

// Colours matter only when both drawings are filled, so a colour left on an unfilled drawing does
// not make the selection mixed.
bool sameFill(const Mark& a, const Mark& b) {
  if (a.hasFill != b.hasFill) return false;
  return !a.hasFill || a.fillColor == b.fillColor;
}

}  // namespace

SelectionStyleSummary summarizeSelectionStyle(std::span<const Mark> drawings) {
  SelectionStyleSummary summary;
  summary.count = drawings.size();
  // front() below needs at least one drawing.
  if (drawings.empty()) return summary;

  const Mark& first = drawings.front();
  bool canColor = true, canWidth = true, canOpacity = true, canTransform = true;
  bool canPattern = true, canFill = true;
  bool colorUniform = true, widthUniform = true, opacityUniform = true, patternUniform = true;
  // Starts false when the first drawing has no group. Otherwise two ungrouped drawings, whose nil
  // ids are equal, would pass for members of one group and could not be grouped.
  bool sameGroupAsFirst = !isNilStyleId(first.group);
  for (const Mark& drawing : drawings) {
    const uint32_t kind = drawing.kind;
    const bool unlocked = !drawing.locked;
    const bool stroke = isStrokeKind(kind);
    canColor = canColor && unlocked && (stroke || kind == kTextHighlightKind);
    canWidth = canWidth && unlocked && stroke;
    canOpacity =
        canOpacity && unlocked &&
        (kind == kImageKind || kind == kTextHighlightKind || (stroke && kind != kTapeKind));
    canTransform = canTransform && unlocked && isTransformable(drawing);
    canPattern = canPattern && unlocked && stroke && kind != kTapeKind && kind != kPencilKind &&
                 drawing.widthProfile.empty();
    canFill = canFill && unlocked && isFillable(kind);
    summary.fillMixed = summary.fillMixed || !sameFill(drawing, first);
    summary.anyLocked = summary.anyLocked || drawing.locked;
    // One grouped drawing is enough, and a lock does not prevent it.
    summary.canUngroup = summary.canUngroup || !isNilStyleId(drawing.group);
    sameGroupAsFirst = sameGroupAsFirst && drawing.group == first.group;
    // Written out so that a NaN component never matches.
    colorUniform = colorUniform && drawing.style.red == first.style.red &&
                   drawing.style.green == first.style.green &&
                   drawing.style.blue == first.style.blue;
    widthUniform = widthUniform && drawing.style.width == first.style.width;
    opacityUniform = opacityUniform && drawing.style.opacity == first.style.opacity;
    patternUniform = patternUniform && drawing.style.patternKind == first.style.patternKind;
  }
  summary.canColor = canColor;
  summary.canWidth = canWidth;
  summary.canOpacity = canOpacity;
  // Two drawings of the same group give false; add an ungrouped third and the selection can be
  // grouped again.
  summary.canGroup = drawings.size() > 1 && !sameGroupAsFirst;
  summary.canTransform = canTransform;
  summary.canPattern = canPattern;
  summary.canFill = canFill;
  summary.color = {first.style.red, first.style.green, first.style.blue};
  // Three locked red pens still report red as the colour, but with the uniform flag false.
  summary.colorUniform = canColor && colorUniform;
  summary.width = first.style.width;
  summary.widthUniform = canWidth && widthUniform;
  summary.opacity = first.style.opacity;
  summary.opacityUniform = canOpacity && opacityUniform;
  summary.pattern = first.style.patternKind;
  summary.patternUniform = canPattern && patternUniform;
  summary.fillColor = first.fillColor;
  summary.hasFill = canFill && !summary.fillMixed && first.hasFill;
  return summary;
}

}  // namespace quillary::drawing
