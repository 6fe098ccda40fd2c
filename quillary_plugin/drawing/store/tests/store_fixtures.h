/*
 * Supplies store tests with a fixed scope, repeatable byte patterns and an exact check of error
 * messages.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/error.h"
#include "drawing/store/annotation_object.h"

namespace quillary::drawing::testing {

inline AnnotationObjectScope testScope(char digit = 'a') {
  return {std::string(64, digit), std::string(64, 'b'), std::string(64, 'c')};
}

inline std::vector<uint8_t> filled(size_t count, uint8_t seed = 7) {
  std::vector<uint8_t> bytes(count);
  // The factor 31 alone repeats every 256 bytes; the shifts tell later blocks apart. With seed 7,
  // index 0 gives 7 and index 512 gives 8. At 131072 the first shift has itself wrapped to 0, and
  // the second makes it 14.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 9) + (i >> 17) * 7);
  return bytes;
}

// Expects `body` to throw quillary::Error with exactly `message`.
#define EXPECT_QERROR(body, message)                                   \
  do {                                                                 \
    try {                                                              \
      body;                                                            \
      ADD_FAILURE() << "no error, expected: " << (message);            \
    } catch (const ::quillary::Error& error) {                         \
      EXPECT_STREQ(error.what(), (message));                           \
    }                                                                  \
  } while (0)

}  // namespace quillary::drawing::testing
