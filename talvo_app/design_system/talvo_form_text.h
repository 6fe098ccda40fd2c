#pragma once

#include "theme/text_style.h"

#include <QColor>
#include <QString>

class QWidget;

namespace talvo {

// A text of the current language; without a text lookup the built-in English of the design
// system's own keys, or the key itself.
QString talvoUiText(const QString& key);
// The text of a count in the current language, in the form the count takes ("1 subject",
// Arabic's dual), its "{n}" filled.
QString talvoUiCount(const QString& key, qint64 n);

// Brand text and muted text in the widget's brightness.
QColor talvoBrandText(const QWidget* widget);
QColor talvoMutedText(const QWidget* widget);
QColor talvoByBrightness(const QWidget* widget, QRgb light, QRgb dark);
TalvoTextStyle talvoStyle(qreal size, int weight, const QColor& color);

// Lets presses on the pieces inside a tap area reach the tap area.
void passTapsThrough(QWidget* tapArea);

}  // namespace talvo
