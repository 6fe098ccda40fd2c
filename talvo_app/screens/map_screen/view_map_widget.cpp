/*
 * Keeps a small map in step with an address holder, and supplies the pin and the session closing
 * that the picker page shares. A holder change passes through _onAddressChanged to _openMap, which
 * drops the old session, opens one at the new point and listens to it. _onMapEvent records
 * failures, and rebuild puts the session's view in or takes it out. Each open takes a new
 * generation number, so a slow earlier open closes its own session instead of replacing a newer
 * one.
 */
#include "screens/map_screen/view_map_widget.h"

#include "capabilities/platform_capabilities.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QResizeEvent>
#include <QStackedLayout>

namespace talvo {
namespace {

const QString kNoLocation = QStringLiteral("No saved location is available.");
const QString kMapOpenFailed = QStringLiteral("The map could not be opened.");

// Empty for every state other than AddressUpdated.
QString addressTextOf(const AddressState& state) {
  const auto* updated = std::get_if<AddressUpdated>(&state);
  return updated ? updated->address : QString();
}

// The location pin over the map's centre.
class MapPin : public QWidget {
 public:
  explicit MapPin(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  // Drawn in fractions of the widget, starting and ending at the tip in the middle of the bottom
  // edge. At 28 pixels the tip is at (14, 28), the top at (14, 1.4), and the white dot has its
  // centre at (14, 10.08) and a radius of 3.92.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width(), h = height();
    QPainterPath pin;
    pin.moveTo(w / 2, h);
    pin.cubicTo(w * 0.1, h * 0.55, w * 0.12, h * 0.05, w / 2, h * 0.05);
    pin.cubicTo(w * 0.88, h * 0.05, w * 0.9, h * 0.55, w / 2, h);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF4E2A6A));
    p.drawPath(pin);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(w / 2, h * 0.36), w * 0.14, w * 0.14);
  }
};

// Null when no capabilities are installed or they hold no map; _openMap turns that into an
// ordinary open failure.
std::shared_ptr<const MapPlatformService> mapService() {
  if (!PlatformCapabilitiesRegistry::isInstalled()) return nullptr;
  return PlatformCapabilitiesRegistry::current().map;
}

}  // namespace

QWidget* makeMapPin(int size, QWidget* parent) {
  auto* pin = new MapPin(parent);
  pin->setObjectName(QStringLiteral("map-pin"));
  pin->setFixedSize(size, size);
  return pin;
}

// Both arguments are taken by value and live in the coroutine, so the caller may be destroyed
// while the close is pending. Cancelling first keeps events raised during the close from reaching
// the old listener.
QCoro::Task<void> closePreviewSession(Subscription subscription, MapSessionRef session) {
  subscription.cancel();
  if (!session) co_return;
  try {
    co_await session->close();
  } catch (...) {
    // A session that fails to close has nothing more to say to the preview.
  }
}

ViewMapWidget::ViewMapWidget(bool, AddressCubit& holder, QWidget* parent)
    : QWidget(parent), holder_(holder) {
  setObjectName(QStringLiteral("view-map"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(true);
  QPalette colours = palette();
  // This fill is what shows while there is no map view.
  colours.setColor(QPalette::Window, colours.color(QPalette::AlternateBase));
  setPalette(colours);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(new QWidget(this));  // the background alone
  pin_ = makeMapPin(28, this);

  // Read before listening, so _onAddressChanged has a point and a text to compare the first change
  // with.
  point_ = addressLocation(holder_.state());
  address_ = addressTextOf(holder_.state());
  holderChanges_ = holder_.listen([this](const AddressState& state) { _onAddressChanged(state); });
  (void)_openMap();
}

ViewMapWidget::~ViewMapWidget() {
  ++generation_;
  mounted_.unmount();
  // The holder's listener captures a bare this, so it must be cancelled before the widget goes.
  holderChanges_.cancel();
  // Not awaited: the session closes on its own after the preview is gone.
  (void)closePreviewSession(std::move(events_), std::move(session_));
}

void ViewMapWidget::_onAddressChanged(const AddressState& state) {
  const std::optional<GeoPoint> point = addressLocation(state);
  const QString address = addressTextOf(state);
  if (point == point_ && address == address_) return;
  point_ = point;
  address_ = address;
  (void)_openMap();
}

QCoro::Task<void> ViewMapWidget::_openMap() {
  const int generation = ++generation_;
  const MountedToken alive = mounted_.token();
  error_.reset();
  MapSessionRef previous = std::move(session_);
  session_.reset();
  rebuild();
  // Not awaited: a web map's close waits for its page to answer, and the page went with the
  // view just dropped, so the new point's map would show only once that wait had timed out.
  (void)closePreviewSession(std::move(events_), std::move(previous));
  // Without a point nothing is opened, but the old map is already closed and the raised generation
  // makes an open still in flight discard its result.
  if (!point_) {
    error_ = kNoLocation;
    rebuild();
    co_return;
  }
  std::optional<PlatformResult<MapSessionRef>> result;
  try {
    std::shared_ptr<const MapPlatformService> service = mapService();
    // Caught just below, so a missing service ends in the same error as a failed open.
    if (!service) throw std::runtime_error("no map service");
    result = co_await service->open(MapRequest{*point_, false});
  } catch (...) {
    result = PlatformResult<MapSessionRef>::failure(
        QStringLiteral("map_open_failed"), kMapOpenFailed, false, std::current_exception());
  }
  // Success is tested before staleness, because a session that arrives too late still has to be
  // closed; a late failure can simply be dropped.
  if (const auto* success = result->asSuccess()) {
    if (!alive || generation != generation_) {
      (void)closePreviewSession(Subscription(), success->value);
      co_return;
    }
    session_ = success->value;
    const MapSession* session = session_.get();
    events_ = session_->events().listen([this, generation, session](const MapSessionEvent& event) {
      _onMapEvent(event, generation, session);
    });
  } else if (!alive || generation != generation_) {
    co_return;
  } else if (const auto* failure = result->asFailure()) {
    error_ = failure->message;
  } else {
    error_ = kMapOpenFailed;
  }
  rebuild();
}

void ViewMapWidget::_onMapEvent(const MapSessionEvent& event, int generation,
                                const MapSession* session) {
  if (!mounted_.isMounted() || generation != generation_ || session != session_.get()) return;
  // Camera and selection events are ignored, as this map only displays a point. The rebuild here
  // gives a view that could not be built earlier another chance.
  if (std::holds_alternative<MapReady>(event)) {
    rebuild();
  } else if (const auto* failed = std::get_if<MapSessionFailed>(&event)) {
    error_ = failed->message;
    rebuild();
  }
}

void ViewMapWidget::rebuild() {
  // The session's view stays while the session does: its page lives and dies with it.
  if (view_ && (!session_ || error_)) {
    stack_->removeWidget(view_);
    view_->hide();
    view_->deleteLater();
    view_ = nullptr;
  }
  if (session_ && !error_ && !view_) {
    view_ = session_->buildView();
    if (view_) {
      view_->setAttribute(Qt::WA_TransparentForMouseEvents);
      stack_->addWidget(view_);
      stack_->setCurrentWidget(view_);
    }
  }
  // Page 0 is the empty background widget added in the constructor.
  if (!view_) stack_->setCurrentIndex(0);
  // A newly added view would otherwise cover the pin.
  pin_->raise();
}

void ViewMapWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  pin_->move((width() - pin_->width()) / 2, (height() - pin_->height()) / 2);
  pin_->raise();
}

}  // namespace talvo
