#pragma once

#include <array>
#include <vector>

#include "document/page_scene.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/variable_ink.h"

// Path writing shared by the scene and batch builders; not part of the document's interface.
namespace quillary::desktop {

// The widest a revealed Tape is drawn, in page units, by both builders.
inline constexpr double kRevealedTapeWidth = 1.5;

void appendMove(std::vector<double>& path, Point p);
void appendLine(std::vector<double>& path, Point p);
void appendCubic(std::vector<double>& path, const CubicSegment& segment);
void appendOval(std::vector<double>& path, double left, double top, double width,
                double height);
// Discs as ovals, quadrilaterals as closed polygons.
void appendRibbon(std::vector<double>& path, const InkRibbon& ribbon);

// A solid, round-capped style of that colour, width and opacity 1.
drawing::StrokeStyle paperStyle(const std::array<double, 3>& color, double width);

// The Tape's pattern pieces over its bounds grown by half its width; sets the item's width
// and fill as the pieces ask.
void appendTapePattern(DesktopSceneItem& item, const drawing::Mark& tape,
                       const BoundingBox& bounds, PageSize pageSize);

}  // namespace quillary::desktop
