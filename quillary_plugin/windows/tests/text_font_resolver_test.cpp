/*
 * Exercises TextFontResolver in two settings. Several tests hand it a FakeCollection, built in
 * memory by fakeFonts and altered before the resolver takes ownership, to reach limits and
 * malformed data. The FontconfigResolver tests run the real collection over a configuration
 * holding just the fonts of a given folder, so results do not depend on what the machine has
 * installed. Errors are compared by message through failureOf, and several tests then check that
 * the cache counters have not moved.
 */
#include "windows/text_font_resolver.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRawFont>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <map>

#include "windows/font_face.h"
#include "windows/font_names.h"
#include "windows/tests/font_fixtures.h"
#include "windows/tests/image_fixtures.h"

namespace quillary::windows {
namespace {

using namespace testing;

// Builds a minimal font with three tables. The hhea fields at bytes 4, 6 and 8 are ascender,
// descender and line gap, with the descender stored as a negative 16-bit value; extra sets the
// size of glyf and so pads the file.
std::vector<uint8_t> smallFace(size_t extra = 0) {
  std::vector<uint8_t> hhea(36, 0);
  put16(hhea, 4, 800);
  put16(hhea, 6, static_cast<uint16_t>(-200));
  put16(hhea, 8, 90);
  return fontFile({{"head", headTable()}, {"hhea", hhea}, {"glyf", std::vector<uint8_t>(extra, 1)}});
}

LocalizedFontNames names(const char16_t* name) { return {{"en-us", name}}; }

SystemFont font(const char16_t* postScript, uint16_t weight = 400, uint8_t style = 0) {
  SystemFont f;
  f.postScriptNames = names(postScript);
  f.fullNames = names(postScript);
  f.weight = weight;
  f.style = style;
  return f;
}

// An in-memory collection whose public fields the tests edit. faceData answers with the entry in
// faces for that family and font index, else with defaultFace, so one change to defaultFace
// reaches each font without its own entry.
class FakeCollection : public SystemFontCollection {
 public:
  std::vector<SystemFontFamily> families;
  std::map<std::pair<size_t, size_t>, SystemFontFaceData> faces;
  SystemFontFaceData defaultFace;

  FakeCollection() {
    defaultFace.unitsPerEm = 2048;
    defaultFace.ascent = 800;
    defaultFace.descent = 200;
    defaultFace.files = {smallFace()};
  }
  size_t familyCount() const override { return families.size(); }
  // The pointer goes into the vector, so it holds good while families is not changed.
  const SystemFontFamily* family(size_t i) const override {
    return i < families.size() ? &families[i] : nullptr;
  }
  std::optional<size_t> findFamily(const std::u16string& name) const override {
    for (size_t i = 0; i < families.size(); ++i) {
      for (const auto& [locale, n] : families[i].names) {
        if (sameFontNameIgnoringCase(n, name)) return i;
      }
    }
    return std::nullopt;
  }
  SystemFontFaceData faceData(size_t family, size_t f) const override {
    const auto found = faces.find({family, f});
    return found == faces.end() ? defaultFace : found->second;
  }
};

// "DejaVu Sans" (regular, bold) and "Serif Only" (regular).
std::unique_ptr<FakeCollection> fakeFonts() {
  auto c = std::make_unique<FakeCollection>();
  c->families.push_back({names(u"DejaVu Sans"), {font(u"Sans"), font(u"Sans-Bold", 700)}});
  c->families.push_back({names(u"Serif Only"), {font(u"Serif")}});
  return c;
}

// Equality here compares shared pointers, so a repeated request must return the same object. Two
// entries exist before the loop, which adds 126 for families that are not installed; each takes a
// slot although they share the fallback face. The 129th distinct request fails, yet a cached one
// still succeeds because the lookup comes before the limit.
TEST(TextFontResolver, EqualRequestsShareOneResultAndTheCacheHasLimits) {
  TextFontResolver resolver(fakeFonts(), "DejaVu Sans");
  const auto a = resolver.resolve("DejaVu Sans", "", false, false);
  EXPECT_EQ(resolver.resolve("DejaVu Sans", "", false, false), a);
  EXPECT_NE(resolver.resolve("DejaVu Sans", "", false, true), a);
  for (int i = resolver.cachedCount(); i < 128; ++i) {
    resolver.resolve("Family " + std::to_string(i), "", false, false);
  }
  const uint64_t bytes = resolver.cachedBytes();
  EXPECT_EQ(failureOf([&] { resolver.resolve("One more", "", false, false); }),
            "Private font resolution count exceeds limit");
  EXPECT_EQ(resolver.cachedCount(), 128u);
  EXPECT_EQ(resolver.cachedBytes(), bytes);
  EXPECT_EQ(resolver.resolve("DejaVu Sans", "", false, false), a);
}

// System names the fallback family directly, so the result is not flagged, whereas an uninstalled
// family gets the same font with fallback set.
TEST(TextFontResolver, SystemAndMissingFamiliesUseTheFallback) {
  TextFontResolver resolver(fakeFonts(), "DejaVu Sans");
  const auto system = resolver.resolve("System", "", false, false);
  EXPECT_EQ(system->family, "DejaVu Sans");
  EXPECT_FALSE(system->fallback);
  const auto missing = resolver.resolve("Not Installed", "", false, false);
  EXPECT_EQ(missing->family, "DejaVu Sans");
  EXPECT_TRUE(missing->fallback);
  EXPECT_EQ(missing->requestedFamily, "Not Installed");

  // The constructor does not look up the fallback family, so its absence shows at the first
  // request that needs it.
  TextFontResolver noFallback(fakeFonts(), "Segoe Nothing");
  EXPECT_EQ(failureOf([&] { noFallback.resolve("Not Installed", "", false, false); }),
            "Windows fallback font unavailable");
}

// The refused names are one letter over the limit of 256, empty, holding a NUL, cut off inside a
// two-byte sequence, and an overlong encoding of a slash.
TEST(TextFontResolver, RequestedNamesAreChecked) {
  TextFontResolver resolver(fakeFonts(), "DejaVu Sans");
  const std::vector<std::pair<std::string, const char*>> cases = {
      {std::string(257, 'a'), "Invalid requested font name"},
      {"", "Invalid requested font name"},
      {std::string("Dej\0aVu", 7), "Invalid requested font name"},
      {"Caf\xC3", "Invalid requested font UTF-8"},
      {"\xC0\xAF", "Invalid requested font UTF-8"},
  };
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(failureOf([&, &name = name] { resolver.resolve(name, "", false, false); }), message) << name;
    // The same names are tried as the face. An empty face is valid and means that none was asked
    // for, so a stray 0xFF byte takes its place.
    EXPECT_EQ(failureOf([&, &name = name] {
                resolver.resolve("DejaVu Sans", name.empty() ? "\xFF" : name, false, false);
              }),
              name.empty() ? "Invalid requested font UTF-8" : message);
  }
  EXPECT_EQ(resolver.cachedCount(), 0u);
  EXPECT_EQ(resolver.resolve(std::string(256, 'a'), "", false, false)->family, "DejaVu Sans");
}

// Each case in the table spoils one property of the fake fonts and expects the request to fail
// with nothing cached. The surrogate case keeps a valid German name so that the family can still
// be found; the failure then comes from the en-us name, which the resolver prefers. In the tag
// case the low byte 0x1F is 31, just below the accepted range that starts at 32.
TEST(TextFontResolver, CollectionAndFaceLimits) {
  struct Case {
    const char* name;
    std::function<void(FakeCollection&)> change;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a name of 1,025 units",
       [](FakeCollection& c) { c.families[0].fonts[0].fullNames = {{"en-us", std::u16string(1025, u'x')}}; },
       "System font name exceeds limit"},
      {"an unpaired surrogate",
       [](FakeCollection& c) { c.families[0].names = {{"en-us", std::u16string(u"A\xD800")}, {"de", u"DejaVu Sans"}}; },
       "Invalid system font name"},
      {"64 MiB + 1", [](FakeCollection& c) { c.defaultFace.files = {std::vector<uint8_t>(kPrivateFontMaxBytes + 1)}; },
       "System font file exceeds limit"},
      {"two files", [](FakeCollection& c) { c.defaultFace.files.push_back(smallFace()); },
       "Multi-file font faces are unsupported"},
      {"no metrics", [](FakeCollection& c) { c.defaultFace.unitsPerEm = 0; }, "Invalid system font metrics"},
      {"33 axes", [](FakeCollection& c) { c.defaultFace.axes.assign(33, {0x74676877, 400.f}); },
       "System font axis count exceeds limit"},
      {"a NaN axis", [](FakeCollection& c) { c.defaultFace.axes = {{0x74676877, NAN}}; },
       "Invalid system font axis value"},
      {"a control byte in a tag", [](FakeCollection& c) { c.defaultFace.axes = {{0x7467681F, 1.f}}; },
       "Invalid system font axis tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fonts = fakeFonts();
    c.change(*fonts);
    TextFontResolver resolver(std::move(fonts), "DejaVu Sans");
    EXPECT_EQ(failureOf([&] { resolver.resolve("DejaVu Sans", "", false, false); }), c.message);
    EXPECT_EQ(resolver.cachedCount(), 0u);
    EXPECT_EQ(resolver.cachedBytes(), 0u);
  }

  auto many = std::make_unique<FakeCollection>();
  // One family above the limit of 16,384; the constructor reads just the count, so the entries can
  // stay blank.
  many->families.resize(16385);
  EXPECT_EQ(failureOf([&] { TextFontResolver(std::move(many), "x"); }),
            "Windows font collection exceeds limit");

  // A face search examines at most 65,536 fonts.
  auto wide = fakeFonts();
  // The first family has two fonts, so with these 65,535 the search reaches font 65,537 without a
  // match.
  wide->families[1].fonts.assign(65535, font(u"Filler"));
  TextFontResolver resolver(std::move(wide), "DejaVu Sans");
  EXPECT_EQ(failureOf([&] { resolver.resolve("DejaVu Sans", "Nowhere", false, false); }),
            "System font enumeration exceeds limit");
}

TEST(TextFontResolver, AxesAndTheByteBudget) {
  auto fonts = fakeFonts();
  fonts->defaultFace.hasVariations = true;
  fonts->defaultFace.axes = {{0x74686777, 400.f}, {0x68746477, 100.f}};  // "wght", "wdth"
  // The index operator makes a blank entry, not a copy of defaultFace, so metrics and file have to
  // be filled in here.
  fonts->faces[{1, 0}].unitsPerEm = 1000;
  fonts->faces[{1, 0}].ascent = 1;
  fonts->faces[{1, 0}].files = {smallFace(40 * 1024 * 1024)};
  TextFontResolver resolver(std::move(fonts), "DejaVu Sans");
  const auto sans = resolver.resolve("DejaVu Sans", "", false, false);
  EXPECT_TRUE(sans->hasVariations);
  EXPECT_EQ(sans->axes, (std::vector<FontAxisValue>{{"wght", 400.f}, {"wdth", 100.f}}));
  EXPECT_EQ(sans->bytes, extractFontFace(smallFace(), 0));
  resolver.resolve("Serif Only", "", false, false);
  const uint64_t total = resolver.cachedBytes();
  // Bold is a different key but lands on the same face of about 40 MiB. The budget counts the
  // bytes of each result separately, and 80 MiB would pass the 64 MiB limit.
  EXPECT_EQ(failureOf([&] { resolver.resolve("Serif Only", "", true, false); }),
            "Private font resolution bytes exceed limit");
  EXPECT_EQ(resolver.cachedBytes(), total);
}

// The real collection over a private fontconfig configuration of the test folder only.
class FontconfigResolver : public ::testing::Test {
 protected:
  // The caller owns the returned configuration and must destroy it. FcConfigCreate starts without
  // the system's fonts, so fontconfig sees just those of dir. The cache folder is static and
  // therefore shared by the tests until the process ends.
  static FcConfig* configOver(const QString& dir) {
    FcConfig* config = FcConfigCreate();
    // A cache folder of its own, so fontconfig neither warns nor touches the user's cache.
    static QTemporaryDir cache;
    const QByteArray xml = "<fontconfig><cachedir>" + QFile::encodeName(cache.path()) +
                           "</cachedir></fontconfig>";
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.constData()), FcTrue);
    FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(QFile::encodeName(dir).constData()));
    return config;
  }
  void SetUp() override { config_ = configOver(QStringLiteral(QUILLARY_TEST_FONT_DIR)); }
  void TearDown() override { FcConfigDestroy(config_); }
  TextFontResolver resolver() { return TextFontResolver(makeFontconfigCollection(config_), "DejaVu Sans"); }
  FcConfig* config_ = nullptr;
};

TEST_F(FontconfigResolver, FamiliesFacesAndMissingStyles) {
  TextFontResolver r = resolver();
  // The lower-case request still matches, and the result carries the family name as the font
  // spells it.
  const auto sans = r.resolve("dejavu sans", "", false, false);
  EXPECT_EQ(sans->family, "DejaVu Sans");
  EXPECT_EQ(sans->postScriptName, "DejaVuSans");
  EXPECT_FALSE(sans->fallback);
  EXPECT_EQ(sans->unitsPerEm, 2048u);
  EXPECT_GT(sans->ascent, 0u);
  EXPECT_EQ(sans->weight, 400u);
  EXPECT_TRUE(QRawFont(QByteArray(reinterpret_cast<const char*>(sans->bytes.data()),
                                  static_cast<qsizetype>(sans->bytes.size())), 12).isValid());

  // The bold face named directly is looked up at 400: the regular face comes back.
  const auto byName = r.resolve("Anything", "dejavusans-BOLD", false, false);
  EXPECT_EQ(byName->family, "DejaVu Sans");
  EXPECT_EQ(byName->postScriptName, "DejaVuSans");
  // The family Anything is not installed, but once a face is named the flag depends on the face
  // match alone.
  EXPECT_FALSE(byName->fallback);
  EXPECT_EQ(r.resolve("DejaVu Sans", "", true, false)->postScriptName, "DejaVuSans-Bold");

  // Here the family exists and is used, yet the unmatched face name sets fallback.
  const auto unmatched = r.resolve("DejaVu Sans", "No Such Face", false, false);
  EXPECT_TRUE(unmatched->fallback);
  EXPECT_EQ(unmatched->family, "DejaVu Sans");

  // The serif family has no bold here, so a lighter face comes back with the lack reported rather
  // than imitated.
  const auto serifBold = r.resolve("DejaVu Serif", "", true, false);
  EXPECT_TRUE(serifBold->missingBold);
  EXPECT_FALSE(serifBold->simulatedBold);
  const auto sansItalic = r.resolve("DejaVu Sans", "", false, true);
  EXPECT_TRUE(sansItalic->missingItalic);
  EXPECT_FALSE(sansItalic->simulatedItalic);

  EXPECT_FALSE(r.resolve("System", "", false, false)->fallback);
  EXPECT_TRUE(r.resolve("Segoe UI", "", false, false)->fallback);
}

// Packs two fonts into one collection file and asks for the second, so ignoring the face index
// would return the wrong one.
TEST_F(FontconfigResolver, ACollectionFaceComesOutAlone) {
  QFile sans(QStringLiteral(QUILLARY_TEST_FONT_DIR "/DejaVuSans.ttf"));
  QFile mono(QStringLiteral(QUILLARY_TEST_FONT_DIR "/DejaVuSansMono.ttf"));
  ASSERT_TRUE(sans.open(QIODevice::ReadOnly) && mono.open(QIODevice::ReadOnly));
  const QByteArray a = sans.readAll();
  const QByteArray b = mono.readAll();
  const auto collection = collectionOf({{a.begin(), a.end()}, {b.begin(), b.end()}});
  QTemporaryDir dir;
  QFile out(QDir(dir.path()).filePath(QStringLiteral("pair.ttc")));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(reinterpret_cast<const char*>(collection.data()), static_cast<qint64>(collection.size()));
  // Closing flushes the file before fontconfig scans the folder.
  out.close();
  FcConfig* config = configOver(dir.path());
  TextFontResolver r(makeFontconfigCollection(config), "DejaVu Sans");
  const auto monoFace = r.resolve("DejaVu Sans Mono", "", false, false);
  FcConfigDestroy(config);
  ASSERT_GE(monoFace->bytes.size(), 4u);
  EXPECT_NE(get32(monoFace->bytes, 0), tagOf("ttcf"));
  const QRawFont raw(QByteArray(reinterpret_cast<const char*>(monoFace->bytes.data()),
                                static_cast<qsizetype>(monoFace->bytes.size())), 12);
  ASSERT_TRUE(raw.isValid());
  EXPECT_EQ(raw.familyName(), QStringLiteral("DejaVu Sans Mono"));
  const std::vector<uint8_t> monoFile(b.begin(), b.end());
  // Table offsets in a collection count from the start of the whole file, so equal bytes show that
  // extraction rebuilt them for the standalone font.
  EXPECT_EQ(monoFace->bytes, extractFontFace(monoFile, 0));
}

}  // namespace
}  // namespace quillary::windows
