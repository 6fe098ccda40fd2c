#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string_view>

namespace talvo {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF, no
// truncated sequences. Nothing is ever replaced with U+FFFD; a leading BOM is kept as text.
bool isValidUtf8(std::string_view bytes);
bool isValidUtf8(const QByteArray& bytes);
std::optional<QString> tryDecodeUtf8(QByteArrayView bytes);
// Throws FormatException("Invalid UTF-8") on malformed input.
QString decodeUtf8(QByteArrayView bytes);

// Length in UTF-16 code units (what "characters" count where a limit is in code units).
// The input must be valid UTF-8.
qsizetype utf16Length(std::string_view utf8);
// Length in Unicode code points (surrogate pairs count once).
qsizetype codePointCount(const QString& text);

}  // namespace talvo
