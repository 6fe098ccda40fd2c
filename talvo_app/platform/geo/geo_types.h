#pragma once

#include "utils/json_fwd.h"

#include <QString>

#include <cstddef>

namespace talvo {

// A validated coordinate: both finite, latitude in [-90, 90], longitude in [-180, 180].
class GeoPoint {
 public:
  // Throws ArgumentError("Invalid geographic coordinate.") for anything else.
  GeoPoint(double latitude, double longitude);

  static bool isValid(double latitude, double longitude);
  // "latitude" and "longitude" must be JSON numbers (FormatException "Coordinates must be
  // numeric.") that form a valid point (FormatException "Invalid geographic coordinate.").
  static GeoPoint fromJson(const Json& object);

  double latitude() const { return latitude_; }
  double longitude() const { return longitude_; }
  Json toJson() const;
  // "lat,lng" in shortest round-trip decimals, a whole number keeping ".0": "30.0,31.0".
  QString toApiString() const;

  bool operator==(const GeoPoint& other) const {
    return latitude_ == other.latitude_ && longitude_ == other.longitude_;
  }

 private:
  double latitude_;
  double longitude_;
};

// What a map opens on: its first centre, and whether the user may move it and pick a place.
struct MapRequest {
  GeoPoint point;
  bool interactive = false;

  bool operator==(const MapRequest& other) const = default;
};

std::size_t qHash(const MapRequest& request, std::size_t seed = 0);

// A postal address resolved for a point; each field is stored trimmed.
class ResolvedAddress {
 public:
  static constexpr int maxFieldLength = 1000;

  // Throws ArgumentError("Address fields must not exceed 1000 characters.", field name) when a
  // field is longer than 1000 characters before trimming.
  ResolvedAddress(const QString& formatted, const QString& area, const QString& city);

  const QString& formatted() const { return formatted_; }
  const QString& area() const { return area_; }
  const QString& city() const { return city_; }

  bool operator==(const ResolvedAddress& other) const = default;

 private:
  QString formatted_;
  QString area_;
  QString city_;
};

struct MapSearchResult {
  GeoPoint point;
  QString title;
  QString subtitle;
};

enum class LocationPermissionState { granted, denied, deniedForever, serviceDisabled };

}  // namespace talvo
