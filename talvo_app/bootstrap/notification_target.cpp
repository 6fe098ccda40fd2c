/*
 * Turns a push notification's type and target id into the page to open and hands that page to the
 * navigator. The type picks a destination, the destination and the id pick the page, and whatever
 * cannot be resolved ends at the inbox.
 */
#include "bootstrap/notification_target.h"

#include <QRegularExpression>

namespace talvo {

NotificationDestination notificationDestinationFor(const std::optional<QString>& type) {
  if (!type) return NotificationDestination::inbox;
  if (*type == QLatin1String("app_update")) return NotificationDestination::appUpdate;
  if (*type == QLatin1String("subject")) return NotificationDestination::subject;
  if (*type == QLatin1String("order")) return NotificationDestination::order;
  if (*type == QLatin1String("quiz")) return NotificationDestination::quiz;
  return NotificationDestination::inbox;
}

namespace {
// Decimal digits with an optional sign, as an integer parse accepts them.
std::optional<qint64> parseDecimal(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  // \z matches only at the very end, where $ would also allow a final newline, so "12\n" is
  // refused while "+12" and "-3" pass.
  static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
  if (!decimal.match(*text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 value = text->toLongLong(&ok);
  // Digits alone do not prove the value fits: 9223372036854775808 matches the pattern but is one
  // past the qint64 maximum, so it yields no id.
  if (!ok) return std::nullopt;
  return value;
}
}  // namespace

NotificationPage notificationPageFor(const std::optional<QString>& targetId,
                                     const std::optional<QString>& type) {
  switch (notificationDestinationFor(type)) {
    case NotificationDestination::appUpdate:
      return {NotificationPage::Kind::updateReminder, std::nullopt};
    case NotificationDestination::quiz:
      if (auto id = parseDecimal(targetId)) return {NotificationPage::Kind::quizCategory, *id};
      return {NotificationPage::Kind::inbox, std::nullopt};
    // Subject and order are recognised types, yet they have no page kind of their own and share
    // the inbox.
    case NotificationDestination::subject:
    case NotificationDestination::order:
    case NotificationDestination::inbox:
      break;
  }
  return {NotificationPage::Kind::inbox, std::nullopt};
}

void openNotificationTarget(const NotificationPagePusher& navigator,
                            const std::optional<QString>& targetId,
                            const std::optional<QString>& type) {
  if (navigator) navigator(notificationPageFor(targetId, type));
}

}  // namespace talvo
