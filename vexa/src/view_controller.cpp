/*
 * Builds the window widget, view and engine of one app and takes them down in a fixed order. It
 * also offers window events to the delegates registered with the engine, and works out the DPI at
 * a screen position. A failed start leaves the controller without an engine or view, so the other
 * methods check engine_ first.
 */
#include "vexa/view_controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "engine_private.h"

namespace vexa {

VexaViewController::VexaViewController(int width, int height, const VexaProject& project) {
  auto* widget = new QWidget();
  widget->setObjectName(QStringLiteral("vexaView"));
  widget->resize(width, height);
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* root = new QWidget(widget);
  root->setObjectName(QStringLiteral("vexaRoot"));
  layout->addWidget(root);
  widget_ = widget;
  view_ = std::make_unique<VexaView>(widget);
  engine_ = std::make_unique<VexaEngine>(project);
  engine_->setView(view_.get(), root);
  if (!engine_->Run()) {
    // After a failed start engine() and view() return null, which is how a caller can tell.
    engine_.reset();
    view_.reset();
    delete widget_.data();
  }
}

VexaViewController::~VexaViewController() {
  if (engine_) engine_->ShutDown();
  // App's widgets go while the (now inert) engine and its app host still exist.
  delete widget_.data();
  engine_.reset();
  view_.reset();
}

VexaEngine* VexaViewController::engine() { return engine_.get(); }
VexaView* VexaViewController::view() { return view_.get(); }

void VexaViewController::ForceRedraw() {
  if (engine_) engine_->RequestFrame();
}

// Asks the delegates one by one and stops at the first that returns a value; false counts as an
// answer too. An empty result means that none of them took the event. A delegate removed during
// the round still gets its turn from the copy.
std::optional<bool> VexaViewController::HandleTopLevelWindowProc(QWidget* window, QEvent* event) {
  if (!engine_) return std::nullopt;
  // A copy: a delegate may unregister itself or others while it runs.
  std::vector<TopLevelWindowProcDelegate> delegates;
  for (const auto& [id, delegate] : engine_->d()->window_delegates) delegates.push_back(delegate);
  for (const auto& delegate : delegates) {
    if (!delegate) continue;
    if (std::optional<bool> result = delegate(window, event)) return result;
  }
  return std::nullopt;
}

int GetDpiForPoint(const QPoint& globalPoint) {
  QScreen* best = QGuiApplication::screenAt(globalPoint);
  if (!best) {
    long long best_distance = std::numeric_limits<long long>::max();
    for (QScreen* screen : QGuiApplication::screens()) {
      QRect area = screen->geometry();
      // Zero when the point lies within the screen's horizontal range. For a screen covering x 0
      // to 1919, a point at 2000 gives 81.
      long long dx = std::max({area.left() - globalPoint.x(), 0, globalPoint.x() - area.right()});
      long long dy = std::max({area.top() - globalPoint.y(), 0, globalPoint.y() - area.bottom()});
      long long distance = dx * dx + dy * dy;
      // On a tie the screen listed first is kept.
      if (distance < best_distance) {
        best_distance = distance;
        best = screen;
      }
    }
  }
  if (!best) return 96;
  // A logical DPI of 96 at a pixel ratio of 1.5 gives 144.
  return static_cast<int>(std::lround(best->logicalDotsPerInch() * best->devicePixelRatio()));
}

}  // namespace vexa
