/*
 * Turns the first SIGTERM or SIGINT into an ordinary call on the event loop by way of a pipe. The
 * handler writes one byte, the notifier sees the read end become readable, and its slot drains the
 * pipe and calls quit. The pipe and the notifier must exist before the handlers go in, and the
 * destructor undoes the steps in reverse.
 */
#include "runner/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <memory>

namespace talvo::runner {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};

// Written only before the handlers are installed and after they are removed.
int g_wakeFd = -1;
std::atomic<bool> g_received{false};
struct sigaction g_previous[std::size(kQuitSignals)];
bool g_replaced[std::size(kQuitSignals)] = {};

// Async-signal-safe: an atomic, write, sigaction and raise only.
void OnQuitSignal(int sig) {
  // The first signal gets false back and goes on to write the byte. The next one, of either kind,
  // gets true, restores the default action and raises itself again; that signal is blocked while
  // this handler runs, so it takes effect on return.
  if (g_received.exchange(true)) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
    return;
  }
  const int saved = errno;
  const char byte = 1;
  (void)!::write(g_wakeFd, &byte, 1);
  errno = saved;
}

}  // namespace

struct QuitSignals::State {
  int fds[2] = {-1, -1};
  QSocketNotifier* notifier = nullptr;
};

QuitSignals::QuitSignals(std::function<void()> quit) : state_(std::make_unique<State>()) {
  static_assert(std::atomic<bool>::is_always_lock_free);
  if (::pipe2(state_->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the default actions stay
  g_wakeFd = state_->fds[1];
  g_received.store(false);
  state_->notifier = new QSocketNotifier(state_->fds[0], QSocketNotifier::Read);
  const int readFd = state_->fds[0];
  QObject::connect(state_->notifier, &QSocketNotifier::activated, state_->notifier,
                   [readFd, quit = std::move(quit)] {
                     char bytes[16];
                     // Without draining, the notifier would fire again for the same byte. The read
                     // end is non-blocking, so an empty pipe ends the loop.
                     while (::read(readFd, bytes, sizeof bytes) > 0) {
                     }
                     if (quit) quit();
                   });
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
    // A signal the starting shell told us to ignore stays ignored.
    g_replaced[i] = sigaction(kQuitSignals[i], nullptr, &g_previous[i]) == 0 &&
                    g_previous[i].sa_handler != SIG_IGN;
    if (!g_replaced[i]) continue;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kQuitSignals[i], &action, nullptr);
  }
}

QuitSignals::~QuitSignals() {
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
    if (g_replaced[i]) sigaction(kQuitSignals[i], &g_previous[i], nullptr);
    g_replaced[i] = false;
  }
  delete state_->notifier;
  for (int fd : state_->fds) {
    if (fd >= 0) ::close(fd);
  }
  g_wakeFd = -1;
}

}  // namespace talvo::runner
