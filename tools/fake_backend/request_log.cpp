/*
 * Turns a request into a log entry with its secrets replaced, and keeps a bounded, locked history
 * of those entries beside the raw requests. redactedEntry copies the request and hands the body to
 * redactBody, which picks a form for multipart, sensitive, JSON or other text. The entry comes
 * back with route, member id and status at their defaults, for the caller to set before append
 * takes it by value.
 */
#include "fake_backend/request_log.h"

#include <array>

namespace talvo::fake_backend {
namespace {

constexpr std::array<const char*, 2> kSecretHeaders = {"authorization", "device-token"};
constexpr std::array<const char*, 10> kSecretKeys = {"password",
                                                     "password_confirmation",
                                                     "current_password",
                                                     "new_password",
                                                     "token",
                                                     "firebase_id_token",
                                                     "fcm_token",
                                                     "device_token",
                                                     "code_verifier",
                                                     "id_token"};

bool isSecretKey(const std::string& key) {
  for (const char* k : kSecretKeys)
    if (equalsIgnoreCase(key, k)) return true;
  return false;
}

// Walks objects and arrays in place. A matching key loses its whole value, even an object or
// array, so nothing below it is visited: {"user": {"token": "x", "age": 3}} keeps age and loses
// "x".
void scrub(Json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (isSecretKey(it.key()))
        it.value() = kRedacted;
      else
        scrub(it.value());
    }
  } else if (value.is_array()) {
    for (auto& element : value) scrub(element);
  }
}

}  // namespace

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (equalsIgnoreCase(h.name, name)) return h.value;
  return std::nullopt;
}

Json LoggedRequest::toJson() const {
  Json h = Json::object();
  // A header name sent twice keeps its last value here, while header() returns the first.
  for (const auto& field : headers) h[field.name] = field.value;
  return Json{{"method", method},       {"path", path},
              {"query", query},         {"headers", h},
              {"body", body},           {"route", route},
              {"sensitive", sensitive}, {"had_bearer", hadBearer},
              {"member_id", memberId},  {"status", status}};
}

std::string redactBody(const Request& request, bool sensitive) {
  if (request.isMultipart()) {
    if (sensitive) return kRedacted;
    // The contents of the parts stay out of the log: a form field shows its name and size, an
    // upload its filename too.
    Json parts = Json::array();
    for (const auto& p : request.parts) {
      Json part{{"name", p.name}, {"size", p.content.size()}};
      if (!p.filename.empty()) part["filename"] = p.filename;
      parts.push_back(part);
    }
    return dumpJson(Json{{"multipart", parts}});
  }
  // Tested before the sensitive flag, so a sensitive route that got no body logs "" and not the
  // marker.
  if (request.body.empty()) return {};
  if (sensitive) return kRedacted;
  // With exceptions off, unreadable text gives a discarded value instead of throwing.
  Json parsed = Json::parse(request.body, nullptr, false);
  if (parsed.is_discarded()) return request.body;
  scrub(parsed);
  return dumpJson(parsed);
}

LoggedRequest redactedEntry(const Request& request, bool sensitive) {
  LoggedRequest entry;
  entry.method = request.method;
  entry.path = request.path;
  entry.query = request.query;
  for (const auto& h : request.headers) {
    bool secret = false;
    for (const char* name : kSecretHeaders) secret = secret || equalsIgnoreCase(h.name, name);
    entry.headers.push_back({h.name, secret ? kRedacted : h.value});
  }
  entry.body = redactBody(request, sensitive);
  entry.sensitive = sensitive;
  auto authorization = request.header("Authorization");
  entry.hadBearer = authorization && authorization->rfind("Bearer ", 0) == 0;
  return entry;
}

void RequestLog::append(LoggedRequest entry, Request raw) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  raw_.push_back(std::move(raw));
  // Both deques are pushed and popped under one lock, so they stay in step; the 2001st append
  // drops the oldest pair.
  while (entries_.size() > kCapacity) {
    entries_.pop_front();
    raw_.pop_front();
  }
}

std::vector<LoggedRequest> RequestLog::entries() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::vector<Request> RequestLog::raw() const {
  std::lock_guard lock(mutex_);
  return {raw_.begin(), raw_.end()};
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  raw_.clear();
}

}  // namespace talvo::fake_backend
