/*
 * Shows dialogs, bottom sheets and pop-up menus over a navigator's pages and hands back a task
 * with the result. The show functions look up the outermost navigator and push a route. The route
 * builds a host holding a barrier and, above it, the content; layout() stores the settled
 * rectangle in contentRect_, and transition steps offset the content from it. Derived routes
 * supply the rectangle and may supply the offset, so layout has to come before the first
 * transition step.
 */
#include "vexa/ui/modal_routes.h"

#include "transition_effects.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/result_completer.h"
#include "vexa/ui/toolkit_strings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace vexa::ui {

// Paints the barrier colour and swallows every pointer event over what lies below.
class ModalBarrier : public QWidget {
 public:
  ModalBarrier(ModalRoute* route, QWidget* parent) : QWidget(parent), route_(route) {
    setObjectName(QStringLiteral("vexa-modal-barrier"));
    const QString& label = route->barrierOptions().label;
    setAccessibleName(label.isEmpty() ? closeButtonTooltip(Environment::of(parent).locale())
                                      : label);
  }
  void setProgress(qreal t) {
    progress_ = t;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QColor color = route_ ? route_->barrierOptions().color : QColor(Qt::transparent);
    // Progress scales the colour's own alpha: 0.5 at progress 0.4 paints at 0.2.
    color.setAlphaF(color.alphaF() * progress_);
    if (color.alpha() == 0) return;
    QPainter(this).fillRect(rect(), color);
  }
  // Accepting the press makes the barrier the mouse grabber, so the matching release is delivered
  // here even when the pointer has left it; hence the rect() test in the release handler.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (!route_ || !route_->barrierOptions().dismissible ||
        !rect().contains(event->position().toPoint()))
      return;
    // A barrier whose route is covered or already leaving must not pop whatever is on top now.
    // maybePop() still lets the route refuse through canPop().
    if (route_->isCurrent()) route_->navigator()->maybePop();
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }

 private:
  QPointer<ModalRoute> route_;
  qreal progress_ = 1.0;
};

namespace {

// A pop-up menu's surface: its background with rounded corners.
class PopupMenuSurface : public QWidget {
 public:
  PopupMenuSurface(QColor background, int radius, QWidget* parent)
      : QWidget(parent), background_(background), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  QColor background_;
  int radius_;
};

// The host of a modal route: the barrier and the content as siblings, filling the navigator.
class ModalHost : public QWidget {
 public:
  // The host can hold the focus itself, which Navigator::takeFocus() relies on when the content
  // accepts none.
  explicit ModalHost(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

 protected:
  // Tab and Backtab cycle inside the overlay; the keyboard never reaches what is below.
  bool focusNextPrevChild(bool next) override {
    // The base class may move the focus to a widget outside the host; the host then takes it back.
    const bool moved = QWidget::focusNextPrevChild(next);
    QWidget* focus = QApplication::focusWidget();
    if (focus != this && !isAncestorOf(focus)) setFocus(Qt::TabFocusReason);
    return moved;
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }
};

// Works out the size the content asks for. A width above 0 replaces the hint's height with the
// height needed at that width, if the content supports it; 0 keeps the plain hint. The widget's
// own limits come last, with the maximum winning over the minimum.
QSize preferredSize(const QWidget* content, int width) {
  QSize hint = content->sizeHint().expandedTo(content->minimumSizeHint());
  if (width > 0 && content->hasHeightForWidth()) hint.setHeight(content->heightForWidth(width));
  return hint.expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
}

// Completes before waiting, so a caller without a navigator still gets a task, one that already
// has its null result.
QCoro::Task<QVariant> nullResult() {
  auto none = ResultCompleter::create();
  none->complete(QVariant());
  return ResultCompleter::wait(none);
}

}  // namespace

ModalRoute::ModalRoute(ContentBuilder builder, BarrierOptions barrier, RouteSettings settings)
    : Route(std::move(settings)), builder_(std::move(builder)), barrier_(std::move(barrier)) {}

QWidget* ModalRoute::createWidget(QWidget* parent) {
  auto* host = new ModalHost(parent);
  host->setObjectName(QStringLiteral("vexa-modal-route"));
  barrierWidget_ = new ModalBarrier(this, host);
  // The builder may return null or a widget with another parent; the steps below leave content_
  // set and a child of the host, and raise it so the barrier does not cover it.
  content_ = builder_ ? builder_(host) : nullptr;
  if (!content_) content_ = new QWidget(host);
  if (content_->parentWidget() != host) content_->setParent(host);
  content_->raise();
  return host;
}

void ModalRoute::layout(const QRect& area) {
  Route::layout(area);
  const QRect local(QPoint(0, 0), area.size());
  if (barrierWidget_) barrierWidget_->setGeometry(local);
  if (content_) {
    // A layout during a transition puts the content at its settled place until the next
    // applyTransition() offsets it from the new rectangle.
    contentRect_ = contentGeometry(local, content_);
    content_->setGeometry(contentRect_);
  }
}

QPoint ModalRoute::contentOffset(qreal, const QRect&) const { return {}; }

// An entering route gets t from 0, away, to 1, settled; a leaving route gets the same range in
// reverse.
void ModalRoute::applyTransition(qreal t) {
  if (barrierWidget_) static_cast<ModalBarrier*>(barrierWidget_.data())->setProgress(t);
  if (!content_) return;
  content_->move(contentRect_.topLeft() + contentOffset(t, contentRect_));
  if (fadesContent()) detail::setWidgetOpacity(content_, t);
}

// This is the whole entry when the animation is skipped, so it sets barrier, opacity and geometry
// outright instead of relying on a last applyTransition() step.
void ModalRoute::finishTransition() {
  if (barrierWidget_) static_cast<ModalBarrier*>(barrierWidget_.data())->setProgress(1.0);
  if (!content_) return;
  detail::setWidgetOpacity(content_, 1.0);
  content_->setGeometry(contentRect_);
}

DialogRoute::DialogRoute(ContentBuilder builder, BarrierOptions barrier, DialogLayout layout,
                         RouteSettings settings)
    : ModalRoute(std::move(builder), std::move(barrier), std::move(settings)), layout_(layout) {}

// Two passes, because wrapped content needs its width before its height is known. Content asking
// for 900 by 20 under a limit of 560 gets a width of 560 first; the second pass then takes
// heightForWidth(560) as the wanted height.
QRect DialogRoute::contentGeometry(const QRect& area, const QWidget* content) const {
  QRect first = dialogGeometry(area, preferredSize(content, 0), layout_);
  return dialogGeometry(area, preferredSize(content, first.width()).expandedTo({first.width(), 0}),
                        layout_);
}

QPoint DialogRoute::contentOffset(qreal t, const QRect& settled) const {
  // Starts lower by 2.5% of the height: a dialog 400 high begins 10 pixels down and is 5 away at t
  // = 0.5.
  return QPoint(0, qRound((1.0 - t) * 0.025 * settled.height()));
}

ModalBottomSheetRoute::ModalBottomSheetRoute(ContentBuilder builder, BarrierOptions barrier,
                                             SheetLayout layout, RouteSettings settings)
    : ModalRoute(std::move(builder), std::move(barrier), std::move(settings)), layout_(layout) {}

QRect ModalBottomSheetRoute::contentGeometry(const QRect& area, const QWidget* content) const {
  // A height of 0 is enough to learn the width, which height-for-width content needs first.
  const int width = bottomSheetGeometry(area, 0, layout_).width();
  return bottomSheetGeometry(area, preferredSize(content, width).height(), layout_);
}

QPoint ModalBottomSheetRoute::contentOffset(qreal t, const QRect& settled) const {
  // At t = 0 the sheet is shifted by its full height, so it starts just below the area's bottom
  // edge.
  return QPoint(0, qRound((1.0 - t) * settled.height()));
}

// The builder captures this before the members below are initialised, which works because it runs
// later, from createWidget().
PopupMenuRoute::PopupMenuRoute(QRect anchor, std::vector<PopupMenuEntry> entries,
                               PopupMenuOptions options, RouteSettings settings)
    : ModalRoute([this](QWidget* parent) { return buildMenu(parent); },
                 BarrierOptions{Qt::transparent, true, {}}, std::move(settings)),
      anchor_(anchor),
      entries_(std::move(entries)),
      options_(options) {}

QWidget* PopupMenuRoute::createWidget(QWidget* parent) {
  QWidget* host = ModalRoute::createWidget(parent);
  // A click on the menu or its barrier would otherwise hand the focus to the host.
  if (!options_.takeFocus) host->setFocusPolicy(Qt::NoFocus);
  return host;
}

QWidget* PopupMenuRoute::buildMenu(QWidget* parent) {
  auto* menu = new PopupMenuSurface(options_.background, options_.radius, parent);
  menu->setObjectName(QStringLiteral("vexa-popup-menu"));
  if (options_.elevation > 0) {
    auto* shadow = new QGraphicsDropShadowEffect(menu);
    shadow->setBlurRadius(options_.elevation * 2);
    shadow->setOffset(0, options_.elevation / 2.0);
    shadow->setColor(QColor(0, 0, 0, 64));
    menu->setGraphicsEffect(shadow);
  }
  auto* column = new QVBoxLayout(menu);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(0);
  for (const PopupMenuEntry& entry : entries_) {
    QWidget* item = nullptr;
    if (entry.control) {
      item = entry.control(menu);
    } else {
      auto* button = new QPushButton(entry.content ? QString() : entry.text, menu);
      button->setFlat(true);
      button->setFocusPolicy(Qt::NoFocus);
      // Two invalid variants compare equal, so without the isValid() test an entry without a value
      // would be marked when no initial value is set.
      const bool initial = options_.initialValue.isValid() && entry.value == options_.initialValue;
      button->setProperty("vexaInitial", initial);
      button->setStyleSheet(initial ? QStringLiteral("text-align: start; padding: 0 16px; "
                                                     "background: rgba(0, 0, 0, 20); border: none;")
                                    : QStringLiteral("text-align: start; padding: 0 16px;"));
      if (entry.content) {
        button->setToolTip(entry.text);
        button->setAccessibleName(entry.text);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(12, 0, 12, 0);
        QWidget* face = entry.content(button);
        // Clicks on the face have to reach the button underneath, which is what closes the menu.
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(face);
        // A button sizes itself by its text; this one holds the face instead.
        button->setMinimumWidth(face->sizeHint().expandedTo(face->minimumSize()).width() + 24);
      }
      // The handler holds its own copy of the value, and naming the route as context ends the
      // connection when the route is destroyed.
      const QVariant value = entry.value;
      QObject::connect(button, &QPushButton::clicked, this, [this, value] { close(value); });
      item = button;
    }
    if (!entry.key.isEmpty()) item->setObjectName(entry.key);
    item->setEnabled(entry.enabled);
    if (entry.height > 0) item->setFixedHeight(entry.height);
    column->addWidget(item);
  }
  return menu;
}

QRect PopupMenuRoute::contentGeometry(const QRect& area, const QWidget* content) const {
  QSize size = preferredSize(content, 0);
  // std::clamp needs minWidth to be no larger than maxWidth; a width of 90 with limits 112 and 280
  // becomes 112.
  size.setWidth(std::clamp(size.width(), options_.minWidth, options_.maxWidth));
  return popupMenuGeometry(anchor_, size, area, content->layoutDirection() == Qt::RightToLeft);
}

QCoro::Task<QVariant> showDialog(QWidget* context, ModalRoute::ContentBuilder builder,
                                 BarrierOptions barrier, DialogLayout layout) {
  // The outermost navigator is used so the barrier also covers what surrounds a nested navigator.
  Navigator* navigator = Navigator::rootOf(context);
  if (!navigator) {
    qWarning("vexa::ui::showDialog: no navigator holds the context widget");
    return nullResult();
  }
  return navigator->push(
      std::make_unique<DialogRoute>(std::move(builder), std::move(barrier), layout));
}

QCoro::Task<QVariant> showModalBottomSheet(QWidget* context, ModalRoute::ContentBuilder builder,
                                           BarrierOptions barrier, SheetLayout layout) {
  Navigator* navigator = Navigator::rootOf(context);
  if (!navigator) {
    qWarning("vexa::ui::showModalBottomSheet: no navigator holds the context widget");
    return nullResult();
  }
  return navigator->push(
      std::make_unique<ModalBottomSheetRoute>(std::move(builder), std::move(barrier), layout));
}

QCoro::Task<QVariant> showMenu(QWidget* anchor, std::vector<PopupMenuEntry> entries,
                               PopupMenuOptions options) {
  Navigator* navigator = Navigator::rootOf(anchor);
  if (!navigator) {
    qWarning("vexa::ui::showMenu: no navigator holds the anchor widget");
    return nullResult();
  }
  // mapTo() needs an ancestor of the anchor, which rootOf() provides by walking up the parents.
  // The host fills the navigator, so contentGeometry() can use this rectangle unchanged.
  const QRect anchorRect(anchor->mapTo(navigator, QPoint(0, 0)), anchor->size());
  return navigator->push(std::make_unique<PopupMenuRoute>(anchorRect, std::move(entries), options));
}

}  // namespace vexa::ui
