#include "screens/cart/cart_widgets.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_surface.h"

#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

namespace talvo {

QLabel* cartText(const QString& text, int pointSize, bool bold, QWidget* parent) {
  auto* widget = new QLabel(text, parent);
  widget->setFont(talvoStyle(pointSize * 4.0 / 3.0, bold ? 700 : 400, QColor()).font());
  widget->setWordWrap(true);
  return widget;
}

TalvoSurface* cartCard(bool accent) {
  auto* content = new QWidget;
  if (!accent) return new TalvoCard(content, TalvoCard::Fields{});
  TalvoSurface::Fields fields;
  fields.color = QColor(0xE7, 0x59, 0x36, 9);
  fields.border = TalvoBorder{1, QColor(0xE7, 0x59, 0x36)};
  fields.radius = TalvoBorderRadius::circular(16);
  auto* box = new TalvoSurface(content, fields);
  box->setObjectName(QStringLiteral("checkout-address-missing"));
  return box;
}

void swapCartContent(QWidget* host, QWidget*& current, QWidget* next) {
  if (current) {
    host->layout()->replaceWidget(current, next);
    current->hide();
    current->deleteLater();
  } else {
    host->layout()->addWidget(next);
  }
  current = next;
}

}  // namespace talvo
