/*
 * Builds the app's light theme and answers which theme applies to a widget. A lookup first asks
 * the widget scope for a theme set through provide, then falls back to one shared default that is
 * built on first use. Callers get references, not copies, so the theme they point to must outlive
 * their use of it.
 */
#include "theme/talvo_theme.h"

#include "theme/talvo_colors.h"
#include "theme/talvo_typography.h"
#include "vexa/ui/view_scope.h"

namespace talvo {
namespace {

QColor c(QRgb rgb) { return QColor::fromRgba(rgb); }

using ThemeScope = vexa::ui::ScopedValue<TalvoThemeData>;

}  // namespace

// The bare names passed to c, such as error or line, are TalvoColors constants, so a local
// variable with such a name would hide one of them.
TalvoThemeData TalvoTheme::_build() {
  using namespace TalvoColors;
  const TalvoTextTheme text = TalvoTypography::textTheme(c(ink));
  // Shared by the filled, outlined and text buttons, which differ only in the colour they put on
  // it.
  const TalvoTextStyle label15 = text.bodyMedium.withWeight(600);
  TalvoThemeData t;
  t.useMaterial3 = true;
  t.standardDensity = true;
  t.fontFamily = QString::fromLatin1(kTalvoFontFamily);
  t.scaffoldBackground = c(page);
  t.textTheme = text;

  TalvoColorScheme& s = t.colorScheme;
  s.brightness = Brightness::light;
  s.primary = c(brand);
  s.onPrimary = c(white);
  s.primaryContainer = c(primaryContainer);
  s.onPrimaryContainer = c(brand);
  s.secondary = c(accent);
  s.onSecondary = c(white);
  s.secondaryContainer = c(secondaryContainer);
  s.onSecondaryContainer = c(onSecondaryContainer);
  s.tertiary = c(accent);
  s.onTertiary = c(white);
  s.error = c(error);
  s.onError = c(white);
  s.errorContainer = c(errorContainer);
  s.onErrorContainer = c(error);
  s.surface = c(white);
  s.onSurface = c(ink);
  s.onSurfaceVariant = c(muted);
  s.outline = c(line);
  s.outlineVariant = c(outlineVariant);
  s.shadow = s.scrim = s.inverseSurface = c(ink);
  s.onInverseSurface = c(white);
  s.inversePrimary = c(inversePrimary);

  // This and the braced values below are filled by position, so they must follow the field order
  // of their structs. Swapping two colours would still compile.
  t.appBar = {c(page), c(ink), 0, 0, false, false, text.titleLarge.withColor(c(ink))};
  t.icon = {22, c(ink)};
  t.card = {c(white), false, 0, 0, 18, {0.7, c(line)}};

  t.filledButton = {c(brand),
                    c(white),
                    label15.withColor(c(white)),
                    QSize(44, 50),
                    QMargins(18, 12, 18, 12),
                    14,
                    0,
                    QColor(),
                    0};
  // Copies the filled style as it stands, so changes to filledButton must come before this line to
  // reach both.
  t.elevatedButton = t.filledButton;
  t.outlinedButton = {QColor(Qt::transparent),
                      c(ink),
                      label15.withColor(c(ink)),
                      QSize(44, 48),
                      QMargins(16, 12, 16, 12),
                      14,
                      1,
                      c(line),
                      0};
  t.textButton = {QColor(Qt::transparent),
                  c(ink),
                  label15.withColor(c(ink)),
                  QSize(44, 44),
                  QMargins(12, 10, 12, 10),
                  14,
                  0,
                  QColor(),
                  0};
  t.iconButtonMinimumSize = QSize(44, 44);
  t.iconButtonForeground = c(ink);

  TalvoInputTheme& in = t.input;
  in.label = in.hint = text.bodyMedium.withColor(c(muted));
  in.error = text.bodySmall.withColor(c(error));
  in.floatingLabel = true;
  in.labelAlignStart = true;
  in.dense = false;
  in.alignLabelWithHint = false;
  in.contentPadding = QMargins(16, 16, 16, 16);
  in.prefixIcon = in.suffixIcon = c(muted);
  in.filled = true;
  in.fill = c(white);
  in.radius = 14;
  in.border = in.enabledBorder = in.disabledBorder = {1, c(line)};
  // Focus shows in the width too, which grows from 1 to 1.5. An error keeps its own colour while
  // focused.
  in.focusedBorder = {1.5, c(brand)};
  in.errorBorder = {1, c(error)};
  in.focusedErrorBorder = {1.5, c(error)};

  t.divider = {c(line), 0.7, 1};
  t.listTile = {c(muted), text.bodyMedium.withColor(c(ink)), text.bodySmall.withColor(c(muted)),
                QMargins(16, 6, 16, 6)};
  t.dialog = {c(white),
              0,
              24,
              false,
              text.titleLarge.withColor(c(ink)),
              text.bodyMedium.withColor(c(muted))};
  t.bottomSheet = {c(white), false, 0, 24, true, c(line), QSize(32, 4), 600};
  t.snackBar = {true, c(ink), text.bodyMedium.withColor(c(white)), 14};
  t.tooltip = {c(ink), 8, text.bodySmall.withColor(c(white))};
  t.progressIndicator = c(brand);
  using K = TalvoPageTransitionKind;
  t.pageTransitions = {K::talvoFade, K::talvoFade, K::talvoFade, K::talvoFade, K::cupertino};
  return t;
}

// The static is initialised once, even with several threads, and lives until the program exits, so
// references and pointers to it stay valid after the call.
const TalvoThemeData& myThemeData() {
  static const TalvoThemeData theme = TalvoTheme::_build();
  return theme;
}

const TalvoThemeData& Theme::of(const QWidget* widget) {
  const TalvoThemeData* found = ThemeScope::maybeOf(widget);
  return found ? *found : myThemeData();
}

// Same lookup and fallback as the overload above, but it also hands the scope a dependant and a
// callback for theme changes.
const TalvoThemeData& Theme::of(const QWidget* widget, QObject* dependant,
                                std::function<void()> onChange) {
  const TalvoThemeData* found = ThemeScope::maybeOf(widget, dependant, std::move(onChange));
  return found ? *found : myThemeData();
}

void Theme::provide(QWidget* host, TalvoThemeData theme) {
  // The scope passes untyped pointers, so both are cast back to the stored type. The result is
  // true when the themes differ, hence the negated equality.
  ThemeScope::provide(host, std::move(theme), [](const void* before, const void* after) {
    return !(*static_cast<const TalvoThemeData*>(before) ==
             *static_cast<const TalvoThemeData*>(after));
  });
}

// Works on its by-value copy, so the caller's theme is untouched. Only the brightness flag
// changes: the scheme's colours stay as they were, and code that reads the flag has to pick its
// own dark values.
TalvoThemeData darkened(TalvoThemeData theme) {
  theme.colorScheme.brightness = Brightness::dark;
  return theme;
}

}  // namespace talvo
