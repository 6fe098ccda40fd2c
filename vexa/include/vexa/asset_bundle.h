#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vexa/export.h"

namespace vexa {

// App's assets by key ("packages/quillary_vexa/<path>"), as bytes. A key is a relative path of
// '/'-separated segments; keys that are empty, absolute, or contain "." or ".." segments,
// backslashes or NUL are refused (no value), so a key never reaches outside the bundle.
class VEXA_EXPORT AssetBundle {
 public:
  virtual ~AssetBundle();
  virtual std::optional<std::vector<uint8_t>> load(const std::string& key) const = 0;

  static bool isValidKey(const std::string& key);
};

// Assets read from a folder (the project's asset folder).
class VEXA_EXPORT FolderAssetBundle : public AssetBundle {
 public:
  explicit FolderAssetBundle(std::string folder);
  std::optional<std::vector<uint8_t>> load(const std::string& key) const override;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// Assets held in memory, for tests.
class VEXA_EXPORT InMemoryAssetBundle : public AssetBundle {
 public:
  InMemoryAssetBundle() = default;
  explicit InMemoryAssetBundle(std::map<std::string, std::vector<uint8_t>> assets);
  void add(const std::string& key, std::vector<uint8_t> bytes);
  void add(const std::string& key, const std::string& text);
  std::optional<std::vector<uint8_t>> load(const std::string& key) const override;

 private:
  std::map<std::string, std::vector<uint8_t>> assets_;
};

}  // namespace vexa
