#include "deep_links/deep_link_handoff.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "deep_links/deep_link_listener.h"

namespace deep_links {
namespace {

namespace fs = std::filesystem;

class DeepLinkHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TALVO_TEST_TMP");
    fs::path parent = base != nullptr ? base : "/tmp";
    fs::create_directories(parent);
    std::string pattern = (parent / "links-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::permissions(root_, fs::perms::owner_all);
    socket_ = (root_ / kSocketName).string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Serves the listener's events until `done` holds or a deadline well past the clients' own
  // timeouts passes.
  template <typename Done>
  static bool ServeUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  // Runs the blocking client on a thread while this thread serves the listener's events.
  static bool HandOff(const std::string& path, const std::string& link) {
    std::atomic<int> result{-1};
    std::thread client([&] { result = SendLinkToRunningInstance(path, link, 3000) ? 1 : 0; });
    const bool answered = ServeUntil([&] { return result.load() >= 0; });
    client.join();
    EXPECT_TRUE(answered) << "the hand-off client did not finish within its own timeout";
    return result.load() == 1;
  }

  // Sends raw bytes and returns what came back before the listener closed the connection.
  static std::string RawExchange(const std::string& path, const std::string& bytes) {
    std::atomic<bool> done{false};
    std::string answer;
    std::thread client([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, path.c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        timeval timeout{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        char c;
        while (::recv(fd, &c, 1, 0) == 1) answer.push_back(c);
      }
      ::close(fd);
      done = true;
    });
    const bool finished = ServeUntil([&] { return done.load(); });
    client.join();
    EXPECT_TRUE(finished) << "the raw client did not finish within its receive timeout";
    return answer;
  }

  static std::string Request(const std::string& link, uint32_t length) {
    std::string bytes(kRequestMagic, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(length >> (8 * i)));
    return bytes + link;
  }

  fs::path root_;
  std::string socket_;
};

TEST_F(DeepLinkHandOffTest, RecognisesOnlyThisProgramsLinks) {
  struct Case {
    std::string argument;
    bool link;
  };
  const Case cases[] = {
      {"talvo://open/item?id=7", true},
      {"TALVO://open", true},
      {"talvo:open", true},
      {"talvox://open", false},
      {"https://talvo.example/open", false},
      {"talvo//open", false},
      {"talvo://a\nb", false},
      {"talvo://\x7f", false},
      {"talvo://\xff", false},
      {"talvo://\xd8\xb9", true},
      {"talvo://" + std::string(kMaxLinkBytes - 8, 'a'), true},
      {"talvo://" + std::string(kMaxLinkBytes - 7, 'a'), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDeepLink(c.argument), c.link) << c.argument;

  EXPECT_EQ(FindDeepLink({"talvo://program-path", "a", "talvo://b", "talvo://c"}), "talvo://b");
  EXPECT_EQ(FindDeepLink({"/opt/Talvo", "a"}), std::nullopt);
  EXPECT_EQ(FindDeepLink({}), std::nullopt);
}

TEST_F(DeepLinkHandOffTest, SocketLivesOnlyInAPrivateRuntimeFolder) {
  ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  EXPECT_EQ(HandOffSocketPath(), socket_);

  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(HandOffSocketPath(), std::nullopt);
  fs::permissions(root_, fs::perms::owner_all);

  fs::create_directory_symlink(root_, root_.string() + "-link");
  ::setenv("XDG_RUNTIME_DIR", (root_.string() + "-link").c_str(), 1);
  EXPECT_EQ(HandOffSocketPath(), std::nullopt);
  fs::remove(root_.string() + "-link");

  ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  EXPECT_EQ(HandOffSocketPath(), std::nullopt);
  ::setenv("XDG_RUNTIME_DIR", ("/" + std::string(120, 'x')).c_str(), 1);
  EXPECT_EQ(HandOffSocketPath(), std::nullopt);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(HandOffSocketPath(), std::nullopt);
}

TEST_F(DeepLinkHandOffTest, RunningInstanceTakesLinksAndAnswers) {
  std::vector<std::string> received;
  bool take = true;
  DeepLinkListener listener([&](const std::string& link) {
    received.push_back(link);
    return take;
  });
  ASSERT_TRUE(listener.listen(socket_));
  struct stat st;
  ASSERT_EQ(::stat(socket_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  EXPECT_TRUE(HandOff(socket_, "talvo://one"));
  EXPECT_TRUE(HandOff(socket_, "talvo://two?x=%20"));
  take = false;
  EXPECT_FALSE(HandOff(socket_, "talvo://three"));
  EXPECT_EQ(received,
            (std::vector<std::string>{"talvo://one", "talvo://two?x=%20", "talvo://three"}));

  // A second listener does not take over a live socket.
  DeepLinkListener second([](const std::string&) { return true; });
  EXPECT_FALSE(second.listen(socket_));
}

TEST_F(DeepLinkHandOffTest, RefusesMalformedRequests) {
  std::vector<std::string> received;
  DeepLinkListener listener([&](const std::string& link) {
    received.push_back(link);
    return true;
  });
  ASSERT_TRUE(listener.listen(socket_));
  EXPECT_EQ(RawExchange(socket_, "XLNK" + Request("talvo://a", 9).substr(4)), "");
  EXPECT_EQ(RawExchange(socket_, Request("", kMaxLinkBytes + 1)), "");
  EXPECT_EQ(RawExchange(socket_, Request("talvo://a", 5)), "");  // more bytes than announced
  EXPECT_EQ(RawExchange(socket_, Request("https://x", 9)), std::string(1, '\0'));
  EXPECT_EQ(RawExchange(socket_, Request("talvo://a", 9)), std::string(1, '\1'));
  EXPECT_EQ(received, (std::vector<std::string>{"talvo://a"}));
}

TEST_F(DeepLinkHandOffTest, NobodyListeningOrAStaleSocketMeansNoHandOff) {
  EXPECT_FALSE(HandOff(socket_, "talvo://x"));

  // A socket left by an instance that died: nothing answers, and the next instance replaces it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  EXPECT_FALSE(HandOff(socket_, "talvo://x"));
  DeepLinkListener listener([](const std::string&) { return true; });
  ASSERT_TRUE(listener.listen(socket_));
  EXPECT_TRUE(HandOff(socket_, "talvo://x"));
  EXPECT_FALSE(HandOff(socket_, "not a link"));
}

// A listening socket in a folder of its own under the shared temporary folder, so that a
// process of another user can reach it wherever the build tree sits (its parents may be
// private) and only the credential check can refuse.
class OpenSocket {
 public:
  explicit OpenSocket(const fs::path& parent) {
    std::string pattern = (parent / "talvo-links-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    ::chmod(folder_.c_str(), 0711);
    const std::string path = (folder_ / "open.sock").string();
    address_.sun_family = AF_UNIX;
    std::strcpy(address_.sun_path, path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)) != 0 ||
        ::chmod(path.c_str(), 0777) != 0 || ::listen(fd_, 4) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OpenSocket() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  int fd() const { return fd_; }
  const sockaddr_un& address() const { return address_; }

 private:
  fs::path folder_;
  sockaddr_un address_{};
  int fd_ = -1;
};

constexpr int kPeerDeadlineMs = 10000;

// Reaps the child within the deadline (killing it after) and returns its exit code, or -1.
int ReapChild(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What came of a child process, running as `uid`, connecting to `address`: the accepted
// connection, or why none came. Every wait is bounded; a child that could not connect ends
// the wait at once.
struct PeerConnection {
  int fd = -1;
  std::string failure;
  pid_t child = -1;
  std::chrono::steady_clock::time_point deadline;

  // The child's exit code, once it ended (within the deadline, or it is killed).
  int reap() {
    const int code = child > 0 ? ReapChild(child, deadline) : -1;
    child = -1;
    return code;
  }
  ~PeerConnection() {
    if (fd >= 0) ::close(fd);
    if (child > 0) ReapChild(child, std::chrono::steady_clock::now());
  }
};

std::unique_ptr<PeerConnection> ConnectAs(uid_t uid, int server, const sockaddr_un& address) {
  auto result = std::make_unique<PeerConnection>();
  const std::string who = "the child running as uid " + std::to_string(uid);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    result->failure = "no pipe to the child";
    return result;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    int error = 0;
    if (::getuid() != uid && ::setuid(uid) != 0) error = errno;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (error == 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
      error = errno;
    const unsigned char code = static_cast<unsigned char>(error);
    (void)::write(report[1], &code, 1);
    if (error != 0) ::_exit(1);
    // Held open until the parent has looked at the peer and closed its end.
    pollfd wait{fd, POLLIN, 0};
    ::poll(&wait, 1, kPeerDeadlineMs);
    ::_exit(0);
  }
  ::close(report[1]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerDeadlineMs);
  if (pid < 0) {
    ::close(report[0]);
    result->failure = "could not fork " + who;
    return result;
  }
  // The child's report comes first: either it connected (and the server becomes readable) or
  // it says why not.
  pollfd child{report[0], POLLIN, 0};
  const int ready = ::poll(&child, 1, kPeerDeadlineMs);
  unsigned char code = 255;
  const bool reported = ready == 1 && ::read(report[0], &code, 1) == 1;
  ::close(report[0]);
  if (!reported) {
    ReapChild(pid, std::chrono::steady_clock::now());
    result->failure = "no word from " + who + " within " + std::to_string(kPeerDeadlineMs) + " ms";
    return result;
  }
  if (code != 0) {
    const int exitCode = ReapChild(pid, deadline);
    result->failure = who + " could not connect: " + std::strerror(code) + " (exit code " +
                      std::to_string(exitCode) + ")";
    return result;
  }
  pollfd listening{server, POLLIN, 0};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (::poll(&listening, 1, std::max<int>(0, static_cast<int>(left.count()))) != 1 ||
      (result->fd = ::accept(server, nullptr, nullptr)) < 0) {
    ReapChild(pid, std::chrono::steady_clock::now());
    result->failure = "no connection from " + who + " reached the listening socket";
    return result;
  }
  // The child exits once its end sees this one close; its exit code is read after the caller
  // looked at the peer.
  result->child = pid;
  result->deadline = deadline;
  return result;
}

TEST_F(DeepLinkHandOffTest, PeerOfAnotherUserIsRecognised) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  OpenSocket server("/tmp");
  ASSERT_GE(server.fd(), 0) << "no listening socket under /tmp";

  for (const uid_t uid : {uid_t{0}, uid_t{65534}}) {
    const auto peer = ConnectAs(uid, server.fd(), server.address());
    ASSERT_EQ(peer->failure, "");
    EXPECT_EQ(PeerIsCurrentUser(peer->fd), uid == 0) << uid;
    ::close(peer->fd);
    peer->fd = -1;
    EXPECT_EQ(peer->reap(), 0) << "the child running as uid " << uid << " did not end well";
  }
}

// A child that cannot reach the socket ends the wait at once with its reason, instead of
// leaving the listener waiting for a connection that never comes.
TEST_F(DeepLinkHandOffTest, APeerThatCannotConnectFailsAtOnce) {
  struct Case {
    const char* name;
    bool needsRoot;
  };
  for (const Case c : {Case{"nothing listens at the address", false},
                       Case{"the socket's folder is closed to the peer", true}}) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    OpenSocket server(root_);  // root_ is closed to everyone else
    ASSERT_GE(server.fd(), 0);
    sockaddr_un address = server.address();
    uid_t uid = ::getuid();
    if (c.needsRoot) {
      uid = 65534;
    } else {
      std::strcat(address.sun_path, "-nobody");
    }
    const auto peer = ConnectAs(uid, server.fd(), address);
    EXPECT_EQ(peer->fd, -1);
    EXPECT_NE(peer->failure.find("could not connect"), std::string::npos) << peer->failure;
  }
}

}  // namespace
}  // namespace deep_links

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
