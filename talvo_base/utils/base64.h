#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace talvo {

enum class Base64Alphabet { Standard, Url };
enum class Base64Padding {
  Required,  // length a multiple of 4, "=" where the data ends short
  Optional,  // padding may be left out, but if present must be right
  Forbidden,
};

// Strict decoding: only the chosen alphabet, no whitespace or line breaks, padding as
// chosen, and unused trailing bits must be zero (one text per byte string). Nothing on error.
std::optional<QByteArray> decodeBase64(QByteArrayView text,
                                       Base64Alphabet alphabet = Base64Alphabet::Standard,
                                       Base64Padding padding = Base64Padding::Required);
QByteArray encodeBase64(QByteArrayView bytes);
// URL alphabet; padded only when asked.
QByteArray encodeBase64Url(QByteArrayView bytes, bool padded = false);

}  // namespace talvo
