/*
 * Builds the lists of sticker packs and fetches sticker pictures from an asset bundle. Packs come
 * from two sources, names numbered in code and compiled-in records, and the combined list copies
 * both, code-built ones first. A sticker holds just text; its picture is looked up by assetKey()
 * when asked for, either in the bundle passed in or in the shared one, which setAssets() must have
 * stored before.
 */
#include "model/stickers.h"

#include "utils/exceptions.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/asset_images.h"

#include <atomic>
#include <optional>

namespace quillary_vexa {
namespace {

// Borrowed, not owned: nothing here deletes the bundle, so it must outlive each read made through
// it. Atomic, so one thread may store while another loads.
std::atomic<const vexa::AssetBundle*> gAssets{nullptr};

// A name's position goes into the pack id, sticker ids and asset paths, so reordering would point
// remembered ids at other stickers.
const char* const kOriginalPackNames[] = {"Abstract Shapes", "Happy Stars", "Study Essentials",
                                          "Arrows & Directions", "Study Labels"};
constexpr int kOriginalPackSize = 6;

std::vector<QuillaryStickerPack> buildOriginalPacks() {
  std::vector<QuillaryStickerPack> packs;
  int i = 0;
  for (const char* packName : kOriginalPackNames) {
    const QString name = QString::fromUtf8(packName);
    std::vector<QuillarySticker> stickers;
    for (int j = 0; j < kOriginalPackSize; ++j) {
      // For i = 1 and j = 2 the id is original-1-2, the name "Happy Stars 3" and the path
      // assets/stickers/original-1-2.png: ids count from 0, names from 1.
      const QString id = QStringLiteral("original-%1-%2").arg(i).arg(j);
      stickers.emplace_back(id, name + QLatin1Char(' ') + QString::number(j + 1),
                            QStringLiteral("Quillary original artwork"), QStringLiteral("Project-owned"),
                            QString(), QStringLiteral("assets/stickers/") + id + QStringLiteral(".png"));
    }
    packs.emplace_back(QStringLiteral("original-%1").arg(i), name, std::move(stickers));
    ++i;
  }
  return packs;
}

std::vector<QuillaryStickerPack> wrapAdditionalPacks() {
  std::vector<QuillaryStickerPack> packs;
  for (const QuillaryStickerPackRecord& record : quillaryAdditionalStickerPackRecords()) {
    std::vector<QuillarySticker> stickers(record.stickers.begin(), record.stickers.end());
    packs.emplace_back(QString::fromUtf8(record.id), QString::fromUtf8(record.name), std::move(stickers));
  }
  return packs;
}

// The whole asset in a buffer of its own; kept out of the coroutines (see the coroutine rules).
QByteArray readAsset(const vexa::AssetBundle* bundle, const QString& key) {
  std::optional<std::vector<uint8_t>> bytes;
  if (bundle) bytes = bundle->load(key.toStdString());
  // A null bundle and an absent asset end in the same exception; an asset of zero bytes does not.
  if (!bytes) throw talvo::FormatException(QStringLiteral("Unable to load asset"));
  // QByteArray copies here, so the result stays valid after the vector is freed.
  return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

}  // namespace

QuillarySticker::QuillarySticker(QString id, QString name, QString attribution, QString license,
                                 QString sourceUrl, QString assetPath, QString package)
    : id_(std::move(id)),
      name_(std::move(name)),
      attribution_(std::move(attribution)),
      license_(std::move(license)),
      sourceUrl_(std::move(sourceUrl)),
      assetPath_(std::move(assetPath)),
      package_(std::move(package)) {}

QuillarySticker::QuillarySticker(const QuillaryStickerRecord& record)
    : QuillarySticker(QString::fromUtf8(record.id), QString::fromUtf8(record.name),
                      QString::fromUtf8(record.attribution), QString::fromUtf8(record.license),
                      QString::fromUtf8(record.sourceUrl), QString::fromUtf8(record.assetPath)) {}

QString QuillarySticker::assetKey() const {
  return QStringLiteral("packages/") + package_ + QLatin1Char('/') + assetPath_;
}

QImage QuillarySticker::preview(int maxWidth) const {
  // The pointer is loaded once, so the null check and the use see the same bundle even if
  // setAssets() runs between them.
  const vexa::AssetBundle* bundle = assets();
  return bundle ? preview(*bundle, maxWidth) : QImage();
}

QImage QuillarySticker::preview(const vexa::AssetBundle& assets, int maxWidth) const {
  return vexa::ui::assetImage(assets, assetKey(), maxWidth);
}

// Nothing is awaited, so the read runs in one go; a failure is kept in the task and rethrown to
// whoever awaits it.
QCoro::Task<QByteArray> QuillarySticker::loadBytes() const {
  co_return readAsset(assets(), assetKey());
}

QCoro::Task<QByteArray> QuillarySticker::loadBytes(const vexa::AssetBundle& assets) const {
  co_return readAsset(&assets, assetKey());
}

void QuillarySticker::setAssets(const vexa::AssetBundle* assets) { gAssets.store(assets); }

const vexa::AssetBundle* QuillarySticker::assets() { return gAssets.load(); }

QuillaryStickerPack::QuillaryStickerPack(QString id, QString name, std::vector<QuillarySticker> stickers)
    : id_(std::move(id)), name_(std::move(name)), stickers_(std::move(stickers)) {}

const std::vector<QuillaryStickerPack>& quillaryOriginalStickerPacks() {
  static const std::vector<QuillaryStickerPack> packs = buildOriginalPacks();
  return packs;
}

const std::vector<QuillaryStickerPack>& quillaryAdditionalStickerPacks() {
  static const std::vector<QuillaryStickerPack> packs = wrapAdditionalPacks();
  return packs;
}

// The function-local static is set up once even with concurrent first calls. These packs are
// copies, so their addresses differ from those in the two source lists.
const std::vector<QuillaryStickerPack>& quillaryBuiltInStickerPacks() {
  static const std::vector<QuillaryStickerPack> packs = [] {
    std::vector<QuillaryStickerPack> all = quillaryOriginalStickerPacks();
    const auto& more = quillaryAdditionalStickerPacks();
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }();
  return packs;
}

}  // namespace quillary_vexa
