// A tiny app for the engine tests: answers calls on "vexa_test/app" and, on request, calls the
// native side's "vexa_test/native" channel and reports what came back.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "vexa/app_channel.h"
#include "vexa/app_entry.h"

namespace {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using vexa::MethodCall;
using vexa::MethodReply;

// Set by the entry functions before a call handler is installed. The handlers use these pointers
// without checking them.
vexa::AppHost* host = nullptr;
std::unique_ptr<vexa::AppMethodChannel> app_channel;
std::unique_ptr<vexa::AppMethodChannel> native_channel;

// Turns a reply into an ordinary map, so the outcome of one call can travel back as the success
// value of another. The "kind" entry tells the three outcomes apart.
EncodableValue Describe(const MethodReply& reply) {
  switch (reply.kind) {
    case MethodReply::Kind::success:
      return EncodableMap{{"kind", "success"}, {"value", reply.value}};
    case MethodReply::Kind::error:
      return EncodableMap{
          {"kind", "error"},
          {"code", reply.code},
          {"message", reply.message ? EncodableValue(*reply.message) : EncodableValue()},
          {"details", reply.details}};
    case MethodReply::Kind::notImplemented:
      break;
  }
  return EncodableMap{{"kind", "notImplemented"}};
}

// Returns a reference into the map, or to a shared null value when the key is missing, so the map
// must outlive the result. A value that is not a map makes std::get throw.
const EncodableValue& Field(const EncodableValue& map, const char* key) {
  static const EncodableValue none;
  const auto& entries = std::get<EncodableMap>(map);
  auto found = entries.find(EncodableValue(key));
  return found == entries.end() ? none : found->second;
}

// The parameters are taken by value because the coroutine is still suspended after HandleCall has
// returned, when references into the call could dangle.
QCoro::Task<> Relay(std::string method, EncodableValue arguments,
                    vexa::AppMethodChannel::ReplyCallback reply) {
  MethodReply answer =
      co_await native_channel->invokeMethod(std::move(method), std::move(arguments));
  reply(MethodReply::Success(Describe(answer)));
}

// Sends the numbers from 0 to count - 1 and answers once, with the outcomes in the order they
// arrived. Only an arriving reply can trigger the answer, so count must be at least 1.
void RelayMany(const std::string& method, int32_t count,
               vexa::AppMethodChannel::ReplyCallback reply) {
  // Shared by the callbacks, which run after this function has returned.
  auto arrived = std::make_shared<EncodableList>();
  for (int32_t i = 0; i < count; ++i) {
    native_channel->invokeMethod(method, EncodableValue(i),
                                 [arrived, count, reply](MethodReply answer) {
                                   arrived->push_back(Describe(answer));
                                   // With a count of 3 the first two replies are only stored, and
                                   // the third sends the list.
                                   if (static_cast<int32_t>(arrived->size()) == count)
                                     reply(MethodReply::Success(*arrived));
                                 });
  }
}

// Each method name selects one behavior for a test to observe. The branches expect their argument
// types without checking, and std::get throws on a different one.
void HandleCall(const MethodCall& call, vexa::AppMethodChannel::ReplyCallback reply) {
  const std::string& name = call.method_name;
  if (name == "echo") {
    reply(MethodReply::Success(call.arguments));
  } else if (name == "fail") {
    // The arguments come back as the error details, so a test can follow them through the error
    // path.
    reply(MethodReply::Error("test_code", std::string("test message"), call.arguments));
  } else if (name == "args") {
    EncodableList list;
    for (const auto& argument : host->entryArguments()) list.emplace_back(argument);
    reply(MethodReply::Success(list));
  } else if (name == "asset") {
    auto bytes = host->assets()->load(std::get<std::string>(call.arguments));
    if (bytes) {
      reply(MethodReply::Success(*bytes));
    } else {
      reply(MethodReply::Error("missing"));
    }
  } else if (name == "relay") {
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // Task object. The reply is sent when the native side has answered.
    Relay(std::get<std::string>(Field(call.arguments, "method")),
          Field(call.arguments, "arguments"), reply);
  } else if (name == "relayMany") {
    RelayMany(std::get<std::string>(Field(call.arguments, "method")),
              std::get<int32_t>(Field(call.arguments, "count")), reply);
  } else if (name == "notify") {
    // Passes no callback, and the success below does not wait for the native side. It says nothing
    // about whether the note was handled.
    native_channel->invokeMethod(std::get<std::string>(call.arguments), EncodableValue("note"),
                                 nullptr);
    reply(MethodReply::Success());
  } else if (name == "reentrancy") {
    // Whether the reply could arrive before invokeMethod returned.
    auto returned = std::make_shared<bool>(false);
    // The flag is read when the answer arrives. It is still false if the callback runs inside
    // invokeMethod and true if it runs later, so a result of true means there was no reentrancy.
    native_channel->invokeMethod("echo", EncodableValue(1), [returned, reply](MethodReply) {
      reply(MethodReply::Success(EncodableValue(*returned)));
    });
    *returned = true;
  } else if (name == "afterFrame") {
    host->scheduleAfterNextFrame([reply] { reply(MethodReply::Success(EncodableValue(true))); });
  } else if (name == "twice") {
    reply(MethodReply::Success(EncodableValue(1)));
    // Uses the same reply a second time. A reply goes out once, so the caller should see only the
    // 1.
    reply(MethodReply::Success(EncodableValue(2)));
  } else {
    reply(MethodReply::NotImplemented());
  }
}

}  // namespace

// C linkage and default visibility keep the plain name exported from the library, so it can be
// found by name.
extern "C" __attribute__((visibility("default"))) void VexaAppMain(vexa::AppHost* app_host) {
  host = app_host;
  app_channel = std::make_unique<vexa::AppMethodChannel>(host->messenger(), "vexa_test/app");
  native_channel = std::make_unique<vexa::AppMethodChannel>(host->messenger(), "vexa_test/native");
  // Installed last, since the relay branches need native_channel to exist.
  app_channel->setMethodCallHandler(HandleCall);
  // Without a root view the app still answers calls, just without a label.
  if (QWidget* root = host->rootView()) {
    auto* layout = new QVBoxLayout(root);
    auto* label = new QLabel(QStringLiteral("vexa test app"), root);
    label->setObjectName(QStringLiteral("vexaTestLabel"));
    layout->addWidget(label);
  }
}

// A second entry, for projects that name theirs.
extern "C" __attribute__((visibility("default"))) void VexaTestAlternateMain(
    vexa::AppHost* app_host) {
  host = app_host;
  app_channel = std::make_unique<vexa::AppMethodChannel>(host->messenger(), "vexa_test/app");
  // This handler uses nothing but its arguments, as native_channel is not created by this entry.
  // The answer to "which" shows a test that this entry ran.
  app_channel->setMethodCallHandler(
      [](const MethodCall& call, vexa::AppMethodChannel::ReplyCallback reply) {
        reply(call.method_name == "which" ? MethodReply::Success("alternate")
                                          : MethodReply::NotImplemented());
      });
}
