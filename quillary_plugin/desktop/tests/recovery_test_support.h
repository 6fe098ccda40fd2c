/*
 * Helpers shared by the store and sealing tests: a key provider that a test can switch off and
 * count, a scratch folder tied to the life of its object, and adapters for error text and bytes.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "desktop/sealing.h"
#include "desktop/tests/error_text.h"

namespace quillary::desktop::testing_support {

inline std::string errorOf(const std::function<void()>& action) {
  return ::quillary::test_support::errorOf(action, "(no error)");
}

// A key held in memory; "another user" is another key.
class FixedKey : public RecoveryKeyProvider {
 public:
  // Byte i is seed + i * 29 modulo 256: seed 11 starts 11, 40, 69. Different seeds therefore give
  // different keys.
  explicit FixedKey(uint8_t seed) {
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed + i * 29);
  }
  // Counts before the availability check, so refused loads show up too.
  bool loadKey(std::span<uint8_t, kRecoveryKeyBytes> out) override {
    ++loads;
    if (!available) return false;
    std::copy(key.begin(), key.end(), out.begin());
    return true;
  }
  std::array<uint8_t, kRecoveryKeyBytes> key{};
  bool available = true;
  int loads = 0;
};

// A fresh folder below the test scratch area, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TALVO_TEST_TMP");
    std::filesystem::path parent = base && base[0] == '/' ? base : "/tmp";
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / "recovery-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Only a view: the string must outlive it.
inline std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace quillary::desktop::testing_support
