#include "deep_links/deep_link_handoff.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <filesystem>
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

  // Runs the blocking client on a thread while this thread serves the listener's events.
  static bool HandOff(const std::string& path, const std::string& link) {
    std::atomic<int> result{-1};
    std::thread client([&] { result = SendLinkToRunningInstance(path, link, 3000) ? 1 : 0; });
    while (result.load() < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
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
    while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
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

TEST_F(DeepLinkHandOffTest, PeerOfAnotherUserIsRecognised) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // A listening socket anyone may reach, so that only the credential check can refuse.
  fs::permissions(root_, fs::perms::all);
  const std::string path = (root_ / "open.sock").string();
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::chmod(path.c_str(), 0777);
  ASSERT_EQ(::listen(server, 4), 0);

  for (const uid_t uid : {uid_t{0}, uid_t{65534}}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (uid != 0 && ::setuid(uid) != 0) ::_exit(2);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
      char c;
      (void)::read(fd, &c, 1);
      ::_exit(rc == 0 ? 0 : 1);
    }
    const int peer = ::accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(PeerIsCurrentUser(peer), uid == 0) << uid;
    ::close(peer);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ::close(server);
}

}  // namespace
}  // namespace deep_links

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
