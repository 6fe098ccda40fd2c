/*
 * Makes random 16-byte identities, writes them as hex and appends a checked recovery branch to a
 * storage scope. randomUuid goes through randomUuidInto, so the fixed bits are set in one place.
 * The hex form has no hyphens and is therefore not accepted as a branch.
 */
#include "desktop/uuid.h"

#include <random>

#include "desktop/error.h"

namespace quillary {

// The destination must have room for 16 bytes; the returned pointer is its start, not its end.
uint8_t* randomUuidInto(uint8_t* destination) {
  // Opening the device costs more than the 16 draws, so each thread keeps its own (a device
  // is not safe to share between threads).
  thread_local std::random_device device;
  for (int i = 0; i < 16; ++i) destination[i] = static_cast<uint8_t>(static_cast<uint32_t>(device()) >> 24);
  // A drawn 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
  destination[6] = static_cast<uint8_t>(0x40 | (destination[6] & 0x0F));
  destination[8] = static_cast<uint8_t>(0x80 | (destination[8] & 0x3F));
  return destination;
}

Uuid randomUuid() {
  Uuid id{};
  randomUuidInto(id.data());
  return id;
}

std::string uuidHex(const Uuid& id) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (uint8_t b : id) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0F]);
  }
  return text;
}

std::string withRecoveryBranch(std::string scope, std::string_view branch) {
  if (branch.empty()) return scope;
  bool valid = branch.size() == 36;
  for (size_t i = 0; valid && i < branch.size(); ++i) {
    const char c = branch[i];
    const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
    valid = hyphenPlace ? c == '-' : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  }
  if (!valid) throw Error("Invalid recovery branch");
  scope += ":recovery:";
  scope += branch;
  return scope;
}

}  // namespace quillary
