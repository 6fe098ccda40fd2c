/*
 * Runs the real editor and controller against an engine double, inside a small window with a
 * navigator. The host installs a platform view factory, and show() pushes an editor whose view
 * hands over its controller after the first frame; the editor's callbacks then lead back here,
 * where opening pushes a state through the engine. Time and frames move by hand, so tests call
 * settle() to let queued work finish. The events list records the callbacks in the order they ran,
 * and tests can read the commands sent by the latest view.
 */
#include "editor/testing/editor_test_host.h"

#include "controller/codec_values.h"
#include "controller/controller.h"
#include "controller/native_command.h"
#include "editor/quillary_view.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/ui_test_support.h"
#include "vexa/app_channel.h"
#include "vexa/method_codec.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace quillary_vexa::testing {
namespace {

using V = vexa::EncodableValue;

// Commands outside the engine's schema that the desktop page view answers itself.
bool viewAnswers(const std::string& method) {
  return method == "viewportInsets" || method == "imageCropAction" || method == "textInputMode" ||
         method == "pdfTextPolicy" || method == "pdfTextSelection" || method == "fit";
}

// The platform page view of tests: a real controller over the engine double, delivered after
// the first frame as the desktop view does once its engine session exists.
class TestPlatformView : public QWidget {
 public:
  // The callback waits for a pumped frame and is skipped if the view has been destroyed by then.
  TestPlatformView(QWidget* parent, vexa::MessageHub& hub, int64_t editorId,
                   vexa::ui::FrameScheduler& frames, QuillaryView::OnCreated onCreated)
      : QWidget(parent), controller_(std::make_unique<QuillaryController>(hub.appMessenger(), editorId)) {
    setObjectName(QStringLiteral("testPlatformView"));
    // The commands the desktop view answers itself go to the engine double's view channel,
    // outside the engine's command schema.
    auto view = std::make_shared<vexa::AppMethodChannel>(
        hub.appMessenger(), EditorTestHost::viewChannel(editorId), &vexa::appMethodCodec());
    controller_->setCommandHook(
        [view](const std::string& method,
               const vexa::EncodableValue& argument) -> std::optional<QCoro::Task<vexa::EncodableValue>> {
          // An empty optional leaves the command to the controller's usual path; the listed ones
          // are diverted to the view channel. The hook holds a share of that channel, which keeps
          // it alive.
          if (!viewAnswers(method)) return std::nullopt;
          return invokeNative(view, method, argument);
        });
    QPointer<TestPlatformView> self(this);
    frames.addPostFrameCallback([self, onCreated = std::move(onCreated)] {
      if (self) onCreated(*self->controller_);
    });
  }
  // The controller is disposed explicitly before its unique_ptr frees it.
  ~TestPlatformView() override { controller_->dispose(); }
  QuillaryController* controller() const { return controller_.get(); }

 private:
  std::unique_ptr<QuillaryController> controller_;
};

V word(const char* text) { return V(std::string(text)); }


}  // namespace

// An open document on page 1 of 12, saved and with the listed features on; tests vary it through
// withEntries.
vexa::EncodableMap defaultOpenState() {
  vexa::EncodableList tools;
  for (const char* tool :
       {"pen", "marker", "eraser", "select", "hand", "shapes", "tape", "textBox", "stickyNote"}) {
    tools.push_back(word(tool));
  }
  return codecMap({{"isOpen", V(true)},
                   {"page", V(int32_t(1))},
                   {"pages", V(int32_t(12))},
                   {"revision", V(int32_t(1))},
                   {"saveState", word("saved")},
                   {"supportedTools", V(tools)},
                   {"supportsStylusOnly", V(true)},
                   {"supportsPageText", V(true)},
                   {"supportsTextPaste", V(true)},
                   {"supportsSearch", V(true)},
                   {"supportsBookmarks", V(true)},
                   {"supportsAnnotationIndex", V(true)},
                   {"supportsPdfTextSelection", V(true)},
                   {"writingCapabilities",
                    V(codecMap({{"shapeHoldRecognition", V(true)}, {"straightLineHold", V(true)}}))},
                   {"textInputMode", word("textBox")}});
}

// Works on its own copy of the map. Entries replace equal keys and add new ones: {"page", 3} over
// the default state gives page 3 and still 12 pages.
vexa::EncodableMap withEntries(vexa::EncodableMap base,
                               std::initializer_list<std::pair<const char*, vexa::EncodableValue>> entries) {
  for (const auto& [key, value] : entries) base[V(std::string(key))] = value;
  return base;
}

// The error must not be null, as it is rethrown to find its type. A platform failure gives its
// message, or its code when it has none; something that is no known exception gives "unknown".
std::string failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const talvo::PlatformException& platform) {
    return platform.platformMessage().value_or(platform.code()).toStdString();
  } catch (const talvo::Exception& known) {
    return known.message().toStdString();
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
  }
  return "unknown";
}

EditorTestHost::EditorTestHost() : EditorTestHost(Options{}) {}

EditorTestHost::EditorTestHost(Options options)
    : store(std::make_shared<MemoryQuillaryUxStore>(clock)), frames(vexa::ui::FrameScheduler::instance()) {
  // Qt needs the application object before the first widget is created.
  vexa::ui::testing::ensureApplication();
  // The scheduler is shared by the process, so frames now run only when pumped, and the destructor
  // has to switch this back.
  frames.setManual(true);
  root = std::make_unique<QWidget>();
  root->setObjectName(QStringLiteral("editorTestRoot"));
  root->resize(options.size);
  environment.setScope(root.get());
  environment.setLocale(options.locale);
  environment.setWindowSize(options.size);
  environment.setReducedMotion(true);
  root->setLayoutDirection(environment.layoutDirection());
  auto* layout = new QVBoxLayout(root.get());
  layout->setContentsMargins(0, 0, 0, 0);
  navigator = new vexa::ui::Navigator(root.get());
  layout->addWidget(navigator);
  // The home page lies under the editors, so popping an editor has somewhere to return to;
  // dispose() leaves it in place.
  navigator->push(std::make_unique<vexa::ui::PageRoute>([](QWidget* parent) {
    auto* home = new QWidget(parent);
    home->setObjectName(QStringLiteral("hostHome"));
    return home;
  }));
  root->show();

  // The factory is global and captures this host, so the destructor clears it.
  QuillaryView::setPlatformViewFactory(
      [this](QWidget* parent, const QString&, QuillaryView::OnCreated onCreated) -> QWidget* {
        // Each view gets a fresh id, and the double serves both channels before the controller
        // exists, so that its first commands are answered. editorId_ then names the latest view.
        editorId_ = nextEditorId_++;
        engine.serveEditor(editorId_);
        engine.serve(viewChannel(editorId_));
        return new TestPlatformView(parent, hub, editorId_, frames, std::move(onCreated));
      });
  settle();
}

// The editors go first, while the factory and the window still exist. Manual frames end last
// because settle() still pumps them.
EditorTestHost::~EditorTestHost() {
  dispose();
  QuillaryView::setPlatformViewFactory({});
  root.reset();
  settle();
  frames.setManual(false);
}

// The callbacks capture the host, which must therefore outlive each editor using them.
QuillaryEditorInputs EditorTestHost::inputs() {
  QuillaryEditorInputs inputs;
  inputs.title = QStringLiteral("Biology 101");
  inputs.onOpen = [this](QuillaryController& controller) { return openDocument(controller); };
  inputs.beforeClose = [this](QuillaryController& controller) { return closeDocument(controller); };
  inputs.afterClose = [this] {
    events.push_back("afterClose");
    if (afterClosePops) navigator->pop();
  };
  inputs.onFailure = [this](const std::exception_ptr& error, QuillaryEditorFailurePhase phase) {
    record(error, phase);
  };
  inputs.uxStore = store;
  return inputs;
}

// openFailure fails the opening at one of two points: before a state is pushed, or, with
// openFailsAfterEngineOpened, once the controller has taken it.
QCoro::Task<void> EditorTestHost::openDocument(QuillaryController& controller) {
  events.push_back("onOpen");
  if (openFailure && !openFailsAfterEngineOpened) throw talvo::StateError(QString::fromStdString(*openFailure));
  QCoro::Task<void> reported = reportState(controller, openState);
  co_await std::move(reported);
  if (openFailure) throw talvo::StateError(QString::fromStdString(*openFailure));
}

QCoro::Task<void> EditorTestHost::reportState(QuillaryController& controller, vexa::EncodableMap state) {
  // The listener is in place before the push, so the notification can't be missed. Several
  // notifications may queue several calls, hence the isCompleted check, and the shared completer
  // outlives calls that run after this coroutine has ended.
  auto accepted = std::make_shared<talvo::Completer<void>>();
  // Resumed from the event loop, not inside the controller's notification.
  talvo::Subscription subscription = controller.addListener([accepted] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [accepted] {
          if (!accepted->isCompleted()) accepted->complete();
        },
        Qt::QueuedConnection);
  });
  engine.pushState(controller.editorId(), V(std::move(state)));
  talvo::SharedTask<void> taken = accepted->future();
  co_await taken;
}

// Each close uses up one entry, and an empty string stands for success. With {"busy", ""} the
// first close throws "busy", the second passes, and so do later ones as the list is then empty.
QCoro::Task<void> EditorTestHost::closeDocument(QuillaryController&) {
  events.push_back("beforeClose");
  if (!beforeCloseFailures.empty()) {
    const std::string failure = beforeCloseFailures.front();
    beforeCloseFailures.erase(beforeCloseFailures.begin());
    if (!failure.empty()) throw talvo::StateError(QString::fromStdString(failure));
  }
  co_return;
}

void EditorTestHost::record(const std::exception_ptr& error, QuillaryEditorFailurePhase phase) {
  events.push_back("failure " + std::string(quillaryName(phase)) + ": " + failureText(error));
}

QuillaryEditor* EditorTestHost::show(QuillaryEditorInputs inputs) {
  // The builder moves the inputs out of this shared holder, so it can build the editor with them
  // only once.
  auto shared = std::make_shared<QuillaryEditorInputs>(std::move(inputs));
  vexa::ui::FrameScheduler* scheduler = &frames;
  talvo::VirtualClock* timers = &clock;
  QCoro::Task<QVariant> pushed = navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [shared, scheduler, timers](QWidget* parent) -> QWidget* {
        return new QuillaryEditor(std::move(*shared), parent, QuillaryEditorServices{scheduler, timers});
      },
      vexa::ui::RouteSettings{QStringLiteral("reader"), {}}));
  navigator->finishAnimations();
  // No frame is pumped by this call itself; a test that needs the opened document calls settle()
  // next.
  QCoreApplication::processEvents();
  return editor();
}

QuillaryEditor* EditorTestHost::editor() const {
  return navigator ? navigator->findChild<QuillaryEditor*>() : nullptr;
}

QuillaryController* EditorTestHost::controller() const {
  QuillaryEditor* current = editor();
  if (!current) return nullptr;
  auto* view = current->findChild<QWidget*>(QStringLiteral("testPlatformView"));
  // The cast relies on the object name, which the test view sets on itself; that class has no
  // Q_OBJECT, so qobject_cast is not available.
  return view ? static_cast<TestPlatformView*>(view)->controller() : nullptr;
}

// One kind of work often triggers another, such as an event that starts a timer or requests a
// frame, so all are run in turn. The fixed 30 rounds keep endlessly repeating work from hanging a
// test. Deferred deletes are sent explicitly because processEvents can leave them pending.
void EditorTestHost::settle() {
  for (int round = 0; round < 30; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock.flush();
    frames.pumpFrames();
    if (navigator) navigator->finishAnimations();
  }
}

void EditorTestHost::pushState(vexa::EncodableMap state) {
  auto replied = std::make_shared<std::optional<vexa::MethodReply>>();
  engine.pushState(editorId_, V(std::move(state)), replied);
  // Waits at most 200 passes for the reply and goes on without one. The reply slot is shared so
  // that a late answer still has somewhere to go.
  for (int i = 0; i < 200 && !*replied; ++i) QCoreApplication::processEvents();
  settle();
}

std::string EditorTestHost::viewChannel(int64_t editorId) {
  return "quillary/view/" + std::to_string(editorId);
}

// Matches the latest editor's two channels, so calls of earlier editors are left out.
bool EditorTestHost::ownCall(const FakeQuillaryEngine::Call& call) const {
  return call.channel == editorChannel() || call.channel == viewChannel(editorId_);
}

std::vector<std::string> EditorTestHost::sentMethods() const {
  std::vector<std::string> methods;
  for (const auto& call : engine.calls()) {
    if (ownCall(call)) methods.push_back(call.method);
  }
  return methods;
}

std::vector<FakeQuillaryEngine::Call> EditorTestHost::sent(const std::string& method) const {
  std::vector<FakeQuillaryEngine::Call> calls;
  for (const auto& call : engine.calls()) {
    if (ownCall(call) && call.method == method) calls.push_back(call);
  }
  return calls;
}

// Returns whether the navigator handled the request, after its effects have settled.
bool EditorTestHost::back() {
  const bool handled = navigator->handleBackRequest();
  settle();
  return handled;
}

void EditorTestHost::dispose() {
  if (!navigator) return;
  // Removes routes from the top down until the home page is left: with three routes, the third
  // goes, then the second. A repeated call finds one route and removes nothing.
  while (navigator->routes().size() > 1) {
    navigator->removeRoute(navigator->routes().back());
  }
  navigator->finishAnimations();
  settle();
}

}  // namespace quillary_vexa::testing
