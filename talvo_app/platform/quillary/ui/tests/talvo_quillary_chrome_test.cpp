// The readers' chrome configuration, the editor's glyphs and the host-action tile.

#include "platform/quillary/talvo_quillary_strings.h"
#include "platform/quillary/ui/talvo_editor_symbol_icon.h"
#include "platform/quillary/ui/talvo_quillary_chrome.h"
#include "platform/quillary/ui/talvo_reader_action.h"

#include "design_system/talvo_text.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QApplication>
#include <QImage>
#include <QMap>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using quillary_vexa::QuillaryChromeConfiguration;
using quillary_vexa::QuillaryIconSymbol;
using quillary_vexa::QuillaryTextInputMode;
using quillary_vexa::QuillaryTool;

// A hand-kept list of the symbols under test. The glyph test asserts its length and the number of
// distinct files, so adding or removing a symbol here means changing those counts too.
const QuillaryIconSymbol kAll[] = {
    QuillaryIconSymbol::pen,           QuillaryIconSymbol::highlighter,
    QuillaryIconSymbol::eraser,        QuillaryIconSymbol::selection,
    QuillaryIconSymbol::lasso,         QuillaryIconSymbol::hand,
    QuillaryIconSymbol::text,          QuillaryIconSymbol::image,
    QuillaryIconSymbol::sticker,       QuillaryIconSymbol::rectangle,
    QuillaryIconSymbol::circle,        QuillaryIconSymbol::line,
    QuillaryIconSymbol::arrow,         QuillaryIconSymbol::tape,
    QuillaryIconSymbol::note,          QuillaryIconSymbol::undo,
    QuillaryIconSymbol::redo,          QuillaryIconSymbol::pages,
    QuillaryIconSymbol::search,        QuillaryIconSymbol::settings,
    QuillaryIconSymbol::crop,          QuillaryIconSymbol::lock,
    QuillaryIconSymbol::unlock,        QuillaryIconSymbol::delete_,
    QuillaryIconSymbol::duplicate,     QuillaryIconSymbol::bringToFront,
    QuillaryIconSymbol::sendToBack,    QuillaryIconSymbol::flipHorizontal,
    QuillaryIconSymbol::flipVertical,  QuillaryIconSymbol::group,
    QuillaryIconSymbol::ungroup,       QuillaryIconSymbol::copy,
    QuillaryIconSymbol::cut,           QuillaryIconSymbol::paste,
    QuillaryIconSymbol::eraseStroke,   QuillaryIconSymbol::erasePartial,
    QuillaryIconSymbol::close,         QuillaryIconSymbol::check,
    QuillaryIconSymbol::save,          QuillaryIconSymbol::fitWidth,
    QuillaryIconSymbol::reading,       QuillaryIconSymbol::more,
    QuillaryIconSymbol::tools,         QuillaryIconSymbol::add,
    QuillaryIconSymbol::info,          QuillaryIconSymbol::keyboard,
    QuillaryIconSymbol::cloud,         QuillaryIconSymbol::back,
    QuillaryIconSymbol::previous,      QuillaryIconSymbol::next,
    QuillaryIconSymbol::refresh,       QuillaryIconSymbol::palette,
    QuillaryIconSymbol::opacity,       QuillaryIconSymbol::fill,
    QuillaryIconSymbol::noFill,        QuillaryIconSymbol::font,
    QuillaryIconSymbol::alignLeft,     QuillaryIconSymbol::alignCenter,
    QuillaryIconSymbol::alignRight,    QuillaryIconSymbol::alignJustified,
    QuillaryIconSymbol::bold,          QuillaryIconSymbol::italic,
    QuillaryIconSymbol::underline,     QuillaryIconSymbol::textBox,
    QuillaryIconSymbol::favorite,      QuillaryIconSymbol::bookmark,
    QuillaryIconSymbol::bookmarkOutline, QuillaryIconSymbol::imageUnavailable,
    QuillaryIconSymbol::bulletList,    QuillaryIconSymbol::numberedList,
    QuillaryIconSymbol::checklist,     QuillaryIconSymbol::indent,
    QuillaryIconSymbol::outdent,
};

// Shares one icon registry among the tests of the suite. The registry is installed as the global
// instance, through which icon views created deep inside the widgets can find their glyphs; the
// glyph test also renders through icons_ directly.
class ReaderChromeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Comes first, as Qt widgets and their painting need an application object.
    vexa::ui::testing::ensureApplication();
    assets_ = new vexa::FolderAssetBundle(TALVO_TEST_ASSET_DIR);
    icons_ = new vexa::ui::IconRegistry(assets_);
    vexa::ui::IconRegistry::setInstance(icons_);
  }
  static void TearDownTestSuite() {
    // The global is cleared before the registry is deleted, so it never points to a dead object;
    // the registry then goes before the bundle it was built on.
    vexa::ui::IconRegistry::setInstance(nullptr);
    delete icons_;
    delete assets_;
  }
  static vexa::FolderAssetBundle* assets_;
  static vexa::ui::IconRegistry* icons_;
};

vexa::FolderAssetBundle* ReaderChromeTest::assets_ = nullptr;
vexa::ui::IconRegistry* ReaderChromeTest::icons_ = nullptr;

// Builds one configuration per language and runs the same checks on both, so tools, switches and
// colours must match; only the labels after the loop are compared with wording of their own.
TEST_F(ReaderChromeTest, ConfigurationsDifferOnlyInTheirLabels) {
  const QuillaryChromeConfiguration ar =
      talvoQuillaryChrome(TalvoQuillaryStrings(QLocale(QLocale::Arabic, QLocale::Egypt)));
  // Default-constructed strings give the English labels expected below.
  const QuillaryChromeConfiguration en = talvoQuillaryChrome(TalvoQuillaryStrings());
  EXPECT_FALSE(ar.isSameObject(en));
  for (const QuillaryChromeConfiguration* c : {&ar, &en}) {
    // Neither configuration fixes a locale, not even the one with Arabic labels.
    EXPECT_FALSE(c->locale().has_value());
    // List equality includes order, so this pins the sequence of the tools as well as which ones
    // are there.
    EXPECT_EQ(c->tools(), (QList<QuillaryTool>{QuillaryTool::pen, QuillaryTool::marker,
                                               QuillaryTool::eraser, QuillaryTool::select,
                                               QuillaryTool::hand, QuillaryTool::shapes,
                                               QuillaryTool::tape, QuillaryTool::textBox,
                                               QuillaryTool::stickyNote}));
    EXPECT_FALSE(c->pageTextEnabled());
    EXPECT_EQ(c->defaultTextInputMode(), QuillaryTextInputMode::textBox);
    EXPECT_FALSE(c->showLocalSave());
    // Checks only the number of kinds; the comparison after the loop makes sure that both
    // languages hold the same ones.
    EXPECT_EQ(c->annotationKinds().size(), 8);
    EXPECT_EQ(c->accentColor(), 0xFFE75936u);
    EXPECT_EQ(c->surfaceColor(), 0xFFFFFFFFu);
    EXPECT_EQ(c->foregroundColor(), 0xFF291338u);
    EXPECT_EQ(c->outlineColor(), 0xFFE6E3ECu);
    EXPECT_TRUE(static_cast<bool>(c->symbolIconBuilder()));
  }
  EXPECT_EQ(ar.annotationKinds(), en.annotationKinds());
  EXPECT_EQ(en.retryOpeningLabel(), QStringLiteral("Reopen book"));
  EXPECT_EQ(en.retrySaveLabel(), QStringLiteral("Retry save"));
  EXPECT_EQ(en.blockedCloseFailureLabel(),
            QStringLiteral("Could not finish saving and closing. Keep this screen open and try "
                           "Back again."));
  EXPECT_EQ(ar.retryOpeningLabel(), QStringLiteral("إعادة فتح الكتاب"));
  EXPECT_EQ(ar.retrySaveLabel(), QStringLiteral("إعادة محاولة الحفظ"));
  EXPECT_EQ(ar.blockedCloseFailureLabel(),
            QStringLiteral(
                "تعذّر إكمال الحفظ والإغلاق. احتفظ بالشاشة مفتوحة وحاول الرجوع مرة أخرى."));
}

// Sorts each symbol into one of three cases: outdent takes the fallback glyph, three symbols
// borrow a partner's glyph, and the others must each bring a file that no earlier symbol used.
// Glyph entries are compared by address, so a separate entry with equal contents would not pass as
// shared.
TEST_F(ReaderChromeTest, EverySymbolDrawsItsOwnGlyphButTheSharedPairs) {
  ASSERT_EQ(std::size(kAll), 73u);
  // Each key borrows the glyph of its value. Keys are skipped before the duplicate check, so only
  // the partner claims the file.
  const QMap<QuillaryIconSymbol, QuillaryIconSymbol> shared{
      {QuillaryIconSymbol::eraseStroke, QuillaryIconSymbol::eraser},
      {QuillaryIconSymbol::copy, QuillaryIconSymbol::duplicate},
      {QuillaryIconSymbol::bookmarkOutline, QuillaryIconSymbol::bookmark}};
  // Remembers the files already claimed. This also catches two separate entries that name the same
  // file, which comparing addresses would miss.
  QMap<QString, QuillaryIconSymbol> byFile;
  for (QuillaryIconSymbol symbol : kAll) {
    const vexa::ui::IconEntry& glyph = talvoEditorSymbolGlyph(symbol);
    const QString file = QString::fromLatin1(glyph.file);
    // Every glyph is in the bundle and draws.
    EXPECT_FALSE(icons_->render(glyph, 24, Qt::black).isNull()) << glyph.file;
    if (symbol == QuillaryIconSymbol::outdent) {
      // outdent is the one symbol expected to fall back; skipping the rest keeps its file out of
      // the final count.
      EXPECT_EQ(&glyph, &talvoEditorFallbackGlyph());
      continue;
    }
    // Catches a symbol whose mapping is lost, as it would otherwise still draw something and pass
    // the render check.
    EXPECT_NE(&glyph, &talvoEditorFallbackGlyph()) << glyph.name;
    if (shared.contains(symbol)) {
      EXPECT_EQ(&glyph, &talvoEditorSymbolGlyph(shared.value(symbol))) << glyph.name;
      continue;
    }
    EXPECT_FALSE(byFile.contains(file)) << glyph.file << " drawn twice";
    byFile.insert(file, symbol);
  }
  // 73 symbols, less outdent and the three that share, leave 69 files.
  EXPECT_EQ(byFile.size(), 69);
  // The app's own glyphs for expired access and a revision's preview.
  EXPECT_EQ(&talvoEditorSymbolGlyph(QuillaryIconSymbol::lock), vexa::ui::findIcon(17088));
  EXPECT_EQ(&talvoEditorSymbolGlyph(QuillaryIconSymbol::search), vexa::ui::findIcon(18069));

  // As the configuration's builder: a view of the glyph at the size and colour asked for.
  const QuillaryChromeConfiguration chrome = talvoQuillaryChrome(TalvoQuillaryStrings());
  // Owns the icon made below as its child and deletes it at the end of the test.
  QWidget parent;
  // The cast gives null if the builder returns another kind of widget, and the assertion then
  // stops the test before the pointer is used. Asking for outdent takes the fallback glyph through
  // the builder as well.
  auto* icon = qobject_cast<vexa::ui::IconView*>(
      chrome.symbolIcon(QuillaryIconSymbol::outdent, QColor(Qt::red), 18, &parent));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->parentWidget(), &parent);
  EXPECT_EQ(icon->entry(), &talvoEditorFallbackGlyph());
  EXPECT_EQ(icon->sizeHint(), QSize(18, 18));
}

// Puts an enabled and a disabled tile in one window, once for each reading direction, and checks
// taps, size, mirroring and colours.
TEST_F(ReaderChromeTest, ReaderActionTile) {
  for (const bool rtl : {false, true}) {
    QWidget window;
    // Set up before the tiles are made, because their constructor already looks up the theme
    // through this window.
    auto* environment = new vexa::ui::Environment(&window);
    environment->setLocale(rtl ? QStringLiteral("ar") : QStringLiteral("en"));
    environment->setScope(&window);
    environment->attachWindow(&window);
    auto* layout = new QVBoxLayout(&window);
    int taps = 0;
    auto* enabled = new TalvoReaderAction(
        {&talvoEditorSymbolGlyph(QuillaryIconSymbol::cloud), QStringLiteral("Study offline"),
         QStringLiteral("Keep a copy on this device"), [&taps] { ++taps; }},
        &window);
    auto* disabled = new TalvoReaderAction(
        {&talvoEditorSymbolGlyph(QuillaryIconSymbol::reading), QStringLiteral("Note versions"),
         QStringLiteral("Review a saved version"), {}},
        &window);
    layout->addWidget(enabled);
    layout->addWidget(disabled);
    window.resize(400, 200);
    window.show();
    // The layout gives the tiles their final geometry as the show events are handled, so the size
    // and position checks below need this first.
    vexa::ui::testing::pumpEvents();

    vexa::ui::testing::tap(enabled);
    vexa::ui::testing::tap(disabled);
    // Both tiles were tapped, but only the one with a callback may count.
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(enabled->isActionEnabled());
    EXPECT_FALSE(disabled->isActionEnabled());
    EXPECT_FALSE(disabled->isEnabled());
    for (auto* tile : {enabled, disabled}) {
      EXPECT_GE(tile->height(), TalvoReaderAction::kMinimumExtent);
      // The tile must fill the row: with margins of 10 on either side, a 400 wide window leaves
      // 380.
      EXPECT_EQ(tile->width(), window.contentsRect().width() - layout->contentsMargins().left() -
                                   layout->contentsMargins().right());
      EXPECT_EQ(tile->chevron()->isMirrored(), rtl);
      // The chevron sits at the trailing edge.
      const bool trailingRight = tile->chevron()->geometry().center().x() > tile->width() / 2;
      // In a tile 380 wide the middle is 190; the chevron's centre must lie to the right of it in
      // English and not in Arabic.
      EXPECT_EQ(trailingRight, !rtl);
    }
    // Disabled: icon and title in the subtitle's grey.
    const QColor grey = disabled->subtitleText()->style().color;
    EXPECT_EQ(disabled->titleText()->style().color, grey);
    EXPECT_NE(enabled->titleText()->style().color, grey);
    // Disabling changes the title's colour but must leave its weight alone.
    EXPECT_EQ(disabled->titleText()->style().weight, 600);
  }
}

}  // namespace
}  // namespace talvo
