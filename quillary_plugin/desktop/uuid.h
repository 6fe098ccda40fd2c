#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillary {

using Uuid = std::array<uint8_t, 16>;

// A random RFC 4122 version-4 identity: the top byte of 16 random-device draws, with the
// version nibble of byte 6 set to 4 and the variant bits of byte 8 set to 10.
Uuid randomUuid();
uint8_t* randomUuidInto(uint8_t* destination);

// 32 lower-case hex digits, high nibble first.
std::string uuidHex(const Uuid& id);

// The storage scope of one recovery branch: several recoverable copies of a document's
// annotations stay apart by a lower-case hyphenated UUID. An empty branch is the scope itself.
std::string withRecoveryBranch(std::string scope, std::string_view branch);

}  // namespace quillary
