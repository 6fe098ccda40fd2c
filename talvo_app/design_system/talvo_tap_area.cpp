/*
 * Turns left clicks and the Space, Return and Enter keys into calls of one stored callback, and
 * fades a highlight in while the button is held. Subclasses switch it on with setTappable and draw
 * the highlight from their own paintEvent through paintHighlight. The accessible role and selected
 * state are kept as dynamic properties on the widget, where the accessibility factory finds them.
 */
#include "design_system/talvo_tap_area.h"

#include "design_system/talvo_motion.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace talvo {
namespace {

constexpr const char* kRoleProperty = "_talvo_accessible_role";
constexpr const char* kSelectedProperty = "_talvo_accessible_selected";

// A painted piece as assistive tools see it: its role, and whether it is selected.
class TapAreaAccessible : public QAccessibleWidget {
 public:
  TapAreaAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const QVariant selected = widget()->property(kSelectedProperty);
    // A property that was never set is invalid, and the piece is then not checkable. Set to false,
    // it is reported as checkable but not checked.
    if (selected.isValid()) {
      s.checkable = true;
      s.checked = selected.toBool();
    }
    return s;
  }
};

// Returning null for objects without the role property leaves them to Qt's other accessibility
// factories.
QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  const QVariant role = widget->property(kRoleProperty);
  if (!role.isValid()) return nullptr;
  return new TapAreaAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
}

void installAccessibleFactory() {
  // The static's initialiser runs once, however many tap areas are constructed.
  static const bool installed = [] {
    QAccessible::installFactory(accessibleFor);
    return true;
  }();
  (void)installed;
}

}  // namespace

TalvoTapArea::TalvoTapArea(QWidget* parent) : QWidget(parent) {
  installAccessibleFactory();
  setAccessibleRole(QAccessible::Client);
}

void TalvoTapArea::setAccessibleRole(QAccessible::Role role) {
  setProperty(kRoleProperty, static_cast<int>(role));
}

void TalvoTapArea::setAccessibleSelected(bool selected) {
  setProperty(kSelectedProperty, selected);
}

void TalvoTapArea::setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

void TalvoTapArea::setTappable(bool tappable) {
  tappable_ = tappable;
  setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
  // Fades out a highlight that was showing when the piece stopped being tappable.
  if (!tappable) setHighlighted(false);
}

qreal TalvoTapArea::highlight() const { return highlight_ ? highlight_->value() : 0; }

void TalvoTapArea::setHighlighted(bool on) {
  if (!highlight_) {
    // Turning off a highlight that was never on needs no controller, so untouched pieces do not
    // create one.
    if (!on) return;
    highlight_ = new MotionController(motionTimersOf(this), this);
    connect(highlight_, &MotionController::changed, this, [this] { update(); });
  }
  // Under reduced motion the duration is 0 instead of the 200 ms fade.
  const auto duration =
      reducedMotionFor(this) ? std::chrono::milliseconds(0) : std::chrono::milliseconds(200);
  highlight_->animateTo(on ? 1 : 0, duration);
}

void TalvoTapArea::paintHighlight(QPainter& painter, const QPainterPath& path,
                                  const QColor& color) const {
  const qreal strength = highlight();
  if (strength <= 0) return;
  QColor overlay = color;
  // Replaces the colour's own alpha: a full highlight is drawn at 0.12, one halfway through its
  // fade at 0.06.
  overlay.setAlphaF(float(0.12 * strength));
  painter.fillPath(path, overlay);
}

void TalvoTapArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !tappable_) {
    QWidget::mousePressEvent(event);
    return;
  }
  pressedInside_ = true;
  setHighlighted(true);
  event->accept();
}

// Only a release that follows an accepted press counts. The pressed state and highlight are
// cleared even when the pointer has left the widget, but then no tap is reported.
void TalvoTapArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressedInside_) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  pressedInside_ = false;
  setHighlighted(false);
  event->accept();
  // tappable_ is checked again because it may have changed since the press.
  if (tappable_ && rect().contains(event->position().toPoint()) && onTap_) {
    auto call = onTap_;  // the tap may rebuild or delete this widget
    call();
  }
}

void TalvoTapArea::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (tappable_ && onTap_ &&
      (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
    // Copied for the same reason as in mouseReleaseEvent; no member is touched after the call.
    auto call = onTap_;
    call();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace talvo
