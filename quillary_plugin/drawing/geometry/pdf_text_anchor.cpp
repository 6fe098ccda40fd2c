#include "drawing/geometry/pdf_text_anchor.h"

#include "desktop/error.h"

namespace quillary::drawing {

void validatePdfTextAnchor(const PdfTextAnchor& anchor) {
  const uint64_t end = uint64_t{anchor.start} + anchor.length;
  bool valid = anchor.length >= 1 && anchor.length <= kPdfTextAnchorMaxLength &&
               anchor.start < kPdfTextAnchorLimit && end <= kPdfTextAnchorLimit &&
               anchor.textDigest.size() == 64;
  for (size_t i = 0; valid && i < anchor.textDigest.size(); ++i) {
    const char c = anchor.textDigest[i];
    valid = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  }
  if (!valid) throw Error("Invalid PDF text anchor");
}

}  // namespace quillary::drawing
