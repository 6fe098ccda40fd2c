#pragma once

#include <span>

#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// Strict history budgets of the images and rich text that a session's ledger keeps alive.
inline constexpr uint64_t kHistoryRichTextBudgetBytes = 16777216;
inline constexpr size_t kHistoryMaxImageAssets = 128;
inline constexpr uint64_t kHistoryMaxEncodedImageBytes = 67108864;
inline constexpr uint64_t kHistoryMaxDecodedImageBytes = 134217728;

// All members of a group lie on one page. Throws "A drawing group cannot span pages".
void checkGroupPages(std::span<const Mark> drawings);

// Finite and within [0.05, 1].
bool isValidInkWidthSample(double value);

}  // namespace quillary::drawing
