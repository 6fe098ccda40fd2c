/*
 * Gives the text editing tests their common parts: builders for channel values and typing deltas,
 * a window that passes on keys, and a fixture joining a method channel to the fake engine.
 * Commands made by the fixture travel over the message hub to that engine, which answers, fails or
 * holds them as scripted for the method. A test scripts a reply before the step that causes the
 * call, then pumps the event loop until the effect shows.
 */
#pragma once

// The engine double behind text editing tests: one editor channel, its replies scripted or
// held per command, the engine states that acknowledge input, and a bare host window for the
// platform text input.

#include "font_reply_test_support.h"
#include "text_test_support.h"

#include "controller/codec_values.h"
#include "controller/native_command.h"
#include "utils/crypto.h"
#include "testing/fake_editor.h"
#include "vexa/app_channel.h"
#include "vexa/message_hub.h"
#include "windows/text_input.h"
#include "windows/text_input_service.h"

#include <QFile>
#include <QKeyEvent>
#include <QWindow>

#include <string>
#include <vector>

namespace quillary_vexa::testing_support {

using vexa::EncodableList;
using vexa::EncodableMap;
using Engine = testing::FakeQuillaryEngine;

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle while the call waits for its reply.
inline QCoro::Task<V> sendOver(std::shared_ptr<vexa::AppMethodChannel> channel, std::string method,
                               V argument) {
  co_return co_await invokeNative(std::move(channel), std::move(method), std::move(argument));
}

// Channel ranges are a start and a length, unlike the start and end offsets of the editing values
// and deltas: offsets 6 to 11 are range(6, 5).
inline V range(int64_t start, int64_t length) { return V(EncodableList{V(start), V(length)}); }

inline V edit(int64_t start, int64_t length, const std::string& text) {
  return V(EncodableMap{{V("range"), range(start, length)}, {V("text"), V(text)}});
}

// The engine's state while a draft is edited, as it answers typed input.
inline V editingState(int64_t generation, int64_t start, int64_t length, int64_t revision = 3) {
  // editingState(1, 6, 0) is generation 1 with a caret at 6. Tests that need an unusual state
  // overwrite a single entry of this map.
  return V(EncodableMap{{V("isOpen"), V(true)},
                        {V("accessSuspended"), V(false)},
                        {V("readOnlyPreview"), V(false)},
                        {V("textEditing"), V(true)},
                        {V("desktopTextLayoutPending"), V(false)},
                        {V("desktopDraftGeneration"), V(generation)},
                        {V("desktopDraftSelection"), range(start, length)},
                        {V("revision"), V(revision)}});
}

// The document stays open and only the text editing is over, so there is no generation or
// selection to report.
inline V closedEditingState(int64_t revision) {
  return V(EncodableMap{{V("isOpen"), V(true)},
                        {V("accessSuspended"), V(false)},
                        {V("textEditing"), V(false)},
                        {V("revision"), V(revision)}});
}

// Composing offsets of -1 stand for no composition.
inline WindowsTextEditingValue textValue(const QString& text, int base, int extent,
                                         int composingStart = -1, int composingEnd = -1) {
  return WindowsTextEditingValue{text, base, extent, composingStart, composingEnd};
}

// The caret lands behind the new text, counted in UTF-16 units: "ka" inserted at 5 leaves base and
// extent at 7.
inline WindowsTextDelta insertion(const QString& old, int offset, const QString& text) {
  WindowsTextDelta delta;
  delta.kind = WindowsTextDelta::Kind::insertion;
  delta.oldText = old;
  // An empty range, so no old text is replaced.
  delta.start = delta.end = offset;
  delta.text = text;
  delta.selectionBase = delta.selectionExtent = offset + int(text.size());
  return delta;
}

inline WindowsTextDelta deletion(const QString& old, int start, int end) {
  WindowsTextDelta delta;
  delta.kind = WindowsTextDelta::Kind::deletion;
  delta.oldText = old;
  delta.start = start;
  delta.end = end;
  // The selection collapses to where the removed text began.
  delta.selectionBase = delta.selectionExtent = start;
  return delta;
}

// Sets neither kind nor range, so the delta keeps their defaults and carries just the selection
// over unchanged text.
inline WindowsTextDelta selectionUpdate(const QString& old, int base, int extent) {
  WindowsTextDelta delta;
  delta.oldText = old;
  delta.selectionBase = base;
  delta.selectionExtent = extent;
  return delta;
}

// A bare focus host: keys its own handling leaves go to the platform text input.
class TextHostWindow : public QWindow {
 public:
  // Keys that the text input service declined, in the order they came.
  std::vector<int> ownKeys;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // The service is offered the key first. Only a key it declines is recorded and left
    // unaccepted.
    if (WindowsTextInputService::instance().keyPress(*event)) {
      event->accept();
    } else {
      ownKeys.push_back(event->key());
      event->ignore();
    }
  }
};

class EngineFixture : public ::testing::Test {
 protected:
  // Both the served editor and the channel name are built from this number; with different numbers
  // the calls would not reach the double.
  static constexpr int64_t kEditor = 11;

  EngineFixture() : engine(hub) {
    engine.serveEditor(kEditor);
    channel = std::make_shared<vexa::AppMethodChannel>(hub.appMessenger(), Engine::editorChannel(kEditor),
                                                       &vexa::appMethodCodec());
  }

  QuillaryNativeCommand command() {
    auto shared = channel;
    // Captures the channel pointer and not the fixture, so a session or editor can keep the
    // command and the channel stays alive with it.
    return [shared](std::string method, V argument) {
      return sendOver(shared, std::move(method), std::move(argument));
    };
  }

  static std::string name() { return Engine::editorChannel(kEditor); }
  void hold(const std::string& method) { engine.hold(name(), method); }
  void answer(const std::string& method, V value) { engine.answerValue(name(), method, std::move(value)); }
  void failWith(const std::string& method, const std::string& message) {
    engine.fail(name(), method, "quillary_error", message);
  }
  std::size_t waiting(const std::string& method) const { return engine.waiting(name(), method); }
  // Waits for a held call of `method` and answers it.
  bool releaseNext(const std::string& method, V reply) {
    talvo::testing::pumpUntil([&] { return waiting(method) > 0; }, std::chrono::seconds(5));
    // If no call arrived within the wait there is nothing to release, and the false result makes
    // the caller's assertion fail.
    const bool released = engine.release(name(), method, vexa::MethodReply::Success(std::move(reply)));
    talvo::testing::processPendingEvents();
    return released;
  }
  // Answers every held call of `method`, for a session that no longer listens.
  void dropHeld(const std::string& method) {
    // One call is answered per turn; release() returns false once none is left, which ends the
    // loop.
    while (engine.release(name(), method, vexa::MethodReply::Success(V()))) {
    }
    talvo::testing::processPendingEvents();
  }
  std::vector<V> arguments(const std::string& method) const {
    std::vector<V> values;
    for (const Engine::Call& call : engine.callsTo(method)) values.push_back(call.argument);
    return values;
  }
  // For checks that something did not happen: there is no condition to wait for, so the loop just
  // runs for a fixed time.
  static void settle() { talvo::testing::pumpFor(std::chrono::milliseconds(30)); }
  // The result must be checked by the caller, since a wait that runs out after five seconds
  // returns like any other.
  static bool until(const std::function<bool()>& done) {
    return talvo::testing::pumpUntil(done, std::chrono::seconds(5));
  }

  // Must stay above `engine`, which is constructed on it and, as members go in reverse order, is
  // destroyed before it.
  vexa::MessageHub hub;
  Engine engine;
  std::shared_ptr<vexa::AppMethodChannel> channel;
};

inline ::testing::AssertionResult sameValue(const V& actual, const V& expected) {
  if (sameNativeValue(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "channel values differ";
}

}  // namespace quillary_vexa::testing_support
