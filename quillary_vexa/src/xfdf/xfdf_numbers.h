#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

namespace quillary_vexa {

// The number grammar of older XFDF values, the same for every reader of them. A decimal is
// an optional sign, digits with an optional fraction (".5" and "5." both count) and an
// optional exponent; an integer is an optional sign and decimal digits. Nothing else is a
// number: no blanks, hex, "NaN" or "Infinity". Callers that trim do so first.
//
// A decimal too large for a double reads as an infinity of its sign, one too small as zero;
// callers that need finite values test for them.
std::optional<double> parseXfdfDecimal(QStringView text);
// Nothing when the value does not fit 64 bits.
std::optional<std::int64_t> parseXfdfInteger(QStringView text);

}  // namespace quillary_vexa
