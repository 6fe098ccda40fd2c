#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <span>
#include <vector>

namespace vexa {
class AssetBundle;
}

namespace quillary_vexa {

// The package that holds every sticker picture.
inline constexpr const char* kQuillaryStickerPackage = "quillary_vexa";

// One sticker as compiled-in data (UTF-8); the further packs are arrays of these.
struct QuillaryStickerRecord {
  const char* id;
  const char* name;
  const char* attribution;
  const char* license;
  const char* sourceUrl;
  const char* assetPath;
};

struct QuillaryStickerPackRecord {
  const char* id;
  const char* name;
  std::span<const QuillaryStickerRecord> stickers;
};

// The fourteen packs after the code-built ones, as constants (sticker_catalog.g.cpp).
std::span<const QuillaryStickerPackRecord> quillaryAdditionalStickerPackRecords();

// A picture a student can place on a page. Preferences remember stickers by `id`;
// `attribution`, `license` and `sourceUrl` are credit data that no view shows and nothing fetches.
class QuillarySticker {
 public:
  QuillarySticker(QString id, QString name, QString attribution, QString license, QString sourceUrl,
                  QString assetPath, QString package = QString::fromLatin1(kQuillaryStickerPackage));
  explicit QuillarySticker(const QuillaryStickerRecord& record);

  const QString& id() const { return id_; }
  // As stored; views show it through the reader strings.
  const QString& name() const { return name_; }
  const QString& attribution() const { return attribution_; }
  const QString& license() const { return license_; }
  const QString& sourceUrl() const { return sourceUrl_; }
  const QString& assetPath() const { return assetPath_; }
  const QString& package() const { return package_; }
  // "packages/" + package + "/" + assetPath: the picture's key in the asset bundle.
  QString assetKey() const;

  // The picture decoded at most `maxWidth` pixels wide (0: its own size) without building the
  // full image first; null when the asset is missing or does not decode.
  QImage preview(int maxWidth = 0) const;
  QImage preview(const vexa::AssetBundle& assets, int maxWidth = 0) const;

  // The PNG file's bytes, unchanged, in a buffer of their own. Fails with
  // talvo::FormatException("Unable to load asset") when the bundle cannot deliver it.
  QCoro::Task<QByteArray> loadBytes() const;
  QCoro::Task<QByteArray> loadBytes(const vexa::AssetBundle& assets) const;

  // Where preview() and loadBytes() without a bundle read: app's root asset bundle, set once at
  // start; with none they find nothing.
  static void setAssets(const vexa::AssetBundle* assets);
  static const vexa::AssetBundle* assets();

  bool operator==(const QuillarySticker&) const = default;

 private:
  QString id_;
  QString name_;
  QString attribution_;
  QString license_;
  QString sourceUrl_;
  QString assetPath_;
  QString package_;
};

// A named group of stickers in display order.
class QuillaryStickerPack {
 public:
  QuillaryStickerPack(QString id, QString name, std::vector<QuillarySticker> stickers);

  const QString& id() const { return id_; }
  // As stored; views show it through the reader strings.
  const QString& name() const { return name_; }
  const std::vector<QuillarySticker>& stickers() const { return stickers_; }

 private:
  QString id_;
  QString name_;
  std::vector<QuillarySticker> stickers_;
};

// The catalog, built once on first use and shared; none of the lists can be changed.
// The five code-built packs ("original-0" .. "original-4", six stickers each).
const std::vector<QuillaryStickerPack>& quillaryOriginalStickerPacks();
// The fourteen further packs, 414 stickers.
const std::vector<QuillaryStickerPack>& quillaryAdditionalStickerPacks();
// Both in that order: 19 packs, 444 stickers. Every consumer reads this list.
const std::vector<QuillaryStickerPack>& quillaryBuiltInStickerPacks();

}  // namespace quillary_vexa
