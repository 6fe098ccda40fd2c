/*
 * Draws map tiles and turns coordinates into one of a few fixed places, without sign-in or any use
 * of the backend state. Request text passes through strict number parsers first, and a handler
 * refuses the request if a value is missing or out of range. The reverse look-up then measures the
 * distance to each row of the place table and keeps the nearest one within the radius.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "fake_backend/png_writer.h"
#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

using std::string;

// The demo's places; a look-up answers the nearest within 5 km.
struct DemoPlace {
  double latitude;
  double longitude;
  const char* road;
  const char* suburb;
  const char* city;
  const char* displayName;
};

// The position of a row becomes its place_id in replies, so inserting or reordering rows changes
// the ids clients see.
constexpr DemoPlace kPlaces[] = {
    {30.0444, 31.2357, "Tahrir Square", "Downtown", "Cairo", "Tahrir Square, Downtown, Cairo"},
    {30.0626, 31.2197, "26th of July Street", "Zamalek", "Cairo",
     "26th of July Street, Zamalek, Cairo"},
    {30.0131, 31.2089, "Nile Corniche", "Dokki", "Giza", "Nile Corniche, Dokki, Giza"},
    {31.2001, 29.9187, "Corniche Road", "Raml Station", "Alexandria",
     "Corniche Road, Raml Station, Alexandria"},
};
constexpr double kRadiusMetres = 5000;

// Great-circle distance by the haversine formula, with input in degrees. One degree of latitude
// comes to about 111,195 m.
double metresBetween(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kEarth = 6371000;
  constexpr double kRad = 3.14159265358979323846 / 180;
  const double dLat = (lat2 - lat1) * kRad;
  const double dLon = (lon2 - lon1) * kRad;
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) *
                       std::sin(dLon / 2);
  // Rounding can lift a slightly above 1 for opposite points, and asin would then return NaN; the
  // cap prevents that.
  return 2 * kEarth * std::asin(std::sqrt(std::min(1.0, a)));
}

// The whole text must be a number: "30.0x" stops before the end and is refused. from_chars also
// accepts "inf" and "nan", which the isfinite test turns away.
std::optional<double> number(const std::optional<string>& text) {
  if (!text || text->empty()) return std::nullopt;
  double value = 0;
  const char* end = text->data() + text->size();
  auto [at, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || at != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Parsing into an unsigned type refuses "-1", and a number too large for 32 bits comes back as an
// error instead of wrapping.
std::optional<uint32_t> tileIndex(const string& text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// GET /maps/tiles/{z}/{x}/{y}.png: a drawn tile of the demo town.
Reply tile(const Request& request, RouteContext&) {
  const auto z = tileIndex(request.pathParam("z"));
  const auto x = tileIndex(request.pathParam("x"));
  const auto y = tileIndex(request.pathParam("y"));
  // Zoom is tested before the shifts, so 1u is never shifted by more than 22. Each axis has 2^z
  // tiles: at zoom 2, x and y run from 0 to 3.
  if (!z || !x || !y || *z > 22 || *x >= (1u << *z) || *y >= (1u << *z))
    return notFound("Tile not found.");
  Reply reply;
  reply.contentType = "image/png";
  reply.body = makeMapTilePng(int(*z), *x, *y);
  reply.headers.push_back({"Cache-Control", "max-age=86400"});
  return reply;
}

// GET /maps/reverse?lat=..&lon=..: the common reverse look-up reply, a display name and the
// address parts, or {"error"} when no demo place is near.
Reply reverse(const Request& request, RouteContext&) {
  const auto lat = number(request.queryParam("lat"));
  const auto lon = number(request.queryParam("lon"));
  if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180)
    return jsonReply(400, Json{{"error", "Invalid coordinates."}});
  const DemoPlace* best = nullptr;
  // Starting at the radius rules out farther places without a second test. For 30.05, 31.235,
  // Tahrir Square is about 0.6 km away and sets the bound, so Zamalek at about 2 km no longer
  // qualifies.
  double bestDistance = kRadiusMetres;
  for (const DemoPlace& place : kPlaces) {
    const double d = metresBetween(*lat, *lon, place.latitude, place.longitude);
    if (d <= bestDistance) best = &place, bestDistance = d;
  }
  // No match is still a 200, so the client has to look for the error key and not at the status.
  if (!best) return jsonReply(200, Json{{"error", "Unable to geocode"}});
  Json address = Json::object();
  address["road"] = best->road;
  address["suburb"] = best->suburb;
  address["city"] = best->city;
  address["country"] = "Egypt";
  address["country_code"] = "eg";
  Json body = Json::object();
  body["place_id"] = int(best - kPlaces) + 1;
  // The coordinates are those of the matched place, not the ones asked for, and are sent as
  // strings with six decimals: 30.0444 becomes "30.044400".
  body["lat"] = std::to_string(best->latitude);
  body["lon"] = std::to_string(best->longitude);
  body["display_name"] = best->displayName;
  body["address"] = std::move(address);
  return jsonReply(200, body);
}

}  // namespace

void addMapRoutes(RouteTable& routes) {
  routes.add("GET", "/maps/tiles/{z}/{x}/{y}.png", kOpen, tile);
  routes.add("GET", "/maps/reverse", kOpen, reverse);
}

}  // namespace talvo::fake_backend
