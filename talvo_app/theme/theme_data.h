/*
 * Holds the whole look of the application as plain value types, with no behaviour beyond
 * comparison and a brightness test. The small structs for colours, text and single components are
 * gathered in TalvoThemeData, which can be copied and altered freely. Each struct's equality is
 * defaulted, so comparing two themes descends through all their parts and a newly added member
 * takes part by itself. Numbers and flags mostly have neutral defaults, while a colour left unset
 * is an invalid QColor.
 */
#pragma once

#include "theme/text_style.h"

#include <QColor>
#include <QMargins>
#include <QSize>

#include <optional>

namespace talvo {

enum class Brightness { light, dark };

struct TalvoColorScheme {
  Brightness brightness = Brightness::light;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, onSurfaceVariant;
  QColor outline, outlineVariant;
  QColor shadow, scrim, inverseSurface, onInverseSurface, inversePrimary;

  // Reads only the flag and never looks at the colours, so a scheme can report dark while still
  // holding its light colours.
  bool isDark() const { return brightness == Brightness::dark; }
  bool operator==(const TalvoColorScheme&) const = default;
};

// The nine slots of the type scale; the remaining slots of a full text theme keep the
// default style in the theme's family (`fallback`).
struct TalvoTextTheme {
  TalvoTextStyle displayLarge, displayMedium, headlineMedium, titleLarge;
  TalvoTextStyle bodyLarge, bodyMedium, bodySmall, labelLarge, labelSmall;
  // TalvoTypography sets this to size 14, weight 400 and height 0, so its line comes from the
  // font's metrics instead of a fixed factor.
  TalvoTextStyle fallback;
  bool operator==(const TalvoTextTheme&) const = default;
};

// The look of one button: the theme's filled, outlined and text buttons, and the primary and
// link styles screens hand to their own buttons.
struct TalvoButtonStyle {
  QColor background;  // transparent: no fill
  QColor foreground;
  TalvoTextStyle label;
  // A default QSize is (-1, -1), so a style that leaves this unset asks for the full available
  // width.
  QSize minimumSize;  // width < 0: the full available width
  QMargins padding;
  qreal radius = 0;
  qreal borderWidth = 0;  // 0: no border
  QColor borderColor;
  qreal elevation = 0;
  bool operator==(const TalvoButtonStyle&) const = default;
};

struct TalvoBorderSide {
  qreal width = 0;
  QColor color;
  bool operator==(const TalvoBorderSide&) const = default;
};

struct TalvoAppBarTheme {
  QColor background, foreground;
  qreal elevation = 0, scrolledUnderElevation = 0;
  bool surfaceTint = false, centerTitle = false;
  TalvoTextStyle title;
  bool operator==(const TalvoAppBarTheme&) const = default;
};

struct TalvoIconTheme {
  // A default for themes that set nothing; the application theme uses 22.
  qreal size = 24;
  QColor color;
  bool operator==(const TalvoIconTheme&) const = default;
};

struct TalvoCardTheme {
  QColor color;
  bool surfaceTint = false;
  qreal elevation = 0, margin = 0, radius = 0;
  TalvoBorderSide border;
  bool operator==(const TalvoCardTheme&) const = default;
};

struct TalvoInputTheme {
  // The hint colour also tints the broken-image icon in AppNetworkImage, so changing it shows
  // outside input fields.
  TalvoTextStyle label, hint, error;
  bool floatingLabel = true, labelAlignStart = true, dense = false, alignLabelWithHint = false;
  QMargins contentPadding;
  QColor prefixIcon, suffixIcon, fill;
  bool filled = true;
  qreal radius = 0;
  // One side per state, each with its own width and colour and none inherited from `border`; a
  // side left unset has width 0.
  TalvoBorderSide border, enabledBorder, disabledBorder, focusedBorder, errorBorder,
      focusedErrorBorder;
  bool operator==(const TalvoInputTheme&) const = default;
};

struct TalvoDividerTheme {
  QColor color;
  qreal thickness = 0, space = 0;
  bool operator==(const TalvoDividerTheme&) const = default;
};

struct TalvoListTileTheme {
  QColor icon;
  TalvoTextStyle title, subtitle;
  QMargins contentPadding;
  bool operator==(const TalvoListTileTheme&) const = default;
};

struct TalvoDialogTheme {
  QColor background;
  qreal elevation = 0, radius = 0;
  bool surfaceTint = false;
  TalvoTextStyle title, content;
  bool operator==(const TalvoDialogTheme&) const = default;
};

struct TalvoBottomSheetTheme {
  QColor background;
  bool surfaceTint = false;
  qreal elevation = 0, topRadius = 0;
  bool showDragHandle = false;
  QColor dragHandle;
  // Unset, this is the invalid size (-1, -1), so a theme that shows the handle needs to give it a
  // size.
  QSize dragHandleSize;
  qreal maxWidth = 0;
  bool operator==(const TalvoBottomSheetTheme&) const = default;
};

struct TalvoSnackBarTheme {
  bool floating = false;
  QColor background;
  TalvoTextStyle content;
  qreal radius = 0;
  bool operator==(const TalvoSnackBarTheme&) const = default;
};

struct TalvoTooltipTheme {
  QColor background;
  qreal radius = 0;
  TalvoTextStyle text;
  bool operator==(const TalvoTooltipTheme&) const = default;
};

// Which page transition pages without their own get, per platform group.
enum class TalvoPageTransitionKind { talvoFade, cupertino };

struct TalvoPageTransitions {
  // The trailing underscore in `linux_` avoids the `linux` macro that GNU-style compilers may
  // predefine. These members have no defaults of their own.
  TalvoPageTransitionKind android, macOS, windows, linux_, iOS;
  bool operator==(const TalvoPageTransitions&) const = default;
};

// The application theme: what screens and components read from the ambient theme.
struct TalvoThemeData {
  bool useMaterial3 = true;
  bool standardDensity = true;
  QString fontFamily;
  QColor scaffoldBackground;
  TalvoColorScheme colorScheme;
  TalvoTextTheme textTheme;
  TalvoAppBarTheme appBar;
  TalvoIconTheme icon;
  TalvoCardTheme card;
  // The four kinds share one type, so a style can be copied from one to another and then adjusted.
  TalvoButtonStyle filledButton, elevatedButton, outlinedButton, textButton;
  QSize iconButtonMinimumSize;
  QColor iconButtonForeground;
  TalvoInputTheme input;
  TalvoDividerTheme divider;
  TalvoListTileTheme listTile;
  TalvoDialogTheme dialog;
  TalvoBottomSheetTheme bottomSheet;
  TalvoSnackBarTheme snackBar;
  TalvoTooltipTheme tooltip;
  QColor progressIndicator;
  // The braces zero the enum members, which makes each platform start as talvoFade, the first
  // enumerator; without them the values would be indeterminate.
  TalvoPageTransitions pageTransitions{};

  // Sizes compare exactly, without tolerance, and QColor equality includes the colour spec, so the
  // same shade stored as HSV and as RGB counts as different.
  bool operator==(const TalvoThemeData&) const = default;
};

}  // namespace talvo
