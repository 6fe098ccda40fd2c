/*
 * Checks that the device headers of a request agree with each other. checkDeviceHeaders returns a
 * reply only to refuse; no value means the request may go on, either because it has no device
 * headers or because they form a consistent set. The token is verified by computing it again from
 * the device id.
 */
#include "fake_backend/device_headers.h"

#include <openssl/evp.h>

#include <array>

#include "fake_backend/replies.h"

namespace talvo::fake_backend {
namespace {

bool isVersionText(const std::string& text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      // Reading one past i stays inside the text, because a trailing dot was refused above.
      // "1.2.3" passes and "1..2" does not.
      if (text[i + 1] == '.') return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

Reply badDevice(const std::string& message) { return failure(400, message); }

}  // namespace

std::string deviceTokenFor(const std::string& deviceId) {
  // Trimmed before hashing, so spaces around the id do not change the token.
  std::string trimmed = trim(deviceId);
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(trimmed.data(), trimmed.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::optional<Reply> checkDeviceHeaders(const Request& request) {
  auto id = request.header("Device-Id");
  auto model = request.header("Device-Model");
  auto version = request.header("Device-Version");
  auto type = request.header("Type");
  auto token = request.header("Device-Token");
  bool any = id || model || version || type || token;
  if (!any) return std::nullopt;
  // The identity record is filled all at once; only the token may come later (it stays
  // absent when the machine id is empty).
  if (!id || !model || !version || !type) return badDevice("Incomplete device headers.");
  if (trim(*type).empty()) return badDevice("The Type header is empty.");
  if (!isVersionText(*version)) return badDevice("The Device-Version header is invalid.");
  // A missing token is accepted. The comparison is exact, so the right digest in upper case is
  // refused.
  if (token && *token != deviceTokenFor(*id))
    return badDevice("The Device-Token header does not match the device.");
  return std::nullopt;
}

}  // namespace talvo::fake_backend
