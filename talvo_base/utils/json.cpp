/*
 * Reads and writes JSON on top of nlohmann with stricter rules, and takes typed values out of it.
 * Parsing passes a callback that checks depth and duplicate keys while the tree is built, and
 * turns the library's parse errors into FormatException. Writing walks the tree recursively into
 * one string. The typed readers work in layers: find the key, settle what missing or null means,
 * then check the type, throwing a TypeError that names the key. References they return point into
 * the document passed in, which must outlive them.
 */
#include "utils/json.h"

#include "utils/exceptions.h"
#include "utils/number_format.h"
#include "utils/text.h"

#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

namespace talvo {

namespace {

// Bounds the recursion of writeValue. The root is depth 0, so a value at depth 1000 is still
// written and one at 1001 is refused.
constexpr int kMaxWriteDepth = 1000;

[[noreturn]] void invalidJson() { throw FormatException(QStringLiteral("Invalid JSON")); }

// Callback state for a single parse; each parse needs a fresh guard, as keys and duplicate would
// carry over. With neither refusing nor collecting switched on, only the depth is checked.
struct ParseGuard {
  explicit ParseGuard(JsonReadOptions readOptions) : options(readOptions) {}
  JsonReadOptions options;
  // One set per open object, innermost last, so {"a":{"a":1}} is fine while {"a":1,"a":2} is a
  // duplicate.
  std::vector<std::unordered_set<std::string>> keys;
  bool duplicate = false;
  bool collectOnly = false;  // report duplicates instead of throwing

  bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // The parser passes depth 0 for the outermost container, hence the + 1: with maxDepth 4,
        // four nested arrays pass and the fifth, at depth 4, gives 5 > 4 and throws.
        if (depth + 1 > options.maxDepth) {
          throw FormatException(QStringLiteral("JSON nesting too deep"));
        }
        if (event == Json::parse_event_t::object_start &&
            (options.refuseDuplicateKeys || collectOnly)) {
          keys.emplace_back();
        }
        break;
      case Json::parse_event_t::object_end:
        if ((options.refuseDuplicateKeys || collectOnly) && !keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if ((options.refuseDuplicateKeys || collectOnly) && !keys.empty()) {
          if (!keys.back().insert(parsed.get<std::string>()).second) {
            if (!collectOnly) throw FormatException(QStringLiteral("Duplicate JSON key"));
            duplicate = true;
          }
        }
        break;
      default:
        break;
    }
    // True keeps the value; false would make nlohmann drop it from the result.
    return true;
  }
};

Json parseWith(std::string_view text, ParseGuard& guard) {
  // nlohmann skips a byte-order mark silently; strict JSON text has none.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    invalidJson();
  }
  try {
    // The lambda holds the guard by reference because the parser keeps its own copy of the
    // callback, and a duplicate it finds must reach the caller's guard.
    return Json::parse(text.begin(), text.end(),
                       [&guard](int depth, Json::parse_event_t event, Json& parsed) {
                         return guard(depth, event, parsed);
                       });
  } catch (const Json::exception&) {
    // Only library errors are replaced; a FormatException thrown by the guard passes through with
    // its own message.
    invalidJson();
  }
}

void writeString(std::string& out, const std::string& text) {
  if (!isValidUtf8(text)) throw FormatException(QStringLiteral("Invalid UTF-8"));
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and fall
    // into the control-character branch below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void writeValue(std::string& out, const Json& value, int depth) {
  if (depth > kMaxWriteDepth) throw UnsupportedError(QStringLiteral("JSON nesting too deep"));
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      if (!std::isfinite(d)) {
        throw UnsupportedError(QStringLiteral("Non-finite numbers cannot be written as JSON"));
      }
      out += formatDouble(d, WholeNumber::KeepPointZero);
      break;
    }
    case Json::value_t::string:
      writeString(out, value.get_ref<const std::string&>());
      break;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        writeValue(out, element, depth + 1);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, it.key());
        out.push_back(':');
        writeValue(out, it.value(), depth + 1);
      }
      out.push_back('}');
      break;
    }
    default:
      // Reached by binary and discarded values, which nlohmann can hold but JSON cannot express.
      throw UnsupportedError(QStringLiteral("Value cannot be written as JSON"));
  }
}

QString keyText(std::string_view key) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

[[noreturn]] void wrongType(std::string_view expected, std::string_view what) {
  throw TypeError(QStringLiteral("Expected ") + keyText(expected) + QStringLiteral(" for \"") +
                  keyText(what) + QStringLiteral("\""));
}

// A null result means the key is absent; a container that is not an object throws, and the error
// names the key being looked up.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) wrongType("an object", key);
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing key is reported like a wrong type: reading an absent "age" as an integer throws with
// the message Expected an integer for "age".
const Json& required(const Json& object, std::string_view key, std::string_view expected) {
  const Json* value = member(object, key);
  if (!value) wrongType(expected, key);
  return *value;
}

// An explicit null counts as absent, but a value of the wrong type still throws in the callers.
const Json* optionalMember(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && !value->is_null() ? value : nullptr;
}

double numberOf(const Json& value, std::string_view what) {
  if (value.is_number_float()) return value.get<double>();
  // is_number_integer is also true for unsigned values, so signedness is checked inside. Integers
  // beyond 2^53 may be rounded by the conversion.
  if (value.is_number_integer()) {
    return value.is_number_unsigned() ? static_cast<double>(value.get<std::uint64_t>())
                                      : static_cast<double>(value.get<std::int64_t>());
  }
  wrongType("a number", what);
}

bool boolOf(const Json& value, std::string_view what) {
  if (!value.is_boolean()) wrongType("a boolean", what);
  return value.get<bool>();
}

}  // namespace

Json parseJson(std::string_view text, const JsonReadOptions& options) {
  ParseGuard guard(options);
  return parseWith(text, guard);
}

Json parseJson(const QByteArray& text, const JsonReadOptions& options) {
  return parseJson(std::string_view(text.constData(), static_cast<size_t>(text.size())), options);
}

std::optional<Json> tryParseJson(std::string_view text, const JsonReadOptions& options) {
  try {
    return parseJson(text, options);
  } catch (const FormatException&) {
    return std::nullopt;
  }
}

// Collecting instead of throwing lets the parse run on, so text that is malformed or too deep
// still throws FormatException, even after a duplicate was found.
bool hasDuplicateKeys(std::string_view text, int maxDepth) {
  ParseGuard guard(JsonReadOptions{maxDepth, false});
  guard.collectOnly = true;
  parseWith(text, guard);
  return guard.duplicate;
}

std::string writeJson(const Json& value) {
  std::string out;
  writeValue(out, value, 0);
  return out;
}

QByteArray writeJsonBytes(const Json& value) {
  const std::string text = writeJson(value);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// nlohmann parses non-negative integers as unsigned, so the signed upper limit is tested here:
// 9223372036854775807 passes, 9223372036854775808 does not. A float such as 1.0 is not an integer.
bool isJsonInteger(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  return value.is_number_integer();
}

bool isJsonDouble(const Json& value) { return value.is_number_float(); }

qint64 asInt(const Json& value, std::string_view what) {
  if (!isJsonInteger(value)) wrongType("an integer", what);
  // The cast cannot overflow, since isJsonInteger has already refused larger values.
  return value.is_number_unsigned() ? static_cast<qint64>(value.get<std::uint64_t>())
                                    : value.get<std::int64_t>();
}

QString asString(const Json& value, std::string_view what) {
  if (!value.is_string()) wrongType("a string", what);
  return QString::fromStdString(value.get_ref<const std::string&>());
}

const Json& asObject(const Json& value, std::string_view what) {
  if (!value.is_object()) wrongType("an object", what);
  return value;
}

const Json& asArray(const Json& value, std::string_view what) {
  if (!value.is_array()) wrongType("a list", what);
  return value;
}

qint64 readInt(const Json& object, std::string_view key) {
  return asInt(required(object, key, "an integer"), key);
}

// Strict about the notation: 3.0 is read, but 3 throws because it is parsed as an integer.
// readNumber takes both.
double readDouble(const Json& object, std::string_view key) {
  const Json& value = required(object, key, "a double");
  if (!value.is_number_float()) wrongType("a double", key);
  return value.get<double>();
}

double readNumber(const Json& object, std::string_view key) {
  return numberOf(required(object, key, "a number"), key);
}

bool readBool(const Json& object, std::string_view key) {
  return boolOf(required(object, key, "a boolean"), key);
}

QString readString(const Json& object, std::string_view key) {
  return asString(required(object, key, "a string"), key);
}

QStringList readStringList(const Json& object, std::string_view key) {
  const Json& list = asArray(required(object, key, "a list"), key);
  QStringList result;
  result.reserve(static_cast<qsizetype>(list.size()));
  // One element that is not a string fails the whole list, and the error carries the list's key,
  // not the position.
  for (const auto& element : list) result.append(asString(element, key));
  return result;
}

const Json& readObject(const Json& object, std::string_view key) {
  return asObject(required(object, key, "an object"), key);
}

const Json& readArray(const Json& object, std::string_view key) {
  return asArray(required(object, key, "a list"), key);
}

std::optional<qint64> readOptionalInt(const Json& object, std::string_view key) {
  const Json* value = optionalMember(object, key);
  if (!value) return std::nullopt;
  return asInt(*value, key);
}

std::optional<double> readOptionalNumber(const Json& object, std::string_view key) {
  const Json* value = optionalMember(object, key);
  if (!value) return std::nullopt;
  return numberOf(*value, key);
}

std::optional<bool> readOptionalBool(const Json& object, std::string_view key) {
  const Json* value = optionalMember(object, key);
  if (!value) return std::nullopt;
  return boolOf(*value, key);
}

// An empty string is returned as a value, distinct from the nullopt for a missing key or null.
std::optional<QString> readOptionalString(const Json& object, std::string_view key) {
  const Json* value = optionalMember(object, key);
  if (!value) return std::nullopt;
  return asString(*value, key);
}

}  // namespace talvo
