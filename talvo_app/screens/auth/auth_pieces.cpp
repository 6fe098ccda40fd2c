/*
 * Builds and paints the parts that the sign-in and profile pages share: heading, main button, page
 * column, see-through scroll area and field box. Colours are picked by the brightness of the
 * widget passed in, at the moment of the call, so a page must ask again after its theme changes.
 */
#include "screens/auth/auth_pieces.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {

QString authText(const QString& key) { return talvoUiText(key); }

void authTransparentScroll(QScrollArea* scroll, QWidget* content) {
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The scroll area and its viewport fill their backgrounds separately, so both must be turned
  // off.
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  // setWidget turns the content's own fill on; the page paints the background.
  content->setAutoFillBackground(false);
}

QVBoxLayout* authColumn(QWidget* body) {
  // The layout installs itself on `body`, which must not have a layout yet.
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

TalvoButton* authMainButton(const QString& objectName, const QString& label,
                            std::function<void()> onPressed) {
  TalvoButton::Fields main;
  main.label = label;
  main.variant = TalvoButtonVariant::accent;
  main.expand = true;
  main.onPressed = std::move(onPressed);
  // The button has no parent until the caller puts it in a layout or gives it one; until then the
  // caller owns it.
  auto* button = new TalvoButton(main);
  button->setObjectName(objectName);
  return button;
}

QPainterPath authPaintFieldBox(QPainter& painter, const QWidget* box, bool error) {
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-pixel inset keeps the 1-pixel outline inside the widget: on a box 100 wide the path
  // runs from 0.5 to 99.5, and the stroke covers 0 to 100.
  path.addRoundedRect(QRectF(box->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  painter.fillPath(path, talvoByBrightness(box, TalvoColors::tint, TalvoColors::tintDark));
  painter.setPen(QPen(error ? QColor::fromRgba(TalvoColors::error)
                            : talvoByBrightness(box, TalvoColors::line, TalvoColors::lineDark),
                      1));
  // drawPath also fills with the painter's current brush, so the painter must come without one or
  // the tint is covered.
  painter.drawPath(path);
  return path;
}

TalvoTextStyle authTitleStyle(const QWidget* context) {
  return talvoStyle(26, 600,
                    talvoByBrightness(context, TalvoColors::brand, TalvoColors::brandDarkText));
}

TalvoTextStyle authBodyStyle(const QWidget* context, qreal size) {
  return talvoStyle(size, 400, talvoMutedText(context));
}

QWidget* authHeading(const QString& title, const QString& subtitle, const QWidget* context) {
  // The new box has no parent yet, so the colours are taken from `context` instead.
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* titleText = new TalvoText(title, authTitleStyle(context), box, Qt::AlignHCenter);
  titleText->setObjectName(QStringLiteral("auth-title"));
  column->addWidget(titleText);
  // An empty subtitle adds no widget, so the column's spacing of 8 does not show under the title.
  if (!subtitle.isEmpty()) {
    auto* sub = new TalvoText(subtitle, authBodyStyle(context, 15), box, Qt::AlignHCenter);
    sub->setObjectName(QStringLiteral("auth-subtitle"));
    column->addWidget(sub);
  }
  return box;
}

}  // namespace talvo
