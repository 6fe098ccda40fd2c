#pragma once

// Small pieces the sign-in and profile pages share.

#include "theme/text_style.h"

#include <QString>

#include <functional>

class QPainter;
class QPainterPath;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace talvo {

class TalvoButton;

// The text of a key in the current language; a key the file lacks shows itself.
QString authText(const QString& key);

// A page heading: the title and, when given, the muted subtitle under it, centred.
QWidget* authHeading(const QString& title, const QString& subtitle, const QWidget* context);

// Puts `content` into `scroll` so that both let the page's own colour show through.
void authTransparentScroll(QScrollArea* scroll, QWidget* content);

// The column of a page's body: no margins and no spacing of its own.
QVBoxLayout* authColumn(QWidget* body);

// A page's main button: accent and full width, named `objectName`; a page without a fixed
// label sets it as it rebuilds.
TalvoButton* authMainButton(const QString& objectName, const QString& label = {},
                            std::function<void()> onPressed = {});

// Paints the rounded box of a field (the error colour outlines it when `error`) over all of
// `box`, with `painter` antialiased; answers the outline for what is drawn over it.
QPainterPath authPaintFieldBox(QPainter& painter, const QWidget* box, bool error = false);

// Sizes of the sign-in pages in the ambient colours.
TalvoTextStyle authTitleStyle(const QWidget* context);
TalvoTextStyle authBodyStyle(const QWidget* context, qreal size = 16);

}  // namespace talvo
