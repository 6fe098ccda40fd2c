/*
 * Hosts a child widget built by one factory shared by every view and keeps it filling the view.
 * The factory is read only during construction, so installing one later leaves existing views as
 * they are.
 */
#include "editor/quillary_view.h"

#include <QResizeEvent>

namespace quillary_vexa {
namespace {

QuillaryView::PlatformViewFactory& factorySlot() {
  static QuillaryView::PlatformViewFactory factory;
  return factory;
}

}  // namespace

QuillaryView::QuillaryView(OnCreated onCreated, QString applicationId, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("quillaryView"));
  if (const auto& factory = factorySlot()) {
    platformView_ = factory(this, applicationId, std::move(onCreated));
    if (platformView_) platformView_->setGeometry(rect());
  }
}

void QuillaryView::setPlatformViewFactory(PlatformViewFactory factory) {
  factorySlot() = std::move(factory);
}

const QuillaryView::PlatformViewFactory& QuillaryView::platformViewFactory() {
  return factorySlot();
}

void QuillaryView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The child sits in no layout, so its size has to be passed on here.
  if (platformView_) platformView_->setGeometry(rect());
}

}  // namespace quillary_vexa
