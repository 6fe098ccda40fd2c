#pragma once

#include "vexa/encodable_value.h"
#include "vexa/method_codec.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexa {
class MessageHub;
class MethodChannel;
class MethodResult;
}  // namespace vexa

namespace quillary_vexa::testing {

// The engine's reader channels on the native side of a MessageHub: "quillary/editor/<id>",
// "quillary/windows" and "quillary/availability". Replies are scripted per channel and method:
// answered at once, held until the test releases them, failing, or never answered. Every call
// is logged; calls on an editor channel are checked against the engine's command schema (tests
// of commands the desktop engine lacks switch the check off) and a call outside it fails as
// the engine would.
class FakeQuillaryEngine {
 public:
  struct Call {
    std::string channel;
    std::string method;
    vexa::EncodableValue argument;
  };

  explicit FakeQuillaryEngine(vexa::MessageHub& hub);
  ~FakeQuillaryEngine();
  FakeQuillaryEngine(const FakeQuillaryEngine&) = delete;
  FakeQuillaryEngine& operator=(const FakeQuillaryEngine&) = delete;

  static std::string editorChannel(int64_t editorId);
  static constexpr const char* kWindows = "quillary/windows";
  static constexpr const char* kAvailability = "quillary/availability";

  // Starts answering on a channel (until then the app sees no plug-in there).
  void serveEditor(int64_t editorId);
  void serve(const std::string& channel);

  // The reply of every later call of `method` on `channel` (an unscripted call answers null).
  void answer(const std::string& channel, const std::string& method, vexa::MethodReply reply);
  void answerValue(const std::string& channel, const std::string& method, vexa::EncodableValue value);
  void fail(const std::string& channel, const std::string& method, const std::string& code,
            const std::string& message, vexa::EncodableValue details = {});
  // Later calls wait until `release`; `release` answers the oldest waiting call.
  void hold(const std::string& channel, const std::string& method);
  bool release(const std::string& channel, const std::string& method, vexa::MethodReply reply);
  std::size_t waiting(const std::string& channel, const std::string& method) const;
  // Later calls are never answered.
  void neverAnswer(const std::string& channel, const std::string& method);

  void setSchemaChecked(bool checked) { schemaChecked_ = checked; }
  // Messages of calls the schema refused.
  const std::vector<std::string>& schemaViolations() const { return violations_; }

  // The engine's "state" call on an editor channel; the app's reply arrives on `replied`.
  void pushState(int64_t editorId, vexa::EncodableValue state,
                 std::shared_ptr<std::optional<vexa::MethodReply>> replied = nullptr);

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> callsTo(const std::string& method) const;
  void clearCalls() { calls_.clear(); }

 private:
  enum class Mode { reply, hold, never };
  struct Script {
    Mode mode = Mode::reply;
    vexa::MethodReply reply = vexa::MethodReply::Success();
  };
  void handle(const std::string& channel, const vexa::MethodCall& call,
              std::unique_ptr<vexa::MethodResult> result);

  vexa::MessageHub& hub_;
  std::vector<std::unique_ptr<vexa::MethodChannel>> channels_;
  std::map<std::pair<std::string, std::string>, Script> scripts_;
  std::map<std::pair<std::string, std::string>, std::deque<std::unique_ptr<vexa::MethodResult>>> held_;
  std::vector<std::unique_ptr<vexa::MethodResult>> dropped_;
  std::vector<Call> calls_;
  std::vector<std::string> violations_;
  bool schemaChecked_ = true;
};

}  // namespace quillary_vexa::testing
