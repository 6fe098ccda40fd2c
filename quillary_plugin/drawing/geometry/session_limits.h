#pragma once

#include <cstdint>

namespace quillary::drawing {

// Validation modes of sessions, catalogs and codecs.
inline constexpr uint32_t kStrictValidation = 0;
inline constexpr uint32_t kTrustedValidation = 1;

// Drawing caps of the strict mode; operations below the session (partial erase) honour them too.
inline constexpr uint64_t kSessionMaxDrawings = 10000;
inline constexpr uint64_t kSessionMaxPoints = 500000;
inline constexpr uint64_t kSessionMaxContentBytes = 1048576;

}  // namespace quillary::drawing
