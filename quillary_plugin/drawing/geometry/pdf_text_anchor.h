#pragma once

#include <cstdint>
#include <string>

namespace quillary::drawing {

// The run of PDF text a comment is attached to.
struct PdfTextAnchor {
  uint32_t start = 0;      // character offset
  uint32_t length = 0;     // characters
  std::string textDigest;  // 64 lower-case hex digits
  friend bool operator==(const PdfTextAnchor&, const PdfTextAnchor&) = default;
};

inline constexpr uint32_t kPdfTextAnchorLimit = 2097152;
inline constexpr uint32_t kPdfTextAnchorMaxLength = 16384;

// Throws "Invalid PDF text anchor".
void validatePdfTextAnchor(const PdfTextAnchor& anchor);

}  // namespace quillary::drawing
