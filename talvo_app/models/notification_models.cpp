/*
 * Reads and writes the notification inbox: the reply holds entries, and each entry holds a
 * payload. The payload is lenient about its ids, while the entry's times must parse. An exception
 * from one entry is not caught here, so it fails the whole reply.
 */
#include "models/notification_models.h"

#include "models/iso_time.h"
#include "models/model_json.h"
#include "utils/exceptions.h"
#include "utils/json.h"

namespace talvo {

using namespace model_json;

namespace {

// Turns the parser's empty answer into an exception, for times that must not be silently dropped.
QDateTime timeOf(const QString& text) {
  auto time = parseIsoTime(text);
  if (!time) throw FormatException(QStringLiteral("Invalid date format"));
  return *time;
}

}  // namespace

Data Data::fromJson(const Json& json) {
  Data data;
  data.title = readOptionalString(json, "title");
  data.body = readOptionalString(json, "body");
  data.type = readOptionalString(json, "type");
  // The id may arrive as a number or a text, so both go through the text form. A text such as
  // "abc", or the number 12.5, leaves orderId empty instead of throwing.
  if (const Json* order = presentMember(json, "order_id")) {
    const QString orderText = textForm(*order);
    bool parsed = false;
    const qint64 orderId = orderText.toLongLong(&parsed, 10);
    if (!orderText.isEmpty() && parsed) data.orderId = orderId;
  }
  // Unlike the order id this stays text, so a value that is not a number is kept too.
  if (const Json* target = presentMember(json, "target_id")) data.targetId = textForm(*target);
  return data;
}

Json Data::toJson() const {
  Json json = Json::object();
  json["title"] = text(title);
  json["body"] = text(body);
  json["order_id"] = integer(orderId);
  json["type"] = text(type);
  json["target_id"] = text(targetId);
  return json;
}

Notification Notification::fromJson(const Json& json) {
  Notification notification;
  notification.id = readOptionalString(json, "id");
  notification.type = readOptionalString(json, "type");
  notification.notifiableType = readOptionalString(json, "notifiable_type");
  notification.notifiableId = readOptionalInt(json, "notifiable_id");
  notification.data = Data::fromJson(readObject(json, "data"));
  // Missing or null means unread, but a text that is present must be a valid time, and "" throws.
  if (auto readAt = readOptionalString(json, "read_at")) notification.readAt = timeOf(*readAt);
  notification.createdAt = timeOf(readString(json, "created_at"));
  notification.updatedAt = timeOf(readString(json, "updated_at"));
  return notification;
}

// Times are written in normalised form, not as received: "2024-05-01T12:00:00+02:00" was read as
// UTC and comes out as "2024-05-01T10:00:00.000Z".
Json Notification::toJson() const {
  Json json = Json::object();
  json["id"] = text(id);
  json["type"] = text(type);
  json["notifiable_type"] = text(notifiableType);
  json["notifiable_id"] = integer(notifiableId);
  json["data"] = data.toJson();
  json["read_at"] = readAt ? text(isoTimeText(*readAt)) : Json(nullptr);
  json["created_at"] = text(isoTimeText(createdAt));
  json["updated_at"] = text(isoTimeText(updatedAt));
  return json;
}

NotificationResponse NotificationResponse::fromJson(const Json& json) {
  NotificationResponse response;
  // The list is required here, so a reply without "notifications" fails instead of looking like an
  // empty inbox.
  response.notifications =
      readListOf<Notification>(json, "notifications", &Notification::fromJson, true);
  response.result = readBool(json, "result");
  return response;
}

Json NotificationResponse::toJson() const {
  Json json = Json::object();
  json["notifications"] = listToJson(notifications);
  json["result"] = result;
  return json;
}

}  // namespace talvo
