#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "windows/native_paragraph.h"
#include "windows/system_font_collection.h"
#include "windows/tests/image_fixtures.h"
#include "windows/tests/paragraph_fixtures.h"
#include "windows/text_font_resolver.h"

namespace quillary::windows {
namespace {

// The resolver over a fontconfig configuration of the test fonts only, which stands in for the
// process's own configuration while the toolkit is handed fonts from memory (the app does so
// with its bundled UI font, and text measuring with every face it resolves).
class ToolkitFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QFontDatabase::families();  // the toolkit's own list is read from the process's configuration
    config_ = FcConfigCreate();
    const QByteArray xml = "<fontconfig><cachedir>" + QFile::encodeName(cache_.path()) +
                           "</cachedir></fontconfig>";
    FcConfigParseAndLoadFromMemory(config_, reinterpret_cast<const FcChar8*>(xml.constData()), FcTrue);
    FcConfigAppFontAddDir(config_, reinterpret_cast<const FcChar8*>(QUILLARY_TEST_FONT_DIR));
  }
  void TearDown() override {
    for (int id : ids_) QFontDatabase::removeApplicationFont(id);
    FcConfigDestroy(config_);
  }
  TextFontResolver resolver() { return TextFontResolver(makeFontconfigCollection(config_), "DejaVu Sans"); }
  // The toolkit puts a face loaded from memory into the current configuration, under a name
  // that is no file.
  bool loadFromMemory(const char* name) {
    QFile file(QStringLiteral(QUILLARY_TEST_TOOLKIT_FONT_DIR "/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    FcConfig* previous = FcConfigReference(nullptr);
    FcConfigSetCurrent(config_);
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    FcConfigSetCurrent(previous);
    FcConfigDestroy(previous);
    if (id >= 0) ids_.push_back(id);
    return id >= 0;
  }

  testing::DpiOverride dpi_;
  QTemporaryDir cache_;
  FcConfig* config_ = nullptr;
  std::vector<int> ids_;
};

// The right edge of every character of a run in `family`, as the engine measures it.
std::vector<double> measuredEdges(TextFontResolver& resolver, const std::string& family) {
  text::TextStyle style = testing::sansStyle(14);
  style.fontFamily = family;
  const text::TextParagraph paragraph =
      testing::paragraphOf({"Cells divide by mitosis \u0648\u0627\u0644\u0646\u0628\u0627\u062a"}, style);
  NativeParagraph laidOut(paragraph, 600, 0, false, resolver);
  std::vector<double> edges;
  for (const NativeCharacterCell& cell : laidOut.characterCells(0, laidOut.logicalLength())) {
    edges.push_back(cell.right);
  }
  return edges;
}

TEST_F(ToolkitFontsTest, FacesLoadedFromMemoryChangeNeitherTheResolvedFaceNorTheMeasure) {
  struct Case {
    const char* file;
    std::string family;
    bool bold;
  };
  const Case cases[] = {
      {"DejaVuMathTeXGyre.ttf", "DejaVu Math TeX Gyre", false},  // a family held only in memory
      {"DejaVuSerif-Bold.ttf", "DejaVu Serif", true},            // the face its family lacks
  };
  TextFontResolver before = resolver();
  std::vector<std::shared_ptr<const ResolvedTextFont>> earlier;
  for (const Case& c : cases) earlier.push_back(before.resolve(c.family, "", c.bold, false));
  ASSERT_TRUE(earlier[0]->fallback);
  ASSERT_EQ(earlier[0]->family, "DejaVu Sans");
  ASSERT_TRUE(earlier[1]->missingBold);
  const std::vector<double> measured = measuredEdges(before, cases[0].family);
  ASSERT_FALSE(measured.empty());

  for (const Case& c : cases) ASSERT_TRUE(loadFromMemory(c.file)) << c.file;
  TextFontResolver after = resolver();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].file);
    std::shared_ptr<const ResolvedTextFont> now;
    EXPECT_EQ(testing::failureOf([&] { now = after.resolve(cases[i].family, "", cases[i].bold, false); }),
              "<no error>");
    if (!now) continue;
    EXPECT_EQ(now->family, earlier[i]->family);
    EXPECT_EQ(now->postScriptName, earlier[i]->postScriptName);
    EXPECT_EQ(now->fallback, earlier[i]->fallback);
    EXPECT_EQ(now->missingBold, earlier[i]->missingBold);
    EXPECT_TRUE(now->bytes == earlier[i]->bytes);
  }
  std::vector<double> remeasured;
  EXPECT_EQ(testing::failureOf([&] { remeasured = measuredEdges(after, cases[0].family); }),
            "<no error>");
  EXPECT_EQ(remeasured, measured);
}

}  // namespace
}  // namespace quillary::windows
