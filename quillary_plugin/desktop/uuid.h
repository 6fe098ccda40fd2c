#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quillary {

using Uuid = std::array<uint8_t, 16>;

// A random RFC 4122 version-4 identity: the top byte of 16 random-device draws, with the
// version nibble of byte 6 set to 4 and the variant bits of byte 8 set to 10.
Uuid randomUuid();
uint8_t* randomUuidInto(uint8_t* destination);

// 32 lower-case hex digits, high nibble first.
std::string uuidHex(const Uuid& id);

}  // namespace quillary
