#pragma once

// The engine of the editor benchmarks: a real engine with its view and the reader plug-in,
// calls over its channels answered through the event loop, editors whose app side answers
// the engine's "state" calls. Included by one benchmark program each.

#include <QWidget>
#include <QtGlobal>
#include <filesystem>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop/pdf_runtime.h"
#include "vexa/app_channel.h"
#include "vexa/engine.h"
#include "vexa/project.h"
#include "vexa/view.h"
#include "vexa_windows/plugin.h"
#include "vexa_windows/tests/event_loop.h"

namespace quillary::bench {

using vexa::EncodableMap;
using vexa::EncodableValue;
using vexa::MethodReply;

// The engine with its view and the plug-in, as the app's process holds them.
class Engine {
 public:
  Engine() : engine_(vexa::VexaProject("", "", "")) {
    engine_.setView(&view_, nullptr);
    VexaDesktopPluginRegistrarRef ref = engine_.GetRegistrarForPlugin("QuillaryVexaPluginCApi");
    plugin_ = std::make_unique<vexa_windows::Plugin>(
        vexa::PluginRegistrarManager::GetInstance()->GetRegistrar(ref),
        VexaDesktopPluginRegistrarGetMessenger(ref));
  }
  ~Engine() {
    plugin_.reset();
    engine_.ShutDown();
  }

  EncodableValue call(const std::string& channelName, const std::string& method,
                      const EncodableValue& argument) {
    vexa::AppMethodChannel channel(engine_.appMessenger(), channelName);
    return call(channel, method, argument);
  }

  static EncodableValue call(vexa::AppMethodChannel& channel, const std::string& method,
                             const EncodableValue& argument) {
    std::optional<MethodReply> reply;
    channel.invokeMethod(method, argument, [&](MethodReply answer) { reply = std::move(answer); });
    vexa_windows::testing::runEventsUntil([&] { return reply.has_value(); },
                                          std::chrono::seconds(120));
    if (!reply || !reply->isSuccess()) {
      std::fprintf(stderr, "%s failed: %s\n", method.c_str(),
                   reply ? reply->message.value_or("").c_str() : "no answer");
      std::abort();
    }
    return std::move(reply->value);
  }

  // A new editor whose app side answers the engine's "state" calls.
  std::pair<int64_t, std::unique_ptr<vexa::AppMethodChannel>> createEditor() {
    const EncodableValue id = call(vexa_windows::kWindowsChannel, "create",
                                   EncodableMap{{"applicationId", "io.talvo.bench"}});
    const int64_t editor = std::get<int64_t>(id);
    auto channel = std::make_unique<vexa::AppMethodChannel>(
        engine_.appMessenger(), "quillary/editor/" + std::to_string(editor));
    channel->setMethodCallHandler(
        [](const vexa::MethodCall&, auto reply) { reply(MethodReply::Success()); });
    return {editor, std::move(channel)};
  }

  void destroyEditor(int64_t editor) {
    call(vexa_windows::kWindowsChannel, "destroy", EncodableValue(editor));
  }

 private:
  QWidget widget_;
  vexa::VexaView view_{&widget_};
  vexa::VexaEngine engine_;
  std::unique_ptr<vexa_windows::Plugin> plugin_;
};

inline Engine& engine() {
  static Engine* instance = new Engine();  // outlives the benchmarks; ended by the process
  return *instance;
}

// Before the Qt application: offscreen unless told otherwise, a private XDG_DATA_HOME named
// `name` and the process id (the recovery folders go there), the bundled PDF runtime. Answers
// the folder, which the caller removes at the end.
inline std::filesystem::path prepareEngineProcess(const std::string& name,
                                                  const std::string& pdfRuntime) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  desktop::setPdfRuntimeLibraryPathForTesting(pdfRuntime);
  return data;
}

}  // namespace quillary::bench
