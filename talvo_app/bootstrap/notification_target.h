#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace talvo {

enum class NotificationDestination { appUpdate, subject, order, quiz, inbox };

// "app_update", "subject", "order" and "quiz" map exactly; anything else, or none, is the inbox.
NotificationDestination notificationDestinationFor(const std::optional<QString>& type);

// The page a notification opens.
struct NotificationPage {
  enum class Kind { updateReminder, quizCategory, inbox };
  Kind kind = Kind::inbox;
  std::optional<qint64> quizCategoryId;  // set for quizCategory
  bool operator==(const NotificationPage&) const = default;
};

// A quiz opens its category when the target id is a decimal integer, else the inbox.
NotificationPage notificationPageFor(const std::optional<QString>& targetId,
                                     const std::optional<QString>& type);

// Pushes a state-keeping page route for `page` on the navigator the caller belongs to.
using NotificationPagePusher = std::function<void(const NotificationPage& page)>;

void openNotificationTarget(const NotificationPagePusher& navigator,
                            const std::optional<QString>& targetId,
                            const std::optional<QString>& type);

}  // namespace talvo
