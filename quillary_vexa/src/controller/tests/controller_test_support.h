/*
 * Wires a QuillaryController through a message hub to an engine double, so that a test scripts
 * replies on `engine` and checks what the controller makes of them. The fixture serves the editor
 * channel before it builds the controller on that channel. A pushed state fills a shared reply
 * slot, which the helpers poll while the event loop runs. The polling is bounded, so a lost reply
 * fails the test instead of hanging it.
 */
#pragma once

#include "controller/codec_values.h"
#include "controller/controller.h"
#include "testing/fake_editor.h"
#include "utils/clock.h"
#include "utils/exceptions.h"
#include "testing/qt_test_support.h"
#include "testing/task_outcome.h"
#include "vexa/message_hub.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillary_vexa::testing_support {

using V = vexa::EncodableValue;
using Entries = std::initializer_list<std::pair<const char*, V>>;

inline V map(Entries entries) { return V(codecMap(entries)); }
inline bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

inline V list(std::initializer_list<V> values) { return V(vexa::EncodableList(values)); }

using talvo::testing::outcomeOf;

// One editor served by the engine double, with a controller on it.
class ControllerFixture : public ::testing::Test {
 protected:
  static constexpr int64_t kEditor = 7;

  ControllerFixture() : engine(hub) {
    engine.serveEditor(kEditor);
    controller = std::make_unique<QuillaryController>(hub.appMessenger(), kEditor);
  }

  std::string editor() const { return testing::FakeQuillaryEngine::editorChannel(kEditor); }

  // The engine pushes `state` and the controller has taken it.
  void push(V state) {
    auto replied = std::make_shared<std::optional<vexa::MethodReply>>();
    engine.pushState(kEditor, std::move(state), replied);
    // A failed assertion here leaves push() alone; the calling test goes on with its next line.
    ASSERT_TRUE(talvo::testing::runTask(waitFor(replied)));
  }

  // The slot is taken by value, so the coroutine's own share keeps it alive across its pauses.
  static QCoro::Task<bool> waitFor(std::shared_ptr<std::optional<vexa::MethodReply>> replied) {
    for (int i = 0; i < 200 && !*replied; ++i) {
      QCoreApplication::processEvents();
      if (*replied) break;
      QCoro::Task<void> pause = talvo::delay(std::chrono::milliseconds(5));
      co_await std::move(pause);
    }
    co_return replied->has_value();
  }

  // Spins until a held call of `method` waits on the engine double.
  QCoro::Task<bool> waitUntilWaiting(std::string method) {
    for (int i = 0; i < 200; ++i) {
      if (engine.waiting(editor(), method) > 0) co_return true;
      QCoro::Task<void> pause = talvo::delay(std::chrono::milliseconds(5));
      co_await std::move(pause);
    }
    co_return false;
  }

  // Members are destroyed in reverse order, so the controller and the engine go before the hub
  // they were built on.
  vexa::MessageHub hub;
  testing::FakeQuillaryEngine engine;
  std::unique_ptr<QuillaryController> controller;
};

}  // namespace quillary_vexa::testing_support
