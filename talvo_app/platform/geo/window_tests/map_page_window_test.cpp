// The bundled map page in the real web engine under Xvfb, over the map scheme, with its tiles
// and address look-ups from the demo backend.
#include "platform/geo/map_session.h"

#include "fake_backend/fake_backend.h"

#include "platform/web/web_controller.h"
#include "platform/web/web_environment.h"
#include "platform/web_engine/qt_web_engine.h"
#include "utils/virtual_clock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace talvo {
namespace {

// Has the 39 characters of the accepted form, so opening gets past the key check.
const QString kKey = QStringLiteral("TvMk") + QString(35, QLatin1Char('x'));

// Runs the event loop until `done` or the limit.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 30000) {
  // The limit is only checked between passes, and each pass handles events for up to about 50 ms,
  // so the wait can run slightly over.
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // Asks once more, so a condition that became true in the last pass still counts.
  return done();
}

template <typename T>
bool settled(const SharedTask<T>& task) {
  return task.isDone();
}

QString codeOf(const SharedTask<void>& task) {
  if (!task.isDone()) return QStringLiteral("<pending>");
  if (!task.hasError()) return QStringLiteral("<ok>");
  QString code;
  // The task is already done here, so the coroutine can run to its end before codeOf returns,
  // which matters because `out` refers to a local. Task and output are parameters and not
  // captures, since captures would live in a temporary lambda object.
  [](SharedTask<void> t, QString& out) -> QCoro::Task<void> {
    try {
      co_await t;
    } catch (const MapSessionOperationException& e) {
      out = e.code();
    } catch (...) {
      out = QStringLiteral("<other>");
    }
  }(task, code);
  return code;
}

// Members go in reverse order: the window with the view inside it first, then the subscription
// before the events it writes to, and the session last.
struct OpenedMap {
  std::shared_ptr<MapSession> session;
  std::shared_ptr<WindowsWebviewController> controller;
  std::vector<MapSessionEvent> events;
  Subscription subscription;
  std::unique_ptr<QWidget> window;
};

class MapPageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { backend_.start(); }
  void TearDown() override { backend_.stop(); }

  MapAddresses addresses() const {
    const QString origin = QString::fromStdString(backend_.origin());
    return {origin + QStringLiteral("/maps/tiles/{z}/{x}/{y}.png"),
            origin + QStringLiteral("/maps/reverse")};
  }

  int requestsTo(const std::string& route) const {
    int count = 0;
    for (const auto& request : backend_.requestLog()) {
      // The log keeps the route pattern, not the filled-in path, so all tiles count under one
      // name. Failed requests are left out.
      if (request.route == route && request.status == 200) ++count;
    }
    return count;
  }

  // Builds the service on the real engine. `made` is written only when an opening asks for a
  // controller, so it must stay valid until then.
  WindowsMapPlatformService service(std::shared_ptr<WindowsWebviewController>* made) const {
    WindowsMapPlatformService::Operations ops;
    ops.prepareEnvironment = [] {
      // Static because the environment is given a pointer to the bindings, and so they are also
      // shared by every opening in the process.
      static WindowsWebEnvironmentBindings bindings = [] {
        WindowsWebEnvironmentBindings b = WindowsWebEnvironment::defaultBindings();
        // Looks for the engine's assets in the bundle under test instead of the default place.
        b.validateAssets = [](QStringList paths) {
          return WindowsWebEnvironment::validateAssetsBeside(QStringLiteral(TALVO_BUNDLE), paths);
        };
        return b;
      }();
      return WindowsWebEnvironment::ensureInitialized(&bindings);
    };
    ops.mapFolder = [] { return QStringLiteral(TALVO_BUNDLE "/data/maps"); };
    ops.makeController = [made] {
      *made = std::shared_ptr<WindowsWebviewController>(createQtWebviewController());
      return *made;
    };
    // The addresses are worked out now and copied into the operation, so the backend must already
    // be running.
    ops.makeHostMapping = [addresses = addresses()] { return createQtMapHostMapping(addresses); };
    return WindowsMapPlatformService(kKey, std::move(ops), systemTimerFactory());
  }

  std::unique_ptr<OpenedMap> open(GeoPoint at) {
    auto opened = std::make_unique<OpenedMap>();
    auto svc = service(&opened->controller);
    SharedTask<PlatformResult<MapSessionRef>> task(svc.open(MapRequest{at, true}));
    EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
    std::optional<PlatformResult<MapSessionRef>> result;
    // Takes the finished result out of the task. The test has already waited for it, and if it is
    // still missing the check below reports the failure.
    [](SharedTask<PlatformResult<MapSessionRef>> t,
       std::optional<PlatformResult<MapSessionRef>>& out) -> QCoro::Task<void> {
      out.emplace(co_await t);
    }(task, result);
    if (!result || !result->isSuccess()) {
      ADD_FAILURE() << "open failed: "
                    << (result && result->asFailure() ? result->asFailure()->code.toStdString()
                                                      : std::string("?"));
      return nullptr;
    }
    opened->session = result->asSuccess()->value;
    // The listener keeps the plain pointer because the unique_ptr is moved out on return, while
    // the object itself stays where it is.
    auto* raw = opened.get();
    opened->subscription = opened->session->events().listen(
        [raw](const MapSessionEvent& e) { raw->events.push_back(e); });
    opened->window = std::make_unique<QWidget>();
    opened->window->resize(640, 480);
    QWidget* view = opened->session->buildView();
    // The parent is set before the window is shown, so the view appears inside it and not as a
    // window of its own.
    view->setParent(opened->window.get());
    view->setGeometry(0, 0, 640, 480);
    opened->window->show();
    return opened;
  }

  static bool has(const OpenedMap& map, std::size_t index) {
    return map.events.size() > index;
  }

  // The first event from `from` on that `match` accepts, waiting for it; its index or -1.
  template <typename Event>
  static int waitFor(const OpenedMap& map, std::size_t from,
                     const std::function<bool(const Event&)>& match = {}) {
    // Each pass scans again from `from`, so events that came before the call count too. Callers
    // pass the index of the last match plus one, which turns a chain of waits into a check of the
    // order.
    int found = -1;
    pumpUntil([&] {
      for (std::size_t i = from; i < map.events.size(); ++i) {
        const auto* event = std::get_if<Event>(&map.events[i]);
        if (event && (!match || match(*event))) {
          found = int(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  static std::function<bool(const MapSelectionChanged&)> inArea(const QString& area) {
    return [area](const MapSelectionChanged& e) { return e.address.area() == area; };
  }

  fake_backend::FakeBackend backend_;
};

// Walks one page through its whole life: ready, first look-up, move, click, failed look-up, and
// the end when it is navigated away. A second page shows that the host mapping is shared between
// sessions.
TEST_F(MapPageWindowTest, BundledPageBecomesReadyMovesResolvesPlacesAndEndsWhenLeft) {
  auto map = open(GeoPoint(30.0444, 31.2357));
  ASSERT_TRUE(map);
  ASSERT_TRUE(pumpUntil([&] { return has(*map, 0); }));
  ASSERT_TRUE(std::holds_alternative<MapReady>(map->events[0]));
  EXPECT_TRUE(isMapHostMappedForTesting());
  // The first centre is resolved at once by the backend's look-up.
  const int first = waitFor<MapSelectionChanged>(*map, 0, inArea(QStringLiteral("Downtown")));
  ASSERT_GE(first, 0);
  EXPECT_EQ(std::get<MapSelectionChanged>(map->events[first]).address.formatted(),
            QStringLiteral("Tahrir Square, Downtown, Cairo"));

  auto move = map->session->moveTo(GeoPoint(30.0626, 31.2197), 15);
  ASSERT_TRUE(pumpUntil([&] { return move.isDone(); }));
  EXPECT_EQ(codeOf(move), QStringLiteral("<ok>"));
  // The end of the move and the new address arrive separately, so the test waits for the address
  // as well.
  const int moved = waitFor<MapSelectionChanged>(*map, first + 1, inArea(QStringLiteral("Zamalek")));
  ASSERT_GT(moved, first);

  // The engine draws in a widget nested inside the view, and the click has to go to that one. The
  // centre of the 640 by 480 window is therefore translated into the nested widget's own
  // coordinates.
  QWidget* target = map->window->childAt(320, 240);
  ASSERT_NE(target, nullptr);
  const QPoint centre = target->mapFrom(map->window.get(), QPoint(320, 240));
  QTest::mouseClick(target, Qt::LeftButton, {}, centre);
  // A click must first move the camera and only then give a new selection, so the second wait
  // starts after the camera event.
  const int camera = waitFor<MapCameraChanged>(*map, moved + 1);
  ASSERT_GT(camera, moved);
  const int clicked = waitFor<MapSelectionChanged>(*map, camera + 1);
  ASSERT_GT(clicked, camera);
  const auto& selection = std::get<MapSelectionChanged>(map->events[clicked]);
  EXPECT_EQ(selection.address.area(), QStringLiteral("Zamalek"));
  EXPECT_EQ(selection.address.city(), QStringLiteral("Cairo"));

  // The tiles on screen are the backend's drawn town.
  ASSERT_TRUE(pumpUntil([&] { return requestsTo("GET /maps/tiles/{z}/{x}/{y}.png") >= 4; }));
  // A served tile is not yet a drawn one, so the page gets half a second to paint before the
  // picture is taken.
  QTest::qWait(500);
  const QString shots = QStringLiteral(TALVO_SCREENSHOT_DIR);
  QDir().mkpath(shots);
  map->window->screen()->grabWindow(map->window->winId()).save(shots + "/map_page.png");

  // The backend has no address for this point. The move ends, and the failed look-up comes as an
  // event that leaves the session running.
  auto far = map->session->moveTo(GeoPoint(10, 10), 15);
  ASSERT_TRUE(pumpUntil([&] { return far.isDone(); }));
  const int unresolved = waitFor<MapSessionFailed>(*map, clicked + 1);
  ASSERT_GT(unresolved, clicked);
  EXPECT_EQ(std::get<MapSessionFailed>(map->events[unresolved]).code,
            QStringLiteral("geocoding_failed"));

  // A second page keeps the mapping while the first one leaves.
  auto second = open(GeoPoint(31.2001, 29.9187));
  ASSERT_TRUE(second);
  ASSERT_TRUE(pumpUntil([&] { return has(*second, 0); }));

  // A data address has no map origin, so loading it directly through the controller must end the
  // session.
  const QUrl away(QStringLiteral("data:text/html,away"));
  (void)map->controller->loadUri(away);
  ASSERT_TRUE(pumpUntil([&] {
    // The last event is checked, because the earlier look-up failure is also a MapSessionFailed.
    return !map->events.empty() && std::holds_alternative<MapSessionFailed>(map->events.back()) &&
           std::get<MapSessionFailed>(map->events.back()).code ==
               QStringLiteral("map_origin_changed");
  }));
  auto closed = map->session->close();
  ASSERT_TRUE(pumpUntil([&] { return closed.isDone(); }));
  // The first session has let go of the mapping, but the second still needs it. The move that
  // follows shows that its page works on.
  EXPECT_TRUE(isMapHostMappedForTesting());
  auto stillWorks = second->session->moveTo(GeoPoint(31.2, 29.9), 14);
  ASSERT_TRUE(pumpUntil([&] { return stillWorks.isDone(); }));
  EXPECT_EQ(codeOf(stillWorks), QStringLiteral("<ok>"));

  auto secondClosed = second->session->close();
  ASSERT_TRUE(pumpUntil([&] { return secondClosed.isDone(); }));
  // The mapping goes away only with the last session that used it.
  EXPECT_FALSE(isMapHostMappedForTesting());
}

}  // namespace
}  // namespace talvo

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  // The xcb platform needs an X display, so an unset or empty DISPLAY ends the run with status 77
  // before Qt starts.
  if (display == nullptr || display[0] == '\0') return 77;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Qt reads this attribute when the application object is created, so it has to be set before
  // that. Qt WebEngine needs the shared contexts.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  talvo::web_engine::useLinked();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
