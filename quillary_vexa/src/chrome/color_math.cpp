/*
 * Converts packed ARGB colours to fractions, luminance, HSV and hexadecimal text, and back. The
 * three helpers at the top carry the conversions: `channel` unpacks a byte, `linearised` prepares
 * it for luminance and `byte` packs a fraction again. The functions keep no changing state, so
 * they can be called in any order.
 */
#include "chrome/color_math.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quillary_vexa {
namespace {

double channel(quint32 argb, int shift) { return ((argb >> shift) & 0xFF) / 255.0; }

double linearised(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Clamping keeps an out-of-range fraction from spilling into the neighbouring channel once
// shifted. Halves round up: 0.5 gives 127.5 and so 128.
quint32 byte(double fraction) {
  return static_cast<quint32>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255));
}

}  // namespace

double quillaryRelativeLuminance(quint32 argb) {
  return 0.2126 * linearised(channel(argb, 16)) + 0.7152 * linearised(channel(argb, 8)) +
         0.0722 * linearised(channel(argb, 0));
}

// Near this luminance L the WCAG contrast with black, (L + 0.05) / 0.05, equals that with white,
// 1.05 / (L + 0.05), both about 4.6.
bool quillaryDarkContentOn(quint32 argb) { return quillaryRelativeLuminance(argb) > 0.179; }

QuillaryHsv quillaryHsvFromColor(quint32 argb) {
  const double r = channel(argb, 16), g = channel(argb, 8), b = channel(argb, 0);
  const double max = std::max({r, g, b});
  const double chroma = max - std::min({r, g, b});
  double hue = 0;
  // Greys have no chroma to divide by and keep hue 0.
  if (chroma > 0) {
    if (max == r) {
      hue = 60 * std::fmod((g - b) / chroma, 6.0);
    } else if (max == g) {
      hue = 60 * ((b - r) / chroma + 2);
    } else {
      hue = 60 * ((r - g) / chroma + 4);
    }
    // `fmod` keeps the sign, so reds leaning to blue come out negative: 0xFFFF0080 gives about -30
    // and becomes 330.
    if (hue < 0) hue += 360;
  }
  return QuillaryHsv{hue, max == 0 ? 0 : chroma / max, max, channel(argb, 24)};
}

// Hue 210 with saturation and value 1 gives chroma 1, x 0.5 and m 0, so 0xFF0080FF when opaque.
// Hue 360 reaches the last branch with x 0 and gives the same red as hue 0.
quint32 quillaryColorFromHsv(const QuillaryHsv& hsv) {
  const double hue = std::clamp(hsv.hue, 0.0, 360.0);
  const double chroma = hsv.saturation * hsv.value;
  const double x = chroma * (1 - std::abs(std::fmod(hue / 60, 2.0) - 1));
  const double m = hsv.value - chroma;
  double r = 0, g = 0, b = 0;
  if (hue < 60) {
    r = chroma, g = x;
  } else if (hue < 120) {
    r = x, g = chroma;
  } else if (hue < 180) {
    g = chroma, b = x;
  } else if (hue < 240) {
    g = x, b = chroma;
  } else if (hue < 300) {
    r = x, b = chroma;
  } else {
    r = chroma, b = x;
  }
  return byte(hsv.alpha) << 24 | byte(r + m) << 16 | byte(g + m) << 8 | byte(b + m);
}

QString quillaryHexText(quint32 argb) {
  return QStringLiteral("%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<quint32> quillaryParseHex(const QString& text) {
  static const QRegularExpression sixDigits(QStringLiteral("^[0-9a-fA-F]{6}$"));
  QString digits = text.trimmed();
  if (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
  if (!sixDigits.match(digits).hasMatch()) return std::nullopt;
  return 0xFF000000u | digits.toUInt(nullptr, 16);
}

quint32 quillaryTapeInk(quint32 tapeArgb) {
  return quillaryTapeInk(tapeArgb, quillaryRelativeLuminance(tapeArgb));
}

quint32 quillaryTapeInk(quint32 tapeArgb, double luminance) {
  const bool light = luminance > 0.35;
  // White tape gives 0.72, so 184 per channel; black tape gives 0.35, so 89.
  const auto ink = [light](double c) { return byte(light ? c * 0.72 : c * 0.65 + 0.35); };
  return 0xFF000000u | ink(channel(tapeArgb, 16)) << 16 | ink(channel(tapeArgb, 8)) << 8 |
         ink(channel(tapeArgb, 0));
}

}  // namespace quillary_vexa
