/*
 * Drives the plug-in the way an app would: a fixture runs an engine, registers the plug-in on it
 * and talks to it over method channels, while free helpers build arguments and take replies apart.
 * A test gets an id from createEditor, then uses call, or send and a later wait when something
 * must happen in between. State pushes and answers land in one events list, so their order can be
 * checked. The data home points at a scratch directory before the plug-in is made, and the file
 * searches read what was stored there.
 */
#pragma once

#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <unistd.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/debug_output.h"
#include "desktop/pdf_runtime.h"
#include "document/snapshot_writer.h"
#include "vexa/app_channel.h"
#include "vexa/engine.h"
#include "vexa/project.h"
#include "vexa/view.h"
#include "vexa_windows/plugin.h"
#include "vexa_windows/runtime_probe.h"
#include "vexa_windows/tests/app_calls.h"

namespace quillary::vexa_windows::testing {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using vexa::MethodReply;

inline std::vector<uint8_t> testPdf() {
  return std::vector<uint8_t>(kRuntimeProbePdf.begin(), kRuntimeProbePdf.end());
}

inline MethodReply quillaryError(const std::string& message) {
  return MethodReply::Error("quillary_error", message);
}

// A missing key, or a value that is no map, yields the shared default value, so a wrong reply
// fails a comparison instead of throwing. The result refers into the given map and must not
// outlive it.
inline const EncodableValue& at(const EncodableValue& map, const std::string& key) {
  static const EncodableValue none;
  const auto* entries = std::get_if<EncodableMap>(&map);
  if (entries == nullptr) return none;
  auto found = entries->find(EncodableValue(key));
  return found == entries->end() ? none : found->second;
}

// Gives an empty set for a value that is no map. A key that is not a string makes std::get throw.
inline std::set<std::string> keysOf(const EncodableValue& map) {
  std::set<std::string> keys;
  if (const auto* entries = std::get_if<EncodableMap>(&map)) {
    for (const auto& [key, value] : *entries) keys.insert(std::get<std::string>(key));
  }
  return keys;
}

// One older note as app hands it to "prepareLegacyInk".
inline EncodableValue legacyRecord(uint8_t seed, const std::string& kind, EncodableList points,
                                   char digest) {
  // Sixteen bytes, zero except the first, so records differ in id whenever their seeds do.
  std::vector<uint8_t> id(16, 0);
  id[0] = seed;
  return EncodableMap{{"page", int64_t{0}},
                      {"id", id},
                      {"width", 4.0},
                      {"alpha", 1.0},
                      {"color", EncodableList{0.0, 0.0, 1.0}},
                      {"kind", kind},
                      {"points", std::move(points)},
                      {"applicationDigest", std::string(64, digest)}};
}

// Both arguments are taken by value, so a test can pass its PDF here and still open the same bytes
// afterwards.
inline EncodableValue legacyRequest(std::vector<uint8_t> pdf, EncodableList strokes) {
  return EncodableMap{{"bytes", std::move(pdf)}, {"strokes", std::move(strokes)}};
}

// Two older notes on page 1, a line and a rectangle.
inline EncodableList twoNotes() {
  // The rectangle's first point holds integers and the other points doubles, so one request
  // carries both number types.
  return {
      legacyRecord(1, "line", {EncodableList{100.0, 700.0}, EncodableList{500.0, 100.0}}, '1'),
      legacyRecord(2, "rectangle",
                   {EncodableList{int64_t{100}, int64_t{100}}, EncodableList{300.0, 250.0}}, '2')};
}

// Holds every store of the sessions' snapshot writers before it begins, until released (at the
// latest when it goes), counting the stores that came.
class HeldSnapshotStores {
 public:
  // The hook captures the future and the counter by value rather than this object, so a store
  // still inside it touches nothing that the destructor takes away.
  HeldSnapshotStores() {
    std::shared_future<void> released = releasing_.get_future().share();
    auto stores = stores_;
    desktop::SnapshotWriter::setBeforeWriteForTesting([released, stores] {
      // Counted before the wait, so stores() already includes a store that is being held.
      ++*stores;
      // The time limit lets a store go on after 30 seconds even if nobody releases it.
      released.wait_for(std::chrono::seconds(30));
    });
  }
  // Waiting stores are let go first, then the hook is removed so that later stores run without it.
  ~HeldSnapshotStores() {
    release();
    desktop::SnapshotWriter::setBeforeWriteForTesting(nullptr);
  }
  HeldSnapshotStores(const HeldSnapshotStores&) = delete;
  HeldSnapshotStores& operator=(const HeldSnapshotStores&) = delete;
  int stores() const { return *stores_; }
  void release() {
    // A promise can be set only once and throws the second time. The flag makes the destructor's
    // release harmless after an explicit one.
    if (!std::exchange(let_, true)) releasing_.set_value();
  }

 private:
  std::promise<void> releasing_;
  std::shared_ptr<std::atomic<int>> stores_ = std::make_shared<std::atomic<int>>(0);
  bool let_ = false;
};

// One app-side call still waiting for its answer.
struct PendingCall {
  // Shared with the answer handler, so a late answer still has a place to go when the test has
  // dropped this object.
  std::shared_ptr<std::optional<MethodReply>> reply = std::make_shared<std::optional<MethodReply>>();
  bool done() const { return reply->has_value(); }
};

// The plug-in over a real engine with a view, the bundled PDF runtime and a scratch data home,
// and app-side channels on its editors that record every "state" push and every answer in the
// order they arrive.
class EditorCommandsTest : public ::testing::Test {
 protected:
  EditorCommandsTest() : engine(vexa::VexaProject("", "", "")) {
    // Process id and fixture address together keep the directories of tests running at the same
    // time apart.
    scratch = std::filesystem::temp_directory_path() /
              ("quillary-editor-" + std::to_string(::getpid()) + "-" +
               std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(scratch);
    // Copied into a string before setenv may invalidate the pointer. The optional stays empty when
    // the variable was unset, which the destructor must tell apart from an empty value.
    if (const char* previous = std::getenv("XDG_DATA_HOME")) savedDataHome = previous;
    ::setenv("XDG_DATA_HOME", scratch.c_str(), 1);
#ifdef QUILLARY_TEST_PDFIUM_BUNDLED
    // Harmless once the availability test bound the runtime; needed when run on its own.
    desktop::setPdfRuntimeLibraryPathForTesting(QUILLARY_TEST_PDFIUM_BUNDLED);
#endif
    engine.setView(&view, nullptr);
    makePlugin();
  }
  ~EditorCommandsTest() override {
    // The channel handlers write into this fixture, so they go first. The plug-in goes next, while
    // the engine it is registered with is still running.
    channels.clear();
    plugin.reset();
    engine.ShutDown();
    if (savedDataHome) {
      ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(scratch, ignored);
  }

  // The new plug-in is built before the assignment destroys an old one, so reset plugin first if
  // two must not exist together.
  void makePlugin() {
    VexaDesktopPluginRegistrarRef ref = engine.GetRegistrarForPlugin("QuillaryVexaPluginCApi");
    plugin =
        std::make_unique<Plugin>(vexa::PluginRegistrarManager::GetInstance()->GetRegistrar(ref),
                                 VexaDesktopPluginRegistrarGetMessenger(ref));
  }

  int64_t createEditor() {
    std::optional<MethodReply> reply = callFromApp(
        engine.appMessenger(), kWindowsChannel, "create",
        EncodableValue(EncodableMap{{EncodableValue("applicationId"), EncodableValue("io.talvo.app")}}));
    // Throws unless the reply holds an int64, so a refused "create" ends the test here.
    const int64_t id = std::get<int64_t>(reply->value);
    auto channel = std::make_unique<vexa::AppMethodChannel>(engine.appMessenger(),
                                                            "quillary/editor/" + std::to_string(id));
    // Other methods are answered with success too but leave no record. Pushes sent before this
    // handler is set are not recorded.
    channel->setMethodCallHandler([this, id](const vexa::MethodCall& call, auto reply) {
      if (call.method_name == "state") {
        events.push_back("state " + std::to_string(id));
        pushes.push_back(call.arguments);
      }
      reply(MethodReply::Success());
    });
    // The entry stays until teardown, even when the test destroys the editor.
    channels[id] = std::move(channel);
    return id;
  }

  // Returns without waiting. An id that createEditor did not give makes channels.at throw.
  PendingCall send(int64_t editor, const std::string& method, const EncodableValue& argument = {}) {
    PendingCall pending;
    auto reply = pending.reply;
    channels.at(editor)->invokeMethod(method, argument, [this, reply, editor](MethodReply answer) {
      // Recorded before the reply is stored, so the event is already there once done() is true.
      events.push_back("answer " + std::to_string(editor));
      *reply = std::move(answer);
    });
    return pending;
  }

  // Runs events for up to 20 seconds; a silent plug-in then gives a "no answer" error instead of a
  // hang.
  MethodReply wait(const PendingCall& pending) {
    runEventsUntil([&] { return pending.done(); }, std::chrono::seconds(20));
    if (!pending.done()) return MethodReply::Error("no answer");
    return **pending.reply;
  }

  MethodReply call(int64_t editor, const std::string& method, const EncodableValue& argument = {}) {
    return wait(send(editor, method, argument));
  }

  static EncodableValue openArguments(const std::string& documentId = "document-1",
                                      EncodableMap extra = {}) {
    EncodableMap map{{"bytes", testPdf()}, {"memberId", "member-1"}, {"documentId", documentId}};
    // Assignment replaces defaults: an extra "bytes" entry takes the place of the test PDF, while
    // a new key is added.
    for (auto& [key, value] : extra) map[key] = value;
    return map;
  }


  // Holds the editor's worker with a job of the test's own, once it runs, until the returned
  // promise is set.
  std::shared_ptr<std::promise<void>> holdWorker(int64_t editor) {
    auto release = std::make_shared<std::promise<void>>();
    auto started = std::make_shared<std::promise<void>>();
    // Keep the returned pointer: destroying the promise unset also makes this future ready, which
    // ends the job early.
    std::shared_future<void> released = release->get_future().share();
    std::future<void> running = started->get_future();
    plugin->editorsForTesting().at(editor)->executorForTesting().submit([released, started] {
      started->set_value();
      // A job never released ends, so that teardown can join it.
      released.wait_for(std::chrono::seconds(30));
    });
    // Waiting for the start means the worker is occupied before the test sends its next call.
    EXPECT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the worker did not start the holding job";
    return release;
  }

  // Files directly in a directory named "keys" are left out, so an empty result can mean that
  // nothing was stored even if keys exist. Lease files do count.
  std::vector<std::filesystem::path> recoveryFiles() const {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch, ignored)) {
      if (entry.is_regular_file() && entry.path().parent_path().filename() != "keys") {
        files.push_back(entry.path());
      }
    }
    return files;
  }

  std::vector<std::filesystem::path> filesEndingWith(const std::string& suffix) const {
    std::vector<std::filesystem::path> found;
    for (const auto& path : recoveryFiles()) {
      const std::string name = path.filename().string();
      // The length check comes first because the subtraction would wrap for a shorter name. For
      // "ab.sealed" and ".sealed" the comparison starts at 9 - 7 = 2.
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        found.push_back(path);
      }
    }
    return found;
  }

  // Declared first and so destroyed last, which lets it outlive the plug-in and the engine.
  desktop::DebugCapture capture;
  std::filesystem::path scratch;
  std::optional<std::string> savedDataHome;
  // Must be declared before view, which is built with its address.
  QWidget viewWidget;
  vexa::VexaView view{&viewWidget};
  vexa::VexaEngine engine;
  std::unique_ptr<Plugin> plugin;
  std::map<int64_t, std::unique_ptr<vexa::AppMethodChannel>> channels;
  std::vector<std::string> events;
  // Holds the pushes of all editors together, so back() is the latest one whichever editor sent
  // it.
  std::vector<EncodableValue> pushes;
};

}  // namespace quillary::vexa_windows::testing
