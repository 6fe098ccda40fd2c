// talvo_fake_backend [--demo] [--port N]: the fake publisher API on 127.0.0.1 over HTTPS.
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "fake_backend/fake_backend.h"

namespace {

constexpr int kDemoPort = 8443;  // the app's default backend origin is https://127.0.0.1:8443

int usage() {
  std::fprintf(stderr, "usage: talvo_fake_backend [--demo] [--port N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  bool demo = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--demo") {
      demo = true;
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return usage();
      port = static_cast<int>(value);
    } else {
      return usage();
    }
  }
  if (port < 0) port = demo ? kDemoPort : 0;

  // Wait for the stop signals on this thread only; the server threads never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  talvo::fake_backend::FakeBackend::Options options;
  options.port = static_cast<uint16_t>(port);
  options.keepsObjects = true;
  // Object sync is a chain of small requests, each of which Nagle's delay would hold back.
  options.noDelay = true;
  talvo::fake_backend::FakeBackend backend(options);
  try {
    backend.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvo_fake_backend: %s\n", e.what());
    return 1;
  }
  std::printf("listening on %s\n", backend.origin().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  backend.stop();
  return 0;
}
