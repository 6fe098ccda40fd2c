#pragma once

// Small pieces the sign-in and profile pages share.

#include "theme/text_style.h"

#include <QString>

class QScrollArea;
class QWidget;

namespace talvo {

// The text of a key in the current language; a key the file lacks shows itself.
QString authText(const QString& key);

// A page heading: the title and, when given, the muted subtitle under it, centred.
QWidget* authHeading(const QString& title, const QString& subtitle, const QWidget* context);

// Puts `content` into `scroll` so that both let the page's own colour show through.
void authTransparentScroll(QScrollArea* scroll, QWidget* content);

// Sizes of the sign-in pages in the ambient colours.
TalvoTextStyle authTitleStyle(const QWidget* context);
TalvoTextStyle authBodyStyle(const QWidget* context, qreal size = 16);

}  // namespace talvo
