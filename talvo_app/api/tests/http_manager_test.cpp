/*
 * Drives the HTTP client against a fake server and checks what goes out on the wire and which
 * envelope comes back. Most tests set up the session or script a reply, run a request to its end
 * with runTask, then read the server's record of it or the response. Timeouts run on a
 * VirtualClock while the sockets need real time, so those tests alternate spin() with
 * clock.advance(). The last two suites need no server: they hand records and failures straight to
 * requestLogSnapshot and fallbackErrorEnvelope and compare the JSON text.
 */
#include "api/http_manager.h"
#include "config/interface_language.h"
#include "testing/backend_fixture.h"
#include "utils/debug_log.h"
#include "utils/virtual_clock.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using fake_backend::ScriptedFailure;
using testing::BackendTest;
using testing::runTask;

Json parse(const char* text) { return parseJson(text); }

// Sets only the status and the body; tests that need a delay or a chunked reply set those fields
// on the result. The status need not be an error: the size-cap test passes 200.
ScriptedFailure failWith(int status, std::string body) {
  ScriptedFailure failure;
  failure.status = status;
  failure.body = std::move(body);
  return failure;
}

// Real time for the sockets, through the testing library's pump.
void spin(std::chrono::milliseconds duration) { testing::pumpFor(duration); }

// Gives the suite its name; session_, manager_, backend() and the request helpers come from
// BackendTest.
class HttpManagerTest : public BackendTest {};

TEST_F(HttpManagerTest, SendsNoIdentityBeforeItIsLoadedAndNoBearerWhenSignedOut) {
  Json body = runTask(manager().get(QStringLiteral("/facility")));
  EXPECT_EQ(body["success"], true);
  auto request = lastRequest();
  for (const char* name :
       {"Device-Id", "Device-Model", "Device-Version", "Type", "Device-Token", "Authorization"}) {
    // The header must be absent altogether: an empty one would still count as present and fail
    // here.
    EXPECT_FALSE(request.header(name)) << name;
  }
  EXPECT_EQ(request.header("Accept"), "application/json");
}

TEST_F(HttpManagerTest, SendsDeviceHeadersAndTheTokenReadWhenTheRequestIsMade) {
  session_.device = testing::demoDevice();
  // The backend issues this token itself, so the request is accepted and the 200 checked at the
  // end can come back.
  session_.token = QString::fromStdString(backend().issueToken(1));
  (void)runTask(manager().get(QStringLiteral("/notifications")));
  auto request = lastRequest();
  EXPECT_EQ(request.header("Device-Id"), session_.device->deviceId->toStdString());
  EXPECT_EQ(request.header("Device-Model"), "Windows 11 Pro");
  EXPECT_EQ(request.header("Device-Version"), "10.0.22631");
  EXPECT_EQ(request.header("Type"), "windows");
  EXPECT_EQ(request.header("Device-Token"), session_.device->deviceToken->toStdString());
  EXPECT_EQ(request.header("Authorization"), "Bearer " + session_.token->toStdString());
  EXPECT_EQ(lastLogged().status, 200);
}

// The server words its messages in the interface's language, not in the system locale's.
TEST_F(HttpManagerTest, AsksForTheInterfaceLanguage) {
  for (const char* language : {"ar", "en"}) {
    // English comes last in the list, so the last language set here is the one the message texts
    // in the other tests are written in.
    setInterfaceLanguage(QString::fromLatin1(language));
    (void)runTask(manager().get(QStringLiteral("/facility")));
    EXPECT_EQ(lastRequest().header("Accept-Language"), language);
  }
}

TEST_F(HttpManagerTest, NeverSendsIdentityOrTokenToAnotherOrigin) {
  fake_backend::FakeBackend other;
  other.start();
  session_.device = testing::demoDevice();
  session_.token = QStringLiteral("secret-token");
  // An absolute URL is sent to its own host instead of being joined to the configured origin,
  // which is how a request can leave for a foreign server at all.
  const QString url = QString::fromStdString(other.origin()) + QStringLiteral("/api/v1/facility");
  Json body = runTask(manager().get(url));
  EXPECT_EQ(body["success"], true);
  auto requests = other.rawRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_FALSE(requests[0].header("Device-Token"));
  EXPECT_FALSE(requests[0].header("Device-Id"));
  // The token must not have reached the usual backend either, since the one request made here
  // belonged to the other server.
  for (const auto& request : backend().rawRequests()) {
    EXPECT_NE(request.header("Authorization"), "Bearer secret-token");
  }
  manager_.reset();  // lets go of the kept-alive connection before the server stops
  // Api gets a null manager as well, so that its calls cannot reach the one just destroyed.
  Api::setHttpManagerForTesting(nullptr);
  other.stop();
}

// One row of the status table: what the server answers and the exact envelope the caller must get.
// In this table expectedStatus is set for 403 and 422 and empty for 401, 404 and 500, which are
// folded into the generic envelope.
struct EnvelopeCase {
  const char* name;
  int status;
  std::string serverBody;
  bool sensitive;
  std::optional<int> expectedStatus;
  const char* expectedBody;
};

TEST_F(HttpManagerTest, TurnsErrorStatusesIntoExactEnvelopes) {
  const std::string withMessage = R"({"success":false,"message":"Nope","data":{"k":1}})";
  // A 403 passes on the reply's own message and data, while a 422 puts the whole server body under
  // "details". The sensitive rows must give a fixed text and an empty object instead. A body that
  // is not JSON, or whose message is null, also falls back to fixed wording: the 401 row yields
  // "The request returned an invalid status code of 401."
  const EnvelopeCase cases[] = {
      {"403", 403, withMessage, false, 403,
       R"({"success":false,"error":true,"message":"Nope","data":{"k":1}})"},
      {"403 sensitive", 403, withMessage, true, 403,
       R"({"success":false,"error":true,"message":"Access denied","data":{}})"},
      {"403 text body", 403, "forbidden", false, 403,
       R"({"success":false,"error":true,"message":"Access denied","data":{}})"},
      {"422", 422, R"({"message":"Bad email","errors":{"email":["x"]}})", false, 422,
       R"({"success":false,"error":true,"message":"Bad email","details":{"message":"Bad email","errors":{"email":["x"]}}})"},
      {"422 sensitive", 422, R"({"message":"Bad email"})", true, 422,
       R"({"success":false,"error":true,"message":"Invalid input data. Please check your request.","details":{}})"},
      {"500", 500, withMessage, false, std::nullopt,
       R"({"success":false,"error":true,"message":"Nope","data":{"k":1}})"},
      {"500 sensitive", 500, withMessage, true, std::nullopt,
       R"({"success":false,"error":true,"message":"Request failed.","data":{}})"},
      {"404 no JSON", 404, "not here", false, std::nullopt,
       R"({"success":false,"error":true,"message":"The request returned an invalid status code of 404.","data":{}})"},
      {"401 null message", 401, R"({"message":null})", false, std::nullopt,
       R"({"success":false,"error":true,"message":"The request returned an invalid status code of 401.","data":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A script stays in force for its route until the route is scripted again, so each row
    // replaces the one before it.
    backend().scriptFailure("GET /api/v1/facility", failWith(c.status, c.serverBody));
    HttpResponse response = runTask(
        manager().send("GET", QStringLiteral("/facility"), Json(), Json(), std::nullopt,
                       c.sensitive ? HttpRequestOptions::sensitive() : HttpRequestOptions{}, {}));
    EXPECT_EQ(response.statusCode, c.expectedStatus);
    // The comparison is on the written text, so the order of the keys counts as well as their
    // values.
    EXPECT_EQ(writeJson(response.body), c.expectedBody);
  }
}

TEST_F(HttpManagerTest, A426RaisesTheUpdateSignalAndStillGivesTheServerMessage) {
  backend().scriptFailure("GET /api/v1/facility",
                          failWith(426, R"({"success":false,"message":"Update Talvo"})"));
  Json first = runTask(manager().get(QStringLiteral("/facility")));
  Json second = runTask(manager().get(QStringLiteral("/facility")));
  // Each 426 reply raises its own signal: two requests give two, so whoever listens has to cope
  // with repeats.
  EXPECT_EQ(session_.updateSignals, 2);
  EXPECT_EQ(writeJson(first),
            R"({"success":false,"error":true,"message":"Update Talvo","data":{}})");
  EXPECT_EQ(first, second);
}

TEST_F(HttpManagerTest, A401LogsOutOnlyTheSessionThatSentIt) {
  backend().scriptFailure("GET /api/v1/facility", failWith(401, ""));

  // The token is the same when the request leaves and when its 401 arrives, so this is the case
  // that does log out.
  session_.token = QStringLiteral("current");
  (void)runTask(manager().get(QStringLiteral("/facility")));
  EXPECT_EQ(session_.logouts, 1);

  // The reply of an earlier session arrives after a new sign-in.
  backend().scriptFailure("GET /api/v1/facility", [] {
    ScriptedFailure slow = failWith(401, "");
    slow.delay = 400ms;
    return slow;
  }());
  session_.token = QStringLiteral("old");
  // The request has to pick up "old" before the next line swaps the token. The 400 ms delay then
  // brings its 401 back while "new" is in place; the two differ, and the count of logouts stays at
  // 1.
  SharedTask<Json> late(manager().get(QStringLiteral("/facility")));
  session_.token = QStringLiteral("new");
  (void)runTask(late);
  EXPECT_EQ(session_.logouts, 1);

  // Without a token there is no session to end, so a 401 only produces its envelope.
  session_.token.reset();
  Json signedOut = runTask(manager().get(QStringLiteral("/facility")));
  EXPECT_EQ(session_.logouts, 1);
  EXPECT_EQ(signedOut["message"], "Scripted failure.");
}

TEST_F(HttpManagerTest, ConnectionRefusedIsAStatusZeroEnvelope) {
  // Takes a port the system picks and lets it go again, so the connection below finds nobody
  // listening there and is refused at once.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  probe.close();
  HTTPManager closed(settingsFor("https://127.0.0.1:" + std::to_string(port)));
  HttpResponse response = runTask(
      closed.send("GET", QStringLiteral("/facility"), Json(), Json(), std::nullopt, {}, {}));
  // Zero means the server could not be reached; it is not the same as the empty status of the
  // generic envelope.
  EXPECT_EQ(response.statusCode, 0);
  EXPECT_EQ(
      writeJson(response.body),
      R"({"success":false,"error":true,"message":"Unable to connect to server. Please check your internet connection.","data":{}})");
}

TEST_F(HttpManagerTest, AnUntrustedCertificateFailsWithoutTheExtraCa) {
  HTTPManager::Settings settings = settingsFor(backend().origin());
  // Without this file the client knows no issuer for the fake server's certificate, so the TLS
  // handshake fails.
  settings.extraCaFile.clear();
  HTTPManager untrusting(settings);
  HttpResponse response = runTask(
      untrusting.send("GET", QStringLiteral("/facility"), Json(), Json(), std::nullopt, {}, {}));
  EXPECT_FALSE(response.statusCode);
  EXPECT_EQ(response.body["error"], true);
  // The handshake ends before any HTTP is sent, so the server has no request on record.
  EXPECT_TRUE(backend().rawRequests().empty());
}

TEST_F(HttpManagerTest, ConnectTimeoutFiresAfterThirtyVirtualSeconds) {
  // Accepts the connection but never speaks TLS.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  // The sockets are children of the QTcpServer, which deletes them with itself; the list needs no
  // cleanup of its own.
  std::vector<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (auto* socket = silent.nextPendingConnection()) held.push_back(socket);
  });
  // Declared before the manager that is given its address, so it is destroyed after it.
  VirtualClock clock;
  HTTPManager::Settings settings =
      settingsFor("https://127.0.0.1:" + std::to_string(silent.serverPort()));
  settings.timers = &clock;
  HTTPManager slow(settings);
  SharedTask<HttpResponse> pending(
      slow.send("GET", QStringLiteral("/facility"), Json(), Json(), std::nullopt, {}, {}));
  // Real time for the TCP connection to be made, so that the client is waiting for the TLS
  // handshake when the clock moves.
  spin(300ms);
  // Stops one millisecond short of the thirty seconds. The short spin that follows gives a timeout
  // that fired too early the chance to finish the task, and only the single millisecond after that
  // may end it.
  clock.advance(29999ms);
  spin(50ms);
  EXPECT_FALSE(pending.isDone());
  clock.advance(1ms);
  HttpResponse response = runTask(pending);
  EXPECT_EQ(response.statusCode, 0);
  // This wording ends in "and try again.", unlike the fallback table's text for connectionTimeout
  // further down. The two texts are separate, and a change to one must leave the other as it is.
  EXPECT_EQ(
      writeJson(response.body),
      R"({"success":false,"error":true,"message":"Connection timeout. Please check your internet connection and try again.","data":{}})");
}

TEST_F(HttpManagerTest, ReceiveTimeoutFiresAfterThirtyVirtualSecondsOfSilence) {
  ScriptedFailure slowReply;
  // Has to outlast the real time spent in the two spins below, 620 ms together, or the reply would
  // arrive before the virtual timeout is reached.
  slowReply.delay = 2s;
  backend().scriptFailure("GET /api/v1/facility", slowReply);
  VirtualClock clock;
  HTTPManager::Settings settings = settingsFor(backend().origin());
  settings.timers = &clock;
  HTTPManager slow(settings);
  SharedTask<HttpResponse> pending(
      slow.send("GET", QStringLiteral("/facility"), Json(), Json(), std::nullopt, {}, {}));
  spin(600ms);  // connected and sent; the server is still waiting
  clock.advance(29999ms);
  spin(20ms);
  EXPECT_FALSE(pending.isDone());
  clock.advance(1ms);
  HttpResponse response = runTask(pending);
  EXPECT_EQ(response.statusCode, 0);
  // Silence after the connection is made gets the same text as a refused connection, not the
  // connect timeout's text.
  EXPECT_EQ(response.body["message"],
            "Unable to connect to server. Please check your internet connection.");
  // The server finishes its delayed reply later; let it land here, not in another test's log.
  for (int i = 0; i < 200 && backend().requestLog().empty(); ++i) spin(25ms);
}

TEST_F(HttpManagerTest, SensitiveFailuresKeepServerTextOutOfTheLog) {
  QStringList lines;
  setDebugLogSink([&lines](const QString& line) { lines.append(line); });
  backend().scriptFailure("POST /api/v1/password/forgot",
                          failWith(422, R"({"message":"address hunter2 is unknown"})"));
  Json body = runTask(Api::requestForgotPassword(QStringLiteral("hunter2@b.test")));
  // The sink refers to the local list, so it is taken out before that list goes away.
  setDebugLogSink({});
  // The server's sentence is replaced and the details are emptied, because it quotes what the user
  // typed.
  EXPECT_EQ(body["message"], "Invalid input data. Please check your request.");
  EXPECT_EQ(body["details"], Json::object());
  for (const QString& line : lines)
    EXPECT_FALSE(line.contains(QLatin1String("hunter2"))) << line.toStdString();
  // The log keeps the status alone. Finding this line also proves that the sink was capturing,
  // without which the loop above would pass on an empty list.
  EXPECT_TRUE(lines.contains(QStringLiteral("422 Error")));
}

TEST_F(HttpManagerTest, ReportsUploadProgressAsPercent) {
  session_.token = QString::fromStdString(backend().issueToken(1));
  std::vector<double> progress;
  QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(20000, 'x');
  (void)runTask(Api::requestUploadImage(QStringLiteral("/tmp/me.png"), png,
                                        [&progress](double p) { progress.push_back(p); }));
  ASSERT_FALSE(progress.empty());
  // Only the final value is fixed; how many steps come before it depends on how the socket takes
  // the data.
  EXPECT_DOUBLE_EQ(progress.back(), 100.0);
  auto request = lastRequest();
  ASSERT_TRUE(request.part("avatar"));
  EXPECT_EQ(request.part("avatar")->filename, "me.png");
  EXPECT_EQ(request.part("avatar")->content, png.toStdString());
}

// The part carries the file's own name, never the folders above it, and a quotation mark or a
// line break in it cannot end the header.
TEST_F(HttpManagerTest, AnUploadNamesTheFileAloneWithItsQuotesEscaped) {
  session_.token = QString::fromStdString(backend().issueToken(1));
  const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(64, 'x');
  struct Case {
    const char* path;
    const char* sent;
  };
  // The escaping is percent style and touches only what could break the header: each quotation
  // mark becomes %22 and the line break %0D%0A, while the spaces and the colon go out as they are.
  for (const Case& c : {Case{"/home/mona/Pictures/private/me.png", "me.png"},
                        Case{"/tmp/my \"best\".png", "my %22best%22.png"},
                        Case{"/tmp/a\r\nX-Evil: 1.png", "a%0D%0AX-Evil: 1.png"}}) {
    SCOPED_TRACE(c.path);
    (void)runTask(Api::requestUploadImage(QString::fromUtf8(c.path), png, {}));
    auto request = lastRequest();
    ASSERT_TRUE(request.part("avatar"));
    EXPECT_EQ(request.part("avatar")->filename, c.sent);
    EXPECT_EQ(request.part("avatar")->content, png.toStdString());
    EXPECT_FALSE(request.header("X-Evil"));
  }
}

TEST_F(HttpManagerTest, RequestsQueuedBehindTheHostsConnectionsGetNoConnectTimeout) {
  // Qt opens six connections per host; the rest wait for one, which is not connecting.
  ScriptedFailure slowReply;
  // Longer than the 400 ms of real time spent below, so the first six replies are still held back
  // when the clock jumps.
  slowReply.delay = 800ms;
  backend().scriptFailure("GET /api/v1/facility", slowReply);
  VirtualClock clock;
  HTTPManager::Settings settings = settingsFor(backend().origin());
  settings.timers = &clock;
  settings.connectTimeout = 3s;
  HTTPManager manager(settings);
  std::vector<SharedTask<HttpResponse>> pending;
  for (int i = 0; i < 9; ++i)
    pending.emplace_back(
        manager.send("GET", QStringLiteral("/facility"), Json(), Json(), std::nullopt, {}, {}));
  spin(400ms);  // six are on the wire and held by the server, three wait for a connection
  // Five seconds is past the three-second connect timeout but well short of the thirty seconds
  // allowed for a reply. A connect timer started for one of the three waiting requests would fire
  // here, while the six already sent are left alone.
  clock.advance(5s);
  for (auto& task : pending) {
    HttpResponse response = runTask(task);
    EXPECT_EQ(response.statusCode, 200) << writeJson(response.body);
  }
  // Nine entries show that the waiting requests were really sent once connections came free.
  EXPECT_EQ(backend().requestLog().size(), 9u);
}

TEST_F(HttpManagerTest, ReplyBodiesAboveTheCapFailWithAClearMessage) {
  // The text around the filler takes 20 bytes, 12 before it and 8 after it, so 980 letters bring
  // the body to exactly 1000.
  const std::string atCap = R"({"message":")" + std::string(1000 - 20, 'x') + R"(","a":1})";
  ASSERT_EQ(atCap.size(), 1000u);
  // The bodies over the cap only add a space, which is still valid JSON, so nothing but the size
  // can make them fail. One announces its length up front; the chunked one does not, so its size
  // is known only by counting the bytes as they arrive.
  struct Case {
    const char* name;
    std::string body;
    bool chunked;
    bool passes;
  } cases[] = {
      {"exactly the cap", atCap, false, true},
      {"one byte over, announced", atCap + " ", false, false},
      {"one byte over, chunked", atCap + " ", true, false},
  };
  HTTPManager::Settings settings = settingsFor(backend().origin());
  settings.maxReplyBytes = 1000;
  HTTPManager manager(settings);
  for (const Case& c : cases) {
    ScriptedFailure reply = failWith(200, c.body);
    reply.chunked = c.chunked;
    backend().scriptFailure("GET /api/v1/facility", reply);
    HttpResponse response = runTask(
        manager.send("GET", QStringLiteral("/facility"), Json(), Json(), std::nullopt, {}, {}));
    if (c.passes) {
      EXPECT_EQ(response.statusCode, 200) << c.name;
      EXPECT_EQ(response.body["a"], 1) << c.name;
    } else {
      // The server did send 200, but a reply cut off at the cap counts as a failure with no
      // status.
      EXPECT_FALSE(response.statusCode) << c.name;
      EXPECT_EQ(response.body["message"], "The server's reply is too large.") << c.name;
    }
  }
}

// Header names are matched without regard to case. Only the value is replaced; the name keeps the
// spelling it was sent with.
TEST(RequestLogSnapshot, RedactsSecretsWhateverTheirCase) {
  HttpRequestRecord get;
  get.method = "GET";
  get.uri = QUrl(QStringLiteral("https://api.test/api/v1/notes/open?id=3"));
  get.headers = {{"authorization", "Bearer t"}, {"Device-TOKEN", "d"}, {"Type", "windows"}};
  get.queryParameters = parse(R"({"id":"3"})");
  EXPECT_EQ(
      writeJson(requestLogSnapshot(get)),
      R"({"method":"GET","uri":"https://api.test/api/v1/notes/open?id=3","headers":{"authorization":"<redacted>","Device-TOKEN":"<redacted>","Type":"windows"},"queryParameters":{"id":"3"},"data":null})");

  // This record leaves queryParameters empty, and the snapshot then drops that key. A missing body
  // is treated differently: the GET above still writes "data":null.
  HttpRequestRecord post;
  post.method = "POST";
  post.uri = QUrl(QStringLiteral("https://api.test/api/v1/login"));
  post.data = parse(R"({"email":"a","password":"p"})");
  EXPECT_EQ(
      writeJson(requestLogSnapshot(post)),
      R"({"method":"POST","uri":"https://api.test/api/v1/login","headers":{},"data":{"email":"a","password":"p"}})");
  // Hiding the body depends on this option and not on field names. The same body is written out in
  // full above and becomes a single marker once the request is marked sensitive.
  post.options = HttpRequestOptions::sensitive();
  EXPECT_EQ(requestLogSnapshot(post)["data"], "<redacted>");
}

TEST(ErrorEnvelopes, FallbackTableGivesEachKindItsText) {
  struct Case {
    HttpFailureKind kind;
    Json body;
    bool sensitive;
    QString message;
    const char* expected;
  };
  // A badResponse takes its message from the body: the "message" of an object, or the text itself
  // when the body is a plain string, and "Unknown error" when there is neither. Only an object is
  // passed on as data, so the array [1] gives {}. For the unknown kind, the failure's own message
  // is used when it is set, as "boom" shows.
  const Case cases[] = {
      {HttpFailureKind::connectionTimeout,
       Json(),
       false,
       {},
       R"({"success":false,"error":true,"message":"Connection timeout. Please check your internet connection.","data":{}})"},
      {HttpFailureKind::sendTimeout,
       Json(),
       false,
       {},
       R"({"success":false,"error":true,"message":"Send timeout. Please try again.","data":{}})"},
      {HttpFailureKind::receiveTimeout,
       Json(),
       false,
       {},
       R"({"success":false,"error":true,"message":"Receive timeout. Please try again.","data":{}})"},
      {HttpFailureKind::badCertificate,
       Json(),
       false,
       {},
       R"({"success":false,"error":true,"message":"Security certificate error.","data":{}})"},
      {HttpFailureKind::cancel,
       Json(),
       false,
       {},
       R"({"success":false,"error":true,"message":"Request cancelled.","data":{}})"},
      {HttpFailureKind::connectionError,
       Json(),
       false,
       {},
       R"({"success":false,"error":true,"message":"Connection error. Please check your internet connection.","data":{}})"},
      {HttpFailureKind::badResponse,
       parse(R"({"message":"m"})"),
       true,
       {},
       R"({"success":false,"error":true,"message":"Request failed.","data":{}})"},
      {HttpFailureKind::unknown,
       Json(),
       false,
       {},
       R"({"success":false,"error":true,"message":"Unknown error occurred","data":{}})"},
      {HttpFailureKind::unknown, Json(), false, QStringLiteral("boom"),
       R"({"success":false,"error":true,"message":"boom","data":{}})"},
      {HttpFailureKind::badResponse,
       parse(R"({"message":"m","x":1})"),
       false,
       {},
       R"({"success":false,"error":true,"message":"m","data":{"message":"m","x":1}})"},
      {HttpFailureKind::badResponse,
       parse(R"({"x":1})"),
       false,
       {},
       R"({"success":false,"error":true,"message":"Unknown error","data":{"x":1}})"},
      {HttpFailureKind::badResponse,
       Json("plain"),
       false,
       {},
       R"({"success":false,"error":true,"message":"plain","data":{}})"},
      {HttpFailureKind::badResponse,
       parse("[1]"),
       false,
       {},
       R"({"success":false,"error":true,"message":"Unknown error","data":{}})"},
  };
  for (const auto& c : cases) {
    HttpFailure failure;
    failure.kind = c.kind;
    failure.body = c.body;
    failure.sensitive = c.sensitive;
    failure.message = c.message;
    // The rows have no names, so a mismatch is reported with the failure's kind.
    EXPECT_EQ(writeJson(fallbackErrorEnvelope(failure)), c.expected)
        << toString(c.kind).toStdString();
  }
}

}  // namespace
}  // namespace talvo
