#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "fake_backend/fake_backend.h"

namespace talvo::fake_backend::testing {

using Json = nlohmann::ordered_json;

struct ClientReply {
  int status = -1;  // -1: no reply (the connection failed)
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  Json json() const { return Json::parse(body, nullptr, false); }
  std::string header(const std::string& name) const;
};

struct TextPart {
  std::string name;
  std::string content;
  std::string filename;  // "" for a plain field
  std::string contentType;
};

// A real HTTPS client of the fake backend, trusting only the build's test CA, with host
// verification on.
class BackendClient {
 public:
  explicit BackendClient(const FakeBackend& backend);
  ~BackendClient();

  void setToken(std::string token) { token_ = std::move(token); }
  void setDevice(bool on) { device_ = on; }

  ClientReply get(const std::string& pathAndQuery);
  ClientReply post(const std::string& path, const Json& body);
  ClientReply postRaw(const std::string& path, const std::string& body,
                      const std::string& contentType = "application/json");
  ClientReply postForm(const std::string& path, const std::vector<TextPart>& parts);
  ClientReply send(const std::string& method, const std::string& path, const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& extraHeaders);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string token_;
  bool device_ = true;
};

// Device headers as the app sends them once its identity is loaded.
inline constexpr const char* kDeviceId = "0f3c2a9e8d7b6a5c4d3e2f1a0b9c8d7e";

// A started backend and a client of it, per test.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Signs in the demo member by e-mail and gives the client the token.
  std::string signIn();

  std::unique_ptr<FakeBackend> backend;
  std::unique_ptr<BackendClient> client;
};

}  // namespace talvo::fake_backend::testing
