/*
 * Loads assets by key, either from files under a folder or from a map in memory. Both loaders
 * first check the key with the same rule and return nullopt for a refused key or a missing asset,
 * so an empty vector means an asset that exists but has no bytes.
 */
#include "vexa/asset_bundle.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace vexa {

AssetBundle::~AssetBundle() = default;

bool AssetBundle::isValidKey(const std::string& key) {
  if (key.empty() || key.front() == '/') return false;
  if (key.find('\\') != std::string::npos || key.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // The <= gives a trailing slash one more pass: for "a/" start becomes 2, equal to the size, and
  // the empty last segment is refused. "a//b" and "a/../b" fail on their middle segment.
  while (start <= key.size()) {
    size_t end = key.find('/', start);
    if (end == std::string::npos) end = key.size();
    std::string_view segment(key.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

FolderAssetBundle::FolderAssetBundle(std::string folder) : folder_(std::move(folder)) {}

std::optional<std::vector<uint8_t>> FolderAssetBundle::load(const std::string& key) const {
  // Without a folder the key would be read from the file system's root.
  if (folder_.empty() || !isValidKey(key)) return std::nullopt;
  QString path = QString::fromStdString(folder_) + QLatin1Char('/') + QString::fromStdString(key);
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  // readAll has no failure result of its own, so a read that broke off shows only here.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

InMemoryAssetBundle::InMemoryAssetBundle(std::map<std::string, std::vector<uint8_t>> assets)
    : assets_(std::move(assets)) {}

void InMemoryAssetBundle::add(const std::string& key, std::vector<uint8_t> bytes) {
  // Replaces an earlier asset with the same key. The key is not checked until load.
  assets_[key] = std::move(bytes);
}

void InMemoryAssetBundle::add(const std::string& key, const std::string& text) {
  assets_[key] = std::vector<uint8_t>(text.begin(), text.end());
}

std::optional<std::vector<uint8_t>> InMemoryAssetBundle::load(const std::string& key) const {
  if (!isValidKey(key)) return std::nullopt;
  auto found = assets_.find(key);
  if (found == assets_.end()) return std::nullopt;
  return found->second;
}

}  // namespace vexa
