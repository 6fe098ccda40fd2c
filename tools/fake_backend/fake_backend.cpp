#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "fake_backend/fake_backend.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fake_backend/backend_state.h"
#include "fake_backend/certificate_switch.h"
#include "fake_backend/control_routes.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/device_headers.h"
#include "fake_backend/route_table.h"
#include "fake_backend/routes.h"
#include "fake_backend/streamed_reply.h"

#ifndef TALVO_FAKE_BACKEND_CERT_DIR
#error "TALVO_FAKE_BACKEND_CERT_DIR must name the build's test-ca folder"
#endif

namespace talvo::fake_backend {
namespace {

// httplib adds the peer and local addresses as pseudo headers; they were never sent.
bool isPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

Request toRequest(const httplib::Request& in) {
  Request r;
  r.method = in.method == "HEAD" ? "GET" : in.method;
  r.path = in.path;
  size_t mark = in.target.find('?');
  if (mark != std::string::npos) r.query = in.target.substr(mark + 1);
  for (const auto& [key, value] : in.params) r.queryParams.emplace_back(key, value);
  for (const auto& [name, value] : in.headers)
    if (!isPseudoHeader(name)) r.headers.push_back({name, value});
  r.body = in.body;
  for (const auto& [name, file] : in.files)
    r.parts.push_back({file.name, file.filename, file.content_type, file.content});
  r.remoteAddr = in.remote_addr;
  return r;
}

// Takes the reply so its body moves into the response: a large source is then held once
// while it is written, not twice.
void writeReply(Reply reply, httplib::Response& out) {
  out.status = reply.status;
  for (const auto& h : reply.headers) out.set_header(h.name, h.value);
  out.set_content(std::string(), reply.contentType);
  out.body = std::move(reply.body);
}

std::string certificateDir() { return TALVO_FAKE_BACKEND_CERT_DIR; }

// Replies go out gzip-compressed even to a client that takes brotli too: httplib compresses
// brotli at its highest quality, which took a quarter of the CPU of a test syncing a thousand
// small objects. The request object is the server's own, mutable one.
void preferGzip(const httplib::Request& in) {
  auto& headers = const_cast<httplib::Request&>(in).headers;
  const auto [first, last] = headers.equal_range("Accept-Encoding");
  for (auto header = first; header != last; ++header) {
    std::string kept;
    size_t start = 0;
    while (start <= header->second.size()) {
      const size_t end = std::min(header->second.find(',', start), header->second.size());
      std::string coding = header->second.substr(start, end - start);
      coding.erase(0, coding.find_first_not_of(" \t"));
      std::string name = coding.substr(0, coding.find_first_of(" \t;"));
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (!name.empty() && name != "br") {
        kept += (kept.empty() ? "" : ", ") + coding;
      }
      start = end + 1;
    }
    header->second = kept.empty() ? "identity" : kept;
  }
}

// Closes the socket under the TLS session so that not one byte of a reply goes out.
void dropConnection(const httplib::Request& in, httplib::Response& out) {
  if (in.ssl) {
    int fd = SSL_get_fd(in.ssl);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  out.status = 500;
}

}  // namespace

struct FakeBackend::Impl {
  Options options;
  RouteTable routes;
  std::mutex stateMutex;
  BackendState state;
  RequestLog log;
  FailureScript failures;
  CertificateSwitch certificates;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread worker;
  int port = 0;
  std::string origin;
  std::atomic<bool> stopping{false};  // ends scripted stalls when the server stops

  Reply runRoute(const Route& route, const Request& request, LoggedRequest& entry) {
    if (!route.options.ownDeviceHeaders)
      if (auto bad = checkDeviceHeaders(request)) return *bad;
    std::lock_guard lock(stateMutex);
    // A token that is not a live session makes the request anonymous.
    int memberId = 0;
    auto authorization = request.header("Authorization");
    if (authorization && authorization->rfind("Bearer ", 0) == 0) {
      if (Member* m = state.memberForToken(authorization->substr(7))) memberId = m->id;
    }
    entry.memberId = memberId;
    if (route.options.access == Access::member && memberId == 0) return unauthenticated();
    RouteContext context{state, origin, memberId};
    try {
      return route.handler(request, context);
    } catch (const std::exception&) {
      return failure(500, "Server error.");
    }
  }

  void serve(const httplib::Request& in, httplib::Response& out) {
    Request request = toRequest(in);
    preferGzip(in);
    // The reader routes answer a Range themselves (the source); httplib would otherwise answer
    // one of any reply. The request object is the server's own, mutable one.
    if (request.path.find("/quillary/") != std::string::npos)
      const_cast<httplib::Request&>(in).ranges.clear();
    if (request.path == kReaderRestoreControlPath) {
      std::lock_guard lock(stateMutex);
      writeReply(handleReaderRestoreControl(request, state), out);
      return;
    }
    if (request.path == kReleasePolicyControlPath) {
      std::lock_guard lock(stateMutex);
      writeReply(handleReleasePolicyControl(request, state), out);
      return;
    }
    if (request.path == kCertificateControlPath) {
      writeReply(handleCertificateControl(request, certificates), out);
      return;
    }
    // A connection opened before the switch still carries the server's own certificate.
    if (certificates.presentingOtherName() && !isControlPath(request.path)) {
      dropConnection(in, out);
      return;
    }
    if (isControlPath(request.path)) {
      writeReply(handleControl(request, failures, log, routes), out);
      return;
    }
    auto match = routes.find(request.method, request.path);
    LoggedRequest entry = redactedEntry(request, match && match->route->options.sensitive);
    Reply reply;
    bool drop = false;
    std::optional<ScriptedFailure> scripted;
    if (!match) {
      auto methods = routes.methodsFor(request.path);
      if (methods.empty()) {
        reply = notFound("Route not found.");
      } else {
        reply = failure(405, "Method not allowed.");
        std::string allow;
        for (const auto& m : methods) allow += (allow.empty() ? "" : ", ") + m;
        reply.headers.push_back({"Allow", allow});
      }
    } else {
      const Route& route = *match->route;
      entry.route = route.key();
      request.pathParams = match->params;
      scripted = failures.take(route.key());
      // Hostile bodies cross as they are: compressing 50 MiB would only test the server.
      if (scripted && (scripted->fillerBytes || scripted->endless))
        const_cast<httplib::Request&>(in).headers.erase("Accept-Encoding");
      if (scripted && scripted->delay.count() > 0) std::this_thread::sleep_for(scripted->delay);
      if (scripted && scripted->dropConnection)
        drop = true;
      else if (scripted && scripted->status != 0)
        reply = scriptedReply(*scripted);
      else
        reply = runRoute(route, request, entry);
      if (!drop && scripted && scripted->malformedBody) reply.body = malformed(reply.body);
      if (!drop && scripted) applyHostileParts(*scripted, reply);
    }
    // The write is done, the reply never comes: as a server that fails after committing.
    const bool withheld = !drop && scripted && scripted->applyThenStall;
    entry.status = drop || withheld ? 0 : reply.status;
    log.append(std::move(entry), std::move(request));
    if (withheld) {
      stallUntilStopped(stopping);
      drop = true;
    }
    if (drop) {
      dropConnection(in, out);
      return;
    }
    if (scripted && scripted->streams()) {
      writeStreamedReply(reply, *scripted, out, stopping);
      return;
    }
    writeReply(std::move(reply), out);
  }
};

FakeBackend::FakeBackend() : FakeBackend(Options{}) {}

FakeBackend::FakeBackend(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (impl_->options.certificateFile.empty())
    impl_->options.certificateFile = certificateDir() + "/server.pem";
  if (impl_->options.keyFile.empty()) impl_->options.keyFile = certificateDir() + "/server.key";
  addAllRoutes(impl_->routes);
  loadDemoData(impl_->state);
  impl_->state.reader.keepsObjects = impl_->options.keepsObjects;
  for (const auto& token : impl_->options.plantedSessionTokens)
    impl_->state.plantedSessionTokens.push_back(token);
  for (const auto& token : impl_->options.plantedRefreshTokens)
    impl_->state.plantedRefreshTokens.push_back(token);
}

FakeBackend::~FakeBackend() { stop(); }

std::string FakeBackend::testCaFile() { return certificateDir() + "/ca.pem"; }

void FakeBackend::start() {
  if (impl_->server) return;
  impl_->stopping = false;
  auto server = std::make_unique<httplib::SSLServer>(impl_->options.certificateFile.c_str(),
                                                     impl_->options.keyFile.c_str());
  if (!server->is_valid())
    throw std::runtime_error("fake backend: cannot load " + impl_->options.certificateFile +
                             " and " + impl_->options.keyFile);
  if (!impl_->certificates.install(server->ssl_context(), certificateDir() + "/other-name.pem",
                                   certificateDir() + "/other-name.key"))
    throw std::runtime_error("fake backend: cannot load the other-name certificate");
  server->set_payload_max_length(32 * 1024 * 1024);
  if (impl_->options.noDelay) server->set_tcp_nodelay(true);
  Impl* impl = impl_.get();
  auto handler = [impl](const httplib::Request& in, httplib::Response& out) {
    impl->serve(in, out);
  };
  server->Get(".*", handler);
  server->Post(".*", handler);
  server->Put(".*", handler);
  server->Patch(".*", handler);
  server->Delete(".*", handler);
  server->Options(".*", handler);
  // The port is the backend's alone: the library's default options add SO_REUSEPORT, with
  // which a second backend binds the same port and the kernel splits the requests between
  // two backends of different state.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  int port = impl_->options.port;
  int bindError = 0;
  if (port == 0) {
    port = server->bind_to_any_port("127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    bindError = errno;
    port = -1;
  }
  const std::string address = "127.0.0.1:" + std::to_string(impl_->options.port);
  if (bindError == EADDRINUSE)
    throw std::runtime_error("fake backend: " + address +
                             " is taken by another program (a backend already running?); stop "
                             "it or choose another port");
  if (port <= 0) throw std::runtime_error("fake backend: cannot listen on " + address);
  impl_->port = port;
  impl_->origin = "https://127.0.0.1:" + std::to_string(port);
  httplib::SSLServer* raw = server.get();
  impl_->server = std::move(server);
  impl_->worker = std::thread([raw] { raw->listen_after_bind(); });
  for (int i = 0; i < 500 && !raw->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeBackend::stop() {
  if (!impl_ || !impl_->server) return;
  impl_->stopping = true;
  impl_->server->stop();
  if (impl_->worker.joinable()) impl_->worker.join();
  impl_->server.reset();
}

uint16_t FakeBackend::port() const { return static_cast<uint16_t>(impl_->port); }

std::string FakeBackend::origin() const { return impl_->origin; }

std::vector<LoggedRequest> FakeBackend::requestLog() const { return impl_->log.entries(); }

std::vector<Request> FakeBackend::rawRequests() const { return impl_->log.raw(); }

void FakeBackend::clearRequestLog() { impl_->log.clear(); }

void FakeBackend::scriptFailure(const std::string& routeKey, ScriptedFailure failure) {
  auto keys = routeKeys();
  if (std::find(keys.begin(), keys.end(), routeKey) == keys.end())
    throw std::invalid_argument("fake backend: no route " + routeKey);
  impl_->failures.set(routeKey, std::move(failure));
}

void FakeBackend::clearFailure(const std::string& routeKey) { impl_->failures.clear(routeKey); }

void FakeBackend::clearFailures() { impl_->failures.clearAll(); }

std::map<std::string, ScriptedFailure> FakeBackend::scriptedFailures() const {
  return impl_->failures.all();
}

void FakeBackend::presentOtherNameCertificate(bool on) { impl_->certificates.presentOtherName(on); }

std::vector<std::string> FakeBackend::routeKeys() const {
  std::vector<std::string> keys;
  for (const auto& r : impl_->routes.routes()) keys.push_back(r.key());
  return keys;
}

std::string FakeBackend::issueToken(int memberId) {
  std::lock_guard lock(impl_->stateMutex);
  return impl_->state.issueSession(memberId);
}

void FakeBackend::revokeTokens(int memberId) {
  std::lock_guard lock(impl_->stateMutex);
  impl_->state.revokeSessions(memberId);
}

void FakeBackend::acceptIdToken(const std::string& idToken, const std::string& uid,
                                const std::string& email) {
  std::lock_guard lock(impl_->stateMutex);
  impl_->state.idTokens[idToken] = {uid, email};
}

void FakeBackend::replaceReaderSource(const std::string& kind, int id, int memberId,
                                      std::string pdf) {
  std::lock_guard lock(impl_->stateMutex);
  impl_->state.reader.overrides[{kind, id, memberId}].source = std::move(pdf);
}

void FakeBackend::replaceReaderXfdf(const std::string& kind, int id, int memberId,
                                    std::string xfdf) {
  std::lock_guard lock(impl_->stateMutex);
  impl_->state.reader.overrides[{kind, id, memberId}].xfdf = std::move(xfdf);
}

void FakeBackend::moveReaderToObjects(const std::string& kind, int id, int memberId) {
  std::lock_guard lock(impl_->stateMutex);
  impl_->state.reader.overrides[{kind, id, memberId}].objectMode = true;
}

Json FakeBackend::readerState(const std::string& kind, int id, int memberId) {
  std::lock_guard lock(impl_->stateMutex);
  auto view = impl_->state.reader.view(impl_->state, {kind, id, memberId});
  if (!view) return Json();
  return Json{{"revision", view->revision},
              {"source_sha256", sha256Hex(view->source)},
              {"source_bytes", view->source.size()},
              {"legacy_sha256", sha256Hex(view->legacyXfdf)},
              {"snapshot_sha256", view->latest ? Json(view->latest->snapshotSha256) : Json()},
              {"object_mode", view->objectMode}};
}

bool FakeBackend::restoreReaderRevision(const std::string& kind, int id, int memberId,
                                        int revision) {
  std::lock_guard lock(impl_->stateMutex);
  return impl_->state.reader.restore({kind, id, memberId}, revision);
}

void FakeBackend::withState(const std::function<void(BackendState&)>& fn) {
  std::lock_guard lock(impl_->stateMutex);
  fn(impl_->state);
}

}  // namespace talvo::fake_backend
