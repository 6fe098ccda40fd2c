/*
 * Plays the engine's end of the method channels for tests. Each served channel passes its calls to
 * handle(), which logs them, checks those on editor channels against the schema, and then follows
 * the script stored for that channel and method. A script delivers a reply at once, queues the
 * result for release(), or parks it unanswered. Scripts are read when a call arrives, so they must
 * be set beforehand. pushState() works in the other direction and calls the app.
 */
#include "testing/fake_editor.h"

#include "desktop/error.h"
#include "vexa/message_hub.h"
#include "vexa/method_channel.h"
#include "vexa/method_result.h"
#include "vexa_windows/command_schema.h"
#include "vexa_windows/engine_codec.h"

namespace quillary_vexa::testing {
namespace {

// A MethodResult has one function for each kind of reply, so a stored reply is turned into the
// matching call here. An absent error message becomes an empty string.
void deliver(vexa::MethodResult& result, const vexa::MethodReply& reply) {
  switch (reply.kind) {
    case vexa::MethodReply::Kind::success:
      result.Success(reply.value);
      break;
    case vexa::MethodReply::Kind::error:
      result.Error(reply.code, reply.message.value_or(std::string()), reply.details);
      break;
    case vexa::MethodReply::Kind::notImplemented:
      result.NotImplemented();
      break;
  }
}

}  // namespace

FakeQuillaryEngine::FakeQuillaryEngine(vexa::MessageHub& hub) : hub_(hub) {}

FakeQuillaryEngine::~FakeQuillaryEngine() {
  // The handlers capture this, so they are removed before the logs and queues they write to are
  // destroyed.
  for (const auto& channel : channels_) channel->SetMethodCallHandler(nullptr);
}

std::string FakeQuillaryEngine::editorChannel(int64_t editorId) {
  return "quillary/editor/" + std::to_string(editorId);
}

void FakeQuillaryEngine::serveEditor(int64_t editorId) { serve(editorChannel(editorId)); }

void FakeQuillaryEngine::serve(const std::string& name) {
  auto channel = std::make_unique<vexa::MethodChannel>(hub_.nativeMessenger(), name,
                                                  &quillary::vexa_windows::engineMethodCodec());
  // The name is captured by value because the handler outlives this call, and handle() needs it to
  // find the script.
  channel->SetMethodCallHandler(
      [this, name](const vexa::MethodCall& call, std::unique_ptr<vexa::MethodResult> result) {
        handle(name, call, std::move(result));
      });
  channels_.push_back(std::move(channel));
}

void FakeQuillaryEngine::answer(const std::string& channel, const std::string& method,
                                vexa::MethodReply reply) {
  // Replaces the whole script, mode included, so this also ends an earlier hold() or neverAnswer()
  // for later calls. Calls already queued keep waiting for release().
  scripts_[{channel, method}] = Script{Mode::reply, std::move(reply)};
}

void FakeQuillaryEngine::answerValue(const std::string& channel, const std::string& method,
                                     vexa::EncodableValue value) {
  answer(channel, method, vexa::MethodReply::Success(std::move(value)));
}

void FakeQuillaryEngine::fail(const std::string& channel, const std::string& method,
                              const std::string& code, const std::string& message,
                              vexa::EncodableValue details) {
  answer(channel, method, vexa::MethodReply::Error(code, message, std::move(details)));
}

void FakeQuillaryEngine::hold(const std::string& channel, const std::string& method) {
  // Creates the script if there is none. Only calls that arrive from now on are held.
  scripts_[{channel, method}].mode = Mode::hold;
}

void FakeQuillaryEngine::neverAnswer(const std::string& channel, const std::string& method) {
  scripts_[{channel, method}].mode = Mode::never;
}

bool FakeQuillaryEngine::release(const std::string& channel, const std::string& method,
                                 vexa::MethodReply reply) {
  auto& queue = held_[{channel, method}];
  if (queue.empty()) return false;
  // The result leaves the queue before it is delivered, so code that runs during delivery sees the
  // queue without it. With two calls waiting, the first release answers the older one and
  // waiting() then gives 1.
  auto result = std::move(queue.front());
  queue.pop_front();
  deliver(*result, reply);
  return true;
}

std::size_t FakeQuillaryEngine::waiting(const std::string& channel, const std::string& method) const {
  const auto found = held_.find({channel, method});
  return found == held_.end() ? 0 : found->second.size();
}

void FakeQuillaryEngine::handle(const std::string& channel, const vexa::MethodCall& call,
                                std::unique_ptr<vexa::MethodResult> result) {
  // Logged before the schema check, so refused calls show up in calls() too.
  calls_.push_back({channel, call.method_name, call.arguments});
  // Searching backwards from position 0 tests the prefix only: "quillary/editor/7" matches and
  // "quillary/windows" does not.
  if (schemaChecked_ && channel.rfind("quillary/editor/", 0) == 0) {
    try {
      // The returned cost is ignored; the call is made for the error it throws on a command
      // outside the schema. A refused call gets an error reply at once, whatever its script says.
      quillary::vexa_windows::commandCost(call.method_name, call.arguments);
    } catch (const quillary::Error& error) {
      violations_.push_back(call.method_name + ": " + error.what());
      result->Error("quillary_error", error.what());
      return;
    }
  }
  const auto found = scripts_.find({channel, call.method_name});
  // A copy, so that code running during delivery may change scripts_ without touching the reply in
  // use. With no script, the default one answers success.
  const Script script = found == scripts_.end() ? Script{} : found->second;
  switch (script.mode) {
    case Mode::reply:
      deliver(*result, script.reply);
      break;
    case Mode::hold:
      held_[{channel, call.method_name}].push_back(std::move(result));
      break;
    case Mode::never:
      // Kept until the fake is destroyed, so that the result is not destroyed unanswered when this
      // call returns.
      dropped_.push_back(std::move(result));
      break;
  }
}

void FakeQuillaryEngine::pushState(int64_t editorId, vexa::EncodableValue state,
                                   std::shared_ptr<std::optional<vexa::MethodReply>> replied) {
  // This channel only sends. It sets no handler, so the one from serveEditor() on the same name
  // stays in place.
  const vexa::MethodChannel channel(hub_.nativeMessenger(), editorChannel(editorId),
                                  &quillary::vexa_windows::engineMethodCodec());
  std::unique_ptr<vexa::MethodResult> result;
  // The callbacks share ownership of the optional, so a late reply still has a place to go. It
  // stays empty until one arrives, which lets a test tell no reply from a null one.
  if (replied) {
    result = std::make_unique<vexa::MethodResultFunctions>(
        [replied](const vexa::EncodableValue& value) { *replied = vexa::MethodReply::Success(value); },
        [replied](const std::string& code, const std::string& message,
                  const vexa::EncodableValue& details) {
          *replied = vexa::MethodReply::Error(code, message, details);
        },
        [replied]() { *replied = vexa::MethodReply::NotImplemented(); });
  }
  channel.InvokeMethod("state", std::make_unique<vexa::EncodableValue>(std::move(state)),
                       std::move(result));
}

std::vector<FakeQuillaryEngine::Call> FakeQuillaryEngine::callsTo(const std::string& method) const {
  std::vector<Call> matching;
  for (const Call& call : calls_) {
    // Matches by method name alone, across channels, and keeps the order of arrival. The copies
    // stay valid after clearCalls().
    if (call.method == method) matching.push_back(call);
  }
  return matching;
}

}  // namespace quillary_vexa::testing
