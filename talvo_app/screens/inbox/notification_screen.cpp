/*
 * Loads the inbox, shows it and opens its entries. A load goes from _refresh() through the single
 * flight to _load(), which stores the reply in items_ and calls rebuild(); that picks the spinner,
 * the error panel or the list and recreates the cards. A tap on a card runs _open(), which marks
 * the entry read and passes it to openTarget(). The widgets are derived from items_, loading_,
 * failed_ and opening_, so a change to these has to be followed by rebuild(). Both coroutines
 * check a guarded pointer after waiting, because the page can be destroyed in the meantime.
 */
#include "screens/inbox/notification_screen.h"

#include "api/api.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_settings.h"
#include "repository/account_repositories.h"
#include "screens/inbox/notification_card.h"
#include "screens/onboarding/splash_screen.h"
#include "utils/debug_log.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/toasts.h"

#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace talvo {

namespace {

constexpr qreal kMaxWidth = 840;
constexpr qreal kIllustrationHeight = 240;
constexpr qreal kEmptyBoxShare = 0.6;

const QString kEmptyIllustration =
    QStringLiteral("assets/images/illustrations/empty/empty_notifications.png");

void showOpenFailed(QWidget* page) {
  vexa::ui::SnackBarOptions bar;
  bar.message = talvoUiText(QStringLiteral("notification_open_failed"));
  (void)vexa::ui::ToastHost::of(page).showSnackBar(bar);
}

// What a page pushed without a pusher opens: another inbox on its own navigator; this build
// has no quiz category page yet.
void pushOnNavigatorOf(QPointer<QWidget> page, const NotificationPage& target) {
  // The guarded pointer is null once the page is destroyed. In that case, or when no navigator
  // surrounds the page, the request is dropped silently.
  if (!page) return;
  vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(page);
  if (!navigator) return;
  if (target.kind == NotificationPage::Kind::inbox) {
    // The new inbox gets no pusher either, so it falls back on its own navigator in the same way.
    vexa::ui::PageRoute::Builder build = [](QWidget* parent) -> QWidget* {
      return new NotificationScreen(parent);
    };
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(std::move(build)));
    return;
  }
  debugLog(QStringLiteral("No page for this notification yet."));
}

// An empty result means the body could not be read as an inbox reply; _load() treats that like a
// failed request.
QCoro::Task<std::optional<NotificationResponse>> fetchInbox() {
  auto pending = Api::getNotifications();
  const Json body = co_await std::move(pending);
  co_return readNotificationResponse(body);
}

QWidget* transparent(QWidget* widget) {
  widget->setAutoFillBackground(false);
  return widget;
}

}  // namespace

// Creates the three body pages once; later changes switch between them and refill the list column.
// The first load starts at the very end, since _load() calls rebuild(), which needs the refresh
// button, the stack and the list column.
NotificationScreen::NotificationScreen(QWidget* parent, NotificationPagePusher pagePusher)
    : QWidget(parent), pagePusher_(std::move(pagePusher)) {
  setObjectName(QStringLiteral("notification-screen"));
  QPointer<NotificationScreen> self(this);

  TalvoIconButton::Fields refresh;
  refresh.icon = vexa::ui::findIcon(u"retry");
  refresh.tooltip = talvoUiText(QStringLiteral("refresh"));
  refresh_ = new TalvoIconButton(refresh);
  refresh_->setObjectName(QStringLiteral("inbox-refresh"));

  auto* body = new QWidget;
  stack_ = new QStackedLayout(body);

  // The spinner of a first load.
  auto* spinnerPage = new QWidget;
  auto* spinnerLayout = new QVBoxLayout(spinnerPage);
  spinnerLayout->addWidget(new AuthSpinner(28, talvoBrandText(this)), 0, Qt::AlignCenter);
  // Has to be the first page added: rebuild() selects the spinner by index 0, while it selects the
  // other two by widget.
  stack_->addWidget(spinnerPage);

  // The error panel of a failed first load.
  TalvoErrorState::Fields error;
  error.title = talvoUiText(QStringLiteral("inbox_load_failed"));
  error.message = talvoUiText(QStringLiteral("devices_retry_hint"));
  error.retryLabel = talvoUiText(QStringLiteral("Try again"));
  error.onRetry = [self] {
    if (self) (void)self->_refresh();
  };
  error.illustrationHeight = kIllustrationHeight;
  errorPage_ = new TalvoErrorState(error);
  errorPage_->setObjectName(QStringLiteral("inbox-error"));
  stack_->addWidget(errorPage_);

  // The pull-to-refresh list.
  scroll_ = new vexa::ui::ScrollView;
  scroll_->setObjectName(QStringLiteral("inbox-list"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  auto* listContent = new QWidget;
  listColumn_ = new QVBoxLayout(listContent);
  listColumn_->setContentsMargins(0, 0, 0, 0);
  listColumn_->setSpacing(12);
  auto* padded = new QWidget;
  auto* paddedLayout = new QVBoxLayout(padded);
  paddedLayout->setContentsMargins(20, 16, 20, 32);
  paddedLayout->addWidget(new TalvoPageWidth(listContent, kMaxWidth));
  paddedLayout->addStretch();
  scroll_->setWidget(padded);
  transparent(padded);  // setWidget turns the fill on
  scroll_->viewport()->setAutoFillBackground(false);
  // The inner lambda takes the flight as a parameter, which is stored in the coroutine's own
  // frame. A captured flight would live in the temporary lambda object and be gone while the
  // coroutine still waits. If the page no longer exists, the indicator gets a task that is already
  // finished.
  vexa::ui::RefreshIndicator::OnRefresh onPull = [self]() -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return [](SharedTask<void> flight) -> QCoro::Task<void> {
      co_await flight;
    }(self->_refresh());
  };
  pull_ = new vexa::ui::RefreshIndicator(scroll_, std::move(onPull));
  stack_->addWidget(pull_);

  TalvoPageFrame::Fields frame;
  frame.title = talvoUiText(QStringLiteral("notification"));
  frame.subtitle = talvoUiText(QStringLiteral("inbox_subtitle"));
  frame.body = body;
  frame.trailing = refresh_;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame));

  (void)_refresh();
}

NotificationScreen::~NotificationScreen() = default;

// Skips entries whose card has been deleted, as the guarded pointers turn null by themselves.
QList<NotificationCard*> NotificationScreen::cards() const {
  QList<NotificationCard*> shown;
  for (const QPointer<NotificationCard>& card : cards_) {
    if (card) shown.push_back(card);
  }
  return shown;
}

// Identifies an entry across reloads, for example "42|2026-03-05T10:00:00.000Z". Without an id the
// creation time alone has to tell entries apart. The read time is left out on purpose of
// stability: marking an entry read must not change its key while it is in opening_.
QString NotificationScreen::keyOf(const Notification& notification) {
  return notification.id.value_or(QString()) + QLatin1Char('|') +
         notification.createdAt.toString(Qt::ISODateWithMs);
}

// The first load, the button, the pull gesture and both retry controls come through here. The
// lambda is a plain function that returns the task of _load(), so no suspended coroutine depends
// on its capture.
SharedTask<void> NotificationScreen::_refresh() {
  QPointer<NotificationScreen> self(this);
  return loadFlight_.run([self]() -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->_load();
  });
}

// Rebuilds before the request to show progress and again after it to show the outcome. items_ is
// replaced on success alone, so a failed reload leaves the earlier entries usable.
QCoro::Task<void> NotificationScreen::_load() {
  QPointer<NotificationScreen> self(this);
  loading_ = true;
  failed_ = false;
  rebuild();
  try {
    auto fetching = fetchInbox();
    const std::optional<NotificationResponse> reply = co_await std::move(fetching);
    if (!self) co_return;
    // An unreadable reply and one that reports no success are thrown into the same handler as a
    // failed request, which gives them one path to the failure display.
    if (!reply || !reply->result) throw StateError(QStringLiteral("Inbox unavailable"));
    items_ = reply->notifications;
  } catch (...) {
    // The request can also fail after the page is gone, so the check is repeated before a member
    // is touched.
    if (!self) co_return;
    // The items of the previous load stay; the failure shows above them.
    failed_ = true;
  }
  loading_ = false;
  rebuild();
}

void NotificationScreen::rebuild() {
  // Works on a copy of the button's current fields, so the icon and tooltip survive and just the
  // handler changes. During a load the handler is empty.
  TalvoIconButton::Fields refresh = refresh_->fields();
  QPointer<NotificationScreen> self(this);
  refresh.onPressed = loading_ ? std::function<void()>() : std::function<void()>([self] {
    if (self) (void)self->_refresh();
  });
  refresh_->setFields(refresh);

  // The spinner and the error panel appear just while there are no items. With three items, a
  // reload shows the list with a progress line and a failure shows the list with a retry row. A
  // successful load of zero items also goes to the list, which then holds the empty state.
  if (items_.isEmpty() && loading_) {
    body_ = Body::spinner;
  } else if (items_.isEmpty() && failed_) {
    body_ = Body::error;
  } else {
    body_ = Body::list;
  }
  switch (body_) {
    case Body::spinner:
      stack_->setCurrentIndex(0);
      break;
    case Body::error:
      stack_->setCurrentWidget(errorPage_);
      break;
    case Body::list:
      rebuildList();
      stack_->setCurrentWidget(pull_);
      break;
  }
}

void NotificationScreen::rebuildList() {
  while (QLayoutItem* item = listColumn_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      // Deletion is deferred because a tap can lead here through _open() while the tapped card is
      // still handling its event. Until then the widget stays a child of the list, hence the
      // hide() before it. The layout item is different: takeAt() hands it over, so it is deleted
      // at once.
      widget->deleteLater();
    }
    delete item;
  }
  cards_.clear();
  QPointer<NotificationScreen> self(this);
  if (loading_) listColumn_->addWidget(new InboxProgressLine);
  // The retry row and the progress line do not occur together: _load() clears failed_ when it sets
  // loading_, and clears loading_ before it rebuilds after a failure.
  if (failed_) {
    TalvoSettingsRow::Fields retry;
    retry.title = talvoUiText(QStringLiteral("inbox_load_failed"));
    retry.icon = vexa::ui::findIcon(u"retry");
    retry.onTap = [self] {
      if (self) (void)self->_refresh();
    };
    auto* row = new TalvoSettingsRow(retry);
    row->setObjectName(QStringLiteral("inbox-failed-row"));
    auto* group = new TalvoSettingsGroup({std::nullopt, {row}});
    listColumn_->addWidget(group);
  }
  for (const Notification& notification : items_) {
    // The callback holds its own copy of the notification, so it stays valid when a reload
    // replaces items_. The task is detached because nothing waits for its result.
    std::function<void()> onTap = [self, notification] {
      if (self) detach(self->_open(notification), QStringLiteral("open notification"));
    };
    // The opening state comes from the key, so an entry keeps its progress line when the list is
    // rebuilt or reloaded while it is being opened.
    auto* card = new NotificationCard(notification, std::move(onTap),
                                      opening_.contains(keyOf(notification)),
                                      listColumn_->parentWidget());
    cards_.push_back(card);
    listColumn_->addWidget(card);
  }
  if (items_.isEmpty()) {
    TalvoEmptyState::Fields empty;
    empty.illustrationAsset = kEmptyIllustration;
    empty.icon = vexa::ui::findIcon(u"notifications");
    empty.title = talvoUiText(QStringLiteral("You Dont Have Notifications"));
    empty.message = talvoUiText(QStringLiteral("notifications_subtitle"));
    empty.illustrationHeight = kIllustrationHeight;
    // Made under the list so the illustration is read from the page's assets.
    auto* box = new TalvoEmptyState(empty, listColumn_->parentWidget());
    box->setObjectName(QStringLiteral("inbox-empty"));
    const qreal windowHeight = vexa::ui::Environment::of(this).windowSize().height();
    // The empty state gets 60 percent of the window height, 600 pixels in a window of 1000.
    box->setFixedHeight(int(windowHeight * kEmptyBoxShare));
    // In a bounded box the state scrolls on its own; keep the page colour behind it.
    for (QScrollArea* inner : box->findChildren<QScrollArea*>()) {
      inner->viewport()->setAutoFillBackground(false);
      if (inner->widget()) inner->widget()->setAutoFillBackground(false);
    }
    listColumn_->addWidget(box);
  }
}

// Takes the notification by value so that the coroutine frame owns it: the rebuild() below already
// discards the card whose callback supplied it.
QCoro::Task<void> NotificationScreen::_open(Notification notification) {
  const QString key = keyOf(notification);
  // A second request for an entry that is still being opened ends here, so it is neither marked
  // nor opened twice at the same time.
  if (opening_.contains(key)) co_return;
  opening_.insert(key);
  rebuild();
  QPointer<NotificationScreen> self(this);
  try {
    // An entry that is already read, or has no id to send, skips the server call and goes straight
    // to its target.
    if (notification.id && !notification.readAt) {
      auto marking = Api::markNotificationRead(*notification.id);
      co_await std::move(marking);
      if (!self) co_return;
      // Read locally whatever the server answered: marking never reports an error.
      const QDateTime now = QDateTime::currentDateTime();
      // Searches the list by key because a reload may have replaced items_ during the wait, which
      // would make a kept reference or index stale. If the entry is no longer listed, nothing
      // changes here.
      for (Notification& item : items_) {
        if (keyOf(item) == key) item.readAt = now;
      }
      notification.readAt = now;
      // Removes the unread dot before the target opens; the key is still in opening_, so the new
      // card keeps its progress line.
      rebuild();
    }
    if (!self) co_return;
    openTarget(notification);
  } catch (...) {
    if (self) showOpenFailed(self);
  }
  if (!self) co_return;
  // Reached after success and after a handled failure alike; a key left in opening_ would keep the
  // card untappable with its progress line showing.
  opening_.remove(key);
  rebuild();
}

void NotificationScreen::openTarget(const Notification& notification) {
  // Only a quiz with a numeric target leaves the inbox; every other type is only marked read.
  const NotificationPage target =
      notificationPageFor(notification.data.targetId, notification.data.type);
  if (notification.data.type != QStringLiteral("quiz") ||
      target.kind != NotificationPage::Kind::quizCategory) {
    return;
  }
  // The pusher given to the constructor wins. The fallback holds the page through a guarded
  // pointer, so calling it after the page is gone does nothing.
  NotificationPagePusher pusher = pagePusher_;
  if (!pusher) {
    QPointer<QWidget> page(this);
    pusher = [page](const NotificationPage& target) { pushOnNavigatorOf(page, target); };
  }
  openNotificationTarget(pusher, notification.data.targetId, notification.data.type);
}

}  // namespace talvo
