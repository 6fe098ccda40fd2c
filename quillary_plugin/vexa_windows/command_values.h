#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/encodable_value.h"
#include "vexa_windows/engine_codec.h"

namespace quillary::vexa_windows {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

inline constexpr uint32_t kMaxCommandValues = 2048;
inline constexpr uint32_t kMaxCommandDepth = 6;
inline constexpr size_t kMaxCommandText = 512;
inline constexpr size_t kMaxCommandListMembers = 2048;
inline constexpr size_t kMaxCommandMapEntries = 32;
inline constexpr size_t kMaxCommandKeyBytes = 32;

// The value stored under `key`, or a shared null when the map has no such key: a missing key
// and a key holding null read the same.
const EncodableValue& commandField(const EncodableMap& map, std::string_view key);

// The bounded byte cost of one measured value; `counter` is shared by every value of one
// command and `depth` is 0 for a top-level field.
uint64_t measureCommandValue(const EncodableValue& value, uint32_t& counter, uint32_t depth);

bool readBoolOption(const EncodableValue& value, bool defaultValue);
int64_t readIntegerOption(const EncodableValue& value, int64_t minimum, int64_t maximum);
const std::vector<uint8_t>& readBytePayload(const EncodableValue& value, size_t mostBytes);
std::optional<std::string> readJournalDigest(const EncodableValue& value);
size_t readOptionIndex(const EncodableValue& value, const std::vector<std::string_view>& options);

// A fresh token: the SHA-256 hex of a new version-4 UUID's 16 bytes.
std::string freshToken();

// True for a string without a NUL byte of at most `mostBytes` bytes.
bool isBoundedText(const std::string& text, size_t mostBytes);

}  // namespace quillary::vexa_windows
