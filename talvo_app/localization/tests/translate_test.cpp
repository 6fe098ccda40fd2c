/*
 * Checks text lookup, plural forms, locale support and the current-translation slot. Some tests
 * read the language files of the source tree through a folder bundle, others put small files in an
 * in-memory one. Loading goes through AppLocaleDelegate, with runTask turning the coroutine into a
 * plain call. The slot behind getLang is shared by the whole process, so the test that fills it
 * also empties it.
 */
#include "localization/translate.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "testing/qt_test_support.h"

#include <vexa/asset_bundle.h>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::runTask;

std::shared_ptr<vexa::AssetBundle> shippedAssets() {
  const QByteArray source = qgetenv("TALVO_SOURCE_DIR");
  // An unset or empty TALVO_SOURCE_DIR falls back to the root compiled into the test.
  const std::string root =
      source.isEmpty() ? std::string(TALVO_TEST_SOURCE_ROOT) : source.toStdString();
  return std::make_shared<vexa::FolderAssetBundle>(root + "/talvo_app");
}

std::shared_ptr<Translate> loaded(const Locale& locale,
                                  std::shared_ptr<const vexa::AssetBundle> assets) {
  AppLocaleDelegate delegate(std::move(assets));
  // runTask returns the finished result, so the local delegate outlives the coroutine that reads
  // its assets_. An exception from the load comes out here, which the failure test relies on.
  return runTask(delegate.load(locale));
}

TEST(Translate, ShippedFilesResolveInEnglishAndArabicAndShowMissingKeys) {
  auto assets = shippedAssets();
  auto english = loaded(Locale(QStringLiteral("en")), assets);
  auto arabic = loaded(Locale(QStringLiteral("ar")), assets);
  EXPECT_EQ(english->translate(QStringLiteral("auth_sign_in_title")), "Sign in");
  EXPECT_EQ(arabic->translate(QStringLiteral("auth_sign_in_title")), "تسجيل الدخول");
  EXPECT_EQ(arabic->translate(QStringLiteral("Network error")), "خطأ في الشبكة");
  for (const auto& translate : {english, arabic}) {
    // A key may be a whole English phrase, so a missing one still shows readable text.
    EXPECT_EQ(translate->translate(QStringLiteral("Not a key, really?")), "Not a key, really?");
  }
}

TEST(Translate, EveryKeyHasATextInBothLanguages) {
  auto assets = shippedAssets();
  Json en = runTask(UtilAsset::loadJson(*assets, QStringLiteral("assets/lang/en.json")));
  Json ar = runTask(UtilAsset::loadJson(*assets, QStringLiteral("assets/lang/ar.json")));
  for (const auto& [key, value] : en.items()) {
    // This has to stop the test: ar is not const, so ar[key] on a missing key would insert a null,
    // and get<std::string>() would then throw.
    ASSERT_TRUE(ar.contains(key)) << key;
    EXPECT_FALSE(ar[key].get<std::string>().empty()) << key;
  }
  // Arabic has counts' forms English has not (a dual, 3 to 10, 11 to 99): each is the form of
  // a key both languages have.
  for (const auto& [key, value] : ar.items()) {
    if (en.contains(key)) continue;
    // The last underscore separates the form from the key: "module_subject_count_few" splits into
    // "few" and "module_subject_count", and English must have the latter.
    const size_t cut = key.rfind('_');
    ASSERT_NE(cut, std::string::npos) << key;
    const std::string form = key.substr(cut + 1);
    EXPECT_TRUE(form == "zero" || form == "two" || form == "few" || form == "many") << key;
    EXPECT_TRUE(en.contains(key.substr(0, cut))) << key;
  }
}

// A count takes the form its language gives it, and the key's own text where the file has none.
TEST(Translate, ACountTakesTheFormOfItsLanguage) {
  auto assets = shippedAssets();
  auto english = loaded(Locale(QStringLiteral("en")), assets);
  auto arabic = loaded(Locale(QStringLiteral("ar")), assets);
  const QString key = QStringLiteral("module_subject_count");
  const std::pair<qint64, const char*> englishCases[] = {
      {0, "0 subjects"}, {1, "1 subject"}, {2, "2 subjects"}, {11, "11 subjects"}};
  for (const auto& [n, text] : englishCases) EXPECT_EQ(english->translateCount(key, n), text) << n;
  // The larger cases show that the last two digits decide: 103 reads like 3 and 111 like 11, while
  // 100 has remainder 0 and takes the "other" category.
  const std::pair<qint64, const char*> arabicCases[] = {
      {0, "لا مقررات"},    {1, "مقرر واحد"},  {2, "مقرران"},    {3, "3 مقررات"},
      {10, "10 مقررات"},   {11, "11 مقررًا"},  {99, "99 مقررًا"}, {100, "100 مقرر"},
      {103, "103 مقررات"}, {111, "111 مقررًا"}};
  for (const auto& [n, text] : arabicCases)
    EXPECT_EQ(arabic->translateCount(key, n), QString::fromUtf8(text)) << n;
  // Both "Not a key {n}_two" and the key itself are missing, so the key becomes the text and its
  // "{n}" is still filled.
  EXPECT_EQ(arabic->translateCount(QStringLiteral("Not a key {n}"), 2), "Not a key 2");
}

TEST(Translate, ValuesReadAsTheirTextForm) {
  auto assets = std::make_shared<vexa::InMemoryAssetBundle>();
  // A number and a boolean are kept as their JSON text, while a string loses its quotes.
  assets->add("assets/lang/en.json", std::string(R"({"n":3,"b":true,"s":"x"})"));
  auto translate = loaded(Locale(QStringLiteral("en")), assets);
  EXPECT_EQ(translate->translate(QStringLiteral("n")), "3");
  EXPECT_EQ(translate->translate(QStringLiteral("b")), "true");
  EXPECT_EQ(translate->translate(QStringLiteral("s")), "x");
}

TEST(Translate, AMissingOrNonObjectFileFailsTheLoad) {
  auto assets = std::make_shared<vexa::InMemoryAssetBundle>();
  // With only this file in the bundle, English fails because its asset is missing and Arabic
  // because the root is an array; both give the same exception type.
  assets->add("assets/lang/ar.json", std::string("[1]"));
  EXPECT_THROW(loaded(Locale(QStringLiteral("en")), assets), FormatException);
  EXPECT_THROW(loaded(Locale(QStringLiteral("ar")), assets), FormatException);
}

TEST(Translate, TheFileIsChosenByCanonicalCode) {
  EXPECT_EQ(Translate::assetPath(Locale(QStringLiteral("iw"))), "assets/lang/he.json");
  // The country plays no part in the path, so ar_EG reads the plain Arabic file.
  EXPECT_EQ(Translate::assetPath(Locale(QStringLiteral("ar"), QStringLiteral("EG"))),
            "assets/lang/ar.json");
}

TEST(AppLocaleDelegate, SupportsExactlyEnglishAndArabicWithoutCountry) {
  // A null bundle will do here, since isSupported consults only the language list.
  AppLocaleDelegate delegate(nullptr);
  EXPECT_TRUE(delegate.isSupported(Locale(QStringLiteral("en"))));
  EXPECT_TRUE(delegate.isSupported(Locale(QStringLiteral("ar"))));
  // Locale equality includes the country, so en_US does not match the listed en.
  EXPECT_FALSE(delegate.isSupported(Locale(QStringLiteral("en"), QStringLiteral("US"))));
  EXPECT_FALSE(delegate.isSupported(Locale(QStringLiteral("fr"))));
  EXPECT_FALSE(delegate.shouldReload());
}

TEST(GetLang, UsesTheInstalledScopeAndFailsWithoutOne) {
  // Empties the slot first, so the throw does not depend on which tests ran before.
  Translate::setCurrent(nullptr);
  EXPECT_THROW(getLang(QStringLiteral("x")), StateError);
  Translate::setCurrent(loaded(Locale(QStringLiteral("ar")), shippedAssets()));
  EXPECT_EQ(getLang(QStringLiteral("Error")), "خطأ");
  Translate::setCurrent(nullptr);
}

}  // namespace
}  // namespace talvo
