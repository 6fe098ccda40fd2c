#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillary_vexa {

// The reader chrome's colour arithmetic, in one place: contrast on coloured fills, the picker's
// HSV form, hexadecimal texts and the tape preview's ink. Colours are 32-bit ARGB values.

// A colour in the hexcone model: hue in degrees [0, 360], saturation and value (brightness) in
// [0, 1], alpha in [0, 1].
struct QuillaryHsv {
  double hue = 0;
  double saturation = 0;
  double value = 0;
  double alpha = 1;

  bool operator==(const QuillaryHsv&) const = default;
};

// Relative luminance of the colour's red, green and blue (WCAG 2.0; alpha ignored).
double quillaryRelativeLuminance(quint32 argb);
// Whether text or a tick on a fill of this colour is black (luminance above 0.179) rather
// than white.
bool quillaryDarkContentOn(quint32 argb);

QuillaryHsv quillaryHsvFromColor(quint32 argb);
quint32 quillaryColorFromHsv(const QuillaryHsv& hsv);

// Six upper-case hexadecimal digits of the red, green and blue (0xFF295CDB gives "295CDB").
QString quillaryHexText(quint32 argb);
// The red, green and blue of a typed hex text: trimmed, one leading "#" removed, then exactly
// six hexadecimal digits; nothing otherwise. The result is opaque.
std::optional<quint32> quillaryParseHex(const QString& text);

// The opaque ink drawn over tape of this colour: darker on light tape (luminance above 0.35),
// lighter on dark tape, each channel rounded to a whole 255th.
quint32 quillaryTapeInk(quint32 tapeArgb);
// The same rule for a luminance already known (the test is strictly above 0.35).
quint32 quillaryTapeInk(quint32 tapeArgb, double luminance);

}  // namespace quillary_vexa
