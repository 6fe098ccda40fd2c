#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "text/rich_text.h"
#include "windows/system_font_collection.h"

namespace quillary::windows {

inline constexpr size_t kResolvedFontMaxCount = 128;
inline constexpr uint64_t kResolvedFontMaxBytes = 67108864;
inline constexpr size_t kSystemFontMaxFamilies = 16384;
inline constexpr uint64_t kSystemFontMaxExamined = 65536;
inline constexpr size_t kSystemFontMaxAxes = 32;

struct FontAxisValue {
  std::string tag;  // four characters
  float value = 0;
  bool operator==(const FontAxisValue&) const = default;
};

struct ResolvedTextFont {
  std::string requestedFamily;
  std::string requestedFace;
  std::string family;
  std::string postScriptName;
  std::string fullName;
  bool fallback = false;
  bool missingBold = false;
  bool missingItalic = false;
  // Bold and oblique are never synthesised here; these stay false.
  bool simulatedBold = false;
  bool simulatedItalic = false;
  bool hasVariations = false;
  uint16_t weight = 400;
  uint8_t stretch = 5;
  uint8_t style = 0;
  uint16_t unitsPerEm = 0;
  uint16_t ascent = 0;
  uint16_t descent = 0;
  int16_t lineGap = 0;
  std::vector<FontAxisValue> axes;
  std::vector<uint8_t> bytes;  // a standalone single-face font file
};

// One editor's font resolution with a cache that only grows (128 results, 64 MiB of faces).
// Used from the editor's worker thread only.
class TextFontResolver {
 public:
  // The fonts installed now, through fontconfig.
  TextFontResolver();
  // `fallbackFamily` stands wherever the platform's UI font is meant.
  explicit TextFontResolver(std::unique_ptr<SystemFontCollection> collection,
                            std::string fallbackFamily = defaultFallbackFamily());

  std::shared_ptr<const ResolvedTextFont> resolve(const text::TextStyle& style);
  std::shared_ptr<const ResolvedTextFont> resolve(const std::string& family,
                                                  const std::string& face, bool bold,
                                                  bool italic);

  size_t cachedCount() const { return cache_.size(); }
  uint64_t cachedBytes() const { return totalBytes_; }

  static std::string defaultFallbackFamily();

 private:
  using Key = std::tuple<std::string, std::string, bool, bool>;
  std::shared_ptr<const ResolvedTextFont> build(const Key& key) const;

  std::unique_ptr<SystemFontCollection> collection_;
  std::string fallbackFamily_;
  std::map<Key, std::shared_ptr<const ResolvedTextFont>> cache_;
  uint64_t totalBytes_ = 0;
};

}  // namespace quillary::windows
