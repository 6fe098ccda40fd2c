#pragma once

#include "design_system/talvo_tap_area.h"
#include "models/notification_models.h"

#include <functional>

namespace talvo {

class TalvoText;

// The creation time as the inbox shows it: the abbreviated-month date, " · ", and hours and
// minutes, in local time and the given language.
QString notificationTimeText(const QDateTime& created, const QString& languageCode);

// One inbox entry: type icon, title with the unread dot, body, time, and a progress bar while
// it is being opened (taps are ignored meanwhile).
class NotificationCard final : public TalvoTapArea {
  Q_OBJECT

 public:
  NotificationCard(Notification notification, std::function<void()> onTap, bool opening,
                   QWidget* parent = nullptr);

  const Notification& notification() const { return notification_; }
  bool isOpening() const { return opening_; }
  bool isUnread() const { return !notification_.readAt.has_value(); }
  // The icon entry's name: "quiz", "order" or "notifications".
  QString iconName() const { return iconName_; }
  TalvoText* titleText() const { return title_; }
  QWidget* unreadDot() const { return dot_; }
  QWidget* progressBar() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Notification notification_;
  bool opening_;
  QString iconName_;
  TalvoText* title_ = nullptr;
  QWidget* dot_ = nullptr;
  QWidget* progress_ = nullptr;
};

// A thin indeterminate progress line.
class InboxProgressLine final : public QWidget {
  Q_OBJECT

 public:
  explicit InboxProgressLine(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace talvo
