#pragma once

#include "chrome/editor_chrome.h"

#include <QColor>

#include <functional>

class QPushButton;
class QSize;
class QWidget;

namespace quillary_vexa {

// The configuration's colours, with the theme's where the host gives none.
QColor quillaryForeground(const QuillaryChromeConfiguration& configuration, const QWidget* view);
QColor quillarySurface(const QuillaryChromeConfiguration& configuration, const QWidget* view);
// Unselected outlines: the configuration's outline colour, else a faint on-surface one.
QColor quillaryOutline(const QuillaryChromeConfiguration& configuration, const QWidget* view);
QColor quillaryAccent(const QuillaryChromeConfiguration& configuration, double alpha = 1);
// A colour as a style sheet takes it, alpha first.
QString quillaryArgb(const QColor& color);
// The style sheet of a choice chip: accent-filled and outlined when selected, else bare; a
// padded chip keeps 12 px beside its text.
QString quillaryChipStyle(const QuillaryChromeConfiguration& configuration, const QWidget* view,
                          bool selected, double fillAlpha = 0.12, bool padded = true);

// A measure and its unit ("24 pt") that keep that order when set in right-to-left text, where
// the bidirectional rules would otherwise put the Latin unit before the number.
QString quillaryPointText(const QString& number, Qt::LayoutDirection direction);

// A flat button that never takes the keyboard focus; `size` fixes its size when valid.
QPushButton* quillaryFlatButton(QWidget* parent, const QSize& size);
// The tooltip doubles as the accessible name; "selected" is read by accessibility and tests.
void quillaryMark(QWidget* control, const QString& label, bool selected);
// A 1-high horizontal rule across its parent's width.
QWidget* quillaryHorizontalDivider(const QuillaryChromeConfiguration& configuration, QWidget* parent);

// A title with a Close button (the toolkit's close text) calling `onClose`.
QWidget* quillaryHeading(const QuillaryChromeConfiguration& configuration, const QString& title,
                         std::function<void()> onClose, QWidget* parent);

}  // namespace quillary_vexa
