/*
 * Finds the current position, asks for permission and opens settings pages, all through a
 * LocationPort. Finding a position runs in a fixed order: service enabled, permission granted,
 * position requested, coordinate checked; the first step that fails decides the failure code. It
 * does not ask for a missing permission, which is left to requestPermission. Exceptions thrown by
 * the port's operations become a failure result, a denied state or nothing at all, depending on
 * the method.
 */
#include "platform/geo/location_service.h"

#include "utils/clock.h"
#include "utils/exceptions.h"
#include "utils/with_timeout.h"

namespace talvo {

namespace {

PlatformResult<GeoPoint> locationFailure(const char* code, const char* message) {
  return PlatformResult<GeoPoint>::failure(QString::fromLatin1(code), QString::fromLatin1(message),
                                           true);
}

PlatformResult<GeoPoint> serviceDisabled() {
  return locationFailure("location_service_disabled", "Location services are disabled.");
}

// Rethrows the stored exception to sort it by type, so error must not be null. Port errors of kind
// other and foreign exceptions fall through to location_unavailable.
PlatformResult<GeoPoint> failureFor(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const TimeoutException&) {
    return locationFailure("location_timeout", "The current location request timed out.");
  } catch (const LocationPortException& e) {
    if (e.kind() == LocationPortException::Kind::timeout) {
      return locationFailure("location_timeout", "The current location request timed out.");
    }
    if (e.kind() == LocationPortException::Kind::serviceDisabled) return serviceDisabled();
  } catch (...) {
  }
  return locationFailure("location_unavailable", "The current location is unavailable.");
}

}  // namespace

LocationPermissionState mapLocationPermission(LocationPluginPermission permission) {
  switch (permission) {
    case LocationPluginPermission::always:
    case LocationPluginPermission::whileInUse: return LocationPermissionState::granted;
    case LocationPluginPermission::deniedForever: return LocationPermissionState::deniedForever;
    // An undetermined permission counts as denied, which lets requestPermission ask for it.
    case LocationPluginPermission::denied:
    case LocationPluginPermission::unableToDetermine: break;
  }
  return LocationPermissionState::denied;
}

GeolocatorLocationService::GeolocatorLocationService(std::shared_ptr<LocationPort> port,
                                                     TimerFactory* timers)
    : port_(std::move(port)), timers_(timers ? timers : &systemTimerFactory()) {}

QCoro::Task<PlatformResult<GeoPoint>> GeolocatorLocationService::currentPosition() const {
  // Local copies live in the coroutine frame, so the port stays alive and the service object is
  // not needed after a suspension; the timer factory is only a raw pointer and must outlive the
  // call.
  auto port = port_;
  TimerFactory* timers = timers_;
  std::exception_ptr error;
  try {
    if (!co_await port->isServiceEnabled()) co_return serviceDisabled();
    const auto permission = mapLocationPermission(co_await port->checkPermission());
    if (permission == LocationPermissionState::denied) {
      co_return locationFailure("location_permission_denied", "Location permission is denied.");
    }
    if (permission == LocationPermissionState::deniedForever) {
      co_return locationFailure("location_permission_denied_forever",
                                "Location permission is permanently denied.");
    }
    // The port gets the limit of 15 seconds and withTimeout applies it again, so the wait does not
    // depend on the port keeping to it.
    auto request = port->currentPosition(timeLimit);
    const LocationFix fix = co_await withTimeout<LocationFix>(std::move(request), timeLimit,
                                                              *timers);
    // Checked before construction because GeoPoint would throw, and the catch below would turn
    // that into location_unavailable.
    if (!GeoPoint::isValid(fix.latitude, fix.longitude)) {
      co_return locationFailure("location_invalid_coordinate", "The current location is invalid.");
    }
    co_return PlatformResult<GeoPoint>::success(GeoPoint(fix.latitude, fix.longitude));
  } catch (...) {
    error = std::current_exception();
  }
  co_return failureFor(error);
}

QCoro::Task<LocationPermissionState> GeolocatorLocationService::requestPermission() const {
  auto port = port_;
  try {
    if (!co_await port->isServiceEnabled()) co_return LocationPermissionState::serviceDisabled;
    const LocationPluginPermission current = co_await port->checkPermission();
    // Only a denied state leads to a request; granted and deniedForever are returned as they are.
    if (mapLocationPermission(current) == LocationPermissionState::denied) {
      co_return mapLocationPermission(co_await port->requestPermission());
    }
    co_return mapLocationPermission(current);
  } catch (...) {
  }
  co_return LocationPermissionState::denied;
}

QCoro::Task<void> GeolocatorLocationService::openSystemSettings(
    LocationPermissionState state) const {
  auto port = port_;
  try {
    // Granted and denied have no page to open and do nothing.
    if (state == LocationPermissionState::deniedForever) {
      co_await port->openAppSettings();
    } else if (state == LocationPermissionState::serviceDisabled) {
      co_await port->openLocationSettings();
    }
  } catch (...) {
  }
}

}  // namespace talvo
