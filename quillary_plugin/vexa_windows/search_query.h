#pragma once

#include <string>

#include "vexa/encodable_value.h"

namespace quillary::vexa_windows {

// The "search" argument: 1..1024 bytes of UTF-8 without NUL ("Invalid command identity or
// text"), strictly decoded to 1..256 UTF-16 units ("Invalid PDF search Unicode or length").
std::u16string readSearchQuery(const vexa::EncodableValue& value);

}  // namespace quillary::vexa_windows
