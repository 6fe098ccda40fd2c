#include "windows/surface/surface_state.h"

namespace quillary_vexa {

void WindowsDocumentSurface::keyPressEvent(QKeyEvent*) {}
void WindowsDocumentSurface::keyReleaseEvent(QKeyEvent*) {}
void WindowsDocumentSurface::State::reportText() {}
void WindowsDocumentSurface::State::activateChecklist(const std::shared_ptr<WindowsTextEditor>&,
                                                      const std::shared_ptr<WindowsTextDraft>&,
                                                      WindowsChecklistTarget) {}

}  // namespace quillary_vexa
