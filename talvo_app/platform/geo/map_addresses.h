#pragma once

#include "platform/geo/geo_types.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace talvo {

// Where the map page's tiles and address look-ups come from: build settings only. The page
// itself asks its own origin ("/tiles/{z}/{x}/{y}.png", "/reverse?lat=&lon="); the app fetches
// from these addresses on its behalf, so the page never reaches another host.
struct MapAddresses {
  QString tiles;    // "https://host/…/{z}/{x}/{y}.png"
  QString reverse;  // "https://host/…/reverse"
};

inline constexpr int kMaxMapTileZoom = 22;
inline constexpr qint64 kMaxMapTileBytes = 1 << 20;
inline constexpr qint64 kMaxReverseReplyBytes = 64 * 1024;

// The tile's address from `tiles`, or none: an HTTPS address without user info or fragment
// holding each of {z}, {x} and {y} once, and 0 <= x, y < 2^z with z at most 22.
std::optional<QUrl> mapTileUrl(const QString& tiles, int zoom, qint64 x, qint64 y);
// The look-up's address for `point` from `reverse` (HTTPS, no user info, query or fragment):
// "?format=jsonv2&lat=…&lon=…", or none.
std::optional<QUrl> mapReverseUrl(const QString& reverse, const GeoPoint& point);

// The address a reverse look-up answered: an object with a string "display_name" (the
// formatted text) and an "address" object of strings, read strictly (one JSON value, no
// duplicate key, 16 levels at most, at most 64 KiB). The area is the first of suburb,
// neighbourhood, quarter, city district; the city the first of city, town, village, state.
// None for an {"error"} reply, a blank display name or anything malformed.
std::optional<ResolvedAddress> parseReverseGeocodeReply(const QByteArray& body);

}  // namespace talvo
