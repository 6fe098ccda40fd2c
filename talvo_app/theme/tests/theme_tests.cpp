/*
 * Pins the values the theme hands out and checks how widgets find them. The colour and type-scale
 * tests walk tables whose rows name a role or slot, so a failure points at one entry, while the
 * theme test reads single settings from the shared theme object. The ambient-theme and font tests
 * call ensureApplication() first, because widgets and the font database need a running Qt
 * application. Changing a design value on purpose means changing its expected number here too.
 */
#include "config/package_info.h"
#include "theme/app_colors.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_fonts.h"
#include "theme/talvo_page_colors.h"
#include "theme/talvo_theme.h"
#include "theme/talvo_typography.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QFontDatabase>
#include <QWidget>

#include <gtest/gtest.h>

namespace talvo {
namespace {

TEST(TalvoColorTokens, LightAndDarkColumns) {
  const TalvoTokens light = TalvoTokens::forDark(false);
  const TalvoTokens dark = TalvoTokens::forDark(true);
  struct Row {
    const char* role;
    // A pointer to member lets one row read the same role from both token sets, so the light and
    // dark columns can't drift onto different fields.
    QColor TalvoTokens::*field;
    QRgb light, dark;
  };
  const Row rows[] = {
      {"brand text", &TalvoTokens::brandText, 0xFF291338, 0xFFEDEAF2},
      {"brand fill", &TalvoTokens::brandFill, 0xFF291338, 0xFF4E2A6A},
      {"ink", &TalvoTokens::ink, 0xFF1A1A2E, 0xFF1A1A2E},
      {"muted", &TalvoTokens::muted, 0xFF6C757D, 0xFF9CA3AF},
      {"line", &TalvoTokens::line, 0xFFE6E3EC, 0xFF332E40},
      {"tint", &TalvoTokens::tint, 0xFFF7F3FA, 0xFF3D1D54},
      {"surface", &TalvoTokens::surface, 0xFFFFFFFF, 0xFF221E2E},
      {"page", &TalvoTokens::page, 0xFFF4F2F8, 0xFF15131C},
      {"accent", &TalvoTokens::accent, 0xFFE75936, 0xFFE75936},
      {"error", &TalvoTokens::error, 0xFFE04848, 0xFFE04848},
      {"positive", &TalvoTokens::positive, 0xFF23734F, 0xFF8BD1AD},
      {"negative", &TalvoTokens::negative, 0xFFB3261E, 0xFFFFB4AB},
      {"trail", &TalvoTokens::trail, 0xFF4B4B5C, 0xFFEDEAF2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.role);
    EXPECT_EQ((light.*row.field).rgba(), row.light);
    EXPECT_EQ((dark.*row.field).rgba(), row.dark);
  }
}

TEST(TalvoColorTokens, TintsKeepTheBaseColourAtAlpha009) {
  for (bool dark : {false, true}) {
    const TalvoPageColors colors{dark};
    const QColor positive = QColor::fromRgba(dark ? 0xFF8BD1AD : 0xFF23734F);
    const QColor negative = QColor::fromRgba(dark ? 0xFFFFB4AB : 0xFFB3261E);
    // rgb() reports the colour as opaque, so this compares only red, green and blue; the tint's
    // alpha is checked separately below.
    EXPECT_EQ(colors.positiveTint().rgb(), positive.rgb());
    EXPECT_EQ(colors.negativeTint().rgb(), negative.rgb());
    // The tolerance leaves room for alpha held in 8 bits: 0.09 x 255 = 22.95 rounds to 23, which
    // reads back as about 0.0902.
    EXPECT_NEAR(colors.positiveTint().alphaF(), 0.09, 0.002);
    EXPECT_NEAR(colors.negativeTint().alphaF(), 0.09, 0.002);
  }
}

TEST(TalvoTypographyScale, SizesWeightsAndExactHeightFactors) {
  const QColor colour(0x12, 0x34, 0x56);
  const TalvoTextTheme t = TalvoTypography::textTheme(colour);
  struct Row {
    const char* slot;
    // A reference into `t`, not a copy, so `t` has to outlive the table.
    const TalvoTextStyle& style;
    qreal size;
    int weight;
    // The quotient line / size written out as a double, such as 42 / 34 for displayLarge; a
    // rounded literal like 1.235 would fail the exact comparison below.
    double height;
    int line;
  };
  const Row rows[] = {
      {"displayLarge", t.displayLarge, 34, 700, 1.2352941176470589, 42},
      {"displayMedium", t.displayMedium, 26, 700, 1.3076923076923077, 34},
      {"headlineMedium", t.headlineMedium, 21, 700, 1.380952380952381, 29},
      {"titleLarge", t.titleLarge, 18, 600, 1.4444444444444444, 26},
      {"bodyLarge", t.bodyLarge, 16, 400, 1.5625, 25},
      {"bodyMedium", t.bodyMedium, 15, 400, 1.6, 24},
      {"bodySmall", t.bodySmall, 13, 400, 1.4615384615384615, 19},
      {"labelLarge", t.labelLarge, 13, 500, 1.3846153846153846, 18},
      {"labelSmall", t.labelSmall, 11, 600, 1.4545454545454546, 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.slot);
    EXPECT_EQ(row.style.family, "IBM Plex Sans Arabic");
    EXPECT_EQ(row.style.size, row.size);
    EXPECT_EQ(row.style.weight, row.weight);
    EXPECT_EQ(row.style.height, row.height);  // exact, not approximately
    // Multiplying the factor back by the size may round in the last bit, so this check allows a
    // few units in the last place, unlike the one on the factor.
    EXPECT_DOUBLE_EQ(row.style.lineHeight(), row.line);
    EXPECT_EQ(row.style.color, colour);
  }
}

TEST(TalvoThemeData, BuiltOnceWithTheLightSettings) {
  const TalvoThemeData& first = myThemeData();
  // Compares addresses, not values: a theme rebuilt on a second read would be equal but would fail
  // here.
  EXPECT_EQ(&first, &myThemeData());
  EXPECT_EQ(first.colorScheme.brightness, Brightness::light);
  // This and the next three colours repeat the light column of the token table: page, ink, brand
  // fill and accent.
  EXPECT_EQ(first.scaffoldBackground.rgba(), 0xFFF4F2F8u);
  EXPECT_EQ(first.textTheme.bodyMedium.color.rgba(), 0xFF1A1A2Eu);
  EXPECT_EQ(first.colorScheme.primary.rgba(), 0xFF291338u);
  EXPECT_EQ(first.colorScheme.secondary.rgba(), 0xFFE75936u);
  EXPECT_EQ(first.colorScheme.inversePrimary.rgba(), 0xFFB08FC9u);
  EXPECT_EQ(first.filledButton.minimumSize, QSize(44, 50));
  EXPECT_EQ(first.filledButton.padding, QMargins(18, 12, 18, 12));
  EXPECT_EQ(first.outlinedButton.minimumSize, QSize(44, 48));
  EXPECT_EQ(first.outlinedButton.borderWidth, 1);
  EXPECT_EQ(first.textButton.minimumSize, QSize(44, 44));
  EXPECT_EQ(first.input.focusedBorder.width, 1.5);
  EXPECT_EQ(first.input.focusedBorder.color.rgba(), 0xFF291338u);
  EXPECT_EQ(first.card.radius, 18);
  EXPECT_EQ(first.card.border.width, 0.7);
  EXPECT_EQ(first.dialog.radius, 24);
  EXPECT_EQ(first.bottomSheet.maxWidth, 600);
  EXPECT_EQ(first.bottomSheet.dragHandleSize, QSize(32, 4));
  EXPECT_EQ(first.icon.size, 22);
  EXPECT_EQ(first.pageTransitions.linux_, TalvoPageTransitionKind::talvoFade);
  EXPECT_EQ(first.pageTransitions.iOS, TalvoPageTransitionKind::cupertino);
  EXPECT_EQ(AppRadius::borderMd(), TalvoBorderRadius::circular(12));
  // The radius is also handed out by reference to one shared object, so repeated reads give the
  // same address.
  EXPECT_EQ(&AppRadius::borderMd(), &AppRadius::borderMd());
}

TEST(TalvoAmbientTheme, NearestScopeElseTheAppTheme) {
  vexa::ui::testing::ensureApplication();
  QWidget root;
  // Every widget below has `root` as its direct or indirect parent, so Qt deletes them when `root`
  // leaves scope.
  auto* darkHost = new QWidget(&root);
  auto* inside = new QWidget(darkHost);
  auto* outside = new QWidget(&root);
  // With no theme provided yet, the lookup returns the application theme itself rather than a
  // copy.
  EXPECT_EQ(&Theme::of(inside), &myThemeData());
  Theme::provide(darkHost, darkened(myThemeData()));
  EXPECT_TRUE(Theme::isDark(inside));
  // `outside` is a sibling of `darkHost`, not a descendant, so the dark theme must not reach it.
  EXPECT_FALSE(Theme::isDark(outside));
  EXPECT_EQ(AppColors::of(outside).surface().rgba(), 0xFFFFFFFFu);

  int told = 0;
  // Registers `inside` as a dependant; it sits below `darkHost`, so the theme it depends on is the
  // one provided there.
  Theme::of(inside, inside, [&told] { ++told; });
  // darkened() returns a new object here, so staying silent takes a comparison by value, not by
  // address.
  Theme::provide(darkHost, darkened(myThemeData()));  // the same theme: nobody is told
  EXPECT_EQ(told, 0);
  Theme::provide(darkHost, myThemeData());
  // Checked straight after provide() with no event loop in between, so the callback has to run
  // within that call.
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(Theme::isDark(inside));
}

TEST(TalvoFontLoading, BundledFamilyElseTheFallback) {
  vexa::ui::testing::ensureApplication();
  const vexa::InMemoryAssetBundle empty;
  // A bundle without the font files must yield the configured fallback family rather than an
  // error.
  EXPECT_EQ(loadTalvoFonts(empty), buildSettings().fallbackFontFamily);

  const vexa::FolderAssetBundle bundled(TALVO_TEST_ASSET_DIR);
  // Checks each file by key before loading the family, so a missing asset is reported by name
  // instead of only as a wrong family below.
  for (const QString& key : talvoFontAssetKeys()) {
    EXPECT_TRUE(bundled.load(key.toStdString()).has_value()) << key.toStdString();
  }
  EXPECT_TRUE(bundled.load("assets/fonts/IBMPlexSansArabic-LICENSE.txt").has_value());
  EXPECT_EQ(loadTalvoFonts(bundled), QString::fromLatin1(kTalvoFontFamily));
  // The returned name alone doesn't prove registration, so the font database is asked as well.
  EXPECT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(kTalvoFontFamily)));
}

}  // namespace
}  // namespace talvo
