/*
 * Resolves the packed palette into QColor values for one brightness. Ink, accent and error have a
 * single value and ignore the flag, while brand, one colour in light, splits into separate text
 * and fill colours in dark.
 */
#include "theme/talvo_colors.h"

namespace talvo {

TalvoTokens TalvoTokens::forDark(bool dark) {
  namespace C = TalvoColors;
  auto c = [](QRgb rgb) { return QColor::fromRgba(rgb); };
  TalvoTokens t;
  t.brandText = c(dark ? C::brandDarkText : C::brand);
  t.brandFill = c(dark ? C::brandDarkFill : C::brand);
  t.ink = c(C::ink);
  t.muted = c(dark ? C::mutedDark : C::muted);
  t.line = c(dark ? C::lineDark : C::line);
  t.tint = c(dark ? C::tintDark : C::tint);
  t.surface = c(dark ? C::surfaceDark : C::surface);
  t.page = c(dark ? C::pageDark : C::page);
  t.accent = c(C::accent);
  t.error = c(C::error);
  t.positive = c(dark ? C::positiveDark : C::positive);
  t.negative = c(dark ? C::negativeDark : C::negative);
  t.trail = c(dark ? C::trailDark : C::trail);
  return t;
}

}  // namespace talvo
