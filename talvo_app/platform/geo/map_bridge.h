#pragma once

#include "platform/geo/geo_types.h"
#include "utils/json_fwd.h"

#include <QString>

#include <optional>
#include <variant>

namespace talvo {

// What a map session tells its clients.
struct MapReady {};
struct MapCameraChanged {
  GeoPoint point;
};
struct MapSelectionChanged {
  GeoPoint point;
  ResolvedAddress address;
};
struct MapSessionFailed {
  QString code;
  QString message;
};
using MapSessionEvent =
    std::variant<MapReady, MapCameraChanged, MapSelectionChanged, MapSessionFailed>;

// The page's replies to a command, matched by request id.
struct MapBridgeCommandResult {
  QString requestId;
  QString type;
};
struct MapBridgeCommandError {
  QString requestId;
  QString code;
  QString message;
};

using MapBridgeMessage = std::variant<MapReady, MapCameraChanged, MapSelectionChanged,
                                      MapSessionFailed, MapBridgeCommandResult,
                                      MapBridgeCommandError>;

// Decodes what the map page posts (protocol version 1). Everything is checked: the origin,
// the exact key set of each type and every field; anything else answers none.
class MapBridgeCodec {
 public:
  explicit MapBridgeCodec(QString trustedOrigin) : trustedOrigin_(std::move(trustedOrigin)) {}

  // `value` is JSON text in a string (read by the strict reader first) or a value already
  // decoded, which skips the duplicate-key and depth checks.
  std::optional<MapBridgeMessage> decodeMessage(const Json& value, const QString& origin) const;

  // {"version": 1, "type", "requestId", "payload"} as JSON text fit for a script argument:
  // U+2028 and U+2029 are escaped as well.
  static std::string encodeCommand(const QString& type, const QString& requestId,
                                   const Json& payload);

  const QString& trustedOrigin() const { return trustedOrigin_; }

 private:
  QString trustedOrigin_;
};

}  // namespace talvo
