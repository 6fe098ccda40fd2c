/*
 * Computes SHA-256 through OpenSSL's EVP interface, either step by step in a hasher that owns its
 * context or in one shot on a context kept per thread. Both ways feed the input in chunks of at
 * most kChunkBytes and use the same digest object, fetched on first use. A failing OpenSSL step
 * becomes an Error whose text names the stage: initialize, calculate or finish. Digests turn into
 * text through writeHex, and isLowerHexDigest checks that text form.
 */
#include "desktop/sha256.h"

#include <openssl/evp.h>

#include <algorithm>

#include "desktop/error.h"

namespace quillary {
namespace {

// Fetched once: the digest named by EVP_sha256() is looked up in the providers again at every
// initialisation, which costs more than hashing a small object.
const EVP_MD* sha256Digest() {
  // A function-local static is initialised once even when several threads arrive together. The
  // fetched object is kept until the process ends, and EVP_sha256() stands in when the fetch
  // fails.
  static const EVP_MD* const digest = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return digest;
}

// One context per thread for the one-shot digests, reset by each initialisation.
class ThreadContext {
 public:
  // Allocation failure is not reported here: get() then returns null, and the callers test for it.
  ThreadContext() : context_(EVP_MD_CTX_new()) {}
  ~ThreadContext() { EVP_MD_CTX_free(context_); }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;
  EVP_MD_CTX* get() const { return context_; }

 private:
  EVP_MD_CTX* context_;
};

}  // namespace

Sha256Hasher::Sha256Hasher() {
  context_ = EVP_MD_CTX_new();
  if (context_ == nullptr) throw Error("Cannot initialize source digest");
  if (EVP_DigestInit_ex(context_, sha256Digest(), nullptr) != 1) {
    // A constructor that throws gets no destructor call, so the context must be freed here.
    EVP_MD_CTX_free(context_);
    context_ = nullptr;
    throw Error("Cannot initialize source digest");
  }
}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(context_); }

void Sha256Hasher::update(std::span<const uint8_t> data) {
  size_t offset = 0;
  while (offset < data.size()) {
    // 1048577 bytes go in as 1048576 and then 1; empty input makes no call at all.
    const size_t chunk = std::min(data.size() - offset, kChunkBytes);
    ++chunkCalls_;
    if (EVP_DigestUpdate(context_, data.data() + offset, chunk) != 1) {
      throw Error("Cannot calculate source digest");
    }
    offset += chunk;
  }
}

// Finalises the hasher's own context, so no update, peek or second finish may follow.
void Sha256Hasher::finish(uint8_t out[32]) {
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, out, &length) != 1 || length != 32) {
    throw Error("Cannot finish source digest");
  }
}

void Sha256Hasher::peek(uint8_t out[32]) const {
  // The running state is copied into this scratch context and the copy is finalised, which leaves
  // context_ able to take more input.
  thread_local const ThreadContext copy;
  unsigned int length = 0;
  if (copy.get() == nullptr || EVP_MD_CTX_copy_ex(copy.get(), context_) != 1 ||
      EVP_DigestFinal_ex(copy.get(), out, &length) != 1 || length != 32) {
    throw Error("Cannot finish source digest");
  }
}

std::string Sha256Hasher::finishHex() {
  uint8_t digest[32];
  finish(digest);
  return toHex(std::span<const uint8_t>(digest, 32));
}

// Writes the high half of each byte first, so 0xAF becomes "af", and adds no terminating zero.
void writeHex(std::span<const uint8_t> bytes, char* out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (uint8_t b : bytes) {
    *out++ = digits[b >> 4];
    *out++ = digits[b & 0x0F];
  }
}

std::string toHex(std::span<const uint8_t> bytes) {
  std::string text(bytes.size() * 2, '\0');
  writeHex(bytes, text.data());
  return text;
}

std::string sha256Hex(std::span<const uint8_t> data) {
  thread_local const ThreadContext context;
  EVP_MD_CTX* const ctx = context.get();
  // Initialising on each call also discards whatever a call that threw midway left in the thread's
  // context.
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, sha256Digest(), nullptr) != 1) {
    throw Error("Cannot initialize source digest");
  }
  for (size_t offset = 0; offset < data.size(); offset += Sha256Hasher::kChunkBytes) {
    const size_t chunk = std::min(data.size() - offset, Sha256Hasher::kChunkBytes);
    if (EVP_DigestUpdate(ctx, data.data() + offset, chunk) != 1) {
      throw Error("Cannot calculate source digest");
    }
  }
  uint8_t digest[32];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &length) != 1 || length != 32) {
    throw Error("Cannot finish source digest");
  }
  return toHex(std::span<const uint8_t>(digest, 32));
}

std::string sha256Hex(const void* data, size_t size) {
  return sha256Hex(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
}

bool isLowerHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  // Every object reference is checked on each save, thousands per save: a loop of fixed length
  // with no early exit lets the compiler check the characters in parallel.
  const char* digits = text.data();
  bool bad = false;
  for (size_t i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(digits[i]);
    // The casts wrap below zero to large values, so one comparison covers both ends of a range:
    // '/' gives 255 > 9 and 'g' gives 6 > 5. A character is bad when it misses both ranges.
    bad |= static_cast<unsigned char>(c - '0') > 9 && static_cast<unsigned char>(c - 'a') > 5;
  }
  return !bad;
}

}  // namespace quillary
