/*
 * Reads single fields out of server replies and throws Broken when one is missing or has the wrong
 * shape. text, hash and integer build on member and require, so null is refused like an absent
 * key.
 */
#include "platform/quillary/quillary_reply_fields.h"

#include "controller/object_checkpoint.h"

namespace talvo::quillary_reply {

void require(bool condition) {
  if (!condition) throw Broken{};
}

// The pointer leads into `object` and is good only while that lives.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

QString text(const Json& object, const char* key) {
  const Json* value = member(object, key);
  require(value && value->is_string());
  return QString::fromStdString(value->get<std::string>());
}

// Absent or null gives no value, but a present value of another type, such as 5, still breaks the
// check.
std::optional<QString> optionalText(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  require(value->is_string());
  return QString::fromStdString(value->get<std::string>());
}

QString hash(const Json& object, const char* key) {
  QString value = text(object, key);
  require(quillary_vexa::isQuillaryHash(value));
  return value;
}

qint64 integer(const Json& object, const char* key, qint64 lowest, qint64 highest) {
  const Json* value = member(object, key);
  require(value && isJsonInteger(*value));
  const qint64 number = value->get<qint64>();
  require(number >= lowest && number <= highest);
  return number;
}

// Returns a reference into `reply`, so the caller must keep the reply alive.
const Json& dataOf(const Json& reply) {
  require(reply.is_object());
  const Json* data = member(reply, "data");
  require(data && data->is_object());
  return *data;
}

QString documentIdOf(QuillaryDocumentKind kind, int bookId) {
  return enumName(kind) + QLatin1Char(':') + QString::number(bookId);
}

}  // namespace talvo::quillary_reply
