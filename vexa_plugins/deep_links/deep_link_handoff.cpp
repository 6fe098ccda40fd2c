/*
 * Passes a deep link from a newly started process to the instance already running, over a Unix
 * stream socket. The command line is split and searched for one link, and the socket path is
 * derived from the runtime folder. The sender then connects, verifies the peer's user, writes the
 * framed link and reads one answer byte. Its socket is non-blocking, so a single deadline bounds
 * all of these waits together.
 */
#include "deep_links/deep_link_handoff.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <QStringDecoder>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace deep_links {
namespace {

int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for `events` until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    // Checked before poll because a negative timeout would make it wait without end. The remainder
    // is computed anew after EINTR, so signals can't stretch the wait.
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // POLLHUP alone is not a failure: a peer may answer and close at once, and its byte can still
    // be read.
    return (p.revents & (POLLERR | POLLNVAL)) == 0 && (p.revents & events) != 0;
  }
}

bool SendAll(int fd, const char* data, size_t size, int64_t deadline) {
  size_t sent = 0;
  while (sent < size) {
    // A non-blocking send may take only part of the data, so `sent` marks where to resume.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> HandOffSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  struct stat st;
  // lstat reports a symbolic link itself, which then fails S_ISDIR. Mode 0700 passes; 0750 leaves
  // 050 under the mask and is refused.
  if (::lstat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    return std::nullopt;
  }
  std::string path = std::string(runtime) + "/" + kSocketName;
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
  return path;
}

bool IsDeepLink(const std::string& argument) {
  const size_t schemeLength = std::strlen(kLinkScheme);
  // The length test comes first so that indexing the colon stays in range: "talvo:" passes, while
  // "talvox:" has an 'x' at index 5 and fails.
  if (argument.size() <= schemeLength || argument.size() > kMaxLinkBytes ||
      argument[schemeLength] != ':') {
    return false;
  }
  for (size_t i = 0; i < schemeLength; ++i) {
    if (std::tolower(static_cast<unsigned char>(argument[i])) != kLinkScheme[i]) return false;
  }
  for (unsigned char c : argument) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  // Stateless makes a sequence cut off at the end count as an error. The conversion to QString is
  // what runs the decoding, so hasError() must come after it.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder.decode(QByteArrayView(argument.data(), argument.size()));
  return !decoder.hasError();
}

std::optional<std::string> FindDeepLink(const std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (IsDeepLink(arguments[i])) return arguments[i];
  }
  return std::nullopt;
}

std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  // Arguments are separated by null bytes, and two in a row yield an empty argument that keeps its
  // place. An unreadable file gives an empty list.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

bool PeerIsCurrentUser(int socketFd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof(credentials)) {
    return false;
  }
  return credentials.uid == ::geteuid();
}

bool SendLinkToRunningInstance(const std::string& socketPath, const std::string& link,
                               int timeoutMs) {
  if (!IsDeepLink(link) || socketPath.size() >= sizeof(sockaddr_un::sun_path)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const int64_t deadline = MonotonicMs() + timeoutMs;
  bool accepted = false;
  do {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      if (errno != EINPROGRESS && errno != EAGAIN) break;
      if (!WaitFor(fd, POLLOUT, deadline)) break;
      int error = 0;
      socklen_t size = sizeof(error);
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) break;
    }
    // A socket left by another user must never receive this user's links.
    if (!PeerIsCurrentUser(fd)) break;
    const uint32_t length = static_cast<uint32_t>(link.size());
    char header[8];
    std::memcpy(header, kRequestMagic, 4);
    // Lowest byte first, whatever the host's byte order: 300 (0x12C) goes out as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>(length >> (8 * i));
    if (!SendAll(fd, header, sizeof(header), deadline) ||
        !SendAll(fd, link.data(), link.size(), deadline)) {
      break;
    }
    uint8_t answer = 0;
    for (;;) {
      // Zero means the peer closed without answering; that leaves `accepted` false, as does a byte
      // other than kAccepted.
      const ssize_t n = ::recv(fd, &answer, 1, 0);
      if (n == 1) {
        accepted = answer == kAccepted;
        break;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR) && WaitFor(fd, POLLIN, deadline)) continue;
      break;
    }
  } while (false);
  ::close(fd);
  return accepted;
}

}  // namespace deep_links
