/*
 * Turns a JSON description of a misbehaving route into a checked ScriptedFailure, keeps one per
 * route key, and builds the bad replies from it. A script passes through fromJson and is stored
 * with set; take then decides, request by request, whether it applies and uses it up. The free
 * functions shape the reply of a failure already taken and touch no shared state. FailureScript
 * guards its two maps with one mutex, locked in each of its methods.
 */
#include "fake_backend/scripted_failure.h"

namespace talvo::fake_backend {

// Large enough for any body a client should refuse, small enough to hold in memory.
constexpr int64_t kMaxFillerBytes = int64_t(256) << 20;

// Missing and null fields keep the struct's defaults. A wrong type or an out-of-range value
// rejects the whole script, so a half-read one is never returned.
std::optional<ScriptedFailure> ScriptedFailure::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  ScriptedFailure f;
  auto intField = [&](const char* key, int low, int high, int& out) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return true;
    if (!it->is_number_integer()) return false;
    // Read as 64 bits and range-checked before narrowing, so a large number is refused and not
    // wrapped into range.
    auto v = it->get<int64_t>();
    if (v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
  };
  auto boolField = [&](const char* key, bool& out) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  int delay = 0;
  // The range check lets 1 to 99 through, so they are refused here: a status is 0 or 100 to 599.
  if (!intField("status", 0, 599, f.status) || (f.status != 0 && f.status < 100))
    return std::nullopt;
  if (!intField("delay_ms", 0, 120000, delay)) return std::nullopt;
  // Zero would mean a script that applies to no request. It is refused, which leaves -1 or a
  // positive count, as take expects.
  if (!intField("times", -1, 1000000, f.times) || f.times == 0) return std::nullopt;
  if (!boolField("malformed", f.malformedBody) || !boolField("drop", f.dropConnection))
    return std::nullopt;
  if (!intField("from_request", 1, 1000000, f.fromRequest)) return std::nullopt;
  if (!boolField("chunked", f.chunked) || !boolField("apply_then_stall", f.applyThenStall))
    return std::nullopt;
  auto byteCount = [&](const char* key, std::optional<int64_t>& out) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return true;
    if (!it->is_number_integer() || it->get<int64_t>() < 0) return false;
    out = it->get<int64_t>();
    return true;
  };
  if (!byteCount("content_length", f.contentLength) ||
      !byteCount("stall_after_bytes", f.stallAfterBytes) ||
      !byteCount("drop_after_bytes", f.dropAfterBytes) ||
      !byteCount("filler_bytes", f.fillerBytes) || !boolField("endless", f.endless))
    return std::nullopt;
  if (f.fillerBytes && *f.fillerBytes > kMaxFillerBytes) return std::nullopt;
  // A rate of zero would never allow a byte out, so it is refused; leave the field out for full
  // speed.
  if (!byteCount("bytes_per_second", f.bytesPerSecond) ||
      (f.bytesPerSecond && *f.bytesPerSecond == 0))
    return std::nullopt;
  auto location = json.find("location");
  if (location != json.end() && !location->is_null()) {
    if (!location->is_string()) return std::nullopt;
    f.location = location->get<std::string>();
  }
  auto body = json.find("body");
  if (body != json.end() && !body->is_null()) {
    // A string is used as it stands, so a test can send text that is not JSON. Other values are
    // serialised: {"a":1} is sent as that JSON text.
    if (body->is_string())
      f.body = body->get<std::string>();
    else
      f.body = dumpJson(*body);
  }
  f.delay = std::chrono::milliseconds(delay);
  return f;
}

Json ScriptedFailure::toJson() const {
  Json json{{"status", status},           {"body", body},           {"delay_ms", delay.count()},
            {"malformed", malformedBody}, {"drop", dropConnection}, {"times", times},
            {"from_request", fromRequest},   {"chunked", chunked},
            {"apply_then_stall", applyThenStall}};
  // Unset optionals are written as null, which fromJson reads as absent, so the output can be fed
  // back in.
  json["content_length"] = contentLength ? Json(*contentLength) : Json();
  json["stall_after_bytes"] = stallAfterBytes ? Json(*stallAfterBytes) : Json();
  json["drop_after_bytes"] = dropAfterBytes ? Json(*dropAfterBytes) : Json();
  json["filler_bytes"] = fillerBytes ? Json(*fillerBytes) : Json();
  json["endless"] = endless;
  json["bytes_per_second"] = bytesPerSecond ? Json(*bytesPerSecond) : Json();
  json["location"] = location;
  return json;
}

void FailureScript::set(const std::string& routeKey, ScriptedFailure failure) {
  std::lock_guard lock(mutex_);
  failures_[routeKey] = std::move(failure);
  // Restarts the count, so from_request is measured from this call even if the route had a script
  // before.
  seen_[routeKey] = 0;
}

void FailureScript::clear(const std::string& routeKey) {
  std::lock_guard lock(mutex_);
  failures_.erase(routeKey);
  seen_.erase(routeKey);
}

void FailureScript::clearAll() {
  std::lock_guard lock(mutex_);
  failures_.clear();
  seen_.clear();
}

// Counts the request first, then compares. With from_request 3 and times 2, requests 1 and 2 pass,
// 3 and 4 fail, and the script is gone by request 5. Requests before the start do not use up
// times.
std::optional<ScriptedFailure> FailureScript::take(const std::string& routeKey) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(routeKey);
  if (it == failures_.end()) return std::nullopt;
  if (++seen_[routeKey] < it->second.fromRequest) return std::nullopt;
  // Copied before the count drops, because the next line may erase the entry. A times of -1 skips
  // the countdown and stays until cleared.
  ScriptedFailure f = it->second;
  if (it->second.times > 0 && --it->second.times == 0) failures_.erase(it);
  return f;
}

std::map<std::string, ScriptedFailure> FailureScript::all() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can walk it after the lock is released.
  return failures_;
}

Reply scriptedReply(const ScriptedFailure& failure) {
  Reply reply;
  if (failure.body.empty()) {
    bool success = failure.status >= 200 && failure.status < 300;
    reply = envelope(failure.status, success, success ? "" : "Scripted failure.", Json::object());
  } else {
    reply.status = failure.status;
    reply.body = failure.body;
  }
  return reply;
}

// Run this after the reply is built: filler overwrites the body it finds, while the status and
// content type stay. The generator starts from a fixed state, so equal sizes give equal bytes.
void applyHostileParts(const ScriptedFailure& failure, Reply& reply) {
  if (failure.fillerBytes) {
    // Printable bytes that compress poorly, so a compressed reply stays about as large.
    std::string& body = reply.body;
    body.resize(size_t(*failure.fillerBytes));
    uint32_t state = 0x2545F491u;
    for (char& c : body) {
      state = state * 1664525u + 1013904223u;
      // Takes the top byte, since the low bits of such a generator repeat quickly. A top byte of
      // 200 gives 200 % 26 = 18, the letter "s".
      c = static_cast<char>('a' + (state >> 24) % 26);
    }
  }
  if (!failure.location.empty()) reply.headers.push_back({"Location", failure.location});
}

std::string malformed(const std::string& body) {
  // Too short to halve usefully, so an unfinished object is sent instead. A longer body keeps its
  // first half: the 7 bytes of {"a":1} become {"a.
  if (body.size() < 2) return "{\"success\":";
  return body.substr(0, body.size() / 2);
}

}  // namespace talvo::fake_backend
