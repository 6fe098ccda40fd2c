/*
 * Makes the soft fills by taking the light or dark base colour and lowering its alpha to 9%, so
 * what lies beneath shows through.
 */
#include "theme/talvo_page_colors.h"

#include "theme/talvo_colors.h"

namespace talvo {
namespace {
QColor tinted(QRgb base) {
  QColor color = QColor::fromRgba(base);
  color.setAlphaF(0.09f);
  return color;
}
}  // namespace

QColor TalvoPageColors::positiveTint() const {
  return tinted(dark ? TalvoColors::positiveDark : TalvoColors::positive);
}

QColor TalvoPageColors::negativeTint() const {
  return tinted(dark ? TalvoColors::negativeDark : TalvoColors::negative);
}

}  // namespace talvo
