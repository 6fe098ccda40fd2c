#pragma once

#include "controller/xfdf_expanded_context.h"

namespace quillary_vexa::expanded {

// Highlight, underline, strikeout and squiggly over the quadrilaterals of "coords": plain
// highlights and lines where the quads are upright, rasterised paths otherwise.
void migrateMarkup(Context& run);
// The squiggly line of one quad: a wave along the edge from p2 to p3, on p0's side, kept off
// the opposite edge; at most 8191 points. Refuses a quad no taller than the stroke and an edge
// of no length.
std::vector<LegacyPoint> squigglyWave(LegacyPoint p0, LegacyPoint p2, LegacyPoint p3, double strokeWidth);
// A stamp: its PNG or JPEG data placed at the rect's rotated corners.
void migrateStamp(Context& run);

}  // namespace quillary_vexa::expanded
