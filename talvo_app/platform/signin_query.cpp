/*
 * Splits a raw URI query into decoded name and value pairs in their original order, and looks
 * values up by name. Splitting comes before decoding, so an encoded '&' or '=' stays part of its
 * text. One component that cannot be decoded rejects the whole query.
 */
#include "platform/signin_query.h"

#include "utils/text.h"

#include <QSet>

namespace talvo {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<QString> decodeComponent(const QByteArray& raw) {
  QByteArray bytes;
  bytes.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '+') {
      bytes.append(' ');
    } else if (c == '%') {
      // Both hex digits must be present: "%4" at the end fails, while "%41" gives 4 * 16 + 1 = 65,
      // the letter 'A'.
      if (i + 2 >= raw.size()) return std::nullopt;
      const int high = hexValue(raw[i + 1]);
      const int low = hexValue(raw[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes.append(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      bytes.append(c);
    }
  }
  // The one strict rule; a leading byte-order mark stays text, so it cannot hide in a code.
  return tryDecodeUtf8(bytes);
}

}  // namespace

std::optional<QueryParameters> parseSignInQuery(const QByteArray& rawQuery) {
  QueryParameters out;
  if (rawQuery.isEmpty()) return out;
  for (const QByteArray& pair : rawQuery.split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype eq = pair.indexOf('=');
    const auto name = decodeComponent(eq < 0 ? pair : pair.left(eq));
    // Without '=' the whole pair is the name and the value is empty; "a=b=c" splits at the first
    // '=' into "a" and "b=c".
    const auto value = decodeComponent(eq < 0 ? QByteArray() : pair.mid(eq + 1));
    if (!name || !value) return std::nullopt;
    out.emplace_back(*name, *value);
  }
  return out;
}

std::vector<QString> queryValues(const QueryParameters& query, const QString& name) {
  std::vector<QString> values;
  for (const auto& [key, value] : query) {
    if (key == name) values.push_back(value);
  }
  return values;
}

int distinctQueryNames(const QueryParameters& query) {
  QSet<QString> names;
  for (const auto& entry : query) names.insert(entry.first);
  return static_cast<int>(names.size());
}

}  // namespace talvo
