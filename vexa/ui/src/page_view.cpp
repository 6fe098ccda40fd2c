/*
 * Shows one page at a time out of a fixed count, building a page's widget when it is first needed
 * and sliding between pages by a fractional position. The controller's jump and animate calls both
 * arrive in showPage, which either places the pages at once or starts an animation that feeds
 * position_ to placePages. View and controller point at each other: the view registers itself when
 * built and unregisters when destroyed, and without a view the controller's calls do nothing.
 */
#include "vexa/ui/page_view.h"

#include "vexa/ui/environment.h"

#include <QEasingCurve>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <cmath>

namespace vexa::ui {

PageController::PageController(int initialPage, QObject* parent)
    : QObject(parent), initialPage_(initialPage), page_(initialPage) {}

void PageController::jumpToPage(int page) {
  if (view_) view_->showPage(page, 0);
}

void PageController::animateToPage(int page, int durationMs) {
  if (view_) view_->showPage(page, durationMs);
}

PageView::PageView(int pageCount, Builder builder, PageController* controller, QWidget* parent)
    : QWidget(parent), count_(pageCount), builder_(std::move(builder)), controller_(controller) {
  if (controller_) {
    controller_->view_ = this;
    // An initial page past the end is clamped: page 7 of 3 becomes 2, and with no pages it becomes
    // 0.
    current_ = qBound(0, controller_->initialPage(), qMax(0, count_ - 1));
    controller_->page_ = current_;
  }
  position_ = current_;
  if (count_ > 0) ensurePage(current_);
  placePages(position_);
}

PageView::~PageView() {
  // Another view may have taken over the controller since; its registration must stay.
  if (controller_ && controller_->view_ == this) controller_->view_ = nullptr;
}

QWidget* PageView::pageWidget(int page) const {
  auto found = pages_.find(page);
  return found == pages_.end() ? nullptr : found->second.data();
}

bool PageView::isAnimating() const {
  return animation_ && animation_->state() == QAbstractAnimation::Running;
}

QWidget* PageView::ensurePage(int page) {
  QPointer<QWidget>& widget = pages_[page];
  if (!widget) {
    widget = builder_ ? builder_(page, this) : nullptr;
    if (!widget) widget = new QWidget(this);
    widget->setParent(this);
    widget->show();
  }
  return widget;
}

void PageView::showPage(int page, int durationMs) {
  if (page < 0 || page >= count_) return;
  if (animation_) {
    animation_->stop();
    animation_->deleteLater();
  }
  ensurePage(page);
  const bool changed = page != current_;
  current_ = page;
  if (controller_) controller_->page_ = page;
  if (durationMs <= 0 || Environment::of(this).reducedMotion()) {
    position_ = page;
    placePages(position_);
  } else {
    auto* animation = new QVariantAnimation(this);
    // Starts from the present position, which lies between two pages if a running slide was just
    // stopped, so the pages do not jump.
    animation->setStartValue(position_);
    animation->setEndValue(qreal(page));
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      position_ = value.toReal();
      placePages(position_);
    });
    connect(animation, &QVariantAnimation::finished, animation, &QObject::deleteLater);
    animation_ = animation;
    animation->start();
  }
  // For an animated change this goes out before the slide ends. Showing the current page again
  // emits nothing.
  if (changed && controller_) emit controller_->pageChanged(page);
}

void PageView::placePages(qreal position) {
  const int width = this->width();
  const int direction = layoutDirection() == Qt::RightToLeft ? -1 : 1;
  for (auto& [index, widget] : pages_) {
    if (!widget) continue;
    // At position 1.25 and width 400, page 1 sits at -100 and page 2 at 300; right-to-left flips
    // both signs.
    const qreal offset = (index - position) * width * direction;
    widget->setGeometry(qRound(offset), 0, width, height());
    // Pages out of sight stay built but hidden, so they take no input.
    widget->setVisible(std::abs(index - position) < 1.0);
  }
}

void PageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placePages(position_);
}

}  // namespace vexa::ui
