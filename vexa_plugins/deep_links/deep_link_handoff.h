#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The single-instance hand-off between two starts of the program: a stream socket in the
// user's runtime folder. The client sends "TLNK", the link's length (u32, little-endian) and
// the link's bytes; the running instance answers one byte 1 once it took the link.
namespace deep_links {

inline constexpr const char* kLinkScheme = "talvo";
inline constexpr const char* kSocketName = "talvo-deep-links";
inline constexpr size_t kMaxLinkBytes = 8192;
inline constexpr uint8_t kAccepted = 1;
inline constexpr char kRequestMagic[4] = {'T', 'L', 'N', 'K'};
inline constexpr int kHandOffTimeoutMs = 3000;

// $XDG_RUNTIME_DIR/talvo-deep-links, only when that folder is absolute, a real folder owned
// by this user and closed to everyone else.
std::optional<std::string> HandOffSocketPath();

// A link of this program's scheme: valid UTF-8, no control characters, at most kMaxLinkBytes.
bool IsDeepLink(const std::string& argument);

// The first argument after the program path that is a deep link.
std::optional<std::string> FindDeepLink(const std::vector<std::string>& arguments);

// This process's command line, program path first (from /proc/self/cmdline).
std::vector<std::string> ProcessArguments();

// Whether the process at the other end of a connected local socket runs as this user.
bool PeerIsCurrentUser(int socketFd);

// Connects to the running instance, checks that it runs as this user, sends the link and
// waits for its answer. True only when it took the link.
bool SendLinkToRunningInstance(const std::string& socketPath, const std::string& link,
                               int timeoutMs = kHandOffTimeoutMs);

}  // namespace deep_links
