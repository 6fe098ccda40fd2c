/*
 * Runs the plug-in on an engine and calls its channels as the app would, looking at its table of
 * editors directly where a reply is not enough. Editors are created and destroyed on one channel,
 * headless sessions created and released on another, and both kinds share one table: positive ids
 * for editors, negative ones for headless sessions. A created session also serves a channel named
 * after its id until it is removed. Plug-in teardown shuts the sessions down in a fixed order,
 * which the last test records.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/debug_output.h"
#include "vexa/engine.h"
#include "vexa/project.h"
#include "vexa/view.h"
#include "vexa_windows/plugin.h"
#include "vexa_windows/tests/app_calls.h"

namespace quillary::vexa_windows {
namespace {

using testing::callFromApp;
using vexa::EncodableMap;
using vexa::EncodableValue;
using vexa::MethodReply;

EncodableValue identity(const std::string& applicationId) {
  return EncodableValue(
      EncodableMap{{EncodableValue("applicationId"), EncodableValue(applicationId)}});
}

MethodReply quillaryError(const std::string& message) {
  return MethodReply::Error("quillary_error", message);
}

// The plug-in over a real engine, made by hand so that the test can look at its table.
class PluginChannels : public ::testing::Test {
 protected:
  // The view is attached to the engine before the plug-in is made, so the plug-in finds a window
  // through its registrar.
  PluginChannels() : engine(vexa::VexaProject("", "", "")) {
    engine.setView(&view, nullptr);
    VexaDesktopPluginRegistrarRef ref = engine.GetRegistrarForPlugin("QuillaryVexaPluginCApi");
    plugin =
        std::make_unique<Plugin>(vexa::PluginRegistrarManager::GetInstance()->GetRegistrar(ref),
                                 VexaDesktopPluginRegistrarGetMessenger(ref));
  }
  ~PluginChannels() override {
    // The plug-in goes before the engine whose messenger it was given. A test may have reset it
    // already; a second reset does nothing.
    plugin.reset();
    engine.ShutDown();
  }

  MethodReply call(const std::string& channel, const std::string& method,
                   const EncodableValue& argument = {}) {
    std::optional<MethodReply> reply =
        callFromApp(engine.appMessenger(), channel, method, argument);
    // A call without an answer becomes an error that no test expects, so it fails as an ordinary
    // mismatch.
    if (!reply) return MethodReply::Error("no answer");
    return *reply;
  }
  MethodReply createEditor(const std::string& applicationId = "io.talvo.app") {
    return call(kWindowsChannel, "create", identity(applicationId));
  }
  MethodReply createHeadless(const std::string& applicationId = "io.talvo.app") {
    return call(kAnnotationCacheChannel, "create", identity(applicationId));
  }
  // Release wraps the id in a map, while destroy takes the bare integer.
  MethodReply release(const EncodableValue& id) {
    return call(kAnnotationCacheChannel, "release",
                EncodableValue(EncodableMap{{EncodableValue("id"), id}}));
  }

  // Members are destroyed in reverse order, so the capture, declared first, outlives all the
  // others. The widget must likewise come before the view, and the view before the engine that
  // uses it.
  desktop::DebugCapture capture;
  QWidget viewWidget;
  vexa::VexaView view{&viewWidget};
  vexa::VexaEngine engine;
  std::unique_ptr<Plugin> plugin;
};

// The reply of a destroy or release that was accepted, whether or not the id existed.
const MethodReply kNull = MethodReply::Success();

MethodReply id(int64_t value) { return MethodReply::Success(EncodableValue(value)); }

TEST_F(PluginChannels, IdsCountUpForEditorsAndDownForHeadlessSessionsAndAreNeverReused) {
  EXPECT_EQ(createEditor(), id(1));
  EXPECT_EQ(createEditor(), id(2));
  EXPECT_EQ(createHeadless(), id(-1));
  EXPECT_EQ(createHeadless(), id(-2));
  EXPECT_EQ(call(kWindowsChannel, "destroy", EncodableValue(int32_t{1})), kNull);
  EXPECT_EQ(release(EncodableValue(int64_t{-1})), kNull);
  // Ids 1 and -1 are free again by now, yet counting goes on to 3 and -3. A late call with an old
  // id can therefore not reach a newer session.
  EXPECT_EQ(createEditor(), id(3));
  EXPECT_EQ(createHeadless(), id(-3));

  // A create refused by its argument consumes no id.
  EXPECT_EQ(call(kWindowsChannel, "destroy", EncodableValue(int64_t{2})), kNull);
  EXPECT_EQ(createEditor(""), quillaryError("Invalid command identity or text"));
  EXPECT_EQ(createEditor(), id(4));

  const Plugin::EditorTable& editors = plugin->editorsForTesting();
  std::vector<int64_t> ids;
  for (const auto& entry : editors) ids.push_back(entry.first);
  // The table iterates by ascending id, so headless sessions come first. What is left after ids 1,
  // 2 and -1 went is -3, -2, 3 and 4.
  EXPECT_EQ(ids, (std::vector<int64_t>{-3, -2, 3, 4}));
  EXPECT_EQ(editors.at(3)->window(), &viewWidget);
  // A headless session has no window, whereas an editor gets the widget of the engine's view.
  EXPECT_EQ(editors.at(-2)->window(), nullptr);
  EXPECT_EQ(editors.at(3)->applicationId(), "io.talvo.app");
}

TEST_F(PluginChannels, CreateChecksTheApplicationIdentity) {
  const MethodReply invalid = quillaryError("Invalid command identity or text");
  struct Case {
    const char* name;
    EncodableValue argument;
    MethodReply expected;
  };
  // The first row is the one that creates an editor. The NUL row passes its length of 9
  // explicitly, because a plain literal would stop at the NUL and give the valid text "io.".
  const std::vector<Case> cases = {
      {"256 bytes", identity(std::string(256, 'a')), id(1)},
      {"257 bytes", identity(std::string(257, 'a')), invalid},
      {"empty", identity(""), invalid},
      {"NUL inside", identity(std::string("io.\0talvo", 9)), invalid},
      {"not a string",
       EncodableValue(EncodableMap{{EncodableValue("applicationId"), EncodableValue(int32_t{7})}}),
       invalid},
      {"missing", EncodableValue(EncodableMap{}), invalid},
      {"not a map", EncodableValue("io.talvo.app"), quillaryError("Expected command object")},
      {"no argument", EncodableValue(), quillaryError("Expected command object")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(call(kWindowsChannel, "create", row.argument), row.expected);
  }
  // Headless creation applies the same checks with the same messages.
  EXPECT_EQ(call(kAnnotationCacheChannel, "create", identity(std::string(257, 'a'))), invalid);
  EXPECT_EQ(call(kAnnotationCacheChannel, "create", EncodableValue(true)),
            quillaryError("Expected command object"));
  // The id is -1, so the two refused headless creations before it used up none.
  EXPECT_EQ(createHeadless(std::string(256, 'b')), id(-1));
}

TEST_F(PluginChannels, DestroyAndReleaseReadTheirIdsStrictly) {
  ASSERT_EQ(createEditor(), id(1));
  ASSERT_EQ(createHeadless(), id(-1));
  const MethodReply exceeds = quillaryError("Command integer exceeds limits");
  const MethodReply notInteger = quillaryError("Invalid integer command option");
  struct Case {
    const char* name;
    EncodableValue argument;
    MethodReply expected;
  };
  // Destroy takes positive ids. A value of the wrong type and a number out of range get different
  // messages, and an id that was never created is accepted without effect.
  const std::vector<Case> destroyCases = {
      {"zero", EncodableValue(int32_t{0}), exceeds},
      {"minus one", EncodableValue(int64_t{-1}), exceeds},
      {"a string", EncodableValue("1"), notInteger},
      {"a map", EncodableValue(EncodableMap{{EncodableValue("id"), EncodableValue(1)}}),
       notInteger},
      {"a double", EncodableValue(1.0), notInteger},
      {"no argument", EncodableValue(), notInteger},
      {"never created", EncodableValue(int64_t{99}), kNull},
  };
  for (const Case& row : destroyCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(call(kWindowsChannel, "destroy", row.argument), row.expected);
  }
  // Release mirrors the range: an editor's id of 1 is refused here, so this channel cannot remove
  // an editor.
  EXPECT_EQ(release(EncodableValue(int32_t{1})), exceeds);
  EXPECT_EQ(release(EncodableValue(int64_t{0})), exceeds);
  EXPECT_EQ(release(EncodableValue()), notInteger);
  // A map without an id is reported like a value that is not an integer, while an argument that is
  // no map at all gets its own message.
  EXPECT_EQ(call(kAnnotationCacheChannel, "release", EncodableValue(EncodableMap{})), notInteger);
  EXPECT_EQ(call(kAnnotationCacheChannel, "release", EncodableValue(int64_t{-1})),
            quillaryError("Expected command object"));
  EXPECT_EQ(release(EncodableValue(int64_t{-99})), kNull);
  // Neither the refused calls nor the unknown ids touched the two live sessions.
  EXPECT_EQ(plugin->editorsForTesting().size(), 2u);

  EXPECT_EQ(call(kWindowsChannel, "destroy", EncodableValue(int64_t{1})), kNull);
  // Destroying the same id twice is accepted, so the app need not track whether an editor is
  // already gone.
  EXPECT_EQ(call(kWindowsChannel, "destroy", EncodableValue(int64_t{1})), kNull);
  EXPECT_EQ(release(EncodableValue(int32_t{-1})), kNull);
  EXPECT_TRUE(plugin->editorsForTesting().empty());
  EXPECT_TRUE(capture.texts().empty());
}

TEST_F(PluginChannels, FourEditorsAndTwoHeadlessSessionsAtMost) {
  for (int64_t expected = 1; expected <= 4; ++expected) EXPECT_EQ(createEditor(), id(expected));
  EXPECT_EQ(createEditor(), quillaryError("Too many desktop editors"));
  // Four editors do not keep headless sessions out: two are still admitted, which makes six
  // sessions in all.
  EXPECT_EQ(createHeadless(), id(-1));
  EXPECT_EQ(createHeadless(), id(-2));
  EXPECT_EQ(createHeadless(), quillaryError("Too many annotation cache sessions"));
  // The editor limit counts headless sessions too.
  EXPECT_EQ(call(kWindowsChannel, "destroy", EncodableValue(int64_t{4})), kNull);
  EXPECT_EQ(call(kWindowsChannel, "destroy", EncodableValue(int64_t{3})), kNull);
  // Two editors and two headless sessions remain, and together they fill the limit of four.
  EXPECT_EQ(createEditor(), quillaryError("Too many desktop editors"));
  EXPECT_EQ(release(EncodableValue(int64_t{-2})), kNull);
  // With one headless session gone the count is three, so an editor fits again. Its id is 5, as
  // the refused attempts used up none.
  EXPECT_EQ(createEditor(), id(5));
  EXPECT_EQ(plugin->editorsForTesting().size(), 4u);
}

TEST_F(PluginChannels, EditorChannelsAreServedUntilTheirEditorGoes) {
  ASSERT_EQ(createEditor(), id(1));
  ASSERT_EQ(createHeadless(), id(-1));
  for (const char* channel : {"quillary/editor/1", "quillary/editor/-1"}) {
    SCOPED_TRACE(channel);
    // The editor's own admission answers, here refusing an open without its fields.
    EXPECT_EQ(call(channel, "open"), quillaryError("Expected bounded Quillary command object"));
  }
  // Weak pointers watch the sessions without keeping them alive.
  std::weak_ptr<Editor> editor = plugin->editorsForTesting().at(1);
  std::weak_ptr<Editor> headless = plugin->editorsForTesting().at(-1);
  ASSERT_EQ(call(kWindowsChannel, "destroy", EncodableValue(int64_t{1})), kNull);
  ASSERT_EQ(release(EncodableValue(int64_t{-1})), kNull);
  // The editor is gone by the time the destroy reply is back and checked, so nothing else still
  // holds a reference to it.
  EXPECT_TRUE(editor.expired());
  EXPECT_TRUE(headless.expired());
  // Their handlers went with them: nothing of the engine answers any more.
  for (const char* channel : {"quillary/editor/1", "quillary/editor/-1"}) {
    EXPECT_EQ(call(channel, "open"), MethodReply::NotImplemented());
  }
  EXPECT_TRUE(capture.texts().empty());
}

// Holds each editor's worker until that editor's shutdown has begun, and notes the order.
class ShutdownOrder {
 public:
  // Puts a task on the editor's own executor that waits until its session epoch is no longer 0,
  // then notes the id. The task holds a weak pointer, so it does not keep the editor alive while
  // waiting.
  void watch(int64_t id, const std::shared_ptr<Editor>& editor) {
    std::weak_ptr<Editor> weak = editor;
    editor->executorForTesting().submit([this, id, weak] {
      // The deadline keeps a shutdown that never begins from hanging the test; the id is then
      // noted anyway, after ten seconds.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < end) {
        std::shared_ptr<Editor> held = weak.lock();
        if (!held || held->sessionEpoch() != 0) break;
        // The reference is dropped before sleeping, so that the worker does not own the editor
        // during the pause.
        held.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // The list is shared by tasks from different editors, which may run on different threads.
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(id);
    });
  }

  std::mutex mutex;
  std::vector<int64_t> order;
};

TEST_F(PluginChannels, TeardownShutsHeadlessSessionsDownFirstThenEditorsByAscendingId) {
  ASSERT_EQ(createEditor(), id(1));
  ASSERT_EQ(createEditor(), id(2));
  ASSERT_EQ(createHeadless(), id(-1));
  ShutdownOrder shutdowns;
  std::vector<std::weak_ptr<Editor>> watched;
  // The tasks must be queued while the plug-in is alive. They note nothing yet, because no
  // shutdown has begun.
  for (const auto& [editorId, editor] : plugin->editorsForTesting()) {
    shutdowns.watch(editorId, editor);
    watched.push_back(editor);
  }
  // Teardown happens here, inside the test, so that its order and what remains can be examined
  // while the engine still runs.
  plugin.reset();
  // The list is read without the lock, which relies on the watched tasks having ended by the time
  // the reset returns.
  EXPECT_EQ(shutdowns.order, (std::vector<int64_t>{-1, 1, 2}));
  for (const auto& editor : watched) EXPECT_TRUE(editor.expired());
  EXPECT_TRUE(capture.texts().empty());
  // Late calls find no handler.
  EXPECT_EQ(call(kWindowsChannel, "create", identity("io.talvo.app")),
            MethodReply::NotImplemented());
}

}  // namespace
}  // namespace quillary::vexa_windows
