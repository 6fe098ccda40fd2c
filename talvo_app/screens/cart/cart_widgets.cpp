#include "screens/cart/cart_widgets.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_surface.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

namespace talvo {

namespace {

// A label's own alignment follows its text (an English name would sit at the left of an Arabic
// row); this one sits at the start of its row, whatever its text, unless it is centred.
class CartLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::LayoutDirectionChange && !(alignment() & Qt::AlignHCenter)) {
      const Qt::Alignment start = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
      setAlignment((alignment() & Qt::AlignVertical_Mask) | Qt::AlignAbsolute | start);
    }
    QLabel::changeEvent(event);
  }
};

}  // namespace

QLabel* cartText(const QString& text, int pointSize, bool bold, QWidget* parent) {
  auto* widget = new CartLabel(text, parent);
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
