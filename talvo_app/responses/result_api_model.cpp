/*
 * Turns a reply body into an envelope and back into JSON. The error flag is settled first, because
 * it decides whether "data" is looked at. The envelope for a missing reply is built as JSON and
 * read the same way, so both kinds follow one set of rules.
 */
#include "responses/result_api_model.h"
#include "utils/json.h"

namespace talvo {

namespace {

std::optional<bool> flag(const Json& body, std::string_view key) {
  return readOptionalBool(body, key);
}

}  // namespace

bool ResultApiModel::errorFlagOf(const Json& body) {
  asObject(body, "reply");
  if (auto error = flag(body, "error")) return *error;
  return !flag(body, "success").value_or(false);
}

ResultApiModel ResultApiModel::fromJson(const Json& body, const Parsers& parsers) {
  ResultApiModel result;
  result.error = errorFlagOf(body);
  result.message = readOptionalString(body, "message").value_or(QString());
  // Without a parser "data" is not read either, so a successful reply may then lack it.
  if (!result.error) {
    if (parsers.listDataParser) {
      result.listData = parsers.listDataParser(readObject(body, "data"));
    } else if (parsers.dataParser) {
      result.data = parsers.dataParser(readObject(body, "data"));
    }
  }
  return result;
}

ResultApiModel ResultApiModel::handleNullResult() {
  Json body = Json::object();
  body["error"] = true;
  body["success"] = false;
  body["message"] = "Network error";
  body["data"] = Json::object();
  return fromJson(body);
}

Json ResultApiModel::toJson() const {
  Json json = Json::object();
  json["error"] = error;
  json["data"] = data ? data->toJson() : Json(nullptr);
  json["message"] = message.toStdString();
  return json;
}

}  // namespace talvo
