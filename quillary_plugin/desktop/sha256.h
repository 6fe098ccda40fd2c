#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace quillary {

// Incremental SHA-256 whose input is fed in chunks of at most 1 MiB, so that sources of
// hundreds of megabytes never go through one oversized call.
class Sha256Hasher {
 public:
  static constexpr size_t kChunkBytes = 1048576;

  Sha256Hasher();  // throws "Cannot initialize source digest"
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void update(std::span<const uint8_t> data);  // throws "Cannot calculate source digest"
  std::string finishHex();                     // throws "Cannot finish source digest"
  void finish(uint8_t out[32]);                // raw digest; same failure
  // The raw digest of the bytes so far, the hasher still taking more; same failure.
  void peek(uint8_t out[32]) const;

  // Test seam: counts the chunk calls made so far.
  size_t chunkCalls() const { return chunkCalls_; }

 private:
  evp_md_ctx_st* context_ = nullptr;
  size_t chunkCalls_ = 0;
};

// 64 lower-case hex digits of the SHA-256 of the bytes (empty input allowed).
std::string sha256Hex(std::span<const uint8_t> data);
std::string sha256Hex(const void* data, size_t size);
std::string toHex(std::span<const uint8_t> bytes);
// The same digits written to `out`, which holds twice as many characters as there are bytes.
void writeHex(std::span<const uint8_t> bytes, char* out);

// True for exactly 64 lower-case hex digits: the text form of a SHA-256 digest.
bool isLowerHexDigest(std::string_view text);

}  // namespace quillary
