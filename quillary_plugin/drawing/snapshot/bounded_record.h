#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "desktop/sha256.h"

namespace quillary::drawing {

// A record writer that refuses, before each append, to grow past the record's limit, so that
// an oversized record is never built; `sealed` appends the SHA-256 hex trailer under the same
// limit.
class BoundedRecord {
 public:
  // `tooLarge` must outlive the record (formats pass a string literal).
  BoundedRecord(size_t limit, const char* tooLarge) : limit_(limit), tooLarge_(tooLarge) {}

  // The writer, once `byteCount` more bytes are known to fit.
  desktop::ByteWriter& room(size_t byteCount) {
    if (byteCount > limit_ - writer_.size()) throw Error(tooLarge_);
    return writer_;
  }

  std::vector<uint8_t> sealed() {
    const std::string trailer = sha256Hex(writer_.out());
    room(trailer.size()).text(trailer);
    return writer_.take();
  }

 private:
  size_t limit_;
  const char* tooLarge_;
  desktop::ByteWriter writer_;
};

}  // namespace quillary::drawing
