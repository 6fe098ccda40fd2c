#pragma once

// Internal: the engine's state, shared by the engine, the registrars and the view controller.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vexa/app_entry.h"
#include "vexa/asset_bundle.h"
#include "vexa/engine.h"
#include "vexa/message_hub.h"
#include "vexa/plugin_registrar.h"
#include "vexa/project.h"
#include "vexa/view.h"

struct VexaDesktopEngine {
  vexa::VexaEnginePrivate* engine;
};

struct VexaDesktopPluginRegistrar {
  vexa::VexaEnginePrivate* engine;
  std::string name;
  std::unique_ptr<vexa::PluginRegistrarWindows> wrapper;
};

namespace vexa {

// Counts frames: a paint of the view once app has attached content to its root. The paint may
// be on screen or, while the view is hidden (its window waits for the first frame), an
// off-screen rendering of the view.
class FrameClock : public QObject {
 public:
  explicit FrameClock(VexaEnginePrivate* engine) : engine_(engine) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  VexaEnginePrivate* engine_;
};

class VexaEnginePrivate {
 public:
  VexaEnginePrivate(VexaEngine* owner, const VexaProject& project);
  ~VexaEnginePrivate();

  bool contentAttached() const;
  void requestFrame();
  void renderHidden();
  void framePainted();
  void addPlugin(std::unique_ptr<Plugin> plugin);
  VexaDesktopPluginRegistrar* registrar(const std::string& name);

  VexaEngine* owner;
  VexaProject project;
  MessageHub hub;
  VexaDesktopEngine c_handle{this};
  std::map<std::string, std::unique_ptr<VexaDesktopPluginRegistrar>> registrars;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::map<int, TopLevelWindowProcDelegate> window_delegates;
  int next_delegate_id = 1;

  VexaView* view = nullptr;
  QPointer<QWidget> view_widget;
  QPointer<QWidget> root;
  FolderAssetBundle assets;
  std::unique_ptr<AppHost> host;

  std::unique_ptr<FrameClock> clock;
  std::function<void()> next_frame_callback;
  std::vector<std::function<void()>> app_frame_callbacks;
  bool hidden_render_scheduled = false;

  bool ran = false;
  bool running = false;
  bool shut_down = false;
  std::string error;
};

}  // namespace vexa
