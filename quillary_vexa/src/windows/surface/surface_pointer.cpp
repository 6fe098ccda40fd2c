#include "windows/surface/surface_state.h"

namespace quillary_vexa {

bool WindowsDocumentSurface::event(QEvent* event) { return QWidget::event(event); }
void WindowsDocumentSurface::mousePressEvent(QMouseEvent*) {}
void WindowsDocumentSurface::mouseMoveEvent(QMouseEvent*) {}
void WindowsDocumentSurface::mouseReleaseEvent(QMouseEvent*) {}
void WindowsDocumentSurface::wheelEvent(QWheelEvent*) {}
void WindowsDocumentSurface::tabletEvent(QTabletEvent*) {}
void WindowsDocumentSurface::State::cancelEdit(bool) {}
void WindowsDocumentSurface::State::cancelCropDrag(bool) {}

}  // namespace quillary_vexa
