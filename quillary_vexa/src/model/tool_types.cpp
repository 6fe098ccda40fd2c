/*
 * Defines the rules for tools and their styles: grouping, defaults, limits, patching and a text
 * signature for favourites. Range checking is split in two: `validateToolStyle` applies bounds
 * shared by all tools, and `quillaryToolWidthLimit` gives the narrower width limit that callers
 * apply per tool.
 */
#include "model/tool_types.h"

#include "utils/exceptions.h"
#include "utils/number_format.h"

#include <QStringList>

#include <cmath>

namespace quillary_vexa {
namespace {

// Both ends are inclusive, and NaN or infinity fails, so a value that passes is also finite.
bool toolWithin(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

QString number(double value) { return QString::fromStdString(talvo::formatDouble(value)); }

}  // namespace

bool isQuillaryDrawingTool(QuillaryTool tool) {
  return tool == QuillaryTool::pen || tool == QuillaryTool::marker || tool == QuillaryTool::tape ||
         tool == QuillaryTool::shapes;
}

bool isQuillaryInkTool(QuillaryTool tool) {
  return isQuillaryDrawingTool(tool) || tool == QuillaryTool::stickyNote;
}

QuillaryToolStyle QuillaryToolStyle::copyWith(const QuillaryToolStylePatch& changes) const {
  return changes.applyTo(*this);
}

// Each test asks whether a field is present, not what it holds, so a patch can set
// `constrainShape` to false. The result is not range checked; the caller must validate it before
// use.
QuillaryToolStyle QuillaryToolStylePatch::applyTo(const QuillaryToolStyle& style) const {
  QuillaryToolStyle result = style;
  if (color) result.color = *color;
  if (markerOpacity) result.markerOpacity = *markerOpacity;
  if (width) result.width = *width;
  if (tapePattern) result.tapePattern = *tapePattern;
  if (shape) result.shape = *shape;
  if (selectionMode) result.selectionMode = *selectionMode;
  if (eraserMode) result.eraserMode = *eraserMode;
  if (eraserRadius) result.eraserRadius = *eraserRadius;
  if (constrainShape) result.constrainShape = *constrainShape;
  if (strokePattern) result.strokePattern = *strokePattern;
  return result;
}

// The position of a field is its only label, so reordering, adding or reformatting one changes the
// signature of the same favourite. Signatures stored or compared elsewhere would then stop
// matching.
QString QuillaryToolFavorite::signature() const {
  const QStringList fields{
      QLatin1String(quillaryName(tool)),
      QString::number(style.color),
      number(style.width),
      QLatin1String(quillaryName(style.shape)),
      QLatin1String(quillaryName(style.tapePattern)),
      QLatin1String(quillaryName(style.eraserMode)),
      number(style.eraserRadius),
      QLatin1String(quillaryName(style.selectionMode)),
      style.constrainShape ? QStringLiteral("true") : QStringLiteral("false"),
      QLatin1String(quillaryName(style.strokePattern)),
      number(style.markerOpacity),
  };
  return fields.join(QLatin1Char(':'));
}

// Starts from the struct's own defaults and overrides the colour, plus the width for marker and
// tape. Their widths of 3 and 4 stay below the limit of 8 for those tools.
QuillaryToolStyle quillaryDefaultToolStyle(QuillaryTool tool) {
  QuillaryToolStyle style;
  switch (tool) {
    case QuillaryTool::pen:
    case QuillaryTool::shapes:
      style.color = 0xFF295CDB;
      break;
    case QuillaryTool::marker:
      style.color = 0xFFFFFF00;
      style.width = 3;
      break;
    case QuillaryTool::eraser:
    case QuillaryTool::select:
    case QuillaryTool::hand:
      style.color = 0xFF606878;
      break;
    case QuillaryTool::textBox:
      style.color = 0xFF202634;
      break;
    case QuillaryTool::tape:
      style.color = 0xFF8CCBC3;
      style.width = 4;
      break;
    case QuillaryTool::stickyNote:
      style.color = 0xFFFFE59A;
      break;
  }
  return style;
}

// The 40 matches the upper width bound in `validateToolStyle`; raising it here alone would have no
// effect, since validation rejects a larger width first.
double quillaryToolWidthLimit(QuillaryTool tool) {
  return tool == QuillaryTool::marker || tool == QuillaryTool::tape ? 8 : 40;
}

// It isn't told which tool the style is for, so width 12 passes even if meant for a marker.
// Callers then clamp or refuse it against the tool's limit.
void validateToolStyle(const QuillaryToolStyle& style) {
  // The colour's channels are 8-bit, so its fractions always lie in [0, 1].
  if (!toolWithin(style.markerOpacity, 0.05, 1) ||
      !toolWithin(style.eraserRadius, 2, kQuillaryEraserRadiusLimit) ||
      !toolWithin(style.width, 0.5, 40)) {
    throw talvo::ArgumentError(QStringLiteral("Invalid tool style"));
  }
}

}  // namespace quillary_vexa
