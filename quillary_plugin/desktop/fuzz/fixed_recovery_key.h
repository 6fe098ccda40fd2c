#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "desktop/sealing.h"

namespace quillary::desktop {

// The key and identity the sealed recovery target and its seed writer share.
class FixedRecoveryKey : public RecoveryKeyProvider {
 public:
  bool loadKey(std::span<uint8_t, kRecoveryKeyBytes> key) override {
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    return true;
  }
};

inline std::span<const uint8_t> fixedRecoveryIdentity() {
  static constexpr std::string_view identity = "document:fuzz";
  return {reinterpret_cast<const uint8_t*>(identity.data()), identity.size()};
}

}  // namespace quillary::desktop
