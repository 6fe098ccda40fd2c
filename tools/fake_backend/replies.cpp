/*
 * Builds the JSON replies and checks the request bodies they answer. The replies made here all end
 * in jsonReply, most of them by way of envelope, so they share one layout. BodyCheck's readers
 * return a value or nothing and note a message under the field when a check fails. Nothing can
 * also mean that an optional field was left out, so a caller has to look at the collected errors
 * as well as the values.
 */
#include "fake_backend/replies.h"

#include <charconv>

namespace talvo::fake_backend {

// Writes compact JSON on one line. The replace handler turns invalid UTF-8 into the replacement
// character, where the default would throw.
std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Reply jsonReply(int status, const Json& body) {
  Reply reply;
  reply.status = status;
  reply.body = dumpJson(body);
  return reply;
}

// The "error" flag is the opposite of "success", so the two cannot disagree.
Reply envelope(int status, bool success, const std::string& message, Json data) {
  Json body = Json::object();
  body["success"] = success;
  body["error"] = !success;
  body["message"] = message;
  body["data"] = std::move(data);
  return jsonReply(status, body);
}

Reply ok(const std::string& message, Json data) {
  return envelope(200, true, message, std::move(data));
}

Reply failure(int status, const std::string& message) {
  // The data is an empty object and not null, so the key has an object to read on failures too.
  return envelope(status, false, message, Json::object());
}

Reply unauthenticated() { return failure(401, "Unauthenticated."); }

Reply notFound(const std::string& message) { return failure(404, message); }

Reply forbidden(const std::string& message) { return failure(403, message); }

Reply invalid(const Json& errors) {
  std::string message = "The given data was invalid.";
  // The top message is the first one of the first field: {"email": ["Taken."]} gives "Taken.".
  // That entry must be a string, or get throws.
  if (!errors.empty() && errors.begin()->is_array() && !errors.begin()->empty())
    message = errors.begin()->front().get<std::string>();
  // Built by hand because this reply carries "errors" where envelope would put "data".
  Json body = Json::object();
  body["success"] = false;
  body["error"] = true;
  body["message"] = message;
  body["errors"] = errors;
  return jsonReply(422, body);
}

Reply invalidField(const std::string& field, const std::string& message) {
  Json errors = Json::object();
  errors[field] = Json::array({message});
  return invalid(errors);
}

// The error reply is filled in only when nothing is returned; on success it is left untouched.
std::optional<Json> jsonObjectBody(const Request& request, Reply& error) {
  // A blank body counts as {}, so missing fields are reported one by one by the later checks and
  // not as broken JSON.
  if (trim(request.body).empty()) return Json::object();
  // With exceptions turned off, a syntax error comes back as a discarded value, tested next.
  Json parsed = Json::parse(request.body, nullptr, false);
  if (parsed.is_discarded()) {
    error = failure(400, "The request body is not valid JSON.");
    return std::nullopt;
  }
  if (!parsed.is_object()) {
    error = failure(422, "The request body must be a JSON object.");
    return std::nullopt;
  }
  return parsed;
}

std::string trim(const std::string& text) {
  const char* spaces = " \t\r\n";
  size_t begin = text.find_first_not_of(spaces);
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(spaces);
  return text.substr(begin, end - begin + 1);
}

bool isDecimalId(const std::string& text) { return parseId(text).has_value(); }

std::optional<int> parseId(const std::string& text) {
  // Nine digits at most, so the largest value, 999999999, fits an int.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "12a", and the sign check is needed because from_chars accepts a minus.
  // Leading zeros pass: "007" gives 7.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

bool looksLikeEmail(const std::string& text) {
  size_t at = text.find('@');
  return at != std::string::npos && at > 0 && at + 1 < text.size() &&
         text.find('@', at + 1) == std::string::npos &&
         text.find_first_of(" \t\r\n") == std::string::npos &&
         text.find('.', at + 1) != std::string::npos;
}

bool BodyCheck::has(const std::string& field) const { return body_.contains(field); }

// Null means the field is absent, while a JSON null gives a pointer to a null value, so callers
// test for both. The pointer leads into body_ and is valid only as long as that is.
const Json* BodyCheck::value(const std::string& field) const {
  auto it = body_.find(field);
  return it == body_.end() ? nullptr : &*it;
}

// Messages for one field add up in the order they were found.
void BodyCheck::fail(const std::string& field, const std::string& message) {
  if (!errors_.contains(field)) errors_[field] = Json::array();
  errors_[field].push_back(message);
}

std::optional<std::string> BodyCheck::text(const std::string& field, size_t maxLength) {
  const Json* v = value(field);
  if (!v || v->is_null()) {
    fail(field, "The " + field + " field is required.");
    return std::nullopt;
  }
  if (!v->is_string()) {
    fail(field, "The " + field + " must be a string.");
    return std::nullopt;
  }
  // The length is measured after trimming and in bytes, so a two-byte UTF-8 letter uses up two of
  // maxLength.
  std::string t = trim(v->get<std::string>());
  if (t.empty()) {
    fail(field, "The " + field + " field is required.");
    return std::nullopt;
  }
  if (t.size() > maxLength) {
    fail(field,
         "The " + field + " may not be greater than " + std::to_string(maxLength) + " characters.");
    return std::nullopt;
  }
  return t;
}

std::optional<std::string> BodyCheck::optionalText(const std::string& field, size_t maxLength) {
  const Json* v = value(field);
  // Absent and null are fine, but a blank string goes on to text and is reported as required.
  if (!v || v->is_null()) return std::nullopt;
  return text(field, maxLength);
}

std::optional<std::string> BodyCheck::clearableText(const std::string& field, size_t maxLength) {
  const Json* v = value(field);
  // A blank string comes back as an empty value, meaning clear the field, as opposed to nothing
  // for a field left out. This has to precede optionalText, which would record an error for it.
  if (v && v->is_string() && trim(v->get<std::string>()).empty()) return std::string();
  return optionalText(field, maxLength);
}

std::optional<int64_t> BodyCheck::integer(const std::string& field) {
  const Json* v = value(field);
  if (!v || v->is_null()) {
    fail(field, "The " + field + " field is required.");
    return std::nullopt;
  }
  // A number written as 3.0 is parsed as floating point and refused.
  if (!v->is_number_integer()) {
    fail(field, "The " + field + " must be an integer.");
    return std::nullopt;
  }
  return v->get<int64_t>();
}

std::optional<int64_t> BodyCheck::integerOrDecimalText(const std::string& field) {
  const Json* v = value(field);
  if (v && v->is_string()) {
    // Text goes through parseId, so " 42 " gives 42, while a negative number or more than nine
    // digits is refused. A plain JSON number has no such limits.
    if (auto id = parseId(trim(v->get<std::string>()))) return *id;
    fail(field, "The " + field + " must be an integer.");
    return std::nullopt;
  }
  return integer(field);
}

std::optional<int64_t> BodyCheck::optionalInteger(const std::string& field) {
  const Json* v = value(field);
  if (!v || v->is_null()) return std::nullopt;
  return integer(field);
}

std::optional<bool> BodyCheck::optionalBoolean(const std::string& field) {
  const Json* v = value(field);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) {
    fail(field, "The " + field + " field must be true or false.");
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::string> BodyCheck::presentNullableText(const std::string& field,
                                                          size_t maxLength) {
  const Json* v = value(field);
  if (!v) {
    fail(field, "The " + field + " field must be present.");
    return std::nullopt;
  }
  // An explicit null returns nothing without an error, while a missing field returns nothing with
  // one; the errors tell the two apart.
  if (v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail(field, "The " + field + " must be a string.");
    return std::nullopt;
  }
  if (v->get<std::string>().size() > maxLength) {
    fail(field, "The " + field + " is too long.");
    return std::nullopt;
  }
  // Returned untrimmed, so leading and trailing blanks are kept.
  return v->get<std::string>();
}

}  // namespace talvo::fake_backend
