/*
 * Holds the checks behind the coordinate and address values that the map code passes around. Each
 * constructor tests its input and throws, so an object that exists is within its limits.
 * Coordinates read from JSON pass the same range test, but fail with FormatException where direct
 * construction fails with ArgumentError.
 */
#include "platform/geo/geo_types.h"

#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/number_format.h"

#include <QHashFunctions>

#include <cmath>

namespace talvo {

namespace {

const QString kInvalidCoordinate = QStringLiteral("Invalid geographic coordinate.");

// The length is tested before trimming, so 1000 letters plus one trailing space, 1001 in all, are
// refused.
QString checkedField(const QString& value, const char* name) {
  if (value.size() > ResolvedAddress::maxFieldLength) {
    throw ArgumentError(QStringLiteral("Address fields must not exceed 1000 characters."),
                        QString::fromLatin1(name));
  }
  return value.trimmed();
}

}  // namespace

bool GeoPoint::isValid(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90.0 &&
         latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0;
}

GeoPoint::GeoPoint(double latitude, double longitude)
    : latitude_(latitude), longitude_(longitude) {
  if (!isValid(latitude, longitude)) throw ArgumentError(kInvalidCoordinate);
}

GeoPoint GeoPoint::fromJson(const Json& object) {
  const auto number = [&](const char* key) {
    if (!object.is_object()) throw FormatException(QStringLiteral("Coordinates must be numeric."));
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
      throw FormatException(QStringLiteral("Coordinates must be numeric."));
    }
    return found->get<double>();
  };
  const double latitude = number("latitude");
  const double longitude = number("longitude");
  // Tested here first because the constructor would report the same bad range as ArgumentError.
  if (!isValid(latitude, longitude)) throw FormatException(kInvalidCoordinate);
  return GeoPoint(latitude, longitude);
}

Json GeoPoint::toJson() const {
  Json json = Json::object();
  json["latitude"] = latitude_;
  json["longitude"] = longitude_;
  return json;
}

QString GeoPoint::toApiString() const {
  return QString::fromStdString(formatDouble(latitude_) + "," + formatDouble(longitude_));
}

// Equal requests must hash alike, so only values that equality compares may go in.
std::size_t qHash(const MapRequest& request, std::size_t seed) {
  return qHashMulti(seed, request.point.latitude(), request.point.longitude(),
                    request.interactive);
}

// Fields are checked in the order formatted, area, city, so the first one too long is the one the
// error names.
ResolvedAddress::ResolvedAddress(const QString& formatted, const QString& area,
                                 const QString& city)
    : formatted_(checkedField(formatted, "formatted")),
      area_(checkedField(area, "area")),
      city_(checkedField(city, "city")) {}

}  // namespace talvo
