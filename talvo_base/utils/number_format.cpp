/*
 * Turns a double into text by taking the shortest digits and exponent from std::to_chars and
 * placing the decimal point itself.
 */
#include "utils/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace talvo {

std::string formatDouble(double value, WholeNumber whole) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) {
    std::string zero = std::signbit(value) ? "-0" : "0";
    return whole == WholeNumber::KeepPointZero ? zero + ".0" : zero;
  }

  // Shortest round-trip digits in scientific form: "d.ddde±x".
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string scientific(buffer, result.ptr);
  const auto ePos = scientific.find('e');
  std::string mantissa = scientific.substr(0, ePos);
  // The exponent after "e" is signed and zero-padded, as in "1.5e-07"; atoi gives -7, so the
  // padding is not copied into the result.
  const int exponent = std::atoi(scientific.c_str() + ePos + 1);

  const bool negative = mantissa[0] == '-';
  std::string digits;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  const std::string sign = negative ? "-" : "";

  // 1.5e-7 has digits "15" and exponent -7, giving "1.5e-7"; 1e21 has the single digit "1", so no
  // point is written: "1e+21".
  if (exponent >= 21 || exponent < -6) {
    std::string text = sign + digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += exponent >= 0 ? "e+" : "e-";
    text += std::to_string(std::abs(exponent));
    return text;
  }

  std::string text;
  // 1234.5 arrives as "1.2345e+03": digits "12345", exponent 3, so the point goes after 4 digits.
  const int pointAt = exponent + 1;  // digits before the decimal point
  if (pointAt <= 0) {
    // 0.00012 has digits "12" and pointAt -3, so three zeros go between the point and the digits.
    text = "0." + std::string(static_cast<size_t>(-pointAt), '0') + digits;
  } else if (static_cast<size_t>(pointAt) >= digits.size()) {
    // 1500 has digits "15" and pointAt 4, so two zeros fill it up to "1500" before the optional
    // ".0".
    text = digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0');
    if (whole == WholeNumber::KeepPointZero) text += ".0";
  } else {
    text = digits.substr(0, static_cast<size_t>(pointAt)) + "." +
           digits.substr(static_cast<size_t>(pointAt));
  }
  return sign + text;
}

}  // namespace talvo
