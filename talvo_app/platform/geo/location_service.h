#pragma once

#include "platform/geo/geo_types.h"
#include "platform/platform_result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class QGeoPositionInfoSource;

namespace talvo {

class TimerFactory;

// The permission as the positioning layer reports it.
enum class LocationPluginPermission { always, whileInUse, denied, deniedForever, unableToDetermine };

LocationPermissionState mapLocationPermission(LocationPluginPermission permission);

// How a position request of the positioning layer failed.
class LocationPortException : public std::exception {
 public:
  enum class Kind { timeout, serviceDisabled, other };
  explicit LocationPortException(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return "LocationPortException"; }

 private:
  Kind kind_;
};

struct LocationFix {
  double latitude = 0;
  double longitude = 0;
};

// The positioning layer below the service. Operations fail by throwing.
class LocationPort {
 public:
  virtual ~LocationPort() = default;
  virtual QCoro::Task<bool> isServiceEnabled() = 0;
  virtual QCoro::Task<LocationPluginPermission> checkPermission() = 0;
  virtual QCoro::Task<LocationPluginPermission> requestPermission() = 0;
  // One position at high accuracy within `timeLimit`.
  virtual QCoro::Task<LocationFix> currentPosition(std::chrono::milliseconds timeLimit) = 0;
  virtual QCoro::Task<void> openAppSettings() = 0;
  virtual QCoro::Task<void> openLocationSettings() = 0;
};

// The position source of the port over Qt Positioning; null when there is none.
using PositionSourceFactory = std::function<QGeoPositionInfoSource*()>;

// Qt Positioning: the desktop's default source unless a factory is given (tests pass the
// "nmea" plug-in with "nmea.source"). Qt has no permission API here: a source that has not
// reported an access error counts as granted, one that has as denied for good; asking never
// prompts and the settings pages do nothing on this desktop.
std::shared_ptr<LocationPort> createQtLocationPort(PositionSourceFactory factory = {});
// A factory for a named Qt Positioning plug-in with its parameters.
PositionSourceFactory positionSourceOfPlugin(QString plugin, QVariantMap parameters);

class LocationPlatformService {
 public:
  virtual ~LocationPlatformService() = default;
  virtual QCoro::Task<PlatformResult<GeoPoint>> currentPosition() const = 0;
  virtual QCoro::Task<LocationPermissionState> requestPermission() const = 0;
  virtual QCoro::Task<void> openSystemSettings(LocationPermissionState state) const = 0;
};

class GeolocatorLocationService final : public LocationPlatformService {
 public:
  static constexpr std::chrono::seconds timeLimit{15};

  // `timers` bounds the position request as well (the system's when null).
  explicit GeolocatorLocationService(std::shared_ptr<LocationPort> port,
                                     TimerFactory* timers = nullptr);

  QCoro::Task<PlatformResult<GeoPoint>> currentPosition() const override;
  QCoro::Task<LocationPermissionState> requestPermission() const override;
  QCoro::Task<void> openSystemSettings(LocationPermissionState state) const override;

 private:
  std::shared_ptr<LocationPort> port_;
  TimerFactory* timers_;
};

}  // namespace talvo
