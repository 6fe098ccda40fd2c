#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "vexa/binary_messenger.h"
#include "vexa/export.h"
#include "vexa/vexa_c_api.h"
#include "vexa/view.h"

class QEvent;
class QWidget;

namespace vexa {

// Base of every plug-in object; the engine owns it from AddPlugin until it shuts down.
class VEXA_EXPORT Plugin {
 public:
  virtual ~Plugin();
};

// Offered each event of the top-level window before the window handles it. A value means the
// delegate handled the event with that result (true: consumed); nullopt passes it on.
using TopLevelWindowProcDelegate =
    std::function<std::optional<bool>(QWidget* window, QEvent* event)>;

class PluginRegistrarManager;

// The C++ side of a registrar handle.
class VEXA_EXPORT PluginRegistrarWindows {
 public:
  explicit PluginRegistrarWindows(VexaDesktopPluginRegistrarRef registrar);
  ~PluginRegistrarWindows();
  PluginRegistrarWindows(const PluginRegistrarWindows&) = delete;
  PluginRegistrarWindows& operator=(const PluginRegistrarWindows&) = delete;

  VexaDesktopPluginRegistrarRef registrar() const { return registrar_; }
  BinaryMessenger* messenger();
  // The engine's view; nullptr for an engine without one.
  VexaView* GetView();

  // Owned by the engine until it shuts down; plug-ins of all registrars are destroyed in the
  // reverse order of their addition, while the messenger is still available.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

  // Returns an id for unregistering; delegates are offered events in registration order.
  int RegisterTopLevelWindowProcDelegate(TopLevelWindowProcDelegate delegate);
  void UnregisterTopLevelWindowProcDelegate(int id);

 private:
  VexaDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessenger> messenger_;
};

// Gives the (one) C++ wrapper of a C registrar handle; the wrapper lives as long as the
// registrar, which the engine owns.
class VEXA_EXPORT PluginRegistrarManager {
 public:
  static PluginRegistrarManager* GetInstance();

  // The template form is accepted for code written against the toolkit's usual spelling
  // (GetRegistrar<PluginRegistrarWindows>(ref)); there is only the one wrapper type.
  template <typename T = PluginRegistrarWindows>
  T* GetRegistrar(VexaDesktopPluginRegistrarRef registrar) {
    static_assert(std::is_same_v<T, PluginRegistrarWindows>, "only PluginRegistrarWindows");
    return GetRegistrarWindows(registrar);
  }
  PluginRegistrarWindows* GetRegistrarWindows(VexaDesktopPluginRegistrarRef registrar);

 private:
  PluginRegistrarManager() = default;
};

}  // namespace vexa
