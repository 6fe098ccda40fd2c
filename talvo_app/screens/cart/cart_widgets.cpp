#include "screens/cart/cart_widgets.h"

#include <QLabel>
#include <QLayout>

namespace talvo {

QLabel* cartText(const QString& text, int pointSize, bool bold, QWidget* parent) {
  auto* widget = new QLabel(text, parent);
  QFont font = widget->font();
  font.setPointSize(pointSize);
  font.setBold(bold);
  widget->setFont(font);
  widget->setWordWrap(true);
  return widget;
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
