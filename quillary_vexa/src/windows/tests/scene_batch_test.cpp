// Scenes loaded in batches through the engine double: joining, clipping to the prior
// footprint, target checks, the release after success and after every failure, and the
// retirement of scenes after the frame.

#include "scene_test_support.h"

#include "controller/native_command.h"
#include "testing/fake_editor.h"
#include "vexa/app_channel.h"
#include "vexa/message_hub.h"
#include "vexa/ui/frame_scheduler.h"
#include "windows/scene.h"

#include <QGuiApplication>

TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableMap;
using Item = SceneReply::Item;
using Engine = testing::FakeQuillaryEngine;

QCoro::Task<V> batchSendOver(std::shared_ptr<vexa::AppMethodChannel> channel, std::string method,
                             V argument) {
  co_return co_await invokeNative(std::move(channel), std::move(method), std::move(argument));
}

struct Loaded {
  bool done = false;
  std::shared_ptr<WindowsScene> scene;
  std::string error;
};

QCoro::Task<void> loadInto(V reply, QuillaryNativeCommand native, std::shared_ptr<Loaded> out) {
  try {
    out->scene = co_await WindowsScene::load(std::move(reply), std::move(native));
    out->error = "ok";
  } catch (...) {
    out->error = talvo::testing::describeFailure(std::current_exception());
  }
  out->done = true;
}

V batch(const SceneReply& scene, int64_t index, bool joinPrevious,
        std::optional<bool> clipPrior = std::nullopt, const char* token = "t1") {
  V value = scene.value();
  auto& map = std::get<EncodableMap>(value);
  map[V("batchToken")] = V(token);
  map[V("batchIndex")] = V(index);
  map[V("joinPrevious")] = V(joinPrevious);
  if (clipPrior) map[V("clipPriorFootprint")] = V(*clipPrior);
  return value;
}

V batches(int64_t count, const char* token = "t1") {
  return V(EncodableMap{{V("formatVersion"), V(int32_t(2))},
                        {V("batchToken"), V(token)},
                        {V("batchCount"), V(count)}});
}

SceneReply item(Item it) {
  SceneReply reply;
  reply.add(it);
  return reply;
}

const std::vector<double> kSquare{0, 0, 0, 1, 20, 0, 1, 20, 20, 1, 0, 20, 3};
const std::vector<double> kOther{0, 10, 10, 1, 30, 10, 1, 30, 30, 1, 10, 30, 3};

class SceneBatchTest : public ::testing::Test {
 protected:
  static constexpr int64_t kEditor = 3;
  SceneBatchTest() : engine(hub) {
    engine.serveEditor(kEditor);
    channel = std::make_shared<vexa::AppMethodChannel>(hub.appMessenger(), Engine::editorChannel(kEditor),
                                                       &vexa::appMethodCodec());
    engine.hold(Engine::editorChannel(kEditor), "sceneBatch");
  }

  QuillaryNativeCommand command() {
    auto shared = channel;
    return [shared](std::string method, V argument) {
      return batchSendOver(shared, std::move(method), std::move(argument));
    };
  }

  // Loads `reply`, answering the batch requests in turn with `parts`.
  std::shared_ptr<Loaded> load(V reply, std::vector<V> parts) {
    auto out = std::make_shared<Loaded>();
    auto task = loadInto(std::move(reply), command(), out);
    const std::string name = Engine::editorChannel(kEditor);
    for (V& part : parts) {
      talvo::testing::pumpUntil([&] { return out->done || engine.waiting(name, "sceneBatch") > 0; });
      if (out->done) break;
      engine.release(name, "sceneBatch", vexa::MethodReply::Success(std::move(part)));
    }
    talvo::testing::pumpUntil([&] { return out->done; });
    talvo::testing::pumpUntil([&] { return releases() > 0; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(out->done);
    return out;
  }

  std::size_t releases() const { return engine.callsTo("releaseSceneBatches").size(); }

  vexa::MessageHub hub;
  Engine engine;
  std::shared_ptr<vexa::AppMethodChannel> channel;
};

TEST_F(SceneBatchTest, AJoinedContinuationExtendsTheLastItemAndIsMergedOnce) {
  const Item outline{kSquare, {}, {0, 0, 0, 1, 2, 0, 0, 0}, {0, 0, 0, 0, 0, 1}};
  SceneReply first = item(outline);
  first.addImage(imageKey('a'), 0, QRectF(1, 1, 5, 5));
  auto out = load(batches(3), {batch(first, 0, false), batch(item({kOther, {}, outline.style, outline.flag}), 1, true),
                               batch(item(Item{{0, 50, 50, 1, 60, 60}}), 2, false)});
  ASSERT_EQ(out->error, "ok");
  const WindowsScene& scene = *out->scene;
  EXPECT_TRUE(scene.batched());
  ASSERT_EQ(scene.paths().size(), 2u);
  EXPECT_FALSE(scene.paths()[0].footprintOutline);
  int moves = 0;
  for (int k = 0; k < scene.paths()[0].path.elementCount(); ++k) moves += scene.paths()[0].path.elementAt(k).isMoveTo();
  EXPECT_EQ(moves, 1);  // both squares as one outline
  EXPECT_TRUE(scene.paths()[0].path.contains(QPointF(25, 25)));
  EXPECT_EQ(scene.images().size(), 1u);
  EXPECT_EQ(scene.revision(), 3);
  EXPECT_EQ(scene.footprint(), (13 * 8 + 104 + 188) + (13 * 8 + 104) + (6 * 8 + 104));
  ASSERT_EQ(releases(), 1u);
  EXPECT_EQ(engine.callsTo("releaseSceneBatches")[0].argument, V(EncodableMap{{V("token"), V("t1")}}));
  const auto requests = engine.callsTo("sceneBatch");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].argument, V(EncodableMap{{V("token"), V("t1")}, {V("index"), V(int64_t(2))}}));
  EXPECT_TRUE(engine.schemaViolations().empty());
}

TEST_F(SceneBatchTest, APatternIsClippedToThePriorFootprintAndLaterSlotsShift) {
  SceneReply footprint = item(Item{kSquare, {}, {1, 1, 1, 1, 2, 0, 0, 0}, {0, 0, 0, 1, 0, 0}});
  SceneReply pattern = item(Item{{0, 0, 5, 1, 40, 5}});
  SceneReply later = item(Item{{0, 0, 0, 1, 1, 1}});
  later.addImage(imageKey('b'), 1, QRectF(1, 1, 5, 5));
  ArchiveParagraph paragraph;
  later.textBoxes.push_back(textBox(ArchiveWriter::write({paragraph}), QRectF(0, 0, 80, 40), 1, 1, {""}));
  SceneReply first = footprint;
  first.addImage(imageKey('a'), 0, QRectF(1, 1, 5, 5));
  auto out = load(batches(3), {batch(first, 0, false), batch(pattern, 1, false, true), batch(later, 2, false, false)});
  ASSERT_EQ(out->error, "ok");
  const WindowsScene& scene = *out->scene;
  ASSERT_EQ(scene.paths().size(), 3u);
  ASSERT_TRUE(scene.paths()[1].clip);
  EXPECT_EQ(*scene.paths()[1].clip, scene.paths()[0].path);
  EXPECT_FALSE(scene.paths()[1].transform);
  ASSERT_EQ(scene.images().size(), 2u);
  EXPECT_EQ(scene.images()[1].slot, 1 + 2);
  ASSERT_EQ(scene.texts().size(), 1u);
  EXPECT_EQ(scene.texts()[0]->pathSlot(), 1 + 2);
  EXPECT_EQ(scene.texts()[0]->imageSlot(), 1 + 1);
  EXPECT_TRUE(scene.texts()[0]->prepared());
  EXPECT_EQ(releases(), 1u);
}

TEST_F(SceneBatchTest, EveryFailureReleasesTheBatchesOnce) {
  const Item stroke{kSquare};
  SceneReply other = item(stroke);
  other.revision = 4;
  SceneReply selected = item(stroke);
  selected.selection = V(EncodableMap{{V("page"), V(int32_t(1))}, {V("count"), V(int32_t(0))},
                                      {V("active"), V(true)}, {V("locked"), V(false)},
                                      {V("canRotate"), V(false)}, {V("frame"), V(vexa::EncodableList{})},
                                      {V("lasso"), V(vexa::EncodableList{})}});
  SceneReply filled = item(Item{kSquare, {}, {0, 0, 0, 1, 2, 0, 0, 0}, {0, 0, 0, 1, 0, 0}});
  SceneReply red = item(Item{kSquare, {}, {1, 0, 0, 1, 2, 0, 0, 0}});
  struct Row {
    const char* name;
    std::vector<V> parts;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"joinPrevious first", {batch(item(stroke), 0, true)}, "FormatException: Invalid scene footprint continuation"},
      {"a changed token", {batch(item(stroke), 0, false, std::nullopt, "t2")}, "FormatException: Native scene batch changed"},
      {"another index", {batch(item(stroke), 1, false)}, "FormatException: Native scene batch changed"},
      {"another revision", {batch(item(stroke), 0, false), batch(other, 1, false)}, "FormatException: Scene batch target changed"},
      {"a later selection", {batch(item(stroke), 0, false), batch(selected, 1, false)}, "FormatException: Scene batch target changed"},
      {"clip with join", {batch(filled, 0, false), batch(item(stroke), 1, true, true)}, "FormatException: Invalid scene footprint clip"},
      {"clip without a fill", {batch(item(stroke), 0, false), batch(item(stroke), 1, false, true)},
       "FormatException: Scene pattern footprint missing"},
      {"join with another colour", {batch(item(stroke), 0, false), batch(red, 1, true)}, "FormatException: Scene footprint style changed"},
      {"a bad batch", {batch(item(Item{{1, 0, 0}}), 0, false)}, "FormatException: Desktop path has no start"},
  };
  for (const Row& row : rows) {
    engine.clearCalls();
    auto out = load(batches(2), row.parts);
    EXPECT_EQ(out->error, row.expected) << row.name;
    EXPECT_EQ(releases(), 1u) << row.name;
  }
  engine.clearCalls();
  engine.fail(Engine::editorChannel(kEditor), "sceneBatch", "quillary_error", "gone");
  auto failed = load(batches(1), {});
  EXPECT_EQ(failed->error, "PlatformException: gone");
  EXPECT_EQ(releases(), 1u);

  engine.clearCalls();
  auto bad = load(V(EncodableMap{{V("formatVersion"), V(int32_t(2))}, {V("batchToken"), V("")}, {V("batchCount"), V(int32_t(1))}}), {});
  EXPECT_EQ(bad->error, "FormatException: Invalid native scene batches");
}

TEST_F(SceneBatchTest, ReleasingAnUnloadedReplySendsItAndNeverFails) {
  engine.fail(Engine::editorChannel(kEditor), "releaseSceneBatches", "quillary_error", "no such batches");
  EXPECT_EQ(taskOutcome(WindowsScene::release(batches(2, "keep"), command())), "ok");
  ASSERT_EQ(releases(), 1u);
  EXPECT_EQ(engine.callsTo("releaseSceneBatches")[0].argument, V(EncodableMap{{V("token"), V("keep")}}));
  EXPECT_EQ(taskOutcome(WindowsScene::release(item(Item{kSquare}).value(), command())), "ok");
  EXPECT_EQ(taskOutcome(WindowsScene::release(V(std::string("x")), command())), "ok");
  EXPECT_EQ(releases(), 1u);
  // A format-1 reply loads without a request.
  auto direct = load(item(Item{kSquare}).value(), {});
  EXPECT_EQ(direct->error, "ok");
  EXPECT_FALSE(direct->scene->batched());
  EXPECT_TRUE(engine.callsTo("sceneBatch").empty());
}

TEST(SceneRetireTest, ARetiredSceneIsDisposedOnceAfterTheFrame) {
  auto& frames = vexa::ui::FrameScheduler::instance();
  frames.setManual(true);
  frames.pumpFrames();
  SceneReply reply = item(Item{kSquare});
  ArchiveParagraph paragraph;
  reply.textBoxes.push_back(textBox(ArchiveWriter::write({paragraph}), QRectF(0, 0, 80, 40), 1, 0, {""}));
  auto scene = WindowsScene::decode(reply.value(), nullptr);
  retireWindowsScene(scene);
  retireWindowsScene(scene);
  retireWindowsScene(nullptr);
  EXPECT_FALSE(scene->disposed());
  EXPECT_TRUE(frames.hasScheduledFrame());
  EXPECT_EQ(frames.pumpFrames(), 1);  // one flush, no frame asked for after it
  EXPECT_TRUE(scene->disposed());
  EXPECT_TRUE(scene->texts()[0]->disposed());
  frames.setManual(false);
}

TEST(SceneRetireTest, AFailedBoxPreparationFailsTheWholeScene) {
  SceneReply reply = item(Item{kSquare});
  ArchiveParagraph good;
  ArchiveParagraph hanging;
  hanging.spacing = {20, 0, 0, 0, 0};
  reply.textBoxes.push_back(textBox(ArchiveWriter::write({good}), QRectF(0, 0, 80, 40), 1, 0, {""}));
  reply.textBoxes.push_back(textBox(ArchiveWriter::write({hanging}), QRectF(0, 0, 80, 40), 1, 0, {""}));
  EXPECT_EQ(outcome([&] { WindowsScene::decode(reply.value(), nullptr); }),
            "UnsupportedError: Desktop hanging text layout is pending");
}

}  // namespace
}  // namespace quillary_vexa::testing_support
