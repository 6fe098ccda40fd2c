/*
 * Checks number text against a fixed grammar by hand, then lets std::from_chars compute the value.
 * The matrix reader splits its text and passes the parts to the decimal reader, so both accept the
 * same spellings, and then adds range and determinant tests. Text outside the grammar gives
 * nullopt rather than an exception.
 */
#include "xfdf/xfdf_numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace quillary_vexa {

namespace {

// ASCII digits only: QChar::isDigit would also accept digits of other scripts, which toLatin1
// cannot carry over to from_chars.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::optional<double> parseXfdfDecimal(QStringView text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const qsizetype mantissaStart = i;
  qsizetype integerDigits = 0;
  while (i < n && isDigit(text[i])) ++i, ++integerDigits;
  qsizetype fractionDigits = 0;
  if (i < n && text[i] == u'.') {
    ++i;
    while (i < n && isDigit(text[i])) ++i, ++fractionDigits;
  }
  // One digit on either side of the point is enough, so "5." and ".5" go on, while "", "-" and "."
  // stop here.
  if (integerDigits + fractionDigits == 0) return std::nullopt;
  const qsizetype mantissaEnd = i;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    qsizetype exponentDigits = 0;
    while (i < n && isDigit(text[i])) ++i, ++exponentDigits;
    // Without this test "1e+" would reach from_chars, which reads the 1 and leaves the rest.
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;

  // from_chars is locale-free; it takes no leading "+", so the sign is applied here.
  const std::string ascii = text.sliced(mantissaStart).toLatin1().toStdString();
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Out of range is either past the largest double or below the smallest: the mantissa's
    // leading digit position plus the exponent tells which.
    bool anyNonZero = false;
    qsizetype leading = 0;  // decimal exponent of the first non-zero digit, plus one
    // Drops by one per digit passed: "250" gives leading 3, "0.004" gives -2.
    qsizetype position = integerDigits;
    for (qsizetype k = mantissaStart; k < mantissaEnd; ++k) {
      const QChar c = text[k];
      if (c == u'.') continue;
      if (c != u'0') {
        anyNonZero = true;
        leading = position;
        break;
      }
      --position;
    }
    long long exponent = 0;
    if (mantissaEnd < n) {
      const std::string exponentText = text.sliced(mantissaEnd + 1).toLatin1().toStdString();
      const char* first = exponentText.data();
      if (*first == '+') ++first;
      const auto parsed = std::from_chars(first, exponentText.data() + exponentText.size(), exponent);
      // The exponent itself may not fit. Half the limit keeps its sign and leaves room to add
      // leading without overflow.
      if (parsed.ec == std::errc::result_out_of_range)
        exponent = exponentText[0] == '-' ? std::numeric_limits<long long>::min() / 2
                                          : std::numeric_limits<long long>::max() / 2;
    }
    // "1e400" gives 400 + 1 > 0, so infinity; "1e-400" gives -399, so zero.
    const bool huge = anyNonZero && exponent + leading > 0;
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != ascii.data() + ascii.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> parseXfdfInteger(QStringView text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i == n) return std::nullopt;
  for (qsizetype k = i; k < n; ++k)
    if (!isDigit(text[k])) return std::nullopt;
  std::string ascii = text.sliced(i).toLatin1().toStdString();
  // The minus goes back in before conversion, because the magnitude of -9223372036854775808 alone
  // would not fit.
  if (negative) ascii.insert(ascii.begin(), '-');
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
  return value;
}

std::optional<XfdfMatrix> parseXfdfMatrix(QStringView text) {
  static const QRegularExpression kSeparators(QStringLiteral("[,\\s]+"));
  // A run of separators splits once, but a leading or trailing comma leaves an empty part, making
  // seven and a refusal.
  const QStringList parts = text.trimmed().toString().split(kSeparators);
  if (parts.size() != 6) return std::nullopt;
  XfdfMatrix m{};
  for (int i = 0; i < 6; ++i) {
    const std::optional<double> value = parseXfdfDecimal(parts[i]);
    if (!value || !std::isfinite(*value) || std::abs(*value) > 1e9) return std::nullopt;
    m[i] = *value;
  }
  // [1, 2, 2, 4, 0, 0] has determinant 0 and is refused, as it could not be inverted.
  if (!(std::abs(m[0] * m[3] - m[1] * m[2]) >= 1e-12)) return std::nullopt;
  return m;
}

}  // namespace quillary_vexa
