// libFuzzer target over the map bridge's decoder of what the map page posts. Byte 0 picks the
// form (JSON text in a string, read by the strict reader, or a value the JSON reader already
// decoded) and whether the origin is the trusted one; the rest is the message. The decoder
// answers a message or none and throws nothing; nothing is ever taken from another origin.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QString>

#include "platform/geo/map_bridge.h"
#include "utils/exceptions.h"
#include "utils/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvo;
  if (size == 0) return 0;
  static const MapBridgeCodec codec(QStringLiteral("https://maps.talvo.test"));
  const QString origin =
      (data[0] & 2) ? QStringLiteral("https://elsewhere.test") : codec.trustedOrigin();
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Json value;
  if (data[0] & 1) {
    value = std::string(text);
  } else {
    try {
      value = parseJson(text);
    } catch (const FormatException&) {
      return 0;
    }
  }
  const auto message = codec.decodeMessage(value, origin);
  if (message && origin != codec.trustedOrigin()) std::abort();
  return 0;
}
