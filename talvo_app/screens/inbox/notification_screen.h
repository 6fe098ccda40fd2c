#pragma once

#include "bootstrap/notification_target.h"
#include "models/notification_models.h"
#include "utils/single_flight.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class QStackedLayout;
class QVBoxLayout;

namespace vexa::ui {
class RefreshIndicator;
class ScrollView;
}  // namespace vexa::ui

namespace talvo {

class NotificationCard;
class TalvoIconButton;

// The inbox: the user's notifications from the server, reloaded on every visit; opening one
// marks it read and, for a quiz with a numeric target, opens that quiz category.
class NotificationScreen final : public QWidget {
  Q_OBJECT

 public:
  // `pagePusher` opens the page a notification leads to; when unset, this page's navigator
  // opens what this build has pages for.
  explicit NotificationScreen(QWidget* parent = nullptr, NotificationPagePusher pagePusher = {});
  ~NotificationScreen() override;

  bool isLoading() const { return loading_; }
  bool hasFailed() const { return failed_; }
  const QList<Notification>& items() const { return items_; }
  QList<NotificationCard*> cards() const;
  TalvoIconButton* refreshButton() const { return refresh_; }
  vexa::ui::RefreshIndicator* refreshIndicator() const { return pull_; }
  // What the body shows now.
  enum class Body { spinner, error, list };
  Body body() const { return body_; }

  // Single flight: a reload while one runs returns that one.
  SharedTask<void> _refresh();
  QCoro::Task<void> _open(Notification notification);

 private:
  QCoro::Task<void> _load();
  void rebuild();
  void rebuildList();
  void openTarget(const Notification& notification);
  static QString keyOf(const Notification& notification);

  NotificationPagePusher pagePusher_;
  bool loading_ = true;
  bool failed_ = false;
  QList<Notification> items_;
  SingleFlight<void> loadFlight_;
  QSet<QString> opening_;
  Body body_ = Body::spinner;

  TalvoIconButton* refresh_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  QWidget* errorPage_ = nullptr;
  vexa::ui::ScrollView* scroll_ = nullptr;
  vexa::ui::RefreshIndicator* pull_ = nullptr;
  QVBoxLayout* listColumn_ = nullptr;
  QList<QPointer<NotificationCard>> cards_;  // the cards shown now (replaced ones wait for deletion)
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
