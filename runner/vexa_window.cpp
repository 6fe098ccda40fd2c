#include "runner/vexa_window.h"

#include <QEvent>
#include <QWidget>

#include "runner/startup_journal.h"

namespace talvo::runner {
namespace {

// The engine also paints its view off screen while the window is hidden; only a paint of the
// shown window is the frame a student sees.
class FirstPaintWatch : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && static_cast<QWidget*>(watched)->window()->isVisible()) {
      StartupJournal::MarkFirstPaint();
      watched->removeEventFilter(this);
    }
    return false;
  }
};

}  // namespace

VexaWindow::VexaWindow(const vexa::VexaProject& project,
                       std::span<const PluginRegistration> plugins)
    : project_(project), plugins_(plugins) {}

VexaWindow::~VexaWindow() { DestroyTopLevel(); }

bool VexaWindow::AfterCreate() {
  if (!Win32Window::AfterCreate()) return false;
  QWidget* window = GetHandle();
  view_controller_.reset();
  view_controller_ =
      std::make_unique<vexa::VexaViewController>(window->width(), window->height(), project_);
  if (view_controller_->engine() == nullptr || view_controller_->view() == nullptr) return false;
  StartupJournal::SetStage(static_cast<uint32_t>(StartupStage::engineCreated));

  startup_channel_.reset();
  startup_channel_ = std::make_unique<StartupChannel>(view_controller_->engine()->messenger());
  RegisterAllPlugins(view_controller_->engine(), plugins_);
  StartupJournal::SetStage(static_cast<uint32_t>(StartupStage::pluginsRegistered));

  QWidget* view = view_controller_->view()->widget();
  SetChildView(view);
  view->installEventFilter(new FirstPaintWatch(view));
  view_controller_->engine()->SetNextFrameCallback([this] { ShowNormal(); });
  // A frame must be pending even if the first one completed before the callback was set.
  view_controller_->ForceRedraw();
  return true;
}

bool VexaWindow::HandleWindowMessage(QEvent* event) {
  if (view_controller_) {
    if (const std::optional<bool> handled =
            view_controller_->HandleTopLevelWindowProc(GetHandle(), event)) {
      return *handled;
    }
    if (event->type() == QEvent::ApplicationFontChange && view_controller_->engine() != nullptr) {
      view_controller_->engine()->ReloadSystemFonts();
    }
  }
  return Win32Window::HandleWindowMessage(event);
}

void VexaWindow::BeforeDestroy() {
  startup_channel_.reset();
  view_controller_.reset();
}

}  // namespace talvo::runner
