#include "platform/signin_callback_validator.h"
#include "platform/signin_loopback_callback.h"
#include "platform/signin_pkce.h"
#include "signin_test_support.h"
#include "utils/exceptions.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

#include <cerrno>
#include <pwd.h>
#include <sys/wait.h>


namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QCoreApplication);

// Exactly 72 characters, the length the receiver accepts; the invalid cases below try 71 and 73.
const std::string kCode(72, 'a');
const std::string kState = "5f2b0c1d9e8a7b6c5d4e3f2a1b0c9d8e";

// A plain blocking client connection to the receiver; only system calls, so a forked child
// may use it.
int connectTo(quint16 port) {
  // The kernel completes the handshake for a listening socket, so connect returns before the
  // receiver's event loop has accepted anything. The caller owns the descriptor it gets and has to
  // close it; -1 means the connection failed.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What a peer sees at once, without waiting.
enum class Peer { closed, open };
Peer readsNow(int fd) {
  char byte;
  // MSG_DONTWAIT returns at once and MSG_PEEK leaves the byte unread. Zero is an orderly close,
  // and an error such as a reset also counts as closed. EAGAIN or EWOULDBLOCK means a live
  // connection with nothing to read yet.
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ? Peer::closed : Peer::open;
}

// The end of the stream or a reset, not a time-out.
bool readsEndOfStream(int fd) {
  // The receive blocks this thread for at most two seconds, and the receiver's events cannot run
  // here meanwhile. The caller must process them first. A time-out arrives as EAGAIN and so
  // answers false.
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, 0);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    receiver = WindowsLoopbackCallback::bind();
    // Until arm() has supplied the expected state, even a well-formed return is answered with 400.
    receiver->arm(QString::fromStdString(kState));
    receiver->listen([this](const QUrl& uri) { callbacks.push_back(uri); },
                     [this](std::exception_ptr) { ++errors; });
    const QUrl redirect(receiver->redirectUri());
    // The path ends in a random part made anew for each receiver, so it is read back from the
    // redirect address and not written out. The host must match the Host header in full, port
    // included.
    path = redirect.path().toStdString();
    host = "127.0.0.1:" + std::to_string(receiver->port());
  }

  // Adds the right Host line unless the given headers already contain one. Each extra header has
  // to end in its own line break, because the one added last is the blank line that ends the head.
  std::string get(const std::string& target, const std::string& headers = "") {
    const std::string hostLine =
        headers.find("Host:") == std::string::npos ? "Host: " + host + "\r\n" : "";
    return testing::rawExchange(receiver->port(),
                                "GET " + target + " HTTP/1.1\r\n" + hostLine + headers + "\r\n");
  }
  void settle() {
    // Several rounds, because handling one event may queue another. It also has to run before
    // checking that nothing arrived, or a late callback would be missed.
    for (int i = 0; i < 5; ++i) testing::processPendingEvents();
  }

  std::unique_ptr<WindowsLoopbackCallback> receiver;
  std::vector<QUrl> callbacks;
  int errors = 0;
  std::string path, host;
};

TEST_F(LoopbackTest, EveryInvalidReturnGetsTheErrorPageAndTheAttemptKeepsWaiting) {
  const std::string good = path + "?state=" + kState + "&code=" + kCode;
  std::string otherState = kState;
  // Changes the last character and nothing else: kState ends in 'e', so it becomes '0'. The other
  // branch keeps the two states different should kState ever end in '0'.
  otherState.back() = otherState.back() == '0' ? '1' : '0';
  std::string longTarget = good;
  // Pads with empty parameters right after the question mark, so length is the only thing wrong.
  // The good target has 58 + 7 + 32 + 6 + 72 = 175 characters, so 1874 ampersands are inserted.
  longTarget.insert(path.size() + 1, 2049 - good.size(), '&');
  ASSERT_EQ(longTarget.size(), 2049u);
  // Where possible a case breaks a single rule and keeps the rest valid, so a failure points at
  // the rule that was lost. The wrong nonce still has 43 characters, and the dash and underscore
  // codes still have 72: 71 from substr(1) plus the bad one.
  struct Case {
    const char* what;
    std::string request;
  } cases[] = {
      {"host localhost", "GET " + good + " HTTP/1.1\r\nHost: localhost:" +
                             std::to_string(receiver->port()) + "\r\n\r\n"},
      {"two host headers",
       "GET " + good + " HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host + "\r\n\r\n"},
      {"no host", "GET " + good + " HTTP/1.1\r\n\r\n"},
      {"another nonce", "GET /auth/callback/" + std::string(43, 'Q') + "?state=" + kState +
                            "&code=" + kCode + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"71 characters", "GET " + path + "?state=" + kState + "&code=" + kCode.substr(1) +
                            " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"73 characters", "GET " + good + "a HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"line feed after the code", "GET " + good + "%0A HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"dash in code", "GET " + path + "?state=" + kState + "&code=" + kCode.substr(1) +
                           "- HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"underscore in code", "GET " + path + "?state=" + kState + "&code=_" + kCode.substr(1) +
                                 " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"extra parameter", "GET " + good + "&x=1 HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"code and cancelled", "GET " + good + "&cancelled=1 HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"2049 characters", "GET " + longTarget + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"state off by one", "GET " + path + "?state=" + otherState + "&code=" + kCode +
                               " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"state twice",
       "GET " + good + "&state=" + kState + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"icon", "GET /favicon.ico HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"post", "POST " + good + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n"},
      {"absolute form", "GET http://" + host + good + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"fragment", "GET " + good + "#x HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"byte-order mark before the code", "GET " + path + "?state=" + kState + "&code=%EF%BB%BF" +
                                              kCode + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"overlong escape", "GET " + good + "%C0%AF HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"broken escape", "GET " + good + "%zz HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"no query", "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
      {"cancelled=0",
       "GET " + path + "?state=" + kState + "&cancelled=0 HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const std::string response = testing::rawExchange(receiver->port(), c.request);
    // The status and page are the same for each case, so the answer does not reveal which check
    // refused the request.
    EXPECT_EQ(testing::statusOf(response), 400) << c.what;
    EXPECT_EQ(testing::bodyOf(response), kLoopbackInvalidPage) << c.what;
  }
  settle();
  EXPECT_TRUE(callbacks.empty());
  EXPECT_FALSE(receiver->isDelivered());
  EXPECT_EQ(errors, 0);

  // The real return still completes the attempt, once.
  const std::string response = get(good);
  EXPECT_EQ(testing::statusOf(response), 200);
  EXPECT_EQ(testing::bodyOf(response), kLoopbackValidPage);
  for (const char* header :
       {"\r\nContent-Type: text/html; charset=utf-8\r\n", "\r\ncache-control: no-store\r\n",
        "\r\nReferrer-Policy: no-referrer\r\n",
        "\r\nContent-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n",
        "\r\nX-Content-Type-Options: nosniff\r\n"}) {
    // The search is case-sensitive and each entry includes the line breaks around it, so it
    // matches a whole header line exactly as sent.
    EXPECT_NE(response.find(header), std::string::npos) << header;
  }
  settle();
  ASSERT_EQ(callbacks.size(), 1u);
  // The address is rebuilt for the app: the state has been checked by now and is left out, and
  // only the code is passed on.
  EXPECT_EQ(callbacks[0].toString().toStdString(), "talvo://auth/callback?code=" + kCode);
  EXPECT_TRUE(AuthCallbackValidator().isValid(callbacks[0]));

  // The same request that just succeeded is now refused, because a receiver delivers a single
  // return.
  EXPECT_EQ(testing::statusOf(get(good)), 400);
  settle();
  EXPECT_EQ(callbacks.size(), 1u);
}

TEST_F(LoopbackTest, ATargetOf2048CharactersAndEscapedValuesAreAccepted) {
  std::string escapedState;
  // Writes each character as an escape, so '5' becomes %35 and 'f' becomes %66. The state has to
  // be compared after decoding for this to match.
  for (char c : kState) escapedState += "%" + QByteArray(1, c).toHex().toUpper().toStdString();
  std::string target = path + "?state=" + escapedState + "&code=" + kCode;
  // The limit counts the characters as sent, before decoding. The 32 characters of the state take
  // 96 here, so the target starts at 239 and gets 1809 ampersands to reach exactly 2048.
  target.insert(path.size() + 1, 2048 - target.size(), '&');
  EXPECT_EQ(testing::statusOf(get(target)), 200);
  settle();
  ASSERT_EQ(callbacks.size(), 1u);
}

TEST_F(LoopbackTest, ACancellationIsDeliveredAsCancelled) {
  // The parameters come in the opposite order to the other tests, which shows that their order
  // does not matter.
  EXPECT_EQ(testing::statusOf(get(path + "?cancelled=1&state=" + kState)), 200);
  settle();
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(callbacks[0].toString(), "talvo://auth/callback?cancelled=1");
}

TEST_F(LoopbackTest, CapsHeaderBytesAndConnections) {
  const std::string huge = "X-Filler: " + std::string(20000, 'x') + "\r\n";
  // The target is valid, so only the oversized header can be the reason for the refusal.
  EXPECT_EQ(testing::statusOf(get(path + "?state=" + kState + "&code=" + kCode, huge)), 400);
  settle();
  EXPECT_TRUE(callbacks.empty());

  // Idle connections up to the cap are held; one more makes the oldest give way, so the real
  // return still gets through.
  std::vector<int> sockets;
  for (int i = 0; i < 17; ++i) sockets.push_back(connectTo(receiver->port()));
  // The seventeenth accepted makes the first give way.
  EXPECT_TRUE(testing::pumpUntil([&] { return readsNow(sockets[0]) == Peer::closed; }));
  // Seventeen were accepted and the first was dropped, which leaves the cap of 16. The real return
  // below is one more and makes the next oldest give way.
  EXPECT_EQ(receiver->openConnections(), 16);
  EXPECT_EQ(testing::statusOf(get(path + "?state=" + kState + "&code=" + kCode)), 200);
  settle();
  EXPECT_EQ(callbacks.size(), 1u);

  // Closing drops the held connections: their peers read the end of the stream.
  receiver->close();
  // The second call shows that closing twice does no harm.
  receiver->close();
  EXPECT_EQ(receiver->openConnections(), 0);
  testing::processPendingEvents();
  // The newest connection was not pushed out by the cap, so the end of its stream must come from
  // close().
  EXPECT_TRUE(readsEndOfStream(sockets[16]));
  for (int fd : sockets) ::close(fd);
}

// Another account holding every slot: a child process under an unused uid connects more
// than the cap and keeps its connections open while the browser returns.
TEST_F(LoopbackTest, ConnectionsOfAnotherAccountAreRefusedAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another uid needs root";
  // Steps upwards until the uid belongs to no account on this machine.
  uid_t stranger = 54321;
  while (::getpwuid(stranger)) ++stranger;
  // The child reports through ready that its connections are made, and the parent lets it go by
  // closing release.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const quint16 port = receiver->port();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Each side closes the pipe ends it does not use. If the child kept its copy of the write end of
  // release, its read below would not see the end of the pipe and the child would not finish.
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The group goes first, because after setuid the process no longer has the right to change it.
    // The child leaves through _exit, so it runs none of the exit handlers or test reporting
    // copied from the parent.
    if (::setgid(stranger) != 0 || ::setuid(stranger) != 0) ::_exit(2);
    // The descriptors are not kept: the connections stay open until the child exits. Twenty is
    // more than the cap of 16, so they would fill it if they were held.
    for (int i = 0; i < 20; ++i) connectTo(port);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    char wait;
    while (::read(release[0], &wait, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  // If the child exits early, the read returns 0 and the test fails here without hanging. That
  // works because the parent has closed its own write end.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  testing::pumpFor(std::chrono::milliseconds(50));
  // The kernel may have completed the handshakes, but the receiver keeps none of these
  // connections, so they take no slot from the real browser.
  EXPECT_EQ(receiver->openConnections(), 0);
  EXPECT_EQ(testing::statusOf(get(path + "?state=" + kState + "&code=" + kCode)), 200);
  settle();
  EXPECT_EQ(callbacks.size(), 1u);
  ::close(release[1]);
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An exit status of 2 means the switch of account failed, and 3 that the report to the parent
  // did.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(WindowsLoopbackCallback, AnswersHeadsEndedByBareLineFeedsAtOnce) {
  WindowsLoopbackCallback::Limits limits;
  // A long idle time, so that an answer must come from reading the head and not from the idle
  // limit running out.
  limits.idleTimeout = std::chrono::minutes(1);
  auto receiver = WindowsLoopbackCallback::bind(limits);
  receiver->arm(QString::fromStdString(kState));
  const std::string target =
      QUrl(receiver->redirectUri()).path().toStdString() + "?state=" + kState + "&code=" + kCode;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(receiver->port());
  for (const std::string& request : {"GET " + target + " HTTP/1.1\n" + host + "\n\n",
                                     "GET " + target + " HTTP/1.1\r\n" + host + "\r\n\n"}) {
    EXPECT_EQ(testing::statusOf(testing::rawExchange(receiver->port(), request)), 400);
  }
  EXPECT_EQ(receiver->openConnections(), 0);
  EXPECT_FALSE(receiver->isDelivered());
}

TEST(WindowsLoopbackCallback, DropsConnectionsThatStayIdle) {
  WindowsLoopbackCallback::Limits limits;
  // Short, so the test ends quickly. The head below lacks the blank line that would end it, so the
  // receiver goes on waiting until this limit.
  limits.idleTimeout = std::chrono::milliseconds(100);
  auto receiver = WindowsLoopbackCallback::bind(limits);
  // A request head that never ends is dropped after the idle time, without an answer.
  const std::string answer =
      testing::rawExchange(receiver->port(), "GET /auth/callback/x HTTP/1.1\r\nHost: 127.0.0.1");
  EXPECT_TRUE(answer.empty()) << answer;
  EXPECT_EQ(receiver->openConnections(), 0);
}

TEST(WindowsLoopbackCallback, ArmsOnceAndAnswersNothingBeforeIt) {
  auto receiver = WindowsLoopbackCallback::bind();
  const QUrl redirect(receiver->redirectUri());
  const std::string request = "GET " + redirect.path().toStdString() + "?state=s&code=" + kCode +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(receiver->port()) +
                              "\r\n\r\n";
  // The request already carries the state "s" that is armed later. The same bytes get 400 now and
  // 200 after arming, so arming alone makes the difference.
  EXPECT_EQ(testing::statusOf(testing::rawExchange(receiver->port(), request)), 400);
  // An empty state is refused and does not count as arming, since the next call still succeeds.
  EXPECT_THROW(receiver->arm(QString()), StateError);
  receiver->arm(QStringLiteral("s"));
  // The second call is refused and changes nothing: the request with the state "s" is still
  // accepted afterwards.
  EXPECT_THROW(receiver->arm(QStringLiteral("t")), StateError);
  EXPECT_EQ(testing::statusOf(testing::rawExchange(receiver->port(), request)), 200);

  auto closed = WindowsLoopbackCallback::bind();
  closed->close();
  EXPECT_THROW(closed->arm(QStringLiteral("s")), StateError);
}

TEST(WindowsLoopbackCallback, MakesFreshSecretsAndTheS256Challenge) {
  auto a = WindowsLoopbackCallback::bind();
  auto b = WindowsLoopbackCallback::bind();
  // \A and \z tie the pattern to the whole string; a plain $ would also accept a line feed at the
  // end. Without padding, 43 base64url characters are what 32 bytes take: 256 bits at 6 per
  // character, rounded up.
  const QRegularExpression form(
      QStringLiteral("\\Ahttp://127\\.0\\.0\\.1:[0-9]+/auth/callback/"
                     "[A-Za-z0-9_-]{43}\\z"));
  EXPECT_TRUE(form.match(a->redirectUri()).hasMatch()) << a->redirectUri().toStdString();
  EXPECT_NE(a->redirectUri(), b->redirectUri());
  EXPECT_EQ(a->verifier().size(), 43);
  EXPECT_NE(a->verifier(), b->verifier());
  EXPECT_EQ(a->codeChallenge(), pkceChallengeS256(a->verifier()));
  // The worked example of the PKCE standard.
  EXPECT_EQ(pkceChallengeS256(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(AuthCallbackValidator, AcceptsOnlyTheAppsOwnCallbackForms) {
  const AuthCallbackValidator validator;
  // Each refused entry departs from the two accepted forms in one respect, such as an empty or
  // repeated code, an extra parameter, a fragment, a port, a user name or another scheme. The
  // code's length is not checked at this stage: "abc" passes here, though the receiver insists on
  // 72 characters.
  const std::pair<const char*, bool> cases[] = {
      {"talvo://auth/callback?code=abc", true},
      {"talvo://auth/callback?cancelled=1", true},
      {"talvo://auth/callback?cancelled=0", false},
      {"talvo://auth/callback?code=", false},
      {"talvo://auth/callback?code=a&code=b", false},
      {"talvo://auth/callback?code=a&x=1", false},
      {"talvo://auth/callback", false},
      {"talvo://auth/callback?code=a#f", false},
      {"talvo://auth:1/callback?code=a", false},
      {"talvo://u@auth/callback?code=a", false},
      {"talvo://auth/callbacks?code=a", false},
      {"https://auth/callback?code=a", false},
  };
  for (const auto& [uri, valid] : cases) {
    EXPECT_EQ(validator.isValid(QUrl(QString::fromLatin1(uri))), valid) << uri;
  }
}

}  // namespace
}  // namespace talvo
