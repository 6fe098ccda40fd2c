/*
 * Checks the chrome configuration: how it is resolved against a view's environment, which label,
 * icon and duration it then gives, and where a host's own choices win over the built-in ones. The
 * fixture ties one environment to one view; tests change that environment and resolve or query
 * again through the view. Resolving yields a configuration bound to the view's locale and leaves
 * the source as it was, so tests compare source and result side by side.
 */
#include "chrome/editor_chrome.h"
#include "chrome/icons.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quillary_vexa {
namespace {

using namespace std::chrono_literals;

// The application exists before the fixture's widgets.
struct WithApplication : ::testing::Test {
  // Base constructors run before the members of a derived class, and Qt aborts when a QWidget is
  // created without an application. Moving this call to SetUp would be too late for the fixture's
  // view.
  WithApplication() { vexa::ui::testing::ensureApplication(); }
};

class ChromeConfigurationTest : public WithApplication {
 protected:
  // From here on, lookups that start at the view find this environment instead of the global one.
  void SetUp() override { environment_.setScope(&view_); }

  // A view whose environment speaks `locale`.
  QWidget* viewIn(const QString& locale) {
    // Changes the one shared environment, so the locale stays in force for later resolves of the
    // same view within the test.
    environment_.setLocale(locale);
    return &view_;
  }

  // Declared before the environment, so the environment scoped to it is destroyed first.
  QWidget view_;
  vexa::ui::Environment environment_;
};

// The reader screen's own configuration, as its host builds it.
QuillaryChromeConfiguration readerScreenConfiguration() {
  // Differs from the defaults in tools, colours, text mode and labels, so a test can tell a copied
  // host setting from a default one.
  return QuillaryChromeConfiguration({
      .tools = {QuillaryTool::pen, QuillaryTool::marker, QuillaryTool::eraser, QuillaryTool::select,
                QuillaryTool::hand, QuillaryTool::shapes, QuillaryTool::tape, QuillaryTool::textBox,
                QuillaryTool::stickyNote},
      .pageTextEnabled = false,
      .defaultTextInputMode = QuillaryTextInputMode::textBox,
      .accentColor = 0xFFE75936,
      .surfaceColor = 0xFFFFFFFF,
      .foregroundColor = 0xFF291338,
      .outlineColor = 0xFFE6E3EC,
      .showLocalSave = false,
      .retryOpeningLabelOverride = QStringLiteral("Reopen book"),
      .retrySaveLabelOverride = QStringLiteral("Retry save (host)"),
      .blockedCloseFailureLabelOverride = QStringLiteral("Could not finish saving and closing."),
  });
}

TEST_F(ChromeConfigurationTest, ColourNamesByTheFullArgbValueElseHex) {
  const QuillaryChromeConfiguration& english = QuillaryChromeConfiguration::defaultConfiguration();
  const QuillaryChromeConfiguration arabic = english.resolve(viewIn("ar"));
  struct Row {
    quint32 argb;
    const char* english;
    const char* arabic;
  };
  // Two different yellows share a name, so names cannot serve as keys. 0x80FF8088 differs from the
  // named pink in alpha alone and still falls back to hex, and the hex text leaves the alpha out:
  // "#FF8088".
  const Row rows[] = {
      {0xFF202634, "Graphite", "رمادي داكن"},
      {0xFF295CDB, "Blue", "أزرق"},
      {0xFFEFC647, "Yellow", "أصفر"},
      {0xFFFFF58B, "Yellow", "أصفر"},
      {0xFFB9EC75, "Green", "أخضر"},
      {0xFF9D8BE8, "Purple", "بنفسجي"},
      {0xFFFF8088, "Pink", "وردي"},
      {0xFFFF00D4, "Color #FF00D4", "اللون #FF00D4"},
      {0xFF00D5FF, "Color #00D5FF", "اللون #00D5FF"},
      {0x80FF8088, "Color #FF8088", "اللون #FF8088"},
      {0xFF000001, "Color #000001", "اللون #000001"},
  };
  for (const Row& row : rows) {
    // std::hex prints the failing row's colour in the notation of the table.
    EXPECT_EQ(english.colorLabel(row.argb).toStdString(), row.english) << std::hex << row.argb;
    EXPECT_EQ(arabic.colorLabel(row.argb).toStdString(), row.arabic) << std::hex << row.argb;
  }
}

TEST_F(ChromeConfigurationTest, ResolveKeepsTheSameValueForTheSameLocale) {
  const QuillaryChromeConfiguration host = readerScreenConfiguration();
  const QuillaryChromeConfiguration arabic = host.resolve(viewIn("ar"));
  // Identity is tested here, not equality: a new locale has to give another object, and resolving
  // again for the locale already held gives back the same one.
  EXPECT_FALSE(arabic.isSameObject(host));
  EXPECT_EQ(arabic.locale(), QLocale(QStringLiteral("ar")));
  EXPECT_TRUE(arabic.resolve(&view_).isSameObject(arabic));
  EXPECT_FALSE(host.resolve(&view_).isSameObject(host));  // no locale: always a fresh copy
  // Host settings travel with the copy.
  EXPECT_EQ(arabic.tools(), host.tools());
  EXPECT_EQ(arabic.accentColor(), 0xFFE75936u);
  EXPECT_EQ(arabic.foregroundColor(), 0xFF291338u);
  EXPECT_FALSE(arabic.showLocalSave());
  EXPECT_EQ(arabic.defaultTextInputMode(), QuillaryTextInputMode::textBox);

  // This widget lies outside the environment's scope, so resolving falls back to the global
  // environment, and the Arabic set for the view does not leak into it.
  QWidget outside;
  const QuillaryChromeConfiguration unscoped =
      QuillaryChromeConfiguration::defaultConfiguration().resolve(&outside);
  EXPECT_EQ(unscoped.locale(), vexa::ui::Environment::global().locale());
  EXPECT_FALSE(unscoped.strings().isArabic());
}

TEST_F(ChromeConfigurationTest, LabelsInTheResolvedLocaleAndOverridesFirst) {
  const QuillaryChromeConfiguration host = readerScreenConfiguration();
  const QuillaryChromeConfiguration& standard = QuillaryChromeConfiguration::defaultConfiguration();
  // The default configuration has no locale and still answers in English, so labels can be read
  // without resolving first.
  EXPECT_FALSE(standard.locale().has_value());
  EXPECT_EQ(standard.moreToolsLabel(), "More tools");
  EXPECT_EQ(standard.retrySaveLabel(), "Retry save");
  EXPECT_EQ(standard.retryOpeningLabel(), "Retry opening");
  EXPECT_EQ(host.retrySaveLabel(), "Retry save (host)");
  EXPECT_EQ(host.retryOpeningLabel(), "Reopen book");
  EXPECT_EQ(host.blockedCloseFailureLabel(), "Could not finish saving and closing.");

  // A locale with a region picks the same Arabic strings; the language decides, not the country.
  const QuillaryChromeConfiguration arabic = standard.resolve(viewIn("ar_EG"));
  EXPECT_EQ(arabic.retrySaveLabel().toStdString(), "إعادة محاولة الحفظ");
  EXPECT_EQ(arabic.blockedCloseFailureLabel().toStdString(),
            "تعذّر إكمال الحفظ والإغلاق. أبقِ الشاشة مفتوحة وحاول الرجوع مرة أخرى.");
  EXPECT_EQ(arabic.label(QuillaryTool::pen).toStdString(), "قلم");
  // The environment is still Arabic at this point, yet the host's override is returned as written,
  // without translation.
  EXPECT_EQ(host.resolve(&view_).retrySaveLabel(), "Retry save (host)");

  struct Row {
    QString label;
    const char* english;
  };
  // Labels that take arguments sit next to the fixed ones. In searchResultLabel the last argument
  // adds the plus sign: 3 of 12 reads "3 / 12+" with true and "3 / 12" with false.
  const Row rows[] = {
      {standard.pageLabel(5), "Page 5"},
      {standard.selectedPagesLabel(3), "3 selected"},
      {standard.pageMenuLabel(5), "Page actions · Page 5"},
      {standard.bookmarkActionLabel(5, true), "Remove bookmark · Page 5"},
      {standard.bookmarkActionLabel(5, false), "Bookmark page · Page 5"},
      {standard.searchResultLabel(3, 12, true), "3 / 12+"},
      {standard.searchResultLabel(3, 12, false), "3 / 12"},
      {standard.label(QuillaryTool::marker), "Highlighter"},
      {standard.label(QuillaryTool::textBox), "Text"},
      {standard.label(QuillaryTool::tape), "Study tape"},
      {standard.label(QuillaryTool::stickyNote), "Sticky note"},
      {standard.shapeLabel(QuillaryShape::ellipse), "Ellipse"},
      {standard.tapePatternLabel(QuillaryTapePattern::checker), "Checker"},
      {standard.tapePatternLabel(QuillaryTapePattern::plain), "Plain"},
      {standard.annotationKindLabel(QuillaryAnnotationKind::ink), "Drawings"},
      {standard.annotationKindLabel(QuillaryAnnotationKind::sticky), "Sticky notes"},
      {standard.selectionStyleLabel(QuillarySelectionStyleProperty::fill), "Shape fill"},
      {standard.textLabel(QuillaryTextAction::fontSize), "Text size"},
      {standard.paragraphLabel(QuillaryParagraphAction::alignNatural), "Automatic alignment"},
      {standard.paragraphLabel(QuillaryParagraphAction::outdent), "Decrease indent"},
      {standard.selectionLabel(QuillarySelectionAction::deselect), "Done"},
      {standard.selectionLabel(QuillarySelectionAction::delete_), "Delete"},
      {standard.selectionLabel(QuillarySelectionAction::lock), "Lock image"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.label.toStdString(), row.english);

  // Reuses Row, so the field named english holds the expected Arabic text here.
  const Row arabicRows[] = {
      {arabic.pageMenuLabel(5), "إجراءات الصفحة · الصفحة 5"},
      {arabic.bookmarkActionLabel(5, true), "إزالة الإشارة المرجعية · الصفحة 5"},
      {arabic.searchResultLabel(3, 12, true), "3 / 12+"},
      {arabic.selectedPagesLabel(3), "تم تحديد 3"},
      {arabic.tapePatternLabel(QuillaryTapePattern::checker), "مربعات"},
  };
  for (const Row& row : arabicRows) EXPECT_EQ(row.label.toStdString(), row.english);
}

TEST_F(ChromeConfigurationTest, RepeatedNoteKindsDropOnResolve) {
  const QuillaryChromeConfiguration source(
      {.annotationKinds = {QuillaryAnnotationKind::comment, QuillaryAnnotationKind::highlight,
                           QuillaryAnnotationKind::comment}});
  // The constructor keeps the list as given, repeat included. Resolving removes the repeat, and
  // the order of first appearance stays: comment, then highlight.
  EXPECT_EQ(source.annotationKinds().size(), 3);
  EXPECT_EQ(source.resolve(viewIn("en")).annotationKinds(),
            (QList<QuillaryAnnotationKind>{QuillaryAnnotationKind::comment,
                                           QuillaryAnnotationKind::highlight}));
  // Without a list from the host, eight kinds are offered.
  EXPECT_EQ(QuillaryChromeConfiguration().annotationKinds().size(), 8);
}

TEST_F(ChromeConfigurationTest, AnimationDurationFollowsReducedMotion) {
  const QuillaryChromeConfiguration& configuration =
      QuillaryChromeConfiguration::defaultConfiguration();
  EXPECT_EQ(configuration.animationDuration(&view_), 180ms);
  const QuillaryAnimationStyle style = configuration.animationStyle(&view_);
  EXPECT_EQ(style.duration, 180ms);
  EXPECT_EQ(style.reverseDuration, 180ms);
  EXPECT_EQ(style.curve, QEasingCurve::OutCubic);
  // The configuration object stays the same across this change, so the duration has to be read
  // from the environment at the time of the call and not stored. Both directions drop to zero.
  environment_.setReducedMotion(true);
  EXPECT_EQ(configuration.animationDuration(&view_), 0ms);
  EXPECT_EQ(configuration.animationStyle(&view_).reverseDuration, 0ms);
}

TEST_F(ChromeConfigurationTest, SymbolIconFromTheHostElseTheReadersOwn) {
  int calls = 0;
  // A host builder may decline a symbol by returning nullptr, and the configuration then makes its
  // own icon. This one accepts the pen alone.
  const QuillaryChromeConfiguration host(
      {.symbolIconBuilder = [&calls](QuillaryIconSymbol symbol, std::optional<QColor>, double size,
                                     QWidget* parent) -> QWidget* {
        // Counted before the symbol is checked, so a declined request counts too. That is why the
        // pen and the undo icon together give 2 below.
        ++calls;
        if (symbol != QuillaryIconSymbol::pen) return nullptr;
        auto* label = new QLabel(QStringLiteral("host pen %1").arg(size), parent);
        return label;
      }});
  // Owns the icons created under it, so they are deleted with it at the end of the test.
  QWidget parent;
  auto* pen = qobject_cast<QLabel*>(host.symbolIcon(QuillaryIconSymbol::pen, {}, 24, &parent));
  ASSERT_NE(pen, nullptr);
  EXPECT_EQ(pen->text(), "host pen 24");
  EXPECT_EQ(pen->parent(), &parent);

  auto* fallback = qobject_cast<QuillarySymbolIcon*>(
      host.symbolIcon(QuillaryIconSymbol::undo, QColor(Qt::red), 24, &parent));
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->symbol(), QuillaryIconSymbol::undo);
  // The colour that was passed in has to reach the fallback icon as well, not just the host's
  // builder.
  EXPECT_EQ(fallback->color(), QColor(Qt::red));
  EXPECT_EQ(calls, 2);

  // Created without a parent, so nothing in Qt would delete the icon and the unique_ptr has to own
  // it.
  const std::unique_ptr<QWidget> icon(
      QuillaryChromeConfiguration().symbolIcon(QuillaryIconSymbol::back));
  auto* standard = qobject_cast<QuillarySymbolIcon*>(icon.get());
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->iconSize(), 24);
  EXPECT_EQ(standard->size(), QSize(24, 24));
  // A colour that was not given stays unset in the icon instead of being replaced by a fixed
  // default.
  EXPECT_FALSE(standard->color().has_value());
}

}  // namespace
}  // namespace quillary_vexa
