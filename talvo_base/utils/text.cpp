/*
 * Validates and decodes strict UTF-8, checking the whole input before any conversion so that
 * QString::fromUtf8 never gets bytes it would replace, and measures text in UTF-16 units or code
 * points.
 */
#include "utils/text.h"

#include "contracts/utf8.h"
#include "utils/exceptions.h"

namespace talvo {

bool isValidUtf8(std::string_view bytes) { return contracts::IsStrictUtf8(bytes); }

bool isValidUtf8(const QByteArray& bytes) {
  return isValidUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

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

qsizetype utf16Length(std::string_view utf8) {
  qsizetype units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    // Lead bytes from 0xF0 up start four-byte sequences, which need a surrogate pair: F0 9F 98 80
    // counts 2, while E2 82 AC counts 1.
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

qsizetype codePointCount(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Only a complete pair is merged; a lone surrogate counts as one, so a high surrogate followed
    // by "a" gives 2.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

}  // namespace talvo
