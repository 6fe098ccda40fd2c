#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "utils/json_fwd.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace talvo {

struct JsonReadOptions {
  int maxDepth = 512;                // nested arrays and objects
  bool refuseDuplicateKeys = false;  // by default the last duplicate wins, in the first's place
};

// Strict reading of exactly one JSON value (RFC 8259): no comments, no byte-order mark, no
// trailing text, malformed UTF-8 refused. Throws FormatException("Invalid JSON"), or
// "Duplicate JSON key" / "JSON nesting too deep" for those options.
Json parseJson(std::string_view text, const JsonReadOptions& options = {});
Json parseJson(const QByteArray& text, const JsonReadOptions& options = {});
inline Json parseJson(const char* text, const JsonReadOptions& options = {}) {
  return parseJson(std::string_view(text), options);
}
std::optional<Json> tryParseJson(std::string_view text, const JsonReadOptions& options = {});
// True when the text is one valid JSON value with a key repeated within one object.
// Throws FormatException when the text is not valid JSON.
bool hasDuplicateKeys(std::string_view text, int maxDepth = 512);

// Compact JSON: members in their order, "/" not escaped, non-ASCII written as UTF-8,
// doubles in their canonical form (whole numbers keep ".0"). Throws FormatException for a
// string that is not UTF-8 and UnsupportedError for NaN, infinities or binary values.
std::string writeJson(const Json& value);
QByteArray writeJsonBytes(const Json& value);

// Kinds as the wire wrote them.
bool isJsonInteger(const Json& value);  // an integer literal that fits in 64 signed bits
bool isJsonDouble(const Json& value);   // a literal with a fraction or exponent

// Typed reads of an object's member. A missing member or a value of another JSON type
// throws TypeError; so does a `object` that is not an object. The optional forms answer
// nothing for a missing member or null.
qint64 readInt(const Json& object, std::string_view key);
double readDouble(const Json& object, std::string_view key);  // a double literal only
double readNumber(const Json& object, std::string_view key);  // integer or double
bool readBool(const Json& object, std::string_view key);
QString readString(const Json& object, std::string_view key);
QStringList readStringList(const Json& object, std::string_view key);
const Json& readObject(const Json& object, std::string_view key);
const Json& readArray(const Json& object, std::string_view key);

std::optional<qint64> readOptionalInt(const Json& object, std::string_view key);
std::optional<double> readOptionalNumber(const Json& object, std::string_view key);
std::optional<bool> readOptionalBool(const Json& object, std::string_view key);
std::optional<QString> readOptionalString(const Json& object, std::string_view key);

// The same checks on a value itself (`what` names it in the error).
qint64 asInt(const Json& value, std::string_view what);
QString asString(const Json& value, std::string_view what);
const Json& asObject(const Json& value, std::string_view what);
const Json& asArray(const Json& value, std::string_view what);

}  // namespace talvo
