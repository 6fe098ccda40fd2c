/*
 * Gives the close button's tooltip in Arabic, or in English for other languages.
 */
#include "vexa/ui/toolkit_strings.h"

namespace vexa::ui {

QString closeButtonTooltip(const QLocale& locale) {
  if (locale.language() == QLocale::Arabic) return QStringLiteral("إغلاق");
  return QStringLiteral("Close");
}

}  // namespace vexa::ui
