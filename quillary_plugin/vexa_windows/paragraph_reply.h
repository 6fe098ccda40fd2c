#pragma once

#include <string>

#include "vexa/encodable_value.h"
#include "windows/native_paragraph_cache.h"
#include "windows/native_paragraph_request.h"

namespace quillary::vexa_windows {

// The native layout of one paragraph as the app's text renderer reads it: scalars, then one
// flat typed list per attribute with a fixed stride (2 per line and per cell range, 4 per cell
// bound, 1 offset and 3 position values per caret stop), and the hit and the raster when the
// request asked for them. The raster's pixels are moved out of the layout.
vexa::EncodableValue encodeParagraphLayout(windows::NativeParagraphLayout&& layout,
                                           const windows::NativeParagraphRequest& request,
                                           const std::string& archiveDigest);

}  // namespace quillary::vexa_windows
