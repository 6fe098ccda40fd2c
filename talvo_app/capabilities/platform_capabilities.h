#pragma once

#include "platform/camera/camera_service.h"
#include "platform/files/file_platform_service.h"
#include "platform/geo/location_service.h"
#include "platform/geo/map_session.h"
#include "platform/path_protection_platform_service.h"
#include "platform/pdf/pdf_platform_service.h"
#include "platform/platform_feature.h"
#include "platform/signin_auth_platform_service.h"
#include "services/device_model.h"

#include <functional>
#include <memory>
#include <optional>

namespace vexa {
class AppMessenger;
}

namespace talvo {

class HTTPManager;
class SignInServiceClient;
class TimerFactory;
class UrlLauncher;
class WebContentPlatformService;

// Every platform service screens and state holders use, built once at start-up.
struct PlatformCapabilities {
  std::shared_ptr<AuthPlatformService> auth;
  std::shared_ptr<PathProtectionPlatformService> pathProtection;
  std::shared_ptr<DevicePlatformService> device;
  std::shared_ptr<const PlatformFeatureService> features;
  std::shared_ptr<WebContentPlatformService> webContent;  // the in-app web page's
  std::shared_ptr<const FilePlatformService> files;  // the process's one file service
  std::shared_ptr<const CameraPlatformService> camera;  // the process's one camera service
  std::shared_ptr<const LocationPlatformService> location;
  std::shared_ptr<const MapPlatformService> map;  // answers "maps_key_missing" without a key
  std::shared_ptr<const PdfPlatformService> pdf;  // refuses every opening here
  bool signInServiceAvailable = true;
};

// What the factory wires the services to.
struct PlatformEnvironment {
  vexa::AppMessenger* messenger = nullptr;
  std::shared_ptr<UrlLauncher> launcher;  // the desktop's browser when null
  // The sign-in service core; asked when a sign-in needs it (it throws before the core starts).
  std::function<std::shared_ptr<SignInServiceClient>()> signInClient;
  HTTPManager* http = nullptr;     // the process's API client when null
  TimerFactory* timers = nullptr;  // the system's when null
  // Where the map's tiles and address look-ups come from; the build's when unset.
  std::optional<MapAddresses> mapAddresses;
};

// Un-minimises, raises and activates the program's main windows, as after a sign-in in the
// browser, which had the front.
void bringAppWindowsToFront();

// All services for Windows, created idle: no I/O happens here.
std::shared_ptr<const PlatformCapabilities> createPlatformCapabilities(
    bool signInServiceAvailable, const PlatformEnvironment& environment);

// Holds the one record of the process; it can be neither replaced nor removed.
class PlatformCapabilitiesRegistry {
 public:
  // Throws StateError("PlatformCapabilitiesRegistry is already installed") and keeps the
  // first record when one is installed.
  static void install(std::shared_ptr<const PlatformCapabilities> capabilities);
  // Throws StateError("PlatformCapabilitiesRegistry is not installed") before installation.
  static const PlatformCapabilities& current();
  static std::shared_ptr<const PlatformCapabilities> currentShared();
  static bool isInstalled();
  static void resetForTesting();
};

}  // namespace talvo
