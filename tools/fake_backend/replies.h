#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fake_backend/http_types.h"

namespace talvo::fake_backend {

using Json = nlohmann::ordered_json;

std::string dumpJson(const Json& value);
Reply jsonReply(int status, const Json& body);

// {"success", "error", "message", "data"}: the envelope every v1/v2 route answers with.
Reply envelope(int status, bool success, const std::string& message, Json data);
Reply ok(const std::string& message, Json data = Json::object());
Reply failure(int status, const std::string& message);
Reply unauthenticated();
Reply notFound(const std::string& message = "Not found.");
Reply forbidden(const std::string& message);
// 422 with the field errors under "errors" and the first of them as "message".
Reply invalid(const Json& errors);
Reply invalidField(const std::string& field, const std::string& message);

// Reads a JSON object body. An empty body counts as {}; anything else that is not an
// object fills `error` (400 for unreadable JSON, 422 for another JSON type).
std::optional<Json> jsonObjectBody(const Request& request, Reply& error);

// Collects the field errors of one request body, Laravel style.
class BodyCheck {
 public:
  explicit BodyCheck(const Json& body) : body_(body) {}

  // Text fields are trimmed; a required one must not be empty after trimming.
  std::optional<std::string> text(const std::string& field, size_t maxLength = 255);
  std::optional<std::string> optionalText(const std::string& field, size_t maxLength = 255);
  // Like optionalText, but an empty text is accepted and given back as "" (a cleared value).
  std::optional<std::string> clearableText(const std::string& field, size_t maxLength = 255);
  std::optional<int64_t> integer(const std::string& field);
  // An integer given as a JSON number or as decimal text ("12").
  std::optional<int64_t> integerOrDecimalText(const std::string& field);
  std::optional<int64_t> optionalInteger(const std::string& field);
  std::optional<bool> optionalBoolean(const std::string& field);
  // The key must be there, its value may be null; returns the text when it is one.
  std::optional<std::string> presentNullableText(const std::string& field, size_t maxLength = 4096);
  bool has(const std::string& field) const;
  const Json* value(const std::string& field) const;

  void fail(const std::string& field, const std::string& message);
  bool ok() const { return errors_.empty(); }
  Reply reply() const { return invalid(errors_); }

 private:
  const Json& body_;
  Json errors_ = Json::object();
};

std::string trim(const std::string& text);
bool isDecimalId(const std::string& text);
std::optional<int> parseId(const std::string& text);
bool looksLikeEmail(const std::string& text);

}  // namespace talvo::fake_backend
