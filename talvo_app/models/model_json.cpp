/*
 * Shared helpers that give the models one rule for absent JSON members: null counts the same as
 * missing. The "Or" readers replace such a member with a fallback, and the writers turn an empty
 * optional into null.
 */
#include "models/model_json.h"

namespace talvo::model_json {

// The pointer refers into `object`, so it must not outlive it or a change to it.
const Json* presentMember(const Json& object, std::string_view key) {
  asObject(object, key);
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

Picked pickMember(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const Json* value = presentMember(object, key)) return {value, key};
  }
  // Without a match the first key is still answered, so a caller can name the member; an empty key
  // list gives an empty key.
  return {nullptr, keys.size() ? *keys.begin() : std::string_view()};
}

QString stringOr(const Json& object, std::string_view key, const QString& fallback) {
  return readOptionalString(object, key).value_or(fallback);
}

qint64 intOr(const Json& object, std::string_view key, qint64 fallback) {
  return readOptionalInt(object, key).value_or(fallback);
}

bool boolOr(const Json& object, std::string_view key, bool fallback) {
  return readOptionalBool(object, key).value_or(fallback);
}

QString textForm(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  return QString::fromStdString(writeJson(value));
}

Json text(const QString& value) { return Json(value.toStdString()); }

// An optional holding "" stays "", so it remains distinct from null.
Json text(const std::optional<QString>& value) {
  return value ? Json(value->toStdString()) : Json(nullptr);
}

Json integer(const std::optional<qint64>& value) {
  return value ? Json(static_cast<std::int64_t>(*value)) : Json(nullptr);
}

}  // namespace talvo::model_json
