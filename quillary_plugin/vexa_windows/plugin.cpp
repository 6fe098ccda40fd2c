/*
 * Builds and tears down the native side of the plug-in. Registration looks up the registrar and
 * the messenger, constructs the plug-in and gives it to the registrar. The constructor installs
 * one handler per channel, and each handler holds the shared alive flag, which it tests before
 * touching the plug-in. Teardown depends on its order: the flag is cleared, the channels are
 * detached, the editors are shut down and dropped, and only then are the unsaved sessions
 * released.
 */
#include "vexa_windows/plugin.h"

#include "desktop/debug_output.h"
#include "desktop/error.h"
#include "vexa_windows/engine_codec.h"
#include "vexa_windows/unsaved_sessions.h"

namespace quillary::vexa_windows {

// The registrar has to stay declared ahead of the channels in the class, because their
// initialisers read the messenger through it.
Plugin::Plugin(vexa::PluginRegistrarWindows* registrarWrapper, VexaDesktopMessengerRef messenger)
    : registrar(registrarWrapper),
      lifetime(std::make_shared<MessengerLifetime>(messenger)),
      replies(),
      budget(std::make_shared<JobBudget>()),
      windowsChannel(registrar->messenger(), kWindowsChannel, &engineMethodCodec()),
      availabilityChannel(registrar->messenger(), kAvailabilityChannel, &engineMethodCodec()),
      annotationCacheChannel(registrar->messenger(), kAnnotationCacheChannel,
                             &engineMethodCodec()) {
  try {
    installHandlers();
  } catch (...) {
    *lifetime->alive = false;
    // A constructor that throws gets no destructor call, so the flag and the handlers that hold
    // this object's address are dealt with here before the members go.
    detachChannels();
    throw;
  }
}

Plugin::~Plugin() {
  *lifetime->alive = false;
  // A failed detach is only logged: the flag is already false, so a handler left in place returns
  // at once.
  if (!detachChannels()) desktop::debugLine("Quillary plugin channel shutdown failed");
  // Headless sessions (negative ids) first, then editors, each waiting for its own worker. The
  // table lets go only afterwards, so that no editor dies on a worker.
  for (auto& [id, editor] : editors) editor->shutdown();
  editors.clear();
  UnsavedSessions::shared().release();
  // The other members go in reverse order: the channel handles, the budget, the reply
  // dispatcher (on this, its own thread), then this holder's share of the messenger reference.
}

bool Plugin::detachChannels() noexcept {
  // Each result is stored before they are combined; joining the calls with && would skip the later
  // channels after the first failure.
  const bool windows = lifetime->detach(windowsChannel);
  const bool availability = lifetime->detach(availabilityChannel);
  const bool annotationCache = lifetime->detach(annotationCacheChannel);
  return windows && availability && annotationCache;
}

// The handlers copy the shared pointer to the flag, so the flag can still be read after the
// plug-in is gone.
void Plugin::installHandlers() {
  availabilityChannel.SetMethodCallHandler(
      [alive = lifetime->alive](const vexa::MethodCall& call,
                                std::unique_ptr<vexa::MethodResult> result) {
        if (!*alive) return;
        handleAvailability(call, std::move(result));
      });
  annotationCacheChannel.SetMethodCallHandler(
      [self = this, alive = lifetime->alive](const vexa::MethodCall& call,
                                             std::unique_ptr<vexa::MethodResult> result) {
        if (!*alive) return;
        self->handleAnnotationCache(call, std::move(result));
      });
  windowsChannel.SetMethodCallHandler(
      [self = this, alive = lifetime->alive](const vexa::MethodCall& call,
                                             std::unique_ptr<vexa::MethodResult> result) {
        if (!*alive) return;
        self->handleWindows(call, std::move(result));
      });
}

void registerPlugin(VexaDesktopPluginRegistrarRef registrarRef) noexcept {
  try {
    vexa::PluginRegistrarWindows* registrar =
        vexa::PluginRegistrarManager::GetInstance()->GetRegistrar(registrarRef);
    if (registrar == nullptr) throw Error("Quillary plugin registrar unavailable");
    VexaDesktopMessengerRef messenger = VexaDesktopPluginRegistrarGetMessenger(registrarRef);
    if (messenger == nullptr) throw Error("Quillary plugin messenger unavailable");
    auto plugin = std::make_unique<Plugin>(registrar, messenger);
    // Ownership passes to the registrar here; before this line a failure destroys the plug-in on
    // the way to the handler below.
    registrar->AddPlugin(std::move(plugin));
  } catch (...) {
    desktop::debugLine("Quillary Windows plugin registration failed");
  }
}

}  // namespace quillary::vexa_windows
