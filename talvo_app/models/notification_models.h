#pragma once

#include "utils/json_fwd.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace talvo {

// A notification's payload.
struct Data {
  std::optional<QString> title;
  std::optional<QString> body;
  std::optional<QString> type;
  std::optional<qint64> orderId;    // 12 and "12" both give 12; other texts give none
  std::optional<QString> targetId;  // the text form of "target_id" (5 gives "5")

  static Data fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const Data&) const = default;
};

// One inbox entry.
struct Notification {
  std::optional<QString> id;
  std::optional<QString> type;
  std::optional<QString> notifiableType;
  std::optional<qint64> notifiableId;
  Data data;
  std::optional<QDateTime> readAt;  // none while unread
  QDateTime createdAt;
  QDateTime updatedAt;

  // Times must be ISO 8601 texts; another text fails with FormatException.
  static Notification fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const Notification&) const = default;
};

// The inbox reply.
struct NotificationResponse {
  QList<Notification> notifications;
  bool result = false;

  static NotificationResponse fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const NotificationResponse&) const = default;
};

}  // namespace talvo
