/*
 * Swaps the content widget of a panel in place and builds the scroll areas that such content sits
 * in.
 */
#include "chrome/paper_chrome.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace quillary_vexa {

QVBoxLayout* quillaryRenewPaperBody(QWidget* owner, QVBoxLayout* column, QWidget*& body) {
  if (body) {
    column->removeWidget(body);
    // Hidden at once, because deleteLater() keeps the old body alive until control returns to the
    // event loop.
    body->hide();
    body->deleteLater();
  }
  body = new QWidget(owner);
  column->addWidget(body);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  return layout;
}

QScrollArea* quillaryPaperScroll(QWidget* parent, bool sideways) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(sideways ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // A sideways strip scrolls along one axis only, so its vertical bar stays off.
  if (sideways) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  return scroll;
}

}  // namespace quillary_vexa
