/*
 * Turns the chrome configuration into colours, style sheet text and small ready-made widgets. The
 * colour functions are the base: they take the configured value, or derive one from a widget's
 * palette for the foreground, surface and outline, and the chip, divider and heading code formats
 * their results into style sheets. The widget makers return objects created under the given
 * parent, so Qt's parent-child ownership deletes them and callers only place them.
 */
#include "chrome/chrome_style.h"

#include "vexa/ui/toolkit_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace quillary_vexa {

// `view` is dereferenced only when the configuration gives no colour, so a null one fails just in
// that case. The palette is read at the moment of the call; a later palette change does not reach
// text already built from it.
QColor quillaryForeground(const QuillaryChromeConfiguration& configuration, const QWidget* view) {
  return configuration.foregroundColor() ? QColor::fromRgba(*configuration.foregroundColor())
                                         : view->palette().color(QPalette::WindowText);
}

QColor quillarySurface(const QuillaryChromeConfiguration& configuration, const QWidget* view) {
  return configuration.surfaceColor() ? QColor::fromRgba(*configuration.surfaceColor())
                                      : view->palette().color(QPalette::Window);
}

QColor quillaryOutline(const QuillaryChromeConfiguration& configuration, const QWidget* view) {
  if (configuration.outlineColor()) return QColor::fromRgba(*configuration.outlineColor());
  QColor faint = view->palette().color(QPalette::WindowText);
  faint.setAlphaF(0.12);
  return faint;
}

QString quillaryPointText(const QString& number, Qt::LayoutDirection direction) {
  const QString text = number + QStringLiteral(" pt");
  if (direction != Qt::RightToLeft) return text;
  // A left-to-right mark before the number makes it and the unit one left-to-right run (Qt's
  // text layout does not honour the isolate controls).
  return QChar(0x200E) + text;
}

QColor quillaryAccent(const QuillaryChromeConfiguration& configuration, double alpha) {
  QColor accent = QColor::fromRgba(configuration.accentColor());
  // Multiplies instead of replacing, so an accent that is already translucent stays so: an accent
  // alpha of 0.5 with `alpha` 0.12 ends at 0.06.
  accent.setAlphaF(accent.alphaF() * alpha);
  return accent;
}

QString quillaryArgb(const QColor& color) { return color.name(QColor::HexArgb); }

QString quillaryChipStyle(const QuillaryChromeConfiguration& configuration, const QWidget* view,
                          bool selected, double fillAlpha, bool padded) {
  // `fillAlpha` thins only the selected fill; the selected outline uses the accent with its own
  // alpha. All three texts go to one `arg` call, which fills the places in a single pass. The
  // radius and the outline width are the same in both states, so selecting a chip does not change
  // its size.
  return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 10px;%3 }")
      .arg(selected ? quillaryArgb(quillaryAccent(configuration, fillAlpha)) : QStringLiteral("transparent"),
           quillaryArgb(selected ? quillaryAccent(configuration) : quillaryOutline(configuration, view)),
           padded ? QStringLiteral(" padding: 0 12px;") : QString());
}

QPushButton* quillaryFlatButton(QWidget* parent, const QSize& size) {
  auto* button = new QPushButton(parent);
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
  // A default `QSize()` is (-1, -1) and so not valid, which leaves the size to the button's layout
  // and hint.
  if (size.isValid()) button->setFixedSize(size);
  return button;
}

void quillaryMark(QWidget* control, const QString& label, bool selected) {
  control->setToolTip(label);
  control->setAccessibleName(label);
  control->setProperty("selected", selected);
}

QWidget* quillaryHorizontalDivider(const QuillaryChromeConfiguration& configuration, QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setObjectName(QStringLiteral("quillary-divider"));
  line->setFixedHeight(1);
  line->setAttribute(Qt::WA_StyledBackground);
  // The outline may come from the palette of `parent`, so `parent` must not be null when no
  // outline colour is configured.
  line->setStyleSheet(QStringLiteral("background: %1;").arg(quillaryOutline(configuration, parent).name(QColor::HexArgb)));
  return line;
}

QWidget* quillaryHeading(const QuillaryChromeConfiguration& configuration, const QString& title,
                         std::function<void()> onClose, QWidget* parent) {
  auto* heading = new QWidget(parent);
  heading->setObjectName(QStringLiteral("quillary-heading"));
  auto* line = new QHBoxLayout(heading);
  line->setContentsMargins(0, 0, 0, 0);
  auto* text = new QLabel(title, heading);
  text->setObjectName(QStringLiteral("quillary-heading-title"));
  text->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 600;")
                          .arg(quillaryForeground(configuration, parent).name(QColor::HexArgb)));
  line->addWidget(text, 1);
  QPushButton* close = quillaryFlatButton(heading, QSize(40, 40));
  close->setObjectName(QStringLiteral("quillary-heading-close"));
  quillaryMark(close, vexa::ui::closeButtonTooltip(configuration.strings().locale()), false);
  auto* inner = new QHBoxLayout(close);
  inner->setContentsMargins(0, 0, 0, 0);
  QWidget* icon = configuration.symbolIcon(QuillaryIconSymbol::close, quillaryForeground(configuration, parent), 22, close);
  // The icon is a child lying over the button and would otherwise receive the press itself, so the
  // button would not report a click there.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(icon, 0, Qt::AlignCenter);
  // The callback is copied into the connection, and an empty one makes the click do nothing. With
  // `close` as context, the connection ends with the button.
  QObject::connect(close, &QPushButton::clicked, close, [onClose] {
    if (onClose) onClose();
  });
  line->addWidget(close);
  return heading;
}

}  // namespace quillary_vexa
