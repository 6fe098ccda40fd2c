/*
 * Drives the map session, the service that opens it and the page file look-up without a web
 * engine. A fake controller records what the session asks of the view and plays the page's side:
 * navigations, posted messages, failures and replies that carry the id of a recorded script. A
 * session must first see the page address, then a ready message, then the result of its initialise
 * request before it passes on events or accepts moves. A virtual clock drives the time limits, so
 * a timeout happens only when a test advances it. The last test works on real files and links in a
 * temporary folder.
 */
#include "platform/geo/map_session.h"

#include "platform/web/web_controller.h"
#include "platform/web/web_environment.h"
#include "testing/qt_test_support.h"
#include "utils/json.h"
#include "utils/exceptions.h"
#include "utils/virtual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

TALVO_QT_TEST_APPLICATION(QCoreApplication);

namespace talvo {
namespace {

using testing::runTask;

// The view below the session: records every script and lets the test play the page.
class FakeController final : public WindowsWebviewController {
 public:
  // One call into the page, split into the method name and its JSON argument.
  struct Script {
    std::string method;
    Json message;
  };
  std::vector<Script> scripts;
  std::vector<std::string> calls;
  // Leaves the script call suspended on `hold`, which no test completes, so only a time limit can
  // end the wait.
  bool holdScripts = false;
  // The script is recorded before it throws, so refused scripts still count in `scripts` and shift
  // the later indexes.
  bool failScripts = false;
  bool hangInitialize = false;

  // The call is recorded before it hangs, so a test can see that it was reached.
  QCoro::Task<void> initialize() override {
    calls.push_back("initialize");
    if (hangInitialize) {
      auto never = hold.future();
      co_await never;
    }
  }
  QCoro::Task<void> configureGenericBrowserSecurity() override { return record("security"); }
  QCoro::Task<void> denyDownloads() override { return record("denyDownloads"); }
  QCoro::Task<void> denyPopups() override { return record("denyPopups"); }
  QCoro::Task<void> denyPermissions() override { return record("denyPermissions"); }
  // Loading is only recorded. No navigation is reported, so a test must call playUri itself to let
  // the page arrive.
  QCoro::Task<void> loadUri(QUrl uri) override {
    calls.push_back("load " + uri.toString().toStdString());
    co_return;
  }
  QCoro::Task<void> goBack() override { return record("goBack"); }
  QCoro::Task<void> stop() override { return record("stop"); }
  // Takes apart a script of the form window.talvoMap.method(json). In
  // "window.talvoMap.initialize({})" the prefix is 16 characters, the bracket is at 26 and the
  // length is 30, so the argument is the 30 - 26 - 2 = 2 characters "{}". The closing bracket must
  // be the last character: a trailing semicolon would end up in the JSON.
  QCoro::Task<void> executeScript(QString script) override {
    const std::string text = script.toStdString();
    const std::string prefix = "window.talvoMap.";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    const auto open = text.find('(');
    scripts.push_back({text.substr(prefix.size(), open - prefix.size()),
                       parseJson(text.substr(open + 1, text.size() - open - 2))});
    if (failScripts) throw std::runtime_error("script refused");
    if (holdScripts) {
      auto never = hold.future();
      co_await never;
    }
  }
  QCoro::Task<void> clearCache() override { return record("clearCache"); }
  QCoro::Task<void> clearCookies() override { return record("clearCookies"); }
  QWidget* buildView() override { return nullptr; }

  void playUri(const QString& uri) { reportUri(uri); }
  // The text is wrapped once more as a JSON string, so the session receives a quoted, escaped
  // string that holds the message and not a bare object. The source defaults to the page's own
  // address; tests pass another one to play a foreign sender.
  void post(const std::string& json, QString source = WindowsMapOrigins::pageUri()) {
    reportWebMessage(source, QString::fromStdString(writeJson(Json(json))));
  }
  void playLoadFailure() { reportLoadFailure(404); }
  void playDownload() { reportDownload(); }
  std::shared_ptr<WindowsWebviewPermissionRequest> playPermission() {
    return reportPermissionRequest();
  }
  // Reads the id back from the recorded request, so replies match whatever id generator the
  // session was given. An index with no script throws.
  QString idOf(std::size_t script) const {
    return QString::fromStdString(scripts.at(script).message.at("requestId").get<std::string>());
  }
  // Answers a recorded script with its own id but a type the test chooses, which makes it possible
  // to send a right id with a wrong type.
  void reply(std::size_t script, const char* type) {
    post(R"({"version":1,"type":")" + std::string(type) + R"(","requestId":")" +
         idOf(script).toStdString() + R"(","payload":{}})");
  }

  // Shared by the hanging initialise and the hanging scripts.
  Completer<void> hold;

 protected:
  // Runs when the controller is closed, so a "dispose" entry shows that the view was released.
  QCoro::Task<void> dispose() override { return record("dispose"); }

 private:
  // A QCoro task starts running when it is called, so the name is recorded at once, even before
  // the caller awaits the result.
  QCoro::Task<void> record(const char* name) {
    calls.emplace_back(name);
    co_return;
  }
};

// Stands in for the mapping of the map host to a folder and keeps the order of map and unmap
// calls.
class RecordingMapping final : public MapHostMapping {
 public:
  std::vector<std::string> calls;
  QCoro::Task<void> map(QString folder) override {
    calls.push_back("map " + folder.toStdString());
    co_return;
  }
  QCoro::Task<void> unmap() override {
    calls.emplace_back("unmap");
    co_return;
  }
};

// Carries no request id, because the page sends it unasked.
const std::string kReady = R"({"version":1,"type":"map.ready"})";
const std::string kCamera =
    R"({"version":1,"type":"map.cameraChanged","payload":{"latitude":30.1,"longitude":31.2}})";

struct Recorder {
  std::vector<MapSessionEvent> events;
  Subscription subscription;
  // Flattens the events into words, with a failure shown by its code, so one comparison checks
  // kind, order and reason together.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (std::holds_alternative<MapReady>(e)) out.push_back("ready");
      if (std::holds_alternative<MapCameraChanged>(e)) out.push_back("camera");
      if (std::holds_alternative<MapSelectionChanged>(e)) out.push_back("selection");
      if (const auto* f = std::get_if<MapSessionFailed>(&e)) out.push_back(f->code.toStdString());
    }
    return out;
  }
};

// Turns a command's outcome into one comparable string. A pending task is reported before runTask
// is reached, and an exception of another type is not caught, so it fails the test instead of
// passing as a code.
QString codeOf(const SharedTask<void>& task) {
  if (!task.isDone()) return QStringLiteral("<pending>");
  try {
    runTask(task);
    return QStringLiteral("<ok>");
  } catch (const MapSessionOperationException& e) {
    return e.code();
  }
}

// A session on fakes, with the listener attached before the page does anything, so that no event
// is missed.
class MapSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session = WindowsMapSession::create(MapRequest{GeoPoint(30, 31), true}, QStringLiteral("key"),
                                        controller, mapping, clock, [this] {
                                          // Ids are predictable: the first request is id1, the
                                          // next id2.
                                          return QStringLiteral("id%1").arg(++ids);
                                        });
    recorder.subscription = session->events().listen(
        [this](const MapSessionEvent& e) { recorder.events.push_back(e); });
  }
  void reachPage() { controller->playUri(WindowsMapOrigins::pageUri()); }
  // Leaves the initialise request as script 0, so the first command a test sends afterwards is
  // script 1.
  void becomeReady() {
    reachPage();
    controller->post(kReady);
    ASSERT_EQ(controller->scripts.size(), 1u);
    controller->reply(0, "map.initialize.result");
    ASSERT_TRUE(session->isReady());
  }

  // Members are destroyed in reverse order, so the clock, the counter and the fakes outlive the
  // session that uses them, and the recorder goes before the session.
  VirtualClock clock;
  int ids = 0;
  std::shared_ptr<FakeController> controller = std::make_shared<FakeController>();
  std::shared_ptr<RecordingMapping> mapping = std::make_shared<RecordingMapping>();
  std::shared_ptr<WindowsMapSession> session;
  Recorder recorder;
};

TEST_F(MapSessionTest, TwoReadyMessagesSendOneInitialiseWithTheRequest) {
  reachPage();
  controller->post(kReady);
  // The repeated message must not start a second initialise, which would hand the page a new
  // request while the first is still unanswered.
  controller->post(kReady);
  ASSERT_EQ(controller->scripts.size(), 1u);
  EXPECT_EQ(controller->scripts[0].method, "initialize");
  EXPECT_EQ(writeJson(controller->scripts[0].message),
            R"({"version":1,"type":"map.initialize.request","requestId":"id1","payload":)"
            R"({"apiKey":"key","latitude":30.0,"longitude":31.0,"interactive":true}})");
}

// A result counts only when both its id and its type fit the pending request. The camera event
// sent before that is dropped, not kept for later, so only the second one shows up after "ready".
TEST_F(MapSessionTest, DropsEventsBeforeReadyAndIgnoresResultsOfAnotherType) {
  reachPage();
  controller->post(kReady);
  controller->post(kCamera);
  controller->reply(0, "map.move.result");  // the initialise id, another type
  EXPECT_FALSE(session->isReady());
  controller->reply(0, "map.initialize.result");
  EXPECT_TRUE(session->isReady());
  controller->post(kCamera);
  controller->post(R"({"version":1,"type":"map.error","payload":{"code":"geocoding_failed","message":"No address."}})");
  EXPECT_EQ(recorder.kinds(), (std::vector<std::string>{"ready", "camera", "geocoding_failed"}));
  EXPECT_FALSE(session->isTerminated());  // a page error leaves the map usable
}

// Both refusals happen before anything is sent: the script count stays at 1, the initialise, until
// the valid move.
TEST_F(MapSessionTest, RefusesMovesBeforeReadyAndOutsideTheZoomRange) {
  EXPECT_EQ(codeOf(session->moveTo(GeoPoint(1, 1))), QStringLiteral("map_not_ready"));
  becomeReady();
  // NaN needs its own case because every ordered comparison with it is false, so a check for
  // "below the minimum or above the maximum" would let it through.
  for (double zoom : {22.5, -1.0, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(codeOf(session->moveTo(GeoPoint(1, 1), zoom)), QStringLiteral("invalid_map_move"));
  }
  EXPECT_EQ(controller->scripts.size(), 1u);
  // The upper end, 22, is itself allowed, while 22.5 above is not.
  auto move = session->moveTo(GeoPoint(1, 2), 22);
  ASSERT_EQ(controller->scripts.size(), 2u);
  EXPECT_EQ(writeJson(controller->scripts[1].message.at("payload")),
            R"({"latitude":1.0,"longitude":2.0,"zoom":22.0})");
  controller->reply(1, "map.move.result");
  EXPECT_EQ(codeOf(move), QStringLiteral("<ok>"));
}

// Moves are sent one at a time. The second waits in line until the first has ended, and a timeout
// counts as an end, so one lost reply does not block the queue.
TEST_F(MapSessionTest, TheSecondMoveGoesAfterTheFirstTimedOut) {
  becomeReady();
  auto first = session->moveTo(GeoPoint(1, 1));
  auto second = session->moveTo(GeoPoint(2, 2));
  ASSERT_EQ(controller->scripts.size(), 2u);  // only the first is sent
  clock.advance(std::chrono::seconds(19));
  EXPECT_EQ(codeOf(first), QStringLiteral("<pending>"));
  clock.advance(std::chrono::seconds(1));  // 20 s after its script ran
  EXPECT_EQ(codeOf(first), QStringLiteral("map_move_timeout"));
  ASSERT_EQ(controller->scripts.size(), 3u);
  EXPECT_EQ(controller->scripts[2].message.at("payload").at("latitude"), 2.0);
  // This reply carries the id of the move that timed out. It must not complete the second move,
  // which is waiting under its own id.
  controller->reply(1, "map.move.result");  // late: ignored
  controller->reply(2, "map.move.result");
  EXPECT_EQ(codeOf(second), QStringLiteral("<ok>"));
}

TEST_F(MapSessionTest, ScriptsThatHangOrFailGiveTheirOwnCodes) {
  becomeReady();
  // A script call that never returns is given up after 10 s, sooner than the 20 s allowed for the
  // page's result once the script has run. Both end with the same code.
  controller->holdScripts = true;
  auto hung = session->moveTo(GeoPoint(1, 1));
  clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(codeOf(hung), QStringLiteral("map_move_timeout"));
  controller->holdScripts = false;
  controller->failScripts = true;
  auto failed = session->moveTo(GeoPoint(1, 1));
  clock.flush();
  EXPECT_EQ(codeOf(failed), QStringLiteral("map_move_failed"));
  controller->failScripts = false;
  // A command error names a request, so it fails just that move, with the page's own code. A
  // map.error message has no id and arrives as an event instead.
  auto refused = session->moveTo(GeoPoint(1, 1));
  // The last script is the right one because the hung and the refused scripts were recorded too:
  // initialise, hung, failed and this one make index 3.
  const auto id = controller->idOf(controller->scripts.size() - 1).toStdString();
  controller->post(R"({"version":1,"type":"map.commandError","requestId":")" + id +
                   R"(","payload":{"code":"busy","message":"Busy."}})");
  EXPECT_EQ(codeOf(refused), QStringLiteral("busy"));
}

TEST_F(MapSessionTest, OnlyAReadySessionSendsDisposeWhenClosing) {
  becomeReady();
  // Tells the session that the host mapping is in place, as nothing in this fixture has called
  // map. Closing then unmaps once.
  session->markMapHostMapped();
  auto closing = session->close();
  ASSERT_EQ(controller->scripts.size(), 2u);
  EXPECT_EQ(controller->scripts[1].method, "dispose");
  EXPECT_EQ(controller->scripts[1].message.at("type"), "map.close.request");
  controller->reply(1, "map.close.result");
  clock.flush();
  EXPECT_TRUE(closing.isDone());
  // Closing again gives back the same task, so the clean-up runs once however many callers ask for
  // it.
  EXPECT_TRUE(session->close().sameAs(closing));
  EXPECT_EQ(mapping->calls, (std::vector<std::string>{"unmap"}));
  EXPECT_EQ(controller->calls.back(), "dispose");
  EXPECT_THROW(session->markMapHostMapped(), StateError);
  EXPECT_EQ(codeOf(session->moveTo(GeoPoint(1, 1))), QStringLiteral("map_session_closed"));

  // This session has its page but never got a ready message, so there is nothing in the page to
  // dispose of and closing finishes without sending a script.
  auto other = std::make_shared<FakeController>();
  auto notReady = WindowsMapSession::create(MapRequest{GeoPoint(0, 0), false}, QStringLiteral("k"),
                                            other, nullptr, clock);
  other->playUri(WindowsMapOrigins::pageUri());
  runTask(notReady->close());
  EXPECT_TRUE(other->scripts.empty());
}

// Each case leaves a move pending and then breaks one rule. The session must report a single
// failure, fail the move with the same code and close by itself.
TEST_F(MapSessionTest, LeavingTheOriginEndsTheSessionAndFailsPendingCommands) {
  struct Case {
    const char* name;
    std::function<void(FakeController&)> play;
    const char* code;
  };
  const Case cases[] = {
      {"message from another origin",
       [](FakeController& c) { c.post(kCamera, QStringLiteral("https://example.test/")); },
       "map_origin_changed"},
      {"message without a source", [](FakeController& c) { c.post(kCamera, QString()); },
       "map_origin_changed"},
      {"another host",
       [](FakeController& c) { c.playUri(QStringLiteral("talvo-maps://other.invalid/index.html")); },
       "map_origin_changed"},
      {"a port on the host",
       [](FakeController& c) { c.playUri(WindowsMapOrigins::trustedOrigin() + ":8443/x"); },
       "map_origin_changed"},
      {"user info",
       [](FakeController& c) { c.playUri(QStringLiteral("talvo-maps://u@maps.talvo.invalid/")); },
       "map_origin_changed"},
      {"load failure", [](FakeController& c) { c.playLoadFailure(); }, "map_load_failed"},
      {"download", [](FakeController& c) { c.playDownload(); }, "map_download_blocked"},
  };
  // Termination is final, so each case needs its own view and session.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = std::make_shared<FakeController>();
    int n = 0;
    auto s = WindowsMapSession::create(MapRequest{GeoPoint(30, 31), true}, QStringLiteral("key"),
                                       view, nullptr, clock,
                                       [&n] { return QStringLiteral("r%1").arg(++n); });
    Recorder seen;
    seen.subscription = s->events().listen([&](const MapSessionEvent& e) { seen.events.push_back(e); });
    view->playUri(WindowsMapOrigins::pageUri());
    view->post(kReady);
    view->reply(0, "map.initialize.result");
    auto pending = s->moveTo(GeoPoint(1, 1));
    // Once the page has been reached, path, query and fragment are free to change, because only
    // the origin is held fixed.
    view->playUri(WindowsMapOrigins::trustedOrigin() + QStringLiteral("/other/path.html?q#f"));
    EXPECT_FALSE(s->isTerminated());  // another path on the host keeps it
    c.play(*view);
    EXPECT_TRUE(s->isTerminated());
    EXPECT_EQ(seen.kinds(), (std::vector<std::string>{"ready", c.code}));
    EXPECT_EQ(codeOf(pending), QString::fromLatin1(c.code));
    clock.flush();
    EXPECT_TRUE(s->isClosed());
    // The two scripts are the initialise and the pending move. The page can no longer be relied
    // on, so closing does not send it a dispose request.
    EXPECT_EQ(view->scripts.size(), 2u);  // no dispose after a termination
  }
}

// Before the page has arrived the rule is stricter than later: about:blank is let pass, but
// another path on the map's own host ends the session.
TEST_F(MapSessionTest, DeniesPermissionsAndTakesOnlyThePageUriFirst) {
  auto request = controller->playPermission();
  EXPECT_TRUE(request->isDecided());
  // The request is already decided when it is handed back, and the answer is no.
  EXPECT_FALSE(runTask(request->decision()));
  controller->playUri(QStringLiteral("about:blank"));
  EXPECT_FALSE(session->isTerminated());
  controller->playUri(WindowsMapOrigins::trustedOrigin() + QStringLiteral("/map.js"));
  EXPECT_TRUE(session->isTerminated());
}

// Opening, with every native step replaceable.
class MapServiceTest : public ::testing::Test {
 protected:
  // The operations read the fixture's members when they are called, so a test can change the error
  // or the controller between two openings.
  WindowsMapPlatformService service(QString key) {
    WindowsMapPlatformService::Operations ops;
    ops.prepareEnvironment = [this] {
      ++prepared;
      if (!environmentError.isEmpty()) {
        // The error comes inside the returned task, not as a throw from the call itself.
        return SharedTask<void>::fromError(
            std::make_exception_ptr(WindowsWebEnvironmentException(environmentError)));
      }
      return SharedTask<void>::completed();
    };
    ops.mapFolder = [] { return QStringLiteral("/bundle/data/maps"); };
    ops.makeController = [this] { return controller; };
    ops.makeHostMapping = [this] { return mapping; };
    return WindowsMapPlatformService(std::move(key), std::move(ops), clock);
  }

  VirtualClock clock;
  int prepared = 0;
  QString environmentError;
  std::shared_ptr<FakeController> controller = std::make_shared<FakeController>();
  std::shared_ptr<RecordingMapping> mapping = std::make_shared<RecordingMapping>();
};

// The accepted form has 39 characters: a fixed four-character start and 35 more.
const QString kValidKey = QStringLiteral("TvMk") + QString(35, QLatin1Char('A'));

TEST_F(MapServiceTest, ChecksTheKeyBeforeTouchingTheWebView) {
  struct Case {
    QString key;
    const char* code;
  };
  // A blank key counts as missing, but a good key with a space after it is invalid, since it is
  // not trimmed into shape. The 38-character key is one short, and the last case has the right
  // length with a character that is not allowed.
  const Case cases[] = {
      {QString(), "maps_key_missing"},
      {QStringLiteral("   "), "maps_key_missing"},
      {kValidKey + QStringLiteral(" "), "maps_key_invalid"},
      {kValidKey.left(38), "maps_key_invalid"},
      {QStringLiteral("XXXX") + QString(35, QLatin1Char('A')), "maps_key_invalid"},
      {kValidKey.left(38) + QStringLiteral("!"), "maps_key_invalid"},
  };
  for (const auto& c : cases) {
    const auto result = runTask(service(c.key).open(MapRequest{GeoPoint(0, 0), true}));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.asFailure()->code, QString::fromLatin1(c.code));
    // A bad key stays bad on a second try, unlike the environment error in the next test.
    EXPECT_FALSE(result.asFailure()->retryable);
  }
  EXPECT_EQ(prepared, 0);
  EXPECT_TRUE(controller->calls.empty());
  // 4 + 17 + 18 = 39 characters, showing that underscores and hyphens are allowed.
  EXPECT_TRUE(isBrowserKeyForm(QStringLiteral("TvMk") + QString(17, QLatin1Char('_')) +
                               QString(18, QLatin1Char('-'))));
}

TEST_F(MapServiceTest, OpensInOrderAndReleasesWhatWasMadeOnFailure) {
  const auto opened = runTask(service(kValidKey).open(MapRequest{GeoPoint(0, 0), true}));
  ASSERT_TRUE(opened.isSuccess());
  // The three denials come before the load, so they already hold when the page's first script
  // runs.
  EXPECT_EQ(controller->calls,
            (std::vector<std::string>{"initialize", "denyDownloads", "denyPopups",
                                      "denyPermissions",
                                      "load talvo-maps://maps.talvo.invalid/index.html"}));
  EXPECT_EQ(mapping->calls, (std::vector<std::string>{"map /bundle/data/maps"}));
  // Closing unmaps although the test never marked the mapping, so the service does that while
  // opening.
  runTask(opened.asSuccess()->value->close());
  EXPECT_EQ(mapping->calls.back(), "unmap");

  // The code of an environment error is passed on unchanged, under a general message, and the
  // caller may try again.
  environmentError = QStringLiteral("web_assets_missing");
  auto missing = runTask(service(kValidKey).open(MapRequest{GeoPoint(0, 0), true}));
  EXPECT_EQ(missing.asFailure()->code, QStringLiteral("web_assets_missing"));
  EXPECT_TRUE(missing.asFailure()->retryable);
  EXPECT_EQ(missing.asFailure()->message, QStringLiteral("The map could not be initialized."));

  environmentError.clear();
  // The first controller was closed with its session, so the next opening needs a new one.
  controller = std::make_shared<FakeController>();
  controller->hangInitialize = true;
  auto svc = service(kValidKey);
  // A shared task can be polled for completion here and still be awaited afterwards for its
  // result.
  SharedTask<PlatformResult<MapSessionRef>> hanging(svc.open(MapRequest{GeoPoint(0, 0), true}));
  clock.advance(std::chrono::seconds(10));
  clock.advance(std::chrono::seconds(10));
  ASSERT_TRUE(hanging.isDone());
  const auto timedOut = runTask(hanging);
  EXPECT_EQ(timedOut.asFailure()->code, QStringLiteral("map_viewer_timeout"));
  // No session reaches the caller after a failed opening, so the service has to close the
  // controller it made.
  EXPECT_TRUE(controller->isClosed());
}

}  // namespace
}  // namespace talvo

namespace talvo {
namespace {

// Checks which request paths lead to a file. An empty result means the path is not served.
TEST(MapPageFiles, ServesOnlyRegularFilesInsideTheFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString maps = dir.filePath(QStringLiteral("maps"));
  ASSERT_TRUE(QDir().mkpath(maps + QStringLiteral("/lib")));
  const auto write = [](const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  };
  write(maps + QStringLiteral("/index.html"));
  write(maps + QStringLiteral("/lib/a.js"));
  write(dir.filePath(QStringLiteral("secret.txt")));
  // Three links: to a file outside the folder, to a file inside it, and to the parent folder, so
  // that a link can also sit in the middle of a path.
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.txt")), maps + QStringLiteral("/out.txt")));
  ASSERT_TRUE(QFile::link(maps + QStringLiteral("/index.html"), maps + QStringLiteral("/in.html")));
  ASSERT_TRUE(QFile::link(dir.path(), maps + QStringLiteral("/up")));

  struct Case {
    const char* path;
    bool served;
  };
  // Paths must already be plain: "/lib/../index.html" is refused although it would end inside the
  // folder. "/in.html" is refused although its target is served under its own name, so a link is
  // not followed even within the folder.
  const Case cases[] = {
      {"/index.html", true},      {"/lib/a.js", true},          {"/lib", false},
      {"/", false},               {"/missing.js", false},       {"/../secret.txt", false},
      {"/lib/../index.html", false}, {"/./index.html", false},  {"//index.html", false},
      {"index.html", false},      {"/out.txt", false},          {"/in.html", false},
      {"/up/secret.txt", false},  {"/lib/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const QString served = resolveMapPageFile(maps, QString::fromLatin1(c.path));
    EXPECT_EQ(!served.isEmpty(), c.served);
    // The result is compared with the canonical folder, because the temporary directory may itself
    // be reached through a link.
    if (c.served) EXPECT_TRUE(served.startsWith(QDir(maps).canonicalPath() + QLatin1Char('/')));
  }
  EXPECT_TRUE(resolveMapPageFile(dir.filePath(QStringLiteral("none")), QStringLiteral("/index.html"))
                  .isEmpty());
}

}  // namespace
}  // namespace talvo
