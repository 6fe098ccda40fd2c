#pragma once

// A book served by the editor-channel double for the page cache and thumbnail tests: its
// catalog, one scene per page, page and image rasters built from each request, and the
// cache's native function over the channel, which fails the test when a request starts
// before the previous one is answered.

#include "scene_test_support.h"

#include "controller/native_command.h"
#include "testing/fake_editor.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"
#include "vexa/app_channel.h"
#include "vexa/message_hub.h"
#include "vexa/method_codec.h"

#include <QImage>

#include <cstdio>
#include <functional>
#include <set>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillary_vexa::testing_support {

using Engine = testing::FakeQuillaryEngine;

inline std::string pageId(int page) {
  char digits[33];
  std::snprintf(digits, sizeof digits, "%032x", page);
  return digits;
}

struct BookPage {
  std::string id;
  std::vector<double> size{612, 792};
  int64_t quarterTurns = 0;
  std::optional<int64_t> sourcePage = 0;
};

// Images made by a decoder, freed when the last copy of them goes.
struct ImageCounter {
  int live = 0;
  int made = 0;
  int shrink = 0;  // decode this many pixels narrower than asked
  // When set, decoding waits for it.
  std::optional<talvo::Completer<void>> gate;
};

struct TrackedPixels {
  std::vector<uint8_t> bytes;
  std::shared_ptr<ImageCounter> counter;
};

inline void releaseTracked(void* info) {
  auto* pixels = static_cast<TrackedPixels*>(info);
  --pixels->counter->live;
  delete pixels;
}

inline QCoro::Task<QImage> trackedDecode(std::shared_ptr<ImageCounter> counter,
                                         std::vector<uint8_t> bytes, int width, int height) {
  const int decodedWidth = std::max(width - counter->shrink, 1);
  auto* pixels = new TrackedPixels{std::move(bytes), counter};
  ++counter->live;
  ++counter->made;
  if (counter->gate) {
    talvo::SharedTask<void> opened = counter->gate->future();
    co_await opened;
  }
  co_return QImage(pixels->bytes.data(), decodedWidth, height, qsizetype(width) * 4,
                   QImage::Format_ARGB32_Premultiplied, &releaseTracked, pixels);
}

struct Flight {
  int inFlight = 0;
  int overlaps = 0;
};

inline QCoro::Task<V> sendSerially(std::shared_ptr<vexa::AppMethodChannel> channel,
                                   std::shared_ptr<Flight> flight, std::string method, V argument) {
  if (flight->inFlight > 0) ++flight->overlaps;
  ++flight->inFlight;
  std::exception_ptr failure;
  V reply;
  try {
    QCoro::Task<V> sending = invokeNative(std::move(channel), std::move(method), std::move(argument));
    reply = co_await std::move(sending);
  } catch (...) {
    failure = std::current_exception();
  }
  --flight->inFlight;
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

inline V bgra(int64_t width, int64_t height, uint8_t shade = 0x80) {
  std::vector<uint8_t> bytes(std::size_t(width * height * 4), shade);
  for (std::size_t k = 3; k < bytes.size(); k += 4) bytes[k] = 0xFF;
  return V(std::move(bytes));
}

inline int64_t argInt(const V& argument, const char* key) {
  return std::get<vexa::EncodableMap>(argument).at(V(key)).LongValue();
}

inline std::string argText(const V& argument, const char* key) {
  return std::get<std::string>(std::get<vexa::EncodableMap>(argument).at(V(key)));
}

// The engine side of one open book. Every cache request is held until `answerNext` or
// `settle` answers it from the book as it is then.
class BookHarness {
 public:
  static constexpr int64_t kEditor = 5;
  static inline const std::vector<std::string> kMethods{
      "pageCatalog", "pageScene", "annotationImage", "renderPage", "sceneBatch", "desktopTextFont"};

  BookHarness() : engine(hub) {
    engine.serveEditor(kEditor);
    channel = std::make_shared<vexa::AppMethodChannel>(hub.appMessenger(), Engine::editorChannel(kEditor),
                                                       &vexa::appMethodCodec());
    for (const std::string& method : kMethods) engine.hold(name(), method);
  }

  static std::string name() { return Engine::editorChannel(kEditor); }

  QuillaryNativeCommand native() {
    auto shared = channel;
    auto inFlight = flight;
    return [shared, inFlight](std::string method, V argument) {
      return sendSerially(shared, inFlight, std::move(method), std::move(argument));
    };
  }

  void setPages(int count, std::vector<double> size = {612, 792}) {
    pages.clear();
    for (int k = 1; k <= count; ++k) pages.push_back(BookPage{pageId(k), size, 0, k - 1});
  }

  V catalogValue() const {
    vexa::EncodableList list;
    for (const BookPage& page : pages) {
      vexa::EncodableMap map;
      map[V("id")] = V(page.id);
      map[V("size")] = V(vexa::EncodableList{V(page.size[0]), V(page.size[1])});
      map[V("quarterTurns")] = V(page.quarterTurns);
      if (page.sourcePage) map[V("sourcePage")] = V(*page.sourcePage);
      list.push_back(V(std::move(map)));
    }
    return V(vexa::EncodableMap{{V("revision"), V(revision)}, {V("pages"), V(std::move(list))}});
  }

  // The scene of a page as the engine has it now (its catalog size, turns and revision).
  SceneReply sceneOf(int page) const {
    SceneReply scene;
    auto custom = scenes.find(page);
    if (custom != scenes.end()) scene = custom->second;
    // The double's codec does not pad empty typed lists as the engine's does, so every scene
    // carries one item.
    if (scene.ranges.empty()) {
      SceneReply::Item item;
      item.path = {0, 2, 2, 1, 3, 3};
      scene.add(item);
    }
    const BookPage& entry = pages[std::size_t(page - 1)];
    if (!sizeOverride.count(page)) scene.size = entry.size;
    scene.quarterTurns = entry.quarterTurns;
    scene.revision = revision;
    return scene;
  }

  vexa::MethodReply replyTo(const Engine::Call& call) {
    if (auto hook = replies.find(call.method); hook != replies.end()) {
      if (auto reply = hook->second(call)) return std::move(*reply);
    }
    return bookReply(call);
  }

  // The reply of the book as it is now.
  vexa::MethodReply bookReply(const Engine::Call& call) const {
    if (call.method == "pageCatalog") return vexa::MethodReply::Success(catalogValue());
    if (call.method == "pageScene") {
      return vexa::MethodReply::Success(sceneOf(int(argInt(call.argument, "page"))).value());
    }
    const int64_t width = argInt(call.argument, "width");
    const int64_t height = argInt(call.argument, "height");
    vexa::EncodableMap map{{V("revision"), V(revision)}, {V("width"), V(width)},
                           {V("height"), V(height)}, {V("bgra"), bgra(width, height)}};
    if (call.method == "annotationImage") map[V("key")] = V(argText(call.argument, "key"));
    return vexa::MethodReply::Success(V(std::move(map)));
  }

  // The method of the call the engine holds now, or "" when none is waiting.
  std::string waitingMethod() const {
    for (const std::string& method : kMethods) {
      if (engine.waiting(name(), method) > 0) return method;
    }
    return "";
  }

  // Waits for the next held call and returns its method (or "" when none comes).
  std::string nextCall(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    talvo::testing::pumpUntil([&] { return !waitingMethod().empty(); }, limit);
    const std::string method = waitingMethod();
    if (!method.empty()) {
      std::size_t waitingCalls = 0;
      for (const std::string& other : kMethods) waitingCalls += engine.waiting(name(), other);
      if (waitingCalls > 1) ++flight->overlaps;
    }
    return method;
  }

  // The held call of `method` (the latest call of it in the log).
  Engine::Call heldCall(const std::string& method) const { return engine.callsTo(method).back(); }

  // Answers the waiting call from the book; its method, or "" when nothing came.
  std::string answerNext(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    const std::string method = nextCall(limit);
    if (method.empty()) return method;
    engine.release(name(), method, replyTo(heldCall(method)));
    return method;
  }

  // Answers calls until one of `method` is waiting (left unanswered); false when none comes.
  bool answerUntil(const std::string& method) {
    for (std::string next = nextCall(); !next.empty(); next = nextCall()) {
      if (next == method) return true;
      answerNext();
    }
    return false;
  }

  // Answers calls until none comes within `quiet`; the methods answered, in order.
  std::vector<std::string> settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) {
    std::vector<std::string> answered;
    for (std::string method = answerNext(quiet); !method.empty(); method = answerNext(quiet)) {
      answered.push_back(method);
    }
    return answered;
  }

  std::vector<Engine::Call> cacheCalls() const {
    std::vector<Engine::Call> calls;
    for (const Engine::Call& call : engine.calls()) {
      if (call.method != "releaseSceneBatches") calls.push_back(call);
    }
    return calls;
  }

  vexa::MessageHub hub;
  Engine engine;
  std::shared_ptr<vexa::AppMethodChannel> channel;
  std::shared_ptr<Flight> flight = std::make_shared<Flight>();
  int64_t revision = 5;
  std::vector<BookPage> pages;
  std::map<int, SceneReply> scenes;
  std::set<int> sizeOverride;  // pages whose scene keeps its own size
  // A reply of one's own for a method; none falls back to the book.
  std::map<std::string, std::function<std::optional<vexa::MethodReply>(const Engine::Call&)>> replies;
};

}  // namespace quillary_vexa::testing_support
