/*
 * Pins the built-in sticker catalog: how many packs and stickers there are, their order, and the
 * ids, names and paths derived for them. It then checks how names are translated and how image
 * bytes and previews are fetched from an asset bundle, either passed in or set as a process-wide
 * root. Because ids, order and paths are fixed here, a change to the catalog data has to be
 * matched in these tables.
 */
#include "model/localization.h"
#include "model/stickers.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"
#include "vexa/asset_bundle.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <type_traits>

namespace quillary_vexa {
namespace {

TALVO_QT_TEST_APPLICATION(QApplication);

// Linear search through the packs. The returned pointer leads into the shared catalog, which works
// only because stickers() returns a reference; with a copy it would dangle as soon as the loop
// ended. An unknown id gives null.
const QuillarySticker* findSticker(const QString& id) {
  for (const QuillaryStickerPack& pack : quillaryBuiltInStickerPacks()) {
    for (const QuillarySticker& sticker : pack.stickers()) {
      if (sticker.id() == id) return &sticker;
    }
  }
  return nullptr;
}

// The catalog can only be read: every list comes back as a const reference.
static_assert(std::is_same_v<decltype(quillaryBuiltInStickerPacks()), const std::vector<QuillaryStickerPack>&>);
static_assert(std::is_same_v<decltype(quillaryOriginalStickerPacks()), const std::vector<QuillaryStickerPack>&>);
static_assert(std::is_same_v<decltype(quillaryAdditionalStickerPacks()), const std::vector<QuillaryStickerPack>&>);
// declval supplies a const pack for the type check without one being built.
static_assert(std::is_same_v<decltype(std::declval<const QuillaryStickerPack&>().stickers()),
                             const std::vector<QuillarySticker>&>);

TEST(StickerCatalogTest, NineteenPacksOf444StickersWithDistinctIds) {
  // Kept as a reference so that the address can be compared at the end.
  const auto& packs = quillaryBuiltInStickerPacks();
  ASSERT_EQ(packs.size(), 19u);
  EXPECT_EQ(packs.front().id(), "original-0");
  EXPECT_EQ(packs.front().name(), "Abstract Shapes");
  EXPECT_EQ(packs.back().id(), "fluent-everyday-faces");
  EXPECT_EQ(packs.back().name(), "Everyday & Faces");

  // Sets drop duplicates, so a set as large as the sticker count proves that the values are
  // distinct.
  QSet<QString> ids, packIds, assetPaths;
  int stickers = 0, emoji = 0;
  qsizetype longest = 0;
  for (const QuillaryStickerPack& pack : packs) {
    packIds.insert(pack.id());
    for (const QuillarySticker& sticker : pack.stickers()) {
      ++stickers;
      ids.insert(sticker.id());
      assetPaths.insert(sticker.assetPath());
      longest = std::max(longest, sticker.id().size());
      EXPECT_EQ(sticker.package(), "quillary_vexa");
      // The license tells the two sources apart, and the expected attribution and source address
      // both follow from it.
      const bool isEmoji = sticker.license() == "MIT";
      emoji += isEmoji;
      EXPECT_EQ(sticker.attribution(), isEmoji ? "Microsoft Fluent Emoji" : "Quillary original artwork");
      // A source address must be present for emoji and absent for original artwork; this one
      // comparison covers both directions.
      EXPECT_EQ(sticker.sourceUrl().isEmpty(), !isEmoji) << sticker.id().toStdString();
      // Ties the file name to the id, while leaving the folder open, since stickers live in two of
      // them.
      EXPECT_TRUE(sticker.assetPath().endsWith(sticker.id() + ".png")) << sticker.id().toStdString();
    }
  }
  EXPECT_EQ(stickers, 444);
  EXPECT_EQ(ids.size(), 444);
  EXPECT_EQ(assetPaths.size(), 444);
  EXPECT_EQ(packIds.size(), 19);
  EXPECT_EQ(emoji, 246);
  // One id of this length is "original-library-study-labels--english-12".
  EXPECT_EQ(longest, 41);
  // The two partial lists, 5 and 14, add up to the 19 packs of the full one.
  EXPECT_EQ(quillaryOriginalStickerPacks().size(), 5u);
  EXPECT_EQ(quillaryAdditionalStickerPacks().size(), 14u);
  // Built once and shared.
  EXPECT_EQ(&quillaryBuiltInStickerPacks(), &packs);
}

TEST(StickerCatalogTest, PackSizesInCatalogOrder) {
  // The counts add up to the 444 stickers above: 5 * 6 + 6 * 24 + 2 * 12 = 198, and the last six
  // packs hold 246, the same number as the emoji counted there.
  const int sizes[] = {6, 6, 6, 6, 6, 24, 24, 24, 24, 24, 24, 12, 12, 46, 48, 51, 36, 19, 46};
  const auto& packs = quillaryBuiltInStickerPacks();
  // Also keeps the loop below inside the array.
  ASSERT_EQ(packs.size(), std::size(sizes));
  for (size_t i = 0; i < packs.size(); ++i) EXPECT_EQ(static_cast<int>(packs[i].stickers().size()), sizes[i]) << i;
}

TEST(StickerCatalogTest, RowsOfEachKind) {
  struct Row {
    const char* id;
    const char* name;
    const char* attribution;
    const char* license;
    const char* sourceUrl;
    const char* assetPath;
  };
  // The number in an id starts at 0 and the one in a name at 1, so "original-3-5" is "Arrows &
  // Directions 6". Label stickers are named by their text instead, and two of them share
  // "IMPORTANT", so a name does not identify a sticker. Emoji names capitalise a letter that
  // follows a digit or hyphen too, as in "1St Place Medal" and "Jack-O-Lantern". Spaces in source
  // addresses are written as %20.
  const Row rows[] = {
      {"original-0-0", "Abstract Shapes 1", "Quillary original artwork", "Project-owned", "",
       "assets/stickers/original-0-0.png"},
      {"original-3-5", "Arrows & Directions 6", "Quillary original artwork", "Project-owned", "",
       "assets/stickers/original-3-5.png"},
      {"original-library-study-labels--english-0", "IMPORTANT", "Quillary original artwork", "Project-owned", "",
       "assets/stickers/library/original-library-study-labels--english-0.png"},
      {"original-library-study-labels--english-12", "IMPORTANT", "Quillary original artwork", "Project-owned", "",
       "assets/stickers/library/original-library-study-labels--english-12.png"},
      {"original-library-month-labels-12", "يناير", "Quillary original artwork", "Project-owned", "",
       "assets/stickers/library/original-library-month-labels-12.png"},
      {"original-library-seasonal-decorations-11", "Seasonal Decorations 12", "Quillary original artwork",
       "Project-owned", "", "assets/stickers/library/original-library-seasonal-decorations-11.png"},
      {"fluent-books_3d", "Books", "Microsoft Fluent Emoji", "MIT",
       "https://github.com/microsoft/fluentui-emoji/raw/d013183fc8cdb872a7a2d22829ab9b4a12312dc7/assets/Books/3D/"
       "books_3d.png",
       "assets/stickers/library/fluent-books_3d.png"},
      {"fluent-1st_place_medal_3d", "1St Place Medal", "Microsoft Fluent Emoji", "MIT",
       "https://github.com/microsoft/fluentui-emoji/raw/d013183fc8cdb872a7a2d22829ab9b4a12312dc7/assets/"
       "1st%20place%20medal/3D/1st_place_medal_3d.png",
       "assets/stickers/library/fluent-1st_place_medal_3d.png"},
      {"fluent-dna_3d", "Dna", "Microsoft Fluent Emoji", "MIT",
       "https://github.com/microsoft/fluentui-emoji/raw/d013183fc8cdb872a7a2d22829ab9b4a12312dc7/assets/Dna/3D/"
       "dna_3d.png",
       "assets/stickers/library/fluent-dna_3d.png"},
      {"fluent-smiling_cat_with_heart-eyes_3d", "Smiling Cat With Heart-Eyes", "Microsoft Fluent Emoji", "MIT",
       "https://github.com/microsoft/fluentui-emoji/raw/d013183fc8cdb872a7a2d22829ab9b4a12312dc7/assets/"
       "Smiling%20cat%20with%20heart-eyes/3D/smiling_cat_with_heart-eyes_3d.png",
       "assets/stickers/library/fluent-smiling_cat_with_heart-eyes_3d.png"},
      {"fluent-leaf_fluttering_in_wind_3d", "Leaf Fluttering In Wind", "Microsoft Fluent Emoji", "MIT",
       "https://github.com/microsoft/fluentui-emoji/raw/d013183fc8cdb872a7a2d22829ab9b4a12312dc7/assets/"
       "Leaf%20fluttering%20in%20wind/3D/leaf_fluttering_in_wind_3d.png",
       "assets/stickers/library/fluent-leaf_fluttering_in_wind_3d.png"},
      {"fluent-jack-o-lantern_3d", "Jack-O-Lantern", "Microsoft Fluent Emoji", "MIT",
       "https://github.com/microsoft/fluentui-emoji/raw/d013183fc8cdb872a7a2d22829ab9b4a12312dc7/assets/"
       "Jack-o-lantern/3D/jack-o-lantern_3d.png",
       "assets/stickers/library/fluent-jack-o-lantern_3d.png"},
  };
  for (const Row& row : rows) {
    // Adds the id to each failure reported in this pass, so the checks below need no message of
    // their own.
    SCOPED_TRACE(row.id);
    const QuillarySticker* sticker = findSticker(QString::fromUtf8(row.id));
    // Has to end the test on a missing id, because the lines below dereference the pointer.
    ASSERT_NE(sticker, nullptr);
    EXPECT_EQ(sticker->name(), QString::fromUtf8(row.name));
    EXPECT_EQ(sticker->attribution(), QString::fromUtf8(row.attribution));
    EXPECT_EQ(sticker->license(), QString::fromUtf8(row.license));
    EXPECT_EQ(sticker->sourceUrl(), QString::fromUtf8(row.sourceUrl));
    EXPECT_EQ(sticker->assetPath(), QString::fromUtf8(row.assetPath));
    // The key for the bundle is the asset path behind a prefix that contains the package name.
    EXPECT_EQ(sticker->assetKey(), "packages/quillary_vexa/" + QString::fromUtf8(row.assetPath));
  }
}

TEST(StickerCatalogTest, NamesShowThroughTheReaderStrings) {
  // The catalog stores English names, which double as lookup keys for the translation.
  const QuillaryStrings arabic{QLocale(QLocale::Arabic)};
  const QuillaryStrings english;
  const auto& packs = quillaryBuiltInStickerPacks();
  // One entry per pack in catalog order. The loop runs over the packs, so a new pack needs an
  // entry here as well.
  const char* const arabicPackNames[] = {
      "أشكال تجريدية", "نجوم مرحة", "أساسيات المذاكرة", "أسهم واتجاهات", "عناوين المذاكرة",
      "عناوين المذاكرة · الإنجليزية", "عناوين المذاكرة · العربية", "عناوين الشهور", "أشرطة بألوان هادئة",
      "بطاقات التخطيط", "ملصقات ورقية بألوان هادئة", "زهور وأكاليل", "زينة موسمية", "الدراسة والعلوم",
      "حيوانات", "طعام ومطبخ", "زهور وطبيعة", "احتفالات ومواسم", "الحياة اليومية والوجوه"};
  for (size_t i = 0; i < packs.size(); ++i) {
    EXPECT_EQ(arabic.text(packs[i].name()), QString::fromUtf8(arabicPackNames[i])) << i;
    // Default strings return the name unchanged.
    EXPECT_EQ(english.text(packs[i].name()), packs[i].name());
  }
  EXPECT_EQ(arabic.text(findSticker("fluent-pen_3d")->name()), "قلم");
  // A name without an Arabic entry comes back as it is, not as empty text.
  EXPECT_EQ(arabic.text(findSticker("fluent-cat_3d")->name()), "Cat");
}

TEST(StickerCatalogTest, LoadBytesGivesTheFileUnchangedOrTheBundlesError) {
  const QuillarySticker& sticker = quillaryBuiltInStickerPacks()[13].stickers()[0];
  // The explicit length is needed because the data contains a zero byte, where a plain C string
  // would end. These 11 bytes are only a PNG signature and three more, enough here since loadBytes
  // does not decode.
  const QByteArray png("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
  vexa::InMemoryAssetBundle bundle;
  bundle.add(sticker.assetKey().toStdString(), std::vector<uint8_t>(png.begin(), png.end()));
  EXPECT_EQ(talvo::testing::runTask(sticker.loadBytes(bundle)), png);

  // A copy, not a reference, so that the catalog entry can be compared with it after the failed
  // load.
  const QuillarySticker missing = quillaryBuiltInStickerPacks()[13].stickers()[1];
  try {
    (void)talvo::testing::runTask(missing.loadBytes(bundle));
    // Reached only when no exception was thrown.
    ADD_FAILURE() << "a missing asset loaded";
  } catch (const talvo::FormatException& error) {
    EXPECT_EQ(error.message(), "Unable to load asset");
  }
  // Without a root bundle nothing loads either; the catalog stays as it was.
  QuillarySticker::setAssets(nullptr);
  // The local bundle does hold this sticker, so the exception shows that the call without an
  // argument looks only at the root bundle.
  EXPECT_THROW((void)talvo::testing::runTask(sticker.loadBytes()), talvo::FormatException);
  EXPECT_EQ(quillaryBuiltInStickerPacks()[13].stickers()[1], missing);
  EXPECT_EQ(quillaryBuiltInStickerPacks().size(), 19u);

  // Through the root bundle, as app's start sets it.
  QuillarySticker::setAssets(&bundle);
  EXPECT_EQ(talvo::testing::runTask(sticker.loadBytes()), png);
  // The root is static state and the bundle is local to this test; left set, the pointer would
  // dangle and affect later tests.
  QuillarySticker::setAssets(nullptr);
}

TEST(StickerCatalogTest, PreviewDecodesAtMostTheAskedWidth) {
  // Twice as wide as high, so that the scaled height can be checked too.
  QImage big(600, 300, QImage::Format_ARGB32);
  big.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Encodes into bytes through the buffer. If that failed, the previews below would fail for an
  // unrelated reason.
  ASSERT_TRUE(big.save(&buffer, "PNG"));
  const QuillarySticker& sticker = quillaryBuiltInStickerPacks()[0].stickers()[0];
  vexa::InMemoryAssetBundle bundle;
  bundle.add(sticker.assetKey().toStdString(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  // 600 wide is reduced to 256, and the height follows: 300 * 256 / 600 = 128.
  EXPECT_EQ(sticker.preview(bundle, 256).size(), QSize(256, 128));
  // The width is an upper limit, so a smaller image keeps its own size and is not enlarged.
  EXPECT_EQ(sticker.preview(bundle, 1024).size(), QSize(600, 300));
  // A missing asset gives a null image here, whereas loadBytes throws for it.
  EXPECT_TRUE(quillaryBuiltInStickerPacks()[0].stickers()[1].preview(bundle, 256).isNull());
}

}  // namespace
}  // namespace quillary_vexa
