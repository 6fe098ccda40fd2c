/*
 * Runs the map picker page as coroutines that share one set of page fields. _openMap opens a map
 * session and listens to it, _onMapEvent turns the session's events into a point and an address,
 * and _confirmSelection hands those two to the address form. _useCurrentLocation only asks the
 * session to move; the new point comes back through events. Changes that show on the page end in
 * rebuild, which derives the widgets' state from the fields. The page can be destroyed or the map
 * reopened during a co_await, so waits are followed by a check of a MountedToken and, when opening
 * a map, a generation number.
 */
#include "screens/map_screen/user_location.h"

#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_progress_indicator.h"
#include "screens/map_screen/add_address.h"
#include "screens/map_screen/view_map_widget.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/toasts.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>

namespace talvo {
namespace {

// Stored in mapError_ when opening throws or a result is neither success nor failure; a failure
// reported by the service brings its own message.
const QString kOpenFailed = QStringLiteral("The map could not be opened.");

// Looked up afresh on each call and dereferenced unchecked, so capabilities with a map service
// must be installed before the picker is built.
const MapPlatformService& maps() { return *PlatformCapabilitiesRegistry::current().map; }
const LocationPlatformService& location() { return *PlatformCapabilitiesRegistry::current().location; }

// Keeps the pin centred on the map area as it resizes.
class MapArea : public QWidget {
 public:
  // Borrowed, and null until the page assigns it, which is why resizeEvent tests it first.
  QWidget* pin = nullptr;

 protected:
  // The pin is in no layout, so this is the only place that positions it. In an 800 by 400 area a
  // 36 pixel pin goes to (382, 182).
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (pin) {
      pin->move((width() - pin->width()) / 2, (height() - pin->height()) / 2);
      pin->raise();
    }
  }
};

// The chosen point's address sits at the start of the bar in either direction: a label's own
// alignment follows its text, and the map's look-up may answer in English on an Arabic page.
class SelectedAddressLine final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::LayoutDirectionChange) {
      const Qt::Alignment start = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
      // AlignAbsolute stops Qt from mirroring the side itself: on a right-to-left page a plain
      // AlignRight would end up on the left.
      setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute | start);
    }
    QLabel::changeEvent(event);
  }
};

// The form's route, built outside the coroutine that pushes it: GCC 12 destroys a capturing
// lambda written inside a co_await expression twice, and the address's texts would each lose
// a reference (and be freed while the form still shows them).
std::unique_ptr<vexa::ui::Route> addressFormRoute(GeoPoint point, ResolvedAddress address) {
  // Point and address are captured by value, because the picker may clear or replace its own while
  // the form is open.
  return std::make_unique<vexa::ui::PageRoute>([point, address](QWidget* parent) {
    return new AddAddress(point, address, appAddressCubit(), parent);
  });
}

}  // namespace

// The flag and the kind are accepted but ignored. All widgets are created before the first
// rebuild, since rebuild uses them without null checks; only view_ may be null.
UserLocation::UserLocation(bool, AddAddressType, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("UserLocation"));
  // Button callbacks hold this guarded pointer, so one that runs after the page is gone does
  // nothing.
  QPointer<UserLocation> self(this);

  auto* area = new MapArea;
  area->setObjectName(QStringLiteral("map-area"));
  mapStack_ = new QStackedLayout(area);
  // StackAll keeps the layers shown together, so the spinner can lie over a loading map. What is
  // seen then depends on the setVisible and raise calls in rebuild, not on a current index.
  mapStack_->setStackingMode(QStackedLayout::StackAll);
  TalvoErrorState::Fields error;
  error.title = talvoUiText(QStringLiteral("Try again"));
  error.message = talvoUiText(QStringLiteral("address_map_failed"));
  error.retryLabel = talvoUiText(QStringLiteral("Try again"));
  // Retry takes the same path as the first open. The returned task is dropped, and the coroutine
  // runs on by itself.
  error.onRetry = [self] {
    if (self) (void)self->_openMap();
  };
  error.illustrationHeight = 240;
  errorPanel_ = new TalvoErrorState(error, area);
  errorPanel_->setObjectName(QStringLiteral("map-error"));
  spinner_ = new QWidget(area);
  auto* spinnerLayout = new QVBoxLayout(spinner_);
  spinnerLayout->addWidget(new TalvoProgressIndicator(28), 0, Qt::AlignCenter);
  // Lets the mouse reach the map under the spinner while it is still loading.
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  mapStack_->addWidget(errorPanel_);
  mapStack_->addWidget(spinner_);
  // A child of the area but not a layer of the stack, which would stretch it over the whole map;
  // MapArea centres it instead.
  pin_ = makeMapPin(36, area);
  area->pin = pin_;

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 8, 20, 8);
  column->addWidget(area, 1);
  TalvoButton::Fields use;
  use.label = talvoUiText(QStringLiteral("address_use_location"));
  use.variant = TalvoButtonVariant::ghost;
  use.size = TalvoButtonSize::small;
  useLocation_ = new TalvoButton(use);
  useLocation_->setObjectName(QStringLiteral("map-use-location"));
  column->addWidget(useLocation_, 0, Qt::AlignTrailing);

  auto* bottom = new QWidget;
  auto* bottomColumn = new QVBoxLayout(bottom);
  bottomColumn->setContentsMargins(20, 8, 20, 16);
  TalvoButton::Fields settings;
  settings.label = talvoUiText(QStringLiteral("Settings"));
  settings.variant = TalvoButtonVariant::ghost;
  settings.size = TalvoButtonSize::small;
  settings.onPressed = [self] {
    if (self) (void)self->_openLocationSettings();
  };
  settings_ = new TalvoButton(settings);
  settings_->setObjectName(QStringLiteral("map-settings-action"));
  bottomColumn->addWidget(settings_, 0, Qt::AlignLeading);
  selected_ = new SelectedAddressLine;
  selected_->setObjectName(QStringLiteral("map-selected-address"));
  selected_->setWordWrap(true);
  // Caps the address at three lines plus 4 pixels, so with a line spacing of 18 the limit is 58; a
  // longer address is cut off instead of squeezing the map.
  selected_->setMaximumHeight(selected_->fontMetrics().lineSpacing() * 3 + 4);
  bottomColumn->addWidget(selected_);
  TalvoButton::Fields confirm;
  confirm.expand = true;
  confirm_ = new TalvoButton(confirm);
  confirm_->setObjectName(QStringLiteral("map-confirm"));
  bottomColumn->addWidget(confirm_);

  TalvoPageFrame::Fields frame;
  frame.title = talvoUiText(QStringLiteral("address_location_title"));
  frame.subtitle = talvoUiText(QStringLiteral("address_location_hint"));
  frame.body = body;
  frame.bottomBar = bottom;
  frame.maxWidth = 1080;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame));

  rebuild();
  (void)_openMap();
}

UserLocation::~UserLocation() {
  // Invalidate first, close second: an open still waiting, or an event raised during the close,
  // then finds itself outdated. The subscription and the session move into the closing coroutine,
  // which needs nothing from the page.
  ++generation_;
  mounted_.unmount();
  (void)closePreviewSession(std::move(events_), std::move(session_));
}

// Each run takes a new generation, which outdates the earlier ones. If run 1 is still waiting for
// its map when a retry starts run 2, run 1 resumes, sees 1 against 2, and closes the session it
// received instead of storing it.
QCoro::Task<void> UserLocation::_openMap() {
  const int generation = ++generation_;
  const MountedToken alive = mounted_.token();
  loading_ = true;
  mapReady_ = false;
  mapError_.reset();
  addressUnresolved_ = false;
  selectedPoint_.reset();
  resolvedAddress_.reset();
  // The session leaves the member before rebuild, so that rebuild drops the old view before its
  // session is closed.
  MapSessionRef previous = std::move(session_);
  session_.reset();
  rebuild();
  // The close is awaited, so this run opens its map only after the old session has ended. A retry
  // or the page's destruction can happen meanwhile, hence the check that follows.
  co_await closePreviewSession(std::move(events_), std::move(previous));
  if (!alive || generation != generation_) co_return;

  const GeoPoint start = addressLocation(appAddressCubit().state()).value_or(cairoFallback());
  std::optional<PlatformResult<MapSessionRef>> result;
  // A thrown error becomes a failure result, so result holds a value from here on and both kinds
  // of failure share one branch.
  try {
    result = co_await maps().open(MapRequest{start, true});
  } catch (...) {
    result = PlatformResult<MapSessionRef>::failure(QStringLiteral("map_open_failed"), kOpenFailed,
                                                    false, std::current_exception());
  }
  if (!alive || generation != generation_) {
    // Nobody else holds this late session, so it is closed here; it was never listened to, hence
    // the empty subscription.
    if (const auto* success = result->asSuccess()) (void)closePreviewSession(Subscription(), success->value);
    co_return;
  }
  if (const auto* success = result->asSuccess()) {
    // loading_ stays true after a successful open: the spinner goes when the session reports that
    // it is ready, has a selection or has failed.
    session_ = success->value;
    // Used only for comparison in _onMapEvent, so the listener does not own the session it listens
    // to.
    const MapSession* session = session_.get();
    events_ = session_->events().listen([this, generation, session](const MapSessionEvent& event) {
      _onMapEvent(event, generation, session);
    });
  } else {
    loading_ = false;
    const auto* failure = result->asFailure();
    mapError_ = failure ? failure->message : kOpenFailed;
  }
  rebuild();
}

void UserLocation::_onMapEvent(const MapSessionEvent& event, int generation,
                               const MapSession* session) {
  if (!mounted_.isMounted() || generation != generation_ || session != session_.get()) return;
  if (std::holds_alternative<MapReady>(event)) {
    loading_ = false;
    mapReady_ = true;
  } else if (const auto* camera = std::get_if<MapCameraChanged>(&event)) {
    // Moving the camera makes the old address wrong for the new point, so it is dropped and
    // confirming stays off until a selection brings the next one.
    mapReady_ = true;
    selectedPoint_ = camera->point;
    resolvedAddress_.reset();
  } else if (const auto* selection = std::get_if<MapSelectionChanged>(&event)) {
    loading_ = false;
    mapReady_ = true;
    mapError_.reset();
    selectedPoint_ = selection->point;
    resolvedAddress_ = selection->address;
    addressUnresolved_ = false;
  } else if (const auto* failed = std::get_if<MapSessionFailed>(&event)) {
    loading_ = false;
    resolvedAddress_.reset();
    // Only the address look-up failed: the map and its point stay, and the label says the point is
    // unresolved. Any other code counts as a failure of the map itself, and rebuild replaces the
    // view with the error panel.
    if (failed->code == QLatin1String("geocoding_failed")) {
      mapReady_ = true;
      addressUnresolved_ = true;
    } else {
      mapReady_ = false;
      mapError_ = failed->message;
      selectedPoint_.reset();
    }
  } else {
    return;
  }
  rebuild();
}

QCoro::Task<void> UserLocation::_useCurrentLocation() {
  if (locating_) co_return;
  const MountedToken alive = mounted_.token();
  locating_ = true;
  rebuild();
  // Clears the busy flag on every way out, early returns and exceptions included. Its rebuild also
  // shows changes to permissionNotice_, so the branches below need not call it. It carries its own
  // token because the page may be gone when the coroutine ends.
  struct Reset {
    UserLocation* page;
    MountedToken alive;
    ~Reset() {
      if (!alive) return;
      page->locating_ = false;
      page->rebuild();
    }
  } reset{this, alive};
  const LocationPermissionState permission = co_await location().requestPermission();
  if (!alive) co_return;
  // A plain denial leaves no notice, so the settings button stays hidden; the other refusals are
  // kept as a notice and show it.
  if (permission == LocationPermissionState::denied) {
    permissionNotice_.reset();
    co_return;
  }
  if (permission != LocationPermissionState::granted) {
    permissionNotice_ = permission;
    co_return;
  }
  permissionNotice_.reset();
  const PlatformResult<GeoPoint> position = co_await location().currentPosition();
  if (!alive) co_return;
  if (const auto* point = position.asSuccess()) {
    // The map may have failed or been reopened during the two waits, so the session is looked up
    // only now. The local reference keeps it alive through moveTo even if the page lets go of it.
    if (session_ && !mapError_) {
      MapSessionRef session = session_;
      try {
        co_await session->moveTo(point->value, 18);
      } catch (...) {
        _showLocationFailure(
            QStringLiteral("Unfortunately, a problem occurred. Please make sure you are connected "
                           "to the Internet and try again"));
      }
    }
  } else if (const auto* failure = position.asFailure()) {
    // Location can still be refused after permission was granted; these two codes bring up the
    // settings button instead of a passing message.
    if (failure->code == QLatin1String("location_service_disabled")) {
      permissionNotice_ = LocationPermissionState::serviceDisabled;
    } else if (failure->code == QLatin1String("location_permission_denied_forever")) {
      permissionNotice_ = LocationPermissionState::deniedForever;
    } else {
      // The machine has no position to give (no source, no fix in time): the network is not
      // the cause, and the pin still moves with the map.
      _showLocationFailure(QStringLiteral("address_location_unavailable"));
    }
  }
}

void UserLocation::_showLocationFailure(const QString& key) {
  if (!mounted_.isMounted()) return;
  vexa::ui::SnackBarOptions bar;
  bar.message = talvoUiText(key);
  (void)vexa::ui::ToastHost::of(this).showSnackBar(bar);
}

// Does nothing without a notice or while an earlier request is pending. The notice itself stays
// until the next _useCurrentLocation run changes it.
QCoro::Task<void> UserLocation::_openLocationSettings() {
  if (!permissionNotice_ || openingSettings_) co_return;
  const MountedToken alive = mounted_.token();
  openingSettings_ = true;
  try {
    co_await location().openSystemSettings(*permissionNotice_);
  } catch (...) {
    // Without this a failed attempt would leave the flag set and block later presses.
    if (alive) openingSettings_ = false;
    throw;
  }
  if (alive) openingSettings_ = false;
}

// Waits for the form's result and closes the picker only when that is true. Leaving the form
// without a result gives an empty QVariant, which reads as false, so the picker stays with its
// point.
QCoro::Task<void> UserLocation::_confirmSelection() {
  if (openingDetails_ || !selectedPoint_ || !resolvedAddress_) co_return;
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this);
  if (!navigator) co_return;
  const MountedToken alive = mounted_.token();
  openingDetails_ = true;
  rebuild();
  struct Reset {
    UserLocation* page;
    MountedToken alive;
    ~Reset() {
      if (!alive) return;
      page->openingDetails_ = false;
      page->rebuild();
    }
  } reset{this, alive};
  auto pushing = navigator->push(addressFormRoute(*selectedPoint_, *resolvedAddress_));
  const QVariant saved = co_await std::move(pushing);
  if (alive && saved.toBool()) {
    // Removes this page's own route by identity, whatever is on top. That may destroy the page, so
    // the reset object checks its token afterwards.
    if (vexa::ui::Route* route = vexa::ui::Route::of(this)) route->navigator()->removeRoute(route);
  }
}

// Can be called at any time and repeatedly: it drops a view that no longer fits, builds a missing
// one, then sets the widgets from the fields.
void UserLocation::rebuild() {
  QPointer<UserLocation> self(this);
  if (view_ && (!session_ || mapError_)) {
    mapStack_->removeWidget(view_);
    view_->hide();
    // Deleted later, not at once, because rebuild can run inside an event the session is still
    // delivering.
    view_->deleteLater();
    view_ = nullptr;
  }
  if (session_ && !mapError_ && !view_) {
    view_ = session_->buildView();
    if (view_) mapStack_->insertWidget(0, view_);
  }
  errorPanel_->setVisible(mapError_.has_value());
  // Shown from the start of an open until the map reports back: first because there is no session,
  // then because loading_ is set. An error hides it.
  spinner_->setVisible(!mapError_ && (!session_ || loading_));
  if (view_) view_->setVisible(!mapError_);
  pin_->setVisible(session_ && !mapError_);
  // The order matters: the pin goes above the map, the spinner above the pin, and an error above
  // both.
  pin_->raise();
  spinner_->raise();
  if (mapError_) errorPanel_->raise();

  settings_->setVisible(permissionNotice_.has_value());
  if (resolvedAddress_) {
    selected_->setText(resolvedAddress_->formatted());
  } else {
    selected_->setText(talvoUiText(addressUnresolved_ ? QStringLiteral("address_point_unresolved")
                                                      : QStringLiteral("address_choose_pin")));
  }

  // Starts from the button's current fields, so the label, variant and size set in the constructor
  // survive. An empty callback leaves a press with nothing to run.
  TalvoButton::Fields use = useLocation_->fields();
  use.busy = locating_;
  use.onPressed = (!locating_ && mapReady_) ? std::function<void()>([self] {
    if (self) (void)self->_useCurrentLocation();
  })
                                            : std::function<void()>();
  useLocation_->setFields(use);

  TalvoButton::Fields confirm = confirm_->fields();
  confirm.label = talvoUiText(openingDetails_ ? QStringLiteral("address_opening_details")
                                              : QStringLiteral("confirm location"));
  confirm.onPressed = canConfirm() ? std::function<void()>([self] {
    if (self) (void)self->_confirmSelection();
  })
                                   : std::function<void()>();
  confirm_->setFields(confirm);
}

}  // namespace talvo
