/*
 * Checks and decodes UTF-8 strictly and measures text in UTF-16 units or code points. Both
 * decoders go through the same validator before Qt converts anything, so malformed input is
 * refused rather than filled with replacement characters.
 */
#include "utils/text.h"

#include "utils/exceptions.h"

namespace talvo {

namespace {

// Length of the well-formed sequence starting at `i`, or 0 when it is malformed.
size_t sequenceLength(std::string_view s, size_t i) {
  // Plain char may be signed, so bytes from 0x80 up would compare as negative without the cast.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // overlong
    if (b0 == 0xED) high = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;   // overlong
    if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Rejects a sequence cut off by the end of input, and must come before the reads of the
  // following bytes.
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = sequenceLength(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool isValidUtf8(const QByteArray& bytes) {
  return isValidUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// Empty input is valid and gives an empty string, not nullopt.
std::optional<QString> tryDecodeUtf8(QByteArrayView bytes) {
  if (!isValidUtf8(std::string_view(bytes.data(), static_cast<size_t>(bytes.size())))) {
    return std::nullopt;
  }
  // QString::fromUtf8 drops a leading byte-order mark; it is text here like any other.
  if (bytes.size() >= 3 && bytes.first(3) == QByteArrayView("\xEF\xBB\xBF")) {
    return QChar(0xFEFF) + QString::fromUtf8(bytes.sliced(3));
  }
  return QString::fromUtf8(bytes);
}

QString decodeUtf8(QByteArrayView bytes) {
  auto text = tryDecodeUtf8(bytes);
  if (!text) throw FormatException(QStringLiteral("Invalid UTF-8"));
  return *std::move(text);
}

// Expects valid UTF-8. Four-byte sequences need a surrogate pair: "a", "é" and an emoji take 1 + 2
// + 4 bytes and count 1 + 1 + 2 = 4 units.
qsizetype utf16Length(std::string_view utf8) {
  qsizetype units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

qsizetype codePointCount(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Steps over the second half of a pair; a lone surrogate still counts as one.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

}  // namespace talvo
