#pragma once

#include <optional>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// The straightened two-point drawing of a held pen, marker or Tape stroke that runs roughly
// from one point to another; nothing when the stroke does not qualify. Throws
// "Shape recognition point budget exceeded", "Invalid shape recognition page" or
// "Invalid recognition point".
std::optional<Mark> recognizeShape(const Mark& drawing, PageSize pageSize);

}  // namespace quillary::drawing
