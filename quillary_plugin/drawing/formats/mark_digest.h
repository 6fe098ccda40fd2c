#pragma once

#include <cstdint>
#include <string>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

// One drawing in the canonical form the annotation store keeps it in: a small metadata form
// (the drawing with its points cut to a seed, as a one-drawing session file) and the stream of
// all its samples. The digest here and the store's mark objects share this form.
namespace quillary::drawing {

inline constexpr size_t kMarkSamplePieceSize = 1024;

// Throws "Invalid annotation mark sample" unless both coordinates are finite and within 0..1,
// or -4..5 for a cubic path, whose control points may leave the page.
void checkAnnotationMarkSample(Point sample, uint32_t pathKind);

// The page-local drawing with its sticky parent cleared and its points (and widths) cut to the
// seed: the first 2 points of pen, marker, Tape and Pencil strokes (4 for a cubic path), the
// first rectangle of a highlight, every point of other kinds; validated as the only drawing of
// a strict one-page session, whose messages pass through.
Mark annotationMarkMetadata(const Mark& drawing);

// 64 lower-case hex digits naming the drawing's content on a page of that size: the metadata
// session, sticky parent, point count and width flag hashed once, then one chained hash per
// piece of up to 1024 samples. The stored bounds do not enter it.
std::string canonicalMarkBytes(const Mark& drawing, PageSize pageSize);

}  // namespace quillary::drawing
