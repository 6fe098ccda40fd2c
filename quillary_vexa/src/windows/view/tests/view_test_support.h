#pragma once

// One reader page view over the engine's channel double, on manual frames and a virtual clock.
// The page cache's catalog and the text editor's draft reads are left unanswered, so neither
// records a failure of its own while a test looks at routing.

#include "controller/codec_values.h"
#include "controller/controller.h"
#include "testing/fake_editor.h"
#include "testing/qt_test_support.h"
#include "testing/task_outcome.h"
#include "utils/exceptions.h"
#include "utils/virtual_clock.h"
#include "windows/text_clipboard.h"
#include "windows/view/close_records.h"
#include "windows/view/windows_quillary_view.h"

#include "utils/debug_log.h"
#include "vexa/app_channel.h"
#include "vexa/message_hub.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/frame_scheduler.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quillary_vexa::testing_support {

using V = vexa::EncodableValue;
using Engine = testing::FakeQuillaryEngine;
using Entries = std::initializer_list<std::pair<const char*, V>>;

inline V map(Entries entries) { return V(codecMap(entries)); }

using talvo::testing::describeFailure;
using talvo::testing::outcomeOf;

// A clipboard that never touches the system's.
class MemoryClipboard : public WindowsClipboard {
 public:
  QCoro::Task<std::optional<QString>> readText() override { co_return text; }
  QCoro::Task<void> writeText(QString value) override {
    text = value;
    co_return;
  }
  std::optional<QString> text;
};

class ViewFixture : public ::testing::Test {
 protected:
  static constexpr int64_t kEditor = 7;

  ViewFixture() : engine(hub) {
    WindowsRetainedClosures::instance().clear();
    frames.setManual(true);
    environment.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
    engine.serve(Engine::kWindows);
    engine.answerValue(Engine::kWindows, "create", V(kEditor));
    serve(kEditor);
  }

  ~ViewFixture() override {
    view.reset();
    settle();
    WindowsRetainedClosures::instance().clear();
  }

  void serve(int64_t editorId) {
    engine.serveEditor(editorId);
    engine.neverAnswer(Engine::editorChannel(editorId), "pageCatalog");
    engine.neverAnswer(Engine::editorChannel(editorId), "desktopTextDraft");
  }

  std::string editor(int64_t editorId = kEditor) const { return Engine::editorChannel(editorId); }

  WindowsQuillaryViewServices services() {
    WindowsQuillaryViewServices services;
    services.messenger = hub.appMessenger();
    services.frames = &frames;
    services.timers = &clock;
    services.environment = &environment;
    services.clipboard = clipboard;
    return services;
  }

  // A view whose first frame has run, so its creation is under way or done.
  WindowsQuillaryView* makeView(QString applicationId = QStringLiteral("io.talvo.tests")) {
    view = std::make_unique<WindowsQuillaryView>(
        applicationId, [this](QuillaryController& made) { delivered.push_back(&made); }, services());
    view->resize(800, 600);
    frames.pumpFrame();
    settle();
    return view.get();
  }

  QuillaryController& controller() { return *view->controller(); }

  static void settle() {
    for (int i = 0; i < 10; ++i) talvo::testing::processPendingEvents();
  }

  // Spins until a held call of `method` waits on `channel`.
  bool waitUntilHeld(const std::string& channel, const std::string& method, std::size_t count = 1) {
    for (int i = 0; i < 200 && engine.waiting(channel, method) < count; ++i) settle();
    return engine.waiting(channel, method) >= count;
  }

  // The engine's state push, taken by the controller.
  void push(V state) {
    engine.pushState(kEditor, std::move(state));
    settle();
  }

  // An open book of three pages at revision 4, access granted.
  static V openState(Entries extra = {}) {
    vexa::EncodableMap state = codecMap({{"isOpen", V(true)},
                                         {"page", V(1)},
                                         {"pages", V(3)},
                                         {"revision", V(4)},
                                         {"saveState", V("saved")},
                                         {"accessSuspended", V(false)}});
    for (const auto& [key, value] : extra) state[V(key)] = value;
    return V(state);
  }

  std::vector<Engine::Call> sent(const std::string& method) const { return engine.callsTo(method); }

  vexa::MessageHub hub;
  Engine engine;
  vexa::ui::FrameScheduler frames;
  talvo::VirtualClock clock;
  vexa::ui::Environment environment;
  std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
  std::vector<QuillaryController*> delivered;
  std::unique_ptr<WindowsQuillaryView> view;
};

}  // namespace quillary_vexa::testing_support
