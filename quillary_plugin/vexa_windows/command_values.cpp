/*
 * Measures and reads the loosely typed values of a channel call, throwing Error at the first value
 * that breaks a limit. measureCommandValue walks a whole value tree and adds up its cost, while
 * the readers each turn one field into a typed result. commandField feeds them: it yields null for
 * a missing key, which some readers take as "not given" and others refuse.
 */
#include "vexa_windows/command_values.h"

#include <cmath>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "desktop/uuid.h"

namespace quillary::vexa_windows {

const EncodableValue& commandField(const EncodableMap& map, std::string_view key) {
  // The function returns a reference, so a miss needs an object that outlives the call.
  static const EncodableValue null;
  // Keys of another kind never equal a string, so a string probe finds exactly the string key.
  auto it = map.find(EncodableValue(std::string(key)));
  return it == map.end() ? null : it->second;
}

std::string freshToken() {
  const Uuid seed = randomUuid();
  return sha256Hex(seed.data(), seed.size());
}

bool isBoundedText(const std::string& text, size_t mostBytes) {
  return text.size() <= mostBytes && text.find('\0') == std::string::npos;
}

// Each value costs 64 plus its text bytes or its members. The map {"page": 3} costs 64 for itself,
// 64 + 4 for the key and 64 for the number, 196 in all, and moves the counter by 3.
uint64_t measureCommandValue(const EncodableValue& value, uint32_t& counter, uint32_t depth) {
  // Tested before descending, which bounds the recursion: depth 6 passes, 7 throws.
  if (depth > kMaxCommandDepth) throw Error("Quillary command nesting exceeds limits");
  if (++counter > kMaxCommandValues) throw Error("Quillary command nesting exceeds limits");
  if (value.IsNull() || std::holds_alternative<bool>(value) ||
      std::holds_alternative<int32_t>(value) || std::holds_alternative<int64_t>(value)) {
    return 64;
  }
  if (const auto* number = std::get_if<double>(&value)) {
    if (!std::isfinite(*number)) throw Error("Invalid Quillary command number");
    return 64;
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (!isBoundedText(*text, kMaxCommandText)) throw Error("Quillary command text exceeds limits");
    return 64 + text->size();
  }
  if (const auto* list = std::get_if<EncodableList>(&value)) {
    if (list->size() > kMaxCommandListMembers) throw Error("Quillary command list exceeds limits");
    uint64_t cost = 64;
    for (const auto& member : *list) cost += measureCommandValue(member, counter, depth + 1);
    return cost;
  }
  if (const auto* map = std::get_if<EncodableMap>(&value)) {
    if (map->size() > kMaxCommandMapEntries) throw Error("Quillary command object exceeds limits");
    uint64_t cost = 64;
    for (const auto& [key, member] : *map) {
      const auto* name = std::get_if<std::string>(&key);
      // Keys have a tighter limit than other text. They are then measured as text too, so a NUL
      // inside a key is refused there.
      if (name == nullptr || name->size() > kMaxCommandKeyBytes) {
        throw Error("Invalid Quillary command key");
      }
      cost += measureCommandValue(key, counter, depth + 1);
      cost += measureCommandValue(member, counter, depth + 1);
    }
    return cost;
  }
  // Byte vectors end here as well; a payload has to go through readBytePayload instead.
  throw Error("Unsupported Quillary command value");
}

bool readBoolOption(const EncodableValue& value, bool defaultValue) {
  if (value.IsNull()) return defaultValue;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  throw Error("Invalid boolean command option");
}

// Both bounds are inclusive.
int64_t readIntegerOption(const EncodableValue& value, int64_t minimum, int64_t maximum) {
  const auto integer = channelInteger(value);
  if (!integer) throw Error("Invalid integer command option");
  if (*integer < minimum || *integer > maximum) throw Error("Command integer exceeds limits");
  return *integer;
}

// The result refers into `value`, which must outlive its use. An empty payload is refused like an
// oversized one.
const std::vector<uint8_t>& readBytePayload(const EncodableValue& value, size_t mostBytes) {
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&value);
  if (bytes == nullptr || bytes->empty() || bytes->size() > mostBytes) {
    throw Error("Command byte payload exceeds limits");
  }
  return *bytes;
}

std::optional<std::string> readJournalDigest(const EncodableValue& value) {
  // Null means there is no digest; an empty string is an error.
  if (value.IsNull()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr || text->empty() || !isBoundedText(*text, 64)) {
    throw Error("Invalid command identity or text");
  }
  if (!isLowerHexDigest(*text)) throw Error("Invalid journal digest");
  return *text;
}

// Matches exactly, case included, and returns the position: "center" in {"left", "center"} gives
// 1. Callers depend on the order of `options`.
size_t readOptionIndex(const EncodableValue& value, const std::vector<std::string_view>& options) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr || text->empty() || !isBoundedText(*text, 32)) {
    throw Error("Invalid command identity or text");
  }
  for (size_t i = 0; i < options.size(); ++i) {
    if (options[i] == *text) return i;
  }
  throw Error("Unknown text formatting option");
}

}  // namespace quillary::vexa_windows
