/*
 * Checks that a text anchor names a non-empty run within the limits and carries a well-formed
 * digest.
 */
#include "drawing/geometry/pdf_text_anchor.h"

#include "desktop/error.h"
#include "desktop/sha256.h"

namespace quillary::drawing {

void validatePdfTextAnchor(const PdfTextAnchor& anchor) {
  // Summed in 64 bits, so the end cannot wrap although the fields are not range-checked yet.
  const uint64_t end = uint64_t{anchor.start} + anchor.length;
  const bool valid = anchor.length >= 1 && anchor.length <= kPdfTextAnchorMaxLength &&
                     anchor.start < kPdfTextAnchorLimit && end <= kPdfTextAnchorLimit &&
                     isLowerHexDigest(anchor.textDigest);
  if (!valid) throw Error("Invalid PDF text anchor");
}

}  // namespace quillary::drawing
