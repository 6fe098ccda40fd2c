/*
 * A vertical scroll area that reports user scrolling through started, updated and ended signals,
 * and a wrapper that turns pulling past the top into a refresh. Wheel and drag input goes through
 * userScrollTo to the scroll bar, and the change comes back in scrollContentsBy, which emits the
 * updates. The flags scrolling_, dragging_ and programmatic_ tell the methods who caused a change
 * and whether a start is still waiting for its end. RefreshIndicator adds up the overscroll and
 * runs its coroutine at a threshold.
 */
#include "vexa/ui/scroll_view.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <exception>

namespace vexa::ui {

ScrollView::ScrollView(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] {
    scrolling_ = true;
    emit scrollStarted(false);
  });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
    setDirection(UserScrollDirection::idle);
    scrolling_ = false;
    emit scrollEnded();
  });
}

int ScrollView::scrollOffset() const { return verticalScrollBar()->value(); }
int ScrollView::maxScrollExtent() const { return verticalScrollBar()->maximum(); }
int ScrollView::extentAfter() const { return maxScrollExtent() - scrollOffset(); }

// setValue calls scrollContentsBy while programmatic_ is up, so a move made by code emits no
// scroll signals.
void ScrollView::setScrollOffset(int offset) {
  programmatic_ = true;
  verticalScrollBar()->setValue(offset);
  programmatic_ = false;
  lastOffset_ = scrollOffset();
}

void ScrollView::setPageStorage(PageStorage* storage, const QString& key) {
  storage_ = storage;
  storageKey_ = key;
  if (storage_ && storage_->contains(key)) setScrollOffset(storage_->offset(key));
}

void ScrollView::setDirection(UserScrollDirection direction) {
  if (direction == direction_) return;
  direction_ = direction;
  emit userScrollDirectionChanged(direction);
}

void ScrollView::scrollContentsBy(int dx, int dy) {
  QScrollArea::scrollContentsBy(dx, dy);
  const int offset = scrollOffset();
  const int delta = offset - lastOffset_;
  lastOffset_ = offset;
  // Saved before the early return below, so moves made by code are remembered too.
  if (storage_) storage_->setOffset(storageKey_, offset);
  if (programmatic_ || delta == 0) return;
  const bool byDrag = dragging_ || lastByDrag_;
  if (!scrolling_) {
    scrolling_ = true;
    emit scrollStarted(byDrag);
  }
  setDirection(delta > 0 ? UserScrollDirection::reverse : UserScrollDirection::forward);
  emit scrollUpdated(delta, byDrag);
}

// The offset may lie outside the range: -30 emits overscrolled(30, byDrag) and scrolls to 0, while
// an offset past the bottom is clamped silently. lastByDrag_ is up only around setValue, where
// scrollContentsBy reads it.
void ScrollView::userScrollTo(int offset, bool byDrag) {
  lastByDrag_ = byDrag;
  const int clamped = qBound(0, offset, maxScrollExtent());
  if (offset < 0) emit overscrolled(-offset, byDrag);
  verticalScrollBar()->setValue(clamped);
  lastByDrag_ = false;
}

// Moving the pointer down by 10 lowers the offset by 10. The start is announced here and not left
// to scrollContentsBy, which is not called when the offset stays put, as in a pull at the very
// top.
void ScrollView::dragBy(int dy) {
  if (!dragging_) {
    dragging_ = true;
    if (!scrolling_) {
      scrolling_ = true;
      emit scrollStarted(true);
    }
  }
  userScrollTo(scrollOffset() - dy, true);
}

void ScrollView::endDrag() {
  if (!dragging_) return;
  dragging_ = false;
  setDirection(UserScrollDirection::idle);
  if (scrolling_) {
    scrolling_ = false;
    emit scrollEnded();
  }
}

bool ScrollView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // Pixel deltas are taken as they are. Otherwise each full 120 of angle counts as 48 pixels,
      // so an angle of -240 gives a step of -96 and raises the offset by 96.
      const int step = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 120 * 48
                                                    : wheel->pixelDelta().y();
      if (step == 0) return true;
      userScrollTo(scrollOffset() - step, false);
      // A wheel has no release: the scroll ends with each notch.
      setDirection(UserScrollDirection::idle);
      if (scrolling_) {
        scrolling_ = false;
        emit scrollEnded();
      }
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      // Only the point is noted; the drag itself begins with the first move, measured from here.
      dragLast_ = mouse->position().toPoint();
      return false;  // the content still gets its click
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!(mouse->buttons() & Qt::LeftButton)) break;
      const QPoint at = mouse->position().toPoint();
      dragBy(at.y() - dragLast_.y());
      dragLast_ = at;
      return true;
    }
    case QEvent::MouseButtonRelease:
      endDrag();
      break;
    default:
      break;
  }
  return QScrollArea::viewportEvent(event);
}

RefreshIndicator::RefreshIndicator(ScrollView* scrollView, OnRefresh onRefresh, QWidget* parent)
    : QWidget(parent), scrollView_(scrollView), onRefresh_(std::move(onRefresh)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  indicator_ = new QLabel(QStringLiteral("…"), this);
  indicator_->setObjectName(QStringLiteral("vexa-refresh-indicator"));
  indicator_->setAlignment(Qt::AlignCenter);
  indicator_->hide();
  column->addWidget(indicator_);
  scrollView_->setParent(this);
  column->addWidget(scrollView_, 1);
  connect(scrollView_, &ScrollView::overscrolled, this,
          [this](int amount, bool) { onOverscroll(amount); });
  // Pulls add up within one scroll. Ending it below the threshold makes the next one start from
  // zero.
  connect(scrollView_, &ScrollView::scrollEnded, this, [this] { pulled_ = 0; });
}

void RefreshIndicator::onOverscroll(int amount) {
  if (refreshing_) return;
  pulled_ += amount;
  if (pulled_ >= threshold_) {
    pulled_ = 0;
    // A QCoro task starts at once and runs on after its returned object is dropped, so nothing
    // needs to hold it.
    run();
  }
}

QCoro::Task<void> RefreshIndicator::trigger() {
  if (refreshing_) co_return;
  co_await run();
}

QCoro::Task<void> RefreshIndicator::run() {
  if (refreshing_) co_return;
  // Set before the first suspension, so a second call made while the refresh is awaited returns at
  // once.
  refreshing_ = true;
  indicator_->show();
  emit refreshStarted();
  QPointer<RefreshIndicator> self(this);
  if (onRefresh_) {
    try {
      co_await onRefresh_();
    } catch (const std::exception& error) {
      // The exception stops here, so the indicator still hides and refreshFinished still goes out.
      qWarning("vexa::ui::RefreshIndicator: refresh failed: %s", error.what());
    }
  }
  // The widget may have been deleted during the await; no member may be touched then.
  if (!self) co_return;
  refreshing_ = false;
  indicator_->hide();
  emit refreshFinished();
}

}  // namespace vexa::ui
