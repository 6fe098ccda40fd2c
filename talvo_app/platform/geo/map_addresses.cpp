/*
 * Builds the HTTPS addresses for tiles and reverse look-ups from configured text, and reads a
 * look-up's reply into a ResolvedAddress. Both builders end in none when serviceUrl refuses the
 * address. Within a reply, one shared flag gathers members of the wrong type or length, and a
 * single such member among those read refuses the whole reply.
 */
#include "platform/geo/map_addresses.h"

#include "platform/geo/strict_json_reader.h"
#include "utils/json.h"

#include <QUrlQuery>

namespace talvo {

namespace {

// An HTTPS address as a build setting gives it: parsed strictly, with a host, no user info
// and no fragment.
std::optional<QUrl> serviceUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || url.hasFragment()) {
    return std::nullopt;
  }
  return url;
}

// A string member of at most 1000 characters; none when absent, and `bad` when of another
// type or too long.
std::optional<QString> textOf(const Json& object, const char* key, bool& bad) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    bad = true;
    return std::nullopt;
  }
  // Trimmed before the length test, so whatever is returned also passes the constructor of
  // ResolvedAddress, which throws past 1000 characters.
  const QString text = QString::fromStdString(found->get<std::string>()).trimmed();
  if (text.size() > ResolvedAddress::maxFieldLength) {
    bad = true;
    return std::nullopt;
  }
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// Blank members are skipped: a suburb of spaces with a quarter "Old Town" gives "Old Town".
QString firstOf(const Json& address, std::initializer_list<const char*> keys, bool& bad) {
  for (const char* key : keys) {
    if (auto text = textOf(address, key, bad)) return *text;
  }
  return {};
}

}  // namespace

std::optional<QUrl> mapTileUrl(const QString& tiles, int zoom, qint64 x, qint64 y) {
  // The zoom is tested first, which keeps the shift within range. At zoom 3 there are 8 columns
  // and rows, so x = 7 passes and x = 8 does not.
  if (zoom < 0 || zoom > kMaxMapTileZoom || x < 0 || y < 0 || x >= (qint64(1) << zoom) ||
      y >= (qint64(1) << zoom)) {
    return std::nullopt;
  }
  for (const char* slot : {"{z}", "{x}", "{y}"}) {
    if (tiles.count(QLatin1String(slot)) != 1) return std::nullopt;
  }
  QString text = tiles;
  text.replace(QLatin1String("{z}"), QString::number(zoom));
  text.replace(QLatin1String("{x}"), QString::number(x));
  text.replace(QLatin1String("{y}"), QString::number(y));
  return serviceUrl(text);
}

std::optional<QUrl> mapReverseUrl(const QString& reverse, const GeoPoint& point) {
  std::optional<QUrl> url = serviceUrl(reverse);
  if (!url || url->hasQuery()) return std::nullopt;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
  // Fixed notation avoids exponents: 0.00001 is sent as 0.0000100.
  query.addQueryItem(QStringLiteral("lat"), QString::number(point.latitude(), 'f', 7));
  query.addQueryItem(QStringLiteral("lon"), QString::number(point.longitude(), 'f', 7));
  url->setQuery(query);
  return url;
}

std::optional<ResolvedAddress> parseReverseGeocodeReply(const QByteArray& body) {
  if (body.size() > kMaxReverseReplyBytes) return std::nullopt;
  const std::string_view text(body.constData(), size_t(body.size()));
  if (!hasUniqueKeys(text)) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which is not an object and is
  // refused below.
  const Json reply = Json::parse(text, nullptr, false);
  if (!reply.is_object() || reply.contains("error")) return std::nullopt;
  bool bad = false;
  const std::optional<QString> formatted = textOf(reply, "display_name", bad);
  const auto address = reply.find("address");
  // A missing address leaves area and city empty, but one of another type, null included, refuses
  // the reply.
  if (address != reply.end() && !address->is_object()) return std::nullopt;
  QString area, city;
  if (address != reply.end()) {
    area = firstOf(*address, {"suburb", "neighbourhood", "quarter", "city_district"}, bad);
    city = firstOf(*address, {"city", "town", "village", "state"}, bad);
  }
  if (bad || !formatted) return std::nullopt;
  return ResolvedAddress(*formatted, area, city);
}

}  // namespace talvo
