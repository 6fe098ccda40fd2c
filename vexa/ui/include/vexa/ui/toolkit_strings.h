#pragma once

#include <QLocale>
#include <QString>

namespace vexa::ui {

// The toolkit's own texts for its standard controls, in the locale's language (English unless
// the toolkit knows the language).
QString closeButtonTooltip(const QLocale& locale);

}  // namespace vexa::ui
