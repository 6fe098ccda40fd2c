#pragma once

#include <QStringView>

#include <array>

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

// A page matrix [a, b, c, d, e, f]: the text trimmed and split on runs of commas and white
// space into six decimals, each finite with magnitude at most 1e9, with |ad - bc| >= 1e-12.
using XfdfMatrix = std::array<double, 6>;
std::optional<XfdfMatrix> parseXfdfMatrix(QStringView text);

}  // namespace quillary_vexa
