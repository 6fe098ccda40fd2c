#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vexa/app_messenger.h"
#include "vexa/asset_bundle.h"
#include "vexa/export.h"

class QWidget;

namespace vexa {

// What the engine hands app's entry point. App builds its widgets into rootView(). Everything
// here is used on the GUI thread. Tests of app code may implement it themselves.
class VEXA_EXPORT AppHost {
 public:
  virtual ~AppHost();

  virtual AppMessenger* messenger() = 0;
  // The root widget inside the engine's view; nullptr for an engine without a view.
  virtual QWidget* rootView() = 0;
  virtual const std::vector<std::string>& entryArguments() = 0;
  virtual AssetBundle* assets() = 0;
  // Runs `callback` once, after the next frame is rendered (a frame is requested).
  virtual void scheduleAfterNextFrame(std::function<void()> callback) = 0;
};

}  // namespace vexa

// app.so exports this entry (or the one named by the project):
//   extern "C" void VexaAppMain(vexa::AppHost* host);
using VexaAppEntryFunction = void (*)(vexa::AppHost* host);
inline constexpr const char* kVexaDefaultEntrypoint = "VexaAppMain";
