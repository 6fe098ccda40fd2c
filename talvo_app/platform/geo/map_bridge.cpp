/*
 * Turns what the map page posts into typed messages and writes the commands sent to it. A post
 * goes through the origin test, then the strict reader if it is text, then decodeObject, which
 * checks the version and picks the rules by type. The helpers read members with at(), which throws
 * on a missing key, so hasExactKeys has to run before them. Values are also tested ahead of the
 * constructors that would throw, so a refused message comes back as none.
 */
#include "platform/geo/map_bridge.h"

#include "platform/geo/strict_json_reader.h"
#include "utils/json.h"

#include <QRegularExpression>

#include <initializer_list>
#include <set>
#include <string>

namespace talvo {

namespace {

constexpr int kMaxRequestIdLength = 128;
constexpr int kMaxCodeLength = 128;
constexpr int kMaxMessageLength = 1000;

// Equal size plus every key present leaves no room for an extra one, provided the list has no
// repeats. An object with version, type and payload is thus refused for map.ready, which takes two
// keys.
bool hasExactKeys(const Json& object, std::initializer_list<const char*> keys) {
  if (!object.is_object() || object.size() != keys.size()) return false;
  for (const char* key : keys) {
    if (!object.contains(key)) return false;
  }
  return true;
}

// Tabs and line breaks count as control characters; U+0080 and above pass.
bool hasControlCharacter(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  }
  return false;
}

std::optional<QString> stringField(const Json& object, const char* key) {
  const auto& value = object.at(key);
  if (!value.is_string()) return std::nullopt;
  return QString::fromStdString(value.get<std::string>());
}

std::optional<GeoPoint> point(const Json& payload) {
  const auto& lat = payload.at("latitude");
  const auto& lng = payload.at("longitude");
  if (!lat.is_number() || !lng.is_number()) return std::nullopt;
  const double latitude = lat.get<double>();
  const double longitude = lng.get<double>();
  if (!GeoPoint::isValid(latitude, longitude)) return std::nullopt;
  return GeoPoint(latitude, longitude);
}

// The id is returned untrimmed so it can be compared with the one sent; trimming serves only to
// refuse a blank one. 128 characters pass, 129 do not.
std::optional<QString> requestId(const Json& message) {
  auto id = stringField(message, "requestId");
  if (!id || id->trimmed().isEmpty() || id->size() > kMaxRequestIdLength ||
      hasControlCharacter(*id)) {
    return std::nullopt;
  }
  return id;
}

// {"code", "message"} of a page error, trimmed.
std::optional<std::pair<QString, QString>> safeError(const Json& payload) {
  if (!hasExactKeys(payload, {"code", "message"})) return std::nullopt;
  auto code = stringField(payload, "code");
  auto message = stringField(payload, "message");
  // Lengths and control characters are judged before trimming, so a message ending in a line break
  // is refused, while plain spaces at the ends are dropped.
  if (!code || !message || code->size() > kMaxCodeLength || message->size() > kMaxMessageLength ||
      hasControlCharacter(*code) || hasControlCharacter(*message)) {
    return std::nullopt;
  }
  // Accepts net.timeout and 404, but not Net.timeout or _timeout, since the first character must
  // be a lower-case letter or digit.
  static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9_.-]*$"));
  const QString trimmedCode = code->trimmed();
  const QString trimmedMessage = message->trimmed();
  if (!pattern.match(trimmedCode).hasMatch() || trimmedMessage.isEmpty()) return std::nullopt;
  return std::make_pair(trimmedCode, trimmedMessage);
}

std::optional<MapBridgeMessage> decodeObject(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  // Read with find because the key set is not checked until the type is known.
  const auto version = message.find("version");
  const auto typeValue = message.find("type");
  if (version == message.end() || !isJsonInteger(*version) || version->get<qint64>() != 1 ||
      typeValue == message.end() || !typeValue->is_string()) {
    return std::nullopt;
  }
  const std::string type = typeValue->get<std::string>();
  if (type == "map.ready") {
    if (!hasExactKeys(message, {"version", "type"})) return std::nullopt;
    return MapReady{};
  }
  if (type == "map.cameraChanged") {
    if (!hasExactKeys(message, {"version", "type", "payload"})) return std::nullopt;
    const auto& payload = message.at("payload");
    if (!hasExactKeys(payload, {"latitude", "longitude"})) return std::nullopt;
    auto p = point(payload);
    if (!p) return std::nullopt;
    return MapCameraChanged{*p};
  }
  if (type == "map.selectionResolved") {
    if (!hasExactKeys(message, {"version", "type", "payload"})) return std::nullopt;
    const auto& payload = message.at("payload");
    if (!hasExactKeys(payload, {"latitude", "longitude", "formatted", "area", "city"})) {
      return std::nullopt;
    }
    auto p = point(payload);
    if (!p) return std::nullopt;
    auto formatted = stringField(payload, "formatted");
    auto area = stringField(payload, "area");
    auto city = stringField(payload, "city");
    if (!formatted || !area || !city) return std::nullopt;
    for (const QString* field : {&*formatted, &*area, &*city}) {
      // ResolvedAddress throws on a longer field, also counting before trimming, so the two tests
      // must use the same limit. Empty fields pass.
      if (field->size() > ResolvedAddress::maxFieldLength) return std::nullopt;
    }
    return MapSelectionChanged{*p, ResolvedAddress(*formatted, *area, *city)};
  }
  if (type == "map.error") {
    if (!hasExactKeys(message, {"version", "type", "payload"})) return std::nullopt;
    auto error = safeError(message.at("payload"));
    if (!error) return std::nullopt;
    return MapSessionFailed{error->first, error->second};
  }
  if (type == "map.initialize.result" || type == "map.move.result" ||
      type == "map.close.result") {
    if (!hasExactKeys(message, {"version", "type", "requestId", "payload"})) return std::nullopt;
    const auto& payload = message.at("payload");
    // Both tests are needed, since null and an empty array are empty too.
    if (!payload.is_object() || !payload.empty()) return std::nullopt;
    auto id = requestId(message);
    if (!id) return std::nullopt;
    return MapBridgeCommandResult{*id, QString::fromStdString(type)};
  }
  if (type == "map.commandError") {
    if (!hasExactKeys(message, {"version", "type", "requestId", "payload"})) return std::nullopt;
    // Unlike map.error, this one carries a request id and concerns a single command.
    auto id = requestId(message);
    auto error = safeError(message.at("payload"));
    if (!id || !error) return std::nullopt;
    return MapBridgeCommandError{*id, error->first, error->second};
  }
  return std::nullopt;
}

}  // namespace

std::optional<MapBridgeMessage> MapBridgeCodec::decodeMessage(const Json& value,
                                                              const QString& origin) const {
  // Compared as exact text, so a trailing slash makes another origin.
  if (origin != trustedOrigin_) return std::nullopt;
  if (!value.is_string()) return decodeObject(value);
  const std::string& text = value.get_ref<const std::string&>();
  // The reader sees the text before it is decoded, because repeated keys can no longer be told
  // apart afterwards.
  if (!hasUniqueKeys(text)) return std::nullopt;
  auto decoded = tryParseJson(text);
  if (!decoded) return std::nullopt;
  // Text is unpacked once: a string holding another JSON string ends here, as decodeObject takes
  // only objects.
  return decodeObject(*decoded);
}

std::string MapBridgeCodec::encodeCommand(const QString& type, const QString& requestId,
                                          const Json& payload) {
  Json message = Json::object();
  message["version"] = 1;
  message["type"] = type.toStdString();
  message["requestId"] = requestId.toStdString();
  message["payload"] = payload;
  std::string text = writeJson(message);
  // Line and paragraph separators end a statement in older script grammars.
  static const std::string separators[] = {"\xE2\x80\xA8", "\xE2\x80\xA9"};
  static const std::string escapes[] = {"\\u2028", "\\u2029"};
  // A separator can only stand inside a JSON string, so replacing it anywhere keeps the text valid
  // and its meaning unchanged. Three bytes become six characters, and the search resumes after
  // them.
  for (int i = 0; i < 2; ++i) {
    for (std::size_t at = text.find(separators[i]); at != std::string::npos;
         at = text.find(separators[i], at + escapes[i].size())) {
      text.replace(at, separators[i].size(), escapes[i]);
    }
  }
  return text;
}

}  // namespace talvo
