/*
 * Keeps the palette as compile-time packed integers and declares the struct that carries it as
 * QColor values. Constants with a Dark partner are paired up by forDark, which picks one of the
 * two for each role; the rest have one value for both modes.
 */
#pragma once

#include <QColor>
#include <QRgb>

namespace talvo {

// The colour tokens, light and dark. The app shows the light column; a component picks the
// dark one when the ambient colour scheme is dark.
namespace TalvoColors {
// QRgb packs a colour as 0xAARRGGBB: here alpha is FF, red 29, green 13 and blue 38. Keep the
// leading FF, since QColor::fromRgba honours alpha and a value without it would be fully
// transparent.
inline constexpr QRgb brand = 0xFF291338;
inline constexpr QRgb brandDarkText = 0xFFEDEAF2;
inline constexpr QRgb brandDarkFill = 0xFF4E2A6A;
inline constexpr QRgb ink = 0xFF1A1A2E;
inline constexpr QRgb muted = 0xFF6C757D;
inline constexpr QRgb mutedDark = 0xFF9CA3AF;
inline constexpr QRgb line = 0xFFE6E3EC;
inline constexpr QRgb lineDark = 0xFF332E40;
inline constexpr QRgb tint = 0xFFF7F3FA;
inline constexpr QRgb tintDark = 0xFF3D1D54;
inline constexpr QRgb surface = 0xFFFFFFFF;
inline constexpr QRgb surfaceDark = 0xFF221E2E;
inline constexpr QRgb page = 0xFFF4F2F8;
inline constexpr QRgb pageDark = 0xFF15131C;
inline constexpr QRgb accent = 0xFFE75936;
inline constexpr QRgb error = 0xFFE04848;
inline constexpr QRgb positive = 0xFF23734F;
inline constexpr QRgb positiveDark = 0xFF8BD1AD;
inline constexpr QRgb negative = 0xFFB3261E;
inline constexpr QRgb negativeDark = 0xFFFFB4AB;
inline constexpr QRgb trail = 0xFF4B4B5C;
inline constexpr QRgb trailDark = 0xFFEDEAF2;

// From here on the constants have no dark partner and no role in TalvoTokens.
inline constexpr QRgb statusAmber = 0xFFE8920B;
inline constexpr QRgb statusAmberFill = 0xFFFDF3DF;
inline constexpr QRgb infoBlue = 0xFF3B82C4;
inline constexpr QRgb infoBlueFill = 0xFFE8F1FA;
inline constexpr QRgb offlineRed = 0xFFE74C3C;
inline constexpr QRgb onlineGreen = 0xFF2ECC71;
inline constexpr QRgb primaryContainer = 0xFFECE3F3;
inline constexpr QRgb secondaryContainer = 0xFFFFE9E1;
inline constexpr QRgb onSecondaryContainer = 0xFFC2421F;
inline constexpr QRgb errorContainer = 0xFFFCEAEA;
inline constexpr QRgb outlineVariant = 0xFFD5D2DE;
inline constexpr QRgb inversePrimary = 0xFFB08FC9;
inline constexpr QRgb white = 0xFFFFFFFF;
}  // namespace TalvoColors

// The token roles resolved for one brightness.
struct TalvoTokens {
  // A default-made TalvoTokens holds invalid colours until forDark fills them.
  QColor brandText, brandFill, ink, muted, line, tint, surface, page, accent, error, positive,
      negative, trail;

  static TalvoTokens forDark(bool dark);
};

}  // namespace talvo
