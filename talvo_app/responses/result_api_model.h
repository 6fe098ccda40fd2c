#pragma once

#include "models/base_result.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvo {

// The optional parsers of ResultApiModel::fromJson.
struct ResultParsers {
  using DataParser = std::function<std::shared_ptr<BaseResult>(const Json& data)>;
  using ListDataParser = std::function<QList<std::shared_ptr<BaseResult>>(const Json& data)>;
  DataParser dataParser = nullptr;
  ListDataParser listDataParser = nullptr;  // wins over dataParser when both are given
};

// The shape of every reply of the publisher's API, and of every failure the HTTP manager
// turns into a reply: an error flag, a message and one model or a list of models.
class ResultApiModel {
 public:
  using DataParser = ResultParsers::DataParser;
  using ListDataParser = ResultParsers::ListDataParser;
  using Parsers = ResultParsers;

  bool error = true;
  std::shared_ptr<BaseResult> data;
  std::optional<QList<std::shared_ptr<BaseResult>>> listData;
  QString message;

  // Reads a reply body. The parser runs only on a successful reply, on its "data", which must
  // then be an object. Throws TypeError for a body that is not an object, an "error" or
  // "success" that is not a boolean, a "message" that is not text, or a bad "data".
  static ResultApiModel fromJson(const Json& body, const Parsers& parsers = {});

  // The error flag of a reply body: "error" when present, else the negation of "success",
  // a missing "success" counting as false. Null counts as missing.
  static bool errorFlagOf(const Json& body);

  // The envelope for a call that got no reply body: an error with "Network error".
  static ResultApiModel handleNullResult();

  // {"error", "data" (the model's JSON or null), "message"}; listData is not written.
  Json toJson() const;

  template <typename T>
  std::shared_ptr<T> dataAs() const {
    return std::dynamic_pointer_cast<T>(data);
  }
  // The list as models of type T; nothing when no list was read. An element of another type
  // throws TypeError.
  template <typename T>
  std::optional<QList<T>> listDataAs() const {
    if (!listData) return std::nullopt;
    QList<T> result;
    result.reserve(listData->size());
    for (const auto& element : *listData) {
      const T* model = dynamic_cast<const T*>(element.get());
      if (!model) throw TypeError(QStringLiteral("Unexpected model type in list data"));
      result.append(*model);
    }
    return result;
  }
};

// The data parser for one model read from "data" itself.
template <typename T>
ResultApiModel::DataParser parseDataAs() {
  return [](const Json& data) -> std::shared_ptr<BaseResult> {
    return std::make_shared<T>(T::fromJson(data));
  };
}

// The list parser for the objects of one list member of "data" ("books", "notes", ...).
template <typename T>
ResultApiModel::ListDataParser parseListAs(std::string key) {
  return [key = std::move(key)](const Json& data) {
    QList<std::shared_ptr<BaseResult>> result;
    const Json& list = readArray(data, key);
    result.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& element : list) {
      result.append(std::make_shared<T>(T::fromJson(asObject(element, key))));
    }
    return result;
  };
}

}  // namespace talvo
