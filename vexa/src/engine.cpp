/*
 * Runs an app loaded from a shared library inside a Qt view and gives it messages, frame callbacks
 * and assets. Run loads the library and calls its entry with an EngineAppHost, through which the
 * app reaches the engine. A frame request repaints the view, or renders it off screen while it is
 * hidden; the event filter sees that paint and framePainted queues the waiting callbacks. setView
 * must supply the widgets before a request can have an effect. ShutDown destroys the plug-ins,
 * drops waiting callbacks and closes the hub, after which new requests are ignored.
 */
#include "vexa/engine.h"

#include <dlfcn.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QTimer>
#include <QtGlobal>

#include <exception>

#include "engine_private.h"

namespace vexa {
namespace {

class EngineAppHost : public AppHost {
 public:
  explicit EngineAppHost(VexaEnginePrivate* engine) : engine_(engine) {}
  AppMessenger* messenger() override { return engine_->hub.appMessenger(); }
  QWidget* rootView() override { return engine_->root.data(); }
  const std::vector<std::string>& entryArguments() override {
    return engine_->project.entryArguments();
  }
  AssetBundle* assets() override { return &engine_->assets; }
  // Callbacks pile up here until a frame counts, whereas SetNextFrameCallback keeps a single one.
  // An empty callback, or one given after shut-down, is dropped without notice.
  void scheduleAfterNextFrame(std::function<void()> callback) override {
    if (!callback || engine_->shut_down) return;
    engine_->app_frame_callbacks.push_back(std::move(callback));
    engine_->requestFrame();
  }

 private:
  VexaEnginePrivate* engine_;
};

void SendFontChange(QWidget* widget) {
  QEvent event(QEvent::ApplicationFontChange);
  QApplication::sendEvent(widget, &event);
  for (QWidget* child : widget->findChildren<QWidget*>()) QApplication::sendEvent(child, &event);
}

}  // namespace

AppHost::~AppHost() = default;

// The paint event arrives here before the widget has painted. Returning false lets it go on to the
// widget, so watching does not alter the drawing.
bool FrameClock::eventFilter(QObject* watched, QEvent* event) {
  if (watched == engine_->view_widget && event->type() == QEvent::Paint) {
    engine_->framePainted();
  } else if (watched == engine_->root && event->type() == QEvent::ChildAdded) {
    // Content attached while a callback waits: that callback's frame is the next one.
    if (engine_->next_frame_callback || !engine_->app_frame_callbacks.empty()) {
      engine_->requestFrame();
    }
  }
  return false;
}

VexaEnginePrivate::VexaEnginePrivate(VexaEngine* owner_engine, const VexaProject& given)
    : owner(owner_engine),
      project(given),
      assets(VexaProject::resolvePath(given.assetsPath())),
      clock(std::make_unique<FrameClock>(this)) {}

VexaEnginePrivate::~VexaEnginePrivate() = default;

bool VexaEnginePrivate::contentAttached() const {
  return running && root && !root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty();
}

void VexaEnginePrivate::requestFrame() {
  if (shut_down || !view_widget) return;
  if (view_widget->isVisible()) {
    view_widget->update();
    return;
  }
  // One off-screen rendering serves the requests made before it runs: three calls in a row while
  // hidden queue a single timer.
  if (hidden_render_scheduled) return;
  hidden_render_scheduled = true;
  QTimer::singleShot(0, clock.get(), [this] { renderHidden(); });
}

void VexaEnginePrivate::renderHidden() {
  hidden_render_scheduled = false;
  if (shut_down || !view_widget) return;
  if (view_widget->isVisible()) {
    view_widget->update();
    return;
  }
  // A null image cannot be painted on, so a view of 0 x 300 is rendered into 1 x 300.
  QImage frame(view_widget->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::transparent);
  view_widget->render(&frame);
}

void VexaEnginePrivate::framePainted() {
  // Without content the callbacks stay stored for a later paint instead of being used up by an
  // empty frame.
  if (shut_down || !contentAttached()) return;
  if (!next_frame_callback && app_frame_callbacks.empty()) return;
  // Both sets are taken out before they run, so a callback that asks for another frame is stored
  // for the next one and does not run in this round.
  std::function<void()> native = std::move(next_frame_callback);
  next_frame_callback = nullptr;
  std::vector<std::function<void()>> app = std::move(app_frame_callbacks);
  app_frame_callbacks.clear();
  // Run once the whole frame is done, not from inside the paint.
  QTimer::singleShot(0, clock.get(), [this, native = std::move(native), app = std::move(app)] {
    if (shut_down) return;
    for (const auto& callback : app) callback();
    if (native) native();
  });
}

void VexaEnginePrivate::addPlugin(std::unique_ptr<Plugin> plugin) {
  if (!plugin) return;
  if (shut_down) {
    qWarning("vexa: a plug-in was added after the engine shut down; destroyed at once");
    return;
  }
  plugins.push_back(std::move(plugin));
}

VexaDesktopPluginRegistrar* VexaEnginePrivate::registrar(const std::string& name) {
  auto& slot = registrars[name];
  if (!slot) slot.reset(new VexaDesktopPluginRegistrar{this, name, nullptr});
  return slot.get();
}

VexaEngine::VexaEngine(const VexaProject& project)
    : d_(std::make_unique<VexaEnginePrivate>(this, project)) {}

VexaEngine::~VexaEngine() {
  ShutDown();
  // The clock is the context of the queued timers, so deleting it cancels them while the engine
  // state they capture still exists.
  d_->clock.reset();
  d_->host.reset();
}

// Works once: `ran` is set before loading, so a failed load uses up the attempt too. A further
// call returns false and replaces the error text, but leaves `running` as it was.
bool VexaEngine::Run() {
  if (d_->ran) {
    d_->error = "the engine has already run";
    return false;
  }
  d_->ran = true;
  const std::string path = VexaProject::resolvePath(d_->project.aotLibraryPath());
  dlerror();
  // RTLD_NOW resolves the library's functions here, so a missing one fails the load instead of a
  // later call. RTLD_LOCAL keeps its symbols out of the lookups of other libraries.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    d_->error = "cannot load the app library " + path + ": " + (reason ? reason : "unknown error");
    qWarning("vexa: %s", d_->error.c_str());
    return false;
  }
  const std::string entry_name = d_->project.entrypoint().empty()
                                     ? std::string(kVexaDefaultEntrypoint)
                                     : d_->project.entrypoint();
  auto entry = reinterpret_cast<VexaAppEntryFunction>(dlsym(library, entry_name.c_str()));
  if (!entry) {
    d_->error = "the app library has no entry " + entry_name;
    qWarning("vexa: %s", d_->error.c_str());
    dlclose(library);
    return false;
  }
  // The library stays loaded for the life of the process: app's widgets, queued calls and
  // static objects may outlive the engine by a little, and their code lives there.
  d_->host = std::make_unique<EngineAppHost>(d_.get());
  // Set before the entry runs, because contentAttached needs it and the entry may attach widgets
  // or ask for frames during its call.
  d_->running = true;
  try {
    entry(d_->host.get());
  } catch (const std::exception& error) {
    d_->running = false;
    d_->error = std::string("the app entry failed: ") + error.what();
  } catch (...) {
    d_->running = false;
    d_->error = "the app entry failed";
  }
  if (!d_->running) {
    qWarning("vexa: %s", d_->error.c_str());
    return false;
  }
  return true;
}

bool VexaEngine::running() const { return d_->running; }
const std::string& VexaEngine::errorString() const { return d_->error; }

void VexaEngine::ShutDown() {
  if (d_->shut_down) return;
  // Plug-ins go first, newest first, while their messenger still works, so they can detach.
  while (!d_->plugins.empty()) {
    // Moved out before it is destroyed, so its destructor finds a list without it. A plug-in added
    // by that destructor is picked up by the loop, as shut_down is still false.
    std::unique_ptr<Plugin> plugin = std::move(d_->plugins.back());
    d_->plugins.pop_back();
    plugin.reset();
  }
  d_->shut_down = true;
  d_->running = false;
  d_->window_delegates.clear();
  d_->next_frame_callback = nullptr;
  d_->app_frame_callbacks.clear();
  d_->hub.shutDown();
}

BinaryMessenger* VexaEngine::messenger() { return d_->hub.nativeMessenger(); }
AppMessenger* VexaEngine::appMessenger() { return d_->hub.appMessenger(); }
VexaEngineRef VexaEngine::ref() { return &d_->c_handle; }

VexaDesktopPluginRegistrarRef VexaEngine::GetRegistrarForPlugin(const std::string& name) {
  return d_->registrar(name);
}

void VexaEngine::SetNextFrameCallback(std::function<void()> callback) {
  if (d_->shut_down) return;
  d_->next_frame_callback = std::move(callback);
  if (d_->next_frame_callback) d_->requestFrame();
}

void VexaEngine::RequestFrame() { d_->requestFrame(); }

void VexaEngine::ReloadSystemFonts() {
  // Qt reads the font configuration through fontconfig, which is already loaded; rescan it
  // without linking it, then let the view's widgets re-resolve their fonts.
  using BringUpToDate = int (*)();
  if (auto rescan = reinterpret_cast<BringUpToDate>(dlsym(RTLD_DEFAULT, "FcInitBringUptoDate"))) {
    rescan();
  }
  if (d_->view_widget) SendFontChange(d_->view_widget);
  d_->requestFrame();
}

// Moves the clock's filter from the old widgets to the new ones. Null arguments detach the engine
// from its view; the guarded pointers also turn null when a widget is destroyed.
void VexaEngine::setView(VexaView* view, QWidget* rootView) {
  if (d_->view_widget) d_->view_widget->removeEventFilter(d_->clock.get());
  if (d_->root) d_->root->removeEventFilter(d_->clock.get());
  d_->view = view;
  d_->view_widget = view ? view->widget() : nullptr;
  d_->root = rootView;
  if (d_->view_widget) d_->view_widget->installEventFilter(d_->clock.get());
  if (d_->root) d_->root->installEventFilter(d_->clock.get());
}

VexaView* VexaEngine::view() const { return d_->view; }

}  // namespace vexa
