#include "desktop/sha256.h"

#include <openssl/evp.h>

#include <algorithm>

#include "desktop/error.h"

namespace quillary {

Sha256Hasher::Sha256Hasher() {
  context_ = EVP_MD_CTX_new();
  if (context_ == nullptr) throw Error("Cannot initialize source digest");
  if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    context_ = nullptr;
    throw Error("Cannot initialize source digest");
  }
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(context_); }

void Sha256Hasher::update(std::span<const uint8_t> data) {
  size_t offset = 0;
  while (offset < data.size()) {
    const size_t chunk = std::min(data.size() - offset, kChunkBytes);
    ++chunkCalls_;
    if (EVP_DigestUpdate(context_, data.data() + offset, chunk) != 1) {
      throw Error("Cannot calculate source digest");
    }
    offset += chunk;
  }
}

void Sha256Hasher::finish(uint8_t out[32]) {
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, out, &length) != 1 || length != 32) {
    throw Error("Cannot finish source digest");
  }
}

std::string Sha256Hasher::finishHex() {
  uint8_t digest[32];
  finish(digest);
  return toHex(std::span<const uint8_t>(digest, 32));
}

std::string toHex(std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0F]);
  }
  return text;
}

std::string sha256Hex(std::span<const uint8_t> data) {
  Sha256Hasher hasher;
  hasher.update(data);
  return hasher.finishHex();
}

std::string sha256Hex(const void* data, size_t size) {
  return sha256Hex(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
}

bool isLowerHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace quillary
