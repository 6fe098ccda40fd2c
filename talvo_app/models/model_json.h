#pragma once

// Reading and writing helpers shared by the JSON models. The strict readers of utils/json.h
// cover required members; these add the "default when missing or null" forms and the lenient
// text form some models use.

#include "utils/json.h"

#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace talvo::model_json {

// The member when present and not null, else nothing. Throws TypeError when `object` is not
// an object.
const Json* presentMember(const Json& object, std::string_view key);
// The first of `keys` that is present and not null, with its key.
struct Picked {
  const Json* value = nullptr;
  std::string_view key;
};
Picked pickMember(const Json& object, std::initializer_list<std::string_view> keys);

QString stringOr(const Json& object, std::string_view key, const QString& fallback);
qint64 intOr(const Json& object, std::string_view key, qint64 fallback);
bool boolOr(const Json& object, std::string_view key, bool fallback);

// A string as itself, anything else as its compact JSON text (3 -> "3", 2.0 -> "2.0",
// true -> "true", null -> "null").
QString textForm(const Json& value);

Json text(const QString& value);
Json text(const std::optional<QString>& value);
Json integer(const std::optional<qint64>& value);

// Reads a list member whose elements are objects, each with `read`. A missing or null member
// gives an empty list unless `required`.
template <typename T, typename Read>
QList<T> readListOf(const Json& object, std::string_view key, Read read, bool required = false) {
  QList<T> result;
  const Json* list = required ? &readArray(object, key) : presentMember(object, key);
  if (!list) return result;
  asArray(*list, key);
  result.reserve(static_cast<qsizetype>(list->size()));
  for (const auto& element : *list) result.append(read(asObject(element, key)));
  return result;
}

template <typename T>
Json listToJson(const QList<T>& items) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(item.toJson());
  return list;
}

}  // namespace talvo::model_json
