/*
 * Sends test requests to a running fake backend over verified TLS and turns the answers into plain
 * ClientReply values. get(), post(), postRaw() and postForm() only shape a body and all pass
 * through send(), which adds the device headers and the token. The fixture at the end starts the
 * backend, connects a client and signs in. The macro must be set before httplib.h is included, or
 * SSLClient is not declared; the guard allows for a build that sets it already.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "backend_client.h"

#include <httplib.h>

#include "fake_backend/demo_data.h"
#include "fake_backend/device_headers.h"

namespace talvo::fake_backend::testing {
namespace {

// A failed connection yields the default reply with status -1 instead of throwing.
ClientReply toReply(const httplib::Result& result) {
  ClientReply reply;
  if (!result) return reply;
  reply.status = result->status;
  reply.body = result->body;
  for (const auto& [name, value] : result->headers) reply.headers.emplace_back(name, value);
  return reply;
}

}  // namespace

// Returns the first match, or "" if there is none. The comparison is case-sensitive, so `name`
// must be spelled as the server sent it.
std::string ClientReply::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

// Keeps httplib out of the header, so tests including it do not need that library.
struct BackendClient::Impl {
  httplib::SSLClient client;
  Impl(const std::string& host, int port) : client(host, port) {}
};

// Verification compares the certificate with the host given here. The 5-second limits turn a
// silent backend into a failed request instead of a hung test.
BackendClient::BackendClient(const FakeBackend& backend)
    : impl_(std::make_unique<Impl>("127.0.0.1", backend.port())) {
  impl_->client.set_ca_cert_path(FakeBackend::testCaFile().c_str());
  impl_->client.enable_server_certificate_verification(true);
  impl_->client.set_connection_timeout(5);
  impl_->client.set_read_timeout(5);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
BackendClient::~BackendClient() = default;

ClientReply BackendClient::send(const std::string& method, const std::string& path,
                                const std::string& body,
                                const std::vector<std::pair<std::string, std::string>>& extra) {
  httplib::Headers headers{{"Accept", "application/json"}};
  if (device_) {
    headers.emplace("Device-Id", kDeviceId);
    headers.emplace("Device-Model", "Debian GNU/Linux 12");
    headers.emplace("Device-Version", "6.1.0");
    headers.emplace("Type", "windows");
    headers.emplace("Device-Token", deviceTokenFor(kDeviceId));
  }
  if (!token_.empty()) headers.emplace("Authorization", "Bearer " + token_);
  std::string contentType = "application/json";
  // Content-Type is an argument of the httplib calls, so it is taken out rather than sent twice.
  // Other extras are added to the headers above and do not replace them.
  for (const auto& [name, value] : extra) {
    if (name == "Content-Type")
      contentType = value;
    else
      headers.emplace(name, value);
  }
  auto& c = impl_->client;
  if (method == "GET") return toReply(c.Get(path.c_str(), headers));
  if (method == "DELETE")
    return toReply(c.Delete(path.c_str(), headers, body, contentType.c_str()));
  if (method == "PUT") return toReply(c.Put(path.c_str(), headers, body, contentType.c_str()));
  // Any method not named above goes out as POST.
  return toReply(c.Post(path.c_str(), headers, body, contentType.c_str()));
}

ClientReply BackendClient::get(const std::string& pathAndQuery) {
  return send("GET", pathAndQuery, "", {});
}

ClientReply BackendClient::post(const std::string& path, const Json& body) {
  return send("POST", path, body.dump(), {});
}

ClientReply BackendClient::postRaw(const std::string& path, const std::string& body,
                                   const std::string& contentType) {
  return send("POST", path, body, {{"Content-Type", contentType}});
}

// Part contents are copied unescaped, so binary data passes through, but no content may contain
// the boundary.
ClientReply BackendClient::postForm(const std::string& path, const std::vector<TextPart>& parts) {
  const std::string boundary = "----talvo-test-boundary-7f3a";
  std::string body;
  for (const auto& p : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"";
    body += "\r\n";
    if (!p.contentType.empty()) body += "Content-Type: " + p.contentType + "\r\n";
    body += "\r\n" + p.content + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return send("POST", path, body, {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
}

void BackendTest::SetUp() {
  backend = std::make_unique<FakeBackend>();
  backend->start();
  client = std::make_unique<BackendClient>(*backend);
}

// The client goes first, while its server still exists.
void BackendTest::TearDown() {
  client.reset();
  backend.reset();
}

std::string BackendTest::signIn() {
  auto reply =
      client->post("/api/v1/login", Json{{"email", demo::kEmail}, {"password", demo::kPassword}});
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(reply.status, 200) << reply.body;
  std::string token = reply.json()["data"]["token"].get<std::string>();
  client->setToken(token);
  return token;
}

}  // namespace talvo::fake_backend::testing
