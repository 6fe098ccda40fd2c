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

#include <sstream>

// Loads page scenes that arrive as an announcement followed by numbered batches, with the test
// handing out each batch when the loader asks for it. The helpers build replies, mark them as
// batches and run WindowsScene::load to a result or an error text, after which the tests look at
// the merged scene and at the requests the engine double recorded. A batch may extend the item
// before it, be clipped to it, or be taken from an earlier scene's held batches. Loads that open a
// batch set are checked for exactly one release, on success and on failure. The last tests cover
// delayed disposal and text boxes that cannot be prepared.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableMap;
using Item = SceneReply::Item;
using Engine = testing::FakeQuillaryEngine;

// A coroutine of its own, so the channel, method and argument live in its frame until the reply
// comes, even if the command that started it is gone by then.
QCoro::Task<V> batchSendOver(std::shared_ptr<vexa::AppMethodChannel> channel, std::string method,
                             V argument) {
  co_return co_await invokeNative(std::move(channel), std::move(method), std::move(argument));
}

// Written by loadInto and read once done is set. After a failure the scene stays null and error
// holds the text.
struct Loaded {
  bool done = false;
  std::shared_ptr<WindowsScene> scene;
  std::string error;
};

// Catches whatever load throws, so a failed load is a value to compare. The held batches are
// optional: without them nothing can be reused.
QCoro::Task<void> loadInto(V reply, QuillaryNativeCommand native, std::shared_ptr<Loaded> out,
                           WindowsHeldBatchesPtr held = {}) {
  try {
    out->scene = co_await WindowsScene::load(std::move(reply), std::move(native), {}, std::move(held));
    out->error = "ok";
  } catch (...) {
    out->error = talvo::testing::describeFailure(std::current_exception());
  }
  out->done = true;
}

// Turns a plain scene reply into one batch by adding its place in the set. The clip key is left
// out unless a value is given, so a missing key and an explicit false are both put to the loader.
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

// The announcement that starts a batched load. It holds no drawing, only the token to ask with and
// the number of batches to ask for.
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

// Two overlapping squares, 0 to 20 and 10 to 30. Each has 13 numbers: four points of three numbers
// and a closing 3 without a point.
const std::vector<double> kSquare{0, 0, 0, 1, 20, 0, 1, 20, 20, 1, 0, 20, 3};
const std::vector<double> kOther{0, 10, 10, 1, 30, 10, 1, 30, 30, 1, 10, 30, 3};

class SceneBatchTest : public ::testing::Test {
 protected:
  static constexpr int64_t kEditor = 3;
  SceneBatchTest() : engine(hub) {
    engine.serveEditor(kEditor);
    channel = std::make_shared<vexa::AppMethodChannel>(hub.appMessenger(), Engine::editorChannel(kEditor),
                                                       &vexa::appMethodCodec());
    // Batch requests stay unanswered until load releases them, which lets the test choose each
    // reply in turn.
    engine.hold(Engine::editorChannel(kEditor), "sceneBatch");
  }

  // The lambda keeps a share of the channel and passes it on by value, so a pending request does
  // not depend on the fixture's member or on the lambda itself.
  QuillaryNativeCommand command() {
    auto shared = channel;
    return [shared](std::string method, V argument) {
      return batchSendOver(shared, std::move(method), std::move(argument));
    };
  }

  // Loads `reply`, answering the batch requests in turn with `parts`.
  std::shared_ptr<Loaded> load(V reply, std::vector<V> parts, WindowsHeldBatchesPtr held = {}) {
    auto out = std::make_shared<Loaded>();
    auto task = loadInto(std::move(reply), command(), out, std::move(held));
    const std::string name = Engine::editorChannel(kEditor);
    for (V& part : parts) {
      // Waits for the next request or for an early end. A load that fails on the first batch never
      // asks for the second, and the parts left over are dropped.
      talvo::testing::pumpUntil([&] { return out->done || engine.waiting(name, "sceneBatch") > 0; });
      if (out->done) break;
      engine.release(name, "sceneBatch", vexa::MethodReply::Success(std::move(part)));
    }
    talvo::testing::pumpUntil([&] { return out->done; });
    // The load may finish before its release request has arrived, so this allows up to 200 ms for
    // it. Where no release is due, the wait simply runs out.
    talvo::testing::pumpUntil([&] { return releases() > 0; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(out->done);
    return out;
  }

  std::size_t releases() const { return engine.callsTo("releaseSceneBatches").size(); }

  // The order of the members matters: the engine is built on the hub, so the hub must be
  // constructed first and destroyed last.
  vexa::MessageHub hub;
  Engine engine;
  std::shared_ptr<vexa::AppMethodChannel> channel;
};

TEST_F(SceneBatchTest, AJoinedContinuationExtendsTheLastItemAndIsMergedOnce) {
  // The last flag marks an outline that later batches may continue. The continuation must repeat
  // this style and these flags.
  const Item outline{kSquare, {}, {0, 0, 0, 1, 2, 0, 0, 0}, {0, 0, 0, 0, 0, 1}};
  SceneReply first = item(outline);
  first.addImage(imageKey('a'), 0, QRectF(1, 1, 5, 5));
  auto out = load(batches(3), {batch(first, 0, false), batch(item({kOther, {}, outline.style, outline.flag}), 1, true),
                               batch(item(Item{{0, 50, 50, 1, 60, 60}}), 2, false)});
  ASSERT_EQ(out->error, "ok");
  const WindowsScene& scene = *out->scene;
  EXPECT_TRUE(scene.batched());
  ASSERT_EQ(scene.paths().size(), 2u);
  // The mark is cleared once the pieces are merged, so the result is an ordinary path that is not
  // merged again.
  EXPECT_FALSE(scene.paths()[0].footprintOutline);
  int moves = 0;
  // Each separate contour begins with a move. Appending the second square to the first would give
  // two moves; uniting them gives one.
  for (int k = 0; k < scene.paths()[0].path.elementCount(); ++k) moves += scene.paths()[0].path.elementAt(k).isMoveTo();
  EXPECT_EQ(moves, 1);  // both squares as one outline
  // The point (25, 25) lies only in the second square, so it proves that the continuation was
  // really added.
  EXPECT_TRUE(scene.paths()[0].path.contains(QPointF(25, 25)));
  EXPECT_EQ(scene.images().size(), 1u);
  EXPECT_EQ(scene.revision(), 3);
  // Counts 8 for each number of a path, 104 for each item and 188 for the image, batch by batch as
  // received: 396 + 208 + 152 = 756. Merging the first two items does not lower the sum.
  EXPECT_EQ(scene.footprint(), (13 * 8 + 104 + 188) + (13 * 8 + 104) + (6 * 8 + 104));
  ASSERT_EQ(releases(), 1u);
  EXPECT_EQ(engine.callsTo("releaseSceneBatches")[0].argument, V(EncodableMap{{V("token"), V("t1")}}));
  const auto requests = engine.callsTo("sceneBatch");
  ASSERT_EQ(requests.size(), 3u);
  // Indexes start at 0, so the last of three requests asks for 2.
  EXPECT_EQ(requests[2].argument, V(EncodableMap{{V("token"), V("t1")}, {V("index"), V(int64_t(2))}}));
  EXPECT_TRUE(engine.schemaViolations().empty());
}

TEST_F(SceneBatchTest, APatternIsClippedToThePriorFootprintAndLaterSlotsShift) {
  // The prior item has to be a filled one, since its area becomes the clip of the pattern that
  // follows.
  SceneReply footprint = item(Item{kSquare, {}, {1, 1, 1, 1, 2, 0, 0, 0}, {0, 0, 0, 1, 0, 0}});
  SceneReply pattern = item(Item{{0, 0, 5, 1, 40, 5}});
  SceneReply later = item(Item{{0, 0, 0, 1, 1, 1}});
  // The slot is given relative to its own batch: 1 means after that batch's first path.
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
  // The clip is the earlier path itself, in the same coordinates, so the pattern needs no
  // transform.
  EXPECT_EQ(*scene.paths()[1].clip, scene.paths()[0].path);
  EXPECT_FALSE(scene.paths()[1].transform);
  ASSERT_EQ(scene.images().size(), 2u);
  // The two earlier batches brought one path each, so the local slot 1 becomes 3 in the whole
  // scene. Without the shift the image would be drawn too early, beneath the pattern.
  EXPECT_EQ(scene.images()[1].slot, 1 + 2);
  ASSERT_EQ(scene.texts().size(), 1u);
  EXPECT_EQ(scene.texts()[0]->pathSlot(), 1 + 2);
  // Image slots shift by the images before them, not the paths: one earlier image turns 1 into 2.
  EXPECT_EQ(scene.texts()[0]->imageSlot(), 1 + 1);
  EXPECT_TRUE(scene.texts()[0]->prepared());
  EXPECT_EQ(releases(), 1u);
}

TEST_F(SceneBatchTest, EveryFailureReleasesTheBatchesOnce) {
  const Item stroke{kSquare};
  SceneReply other = item(stroke);
  // The replies are at revision 3 by default, so 4 makes the second batch belong to another state
  // of the page.
  other.revision = 4;
  SceneReply selected = item(stroke);
  // A selection is refused in a later batch even though page and revision agree with the first.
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
  // Each row breaks one rule. "Clip with join" starts from a filled item, so the missing fill
  // cannot be what is reported; "clip without a fill" starts from a stroke for just that reason.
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
    // Clearing per row makes the single release below the release of this row's load.
    engine.clearCalls();
    auto out = load(batches(2), row.parts);
    EXPECT_EQ(out->error, row.expected) << row.name;
    EXPECT_EQ(releases(), 1u) << row.name;
  }
  engine.clearCalls();
  // Here the request itself fails and not the content of a batch. The platform's message is passed
  // on, and the batches are still released once.
  engine.fail(Engine::editorChannel(kEditor), "sceneBatch", "quillary_error", "gone");
  auto failed = load(batches(1), {});
  EXPECT_EQ(failed->error, "PlatformException: gone");
  EXPECT_EQ(releases(), 1u);

  engine.clearCalls();
  auto bad = load(V(EncodableMap{{V("formatVersion"), V(int32_t(2))}, {V("batchToken"), V("")}, {V("batchCount"), V(int32_t(1))}}), {});
  EXPECT_EQ(bad->error, "FormatException: Invalid native scene batches");
}

// An announcement whose "reuse" names `ranges` of the set `heldToken` at `revision`.
V reusing(int64_t count, const char* token, V reuse) {
  // Count and token describe the new set, while the reuse entry refers to the older one.
  V value = batches(count, token);
  std::get<EncodableMap>(value)[V("reuse")] = std::move(reuse);
  return value;
}

// Takes untyped values so that a test can put a wrong type into any of the three fields.
V reuseKey(V token, V revision, V ranges) {
  return V(EncodableMap{{V("token"), std::move(token)}, {V("revision"), std::move(revision)},
                        {V("ranges"), std::move(ranges)}});
}

// The well-formed variant. Its default revision 4 is the one that ReusedPage::later gives its
// batches.
V reuseKey(const char* token, std::vector<int32_t> ranges, int64_t revision = 4) {
  return reuseKey(V(token), V(revision), V(std::move(ranges)));
}

// What a painter draws of a scene, written out so two scenes compare in full.
std::string drawn(const WindowsScene& scene) {
  std::ostringstream out;
  out << "size " << scene.size().width() << "x" << scene.size().height() << " turns "
      << scene.quarterTurns() << " revision " << scene.revision() << " footprint "
      << scene.footprint() << " batched " << scene.batched() << " replace "
      << scene.replaceAnnotations() << "\n";
  for (const WindowsScenePath& path : scene.paths()) {
    out << "path outline " << path.footprintOutline << " fill "
        << (path.paint.style == WindowsPaintStyle::fill) << " width " << path.paint.strokeWidth
        << " colour " << path.paint.color[0] << "," << path.paint.color[1] << ","
        << path.paint.color[2] << "," << path.paint.color[3] << " transform "
        << bool(path.transform) << ":";
    // Writes each element with its type and point, so two outlines that cover the same area in a
    // different order still count as different.
    for (int k = 0; k < path.path.elementCount(); ++k) {
      const QPainterPath::Element e = path.path.elementAt(k);
      out << " " << int(e.type) << "(" << e.x << "," << e.y << ")";
    }
    if (path.clip) {
      out << " clip:";
      for (int k = 0; k < path.clip->elementCount(); ++k) {
        out << " (" << path.clip->elementAt(k).x << "," << path.clip->elementAt(k).y << ")";
      }
    }
    out << "\n";
  }
  for (const WindowsSceneImage& image : scene.images()) {
    out << "image " << image.key.toStdString() << " slot " << image.slot << " at "
        << image.corners[0].x() << "," << image.corners[0].y() << "\n";
  }
  for (const std::unique_ptr<WindowsSceneText>& text : scene.texts()) {
    out << "text slots " << text->pathSlot() << "," << text->imageSlot() << "\n";
  }
  return out.str();
}

// Batches of one page before and after a stroke: the earlier set "t1" is an image, an outline
// continued by a joined batch, and a stroke; the later set "t2" adds a stroke before the last.
struct ReusedPage {
  SceneReply image = item(Item{kSquare});
  // Carries the outline mark, and the next item repeats style and flags, because a join is refused
  // when they differ.
  SceneReply outline = item(Item{kSquare, {}, {0, 0, 0, 1, 2, 0, 0, 0}, {0, 0, 0, 0, 0, 1}});
  SceneReply continued = item(Item{kOther, {}, {0, 0, 0, 1, 2, 0, 0, 0}, {0, 0, 0, 0, 0, 1}});
  SceneReply added = item(Item{{0, 5, 5, 1, 50, 60}, {}, {1, 0, 0, 1, 3, 0, 0, 0}});
  SceneReply last = item(Item{{0, 70, 70, 1, 80, 90}});
  ReusedPage() { image.addImage(imageKey('a'), 1, QRectF(1, 1, 5, 5)); }

  // These batches stay at the default revision 3, while the later set moves to 4. Reuse therefore
  // has to accept unchanged batches from an older revision.
  std::vector<V> earlier() const {
    return {batch(image, 0, false), batch(outline, 1, false), batch(continued, 2, true),
            batch(last, 3, false)};
  }
  // The later set as a full fetch gets it, at revision 4.
  std::vector<V> later(const char* token = "t2") const {
    std::vector<V> parts;
    int64_t index = 0;
    for (const SceneReply* reply : {&image, &outline, &continued, &added, &last}) {
      // Works on a copy, so the stored replies keep their own revision and can still serve as
      // outdated batches.
      SceneReply at = *reply;
      at.revision = 4;
      // Index 2 is the continuation in both sets, so it is the one batch that joins its
      // predecessor.
      parts.push_back(batch(at, index, index == 2, std::nullopt, token));
      ++index;
    }
    return parts;
  }
};

// The first four batches and the last are named unchanged: only the added stroke is fetched,
// and the scene is what fetching all five gives.
const std::vector<int32_t> kReusedRanges{0, 0, 3, 4, 3, 1};

TEST_F(SceneBatchTest, ALoadTakesTheBatchesNamedUnchangedFromTheHeldScene) {
  const ReusedPage page;
  auto first = load(batches(4, "t1"), page.earlier());
  ASSERT_EQ(first->error, "ok");
  const WindowsHeldBatchesPtr held = first->scene->heldBatches();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->token, "t1");

  engine.clearCalls();
  // Fetches the later set in full as the reference that the reused loads must match.
  auto whole = load(batches(5, "t2"), page.later());
  ASSERT_EQ(whole->error, "ok");
  EXPECT_EQ(engine.callsTo("sceneBatch").size(), 5u);

  engine.clearCalls();
  // The ranges are triples of new start, held start and count. {0, 0, 3} takes new batches 0 to 2
  // from the same held places and {4, 3, 1} takes new batch 4 from held batch 3. Only index 3 is
  // left to fetch, so one part is enough.
  auto reused = load(reusing(5, "t2", reuseKey("t1", kReusedRanges)), {page.later()[3]}, held);
  ASSERT_EQ(reused->error, "ok");
  EXPECT_EQ(drawn(*reused->scene), drawn(*whole->scene));
  const auto requests = engine.callsTo("sceneBatch");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].argument, V(EncodableMap{{V("token"), V("t2")}, {V("index"), V(int64_t(3))}}));
  ASSERT_EQ(releases(), 1u);
  // The release names the new token, because the engine opened that set for this load; the held
  // set's token is only a key for comparison.
  EXPECT_EQ(engine.callsTo("releaseSceneBatches")[0].argument, V(EncodableMap{{V("token"), V("t2")}}));
  EXPECT_TRUE(engine.schemaViolations().empty());

  // Joining left the held batches as they were: a second load from them gives the same scene.
  // The new scene holds its own batches under its token.
  engine.clearCalls();
  auto again = load(reusing(5, "t2", reuseKey("t1", kReusedRanges)), {page.later()[3]}, held);
  ASSERT_EQ(again->error, "ok");
  EXPECT_EQ(drawn(*again->scene), drawn(*whole->scene));
  ASSERT_TRUE(reused->scene->heldBatches());
  EXPECT_EQ(reused->scene->heldBatches()->token, "t2");

  // A batch that is fetched must be at the revision the reuse announced.
  engine.clearCalls();
  // The added stroke is still at revision 3 here, while the reuse announced 4. Accepting it would
  // mix two states of the page in one scene.
  SceneReply old = page.added;
  auto wrong = load(reusing(5, "t2", reuseKey("t1", kReusedRanges)), {batch(old, 3, false, std::nullopt, "t2")}, held);
  EXPECT_EQ(wrong->error, "FormatException: Scene batch target changed");
  EXPECT_EQ(releases(), 1u);
}

// A well-formed reuse that cannot be honoured is not an error. The loader falls back to fetching
// the whole set and must end with the same drawing, at the cost of five requests.
TEST_F(SceneBatchTest, WithoutTheNamedHeldBatchesEveryBatchIsFetched) {
  const ReusedPage page;
  auto first = load(batches(4, "t1"), page.earlier());
  ASSERT_EQ(first->error, "ok");
  const WindowsHeldBatchesPtr held = first->scene->heldBatches();
  const std::string expected = drawn(*load(batches(5, "t2"), page.later())->scene);

  // A text box is not kept with its batch, so a scene whose reuse names it is fetched anew.
  SceneReply boxed = item(Item{kSquare});
  ArchiveParagraph paragraph;
  boxed.textBoxes.push_back(textBox(ArchiveWriter::write({paragraph}), QRectF(0, 0, 80, 40), 1, 0, {""}));
  auto withBox = load(batches(2, "t1"), {batch(boxed, 0, false), batch(page.last, 1, false)});
  ASSERT_EQ(withBox->error, "ok");
  ASSERT_TRUE(withBox->scene->heldBatches());
  // The place of a batch that was not kept stays in the list as an empty entry, so the indexes of
  // the other batches still fit.
  EXPECT_FALSE(withBox->scene->heldBatches()->batches[0]);

  auto disposed = load(batches(4, "t1"), page.earlier());
  ASSERT_EQ(disposed->error, "ok");
  // Disposed before the rows are built, to see what its held batches are worth afterwards.
  disposed->scene->dispose();

  struct Row {
    const char* name;
    V reuse;
    WindowsHeldBatchesPtr held;
  };
  // One row for each way a reuse can miss: no held set, another token, a disposed scene, a held
  // index 4 where the last is 3, and an entry that is empty because its batch had a text box.
  const std::vector<Row> rows = {
      {"nothing held", reuseKey("t1", kReusedRanges), nullptr},
      {"another set held", reuseKey("t0", kReusedRanges), held},
      {"a disposed scene's", reuseKey("t1", kReusedRanges), disposed->scene->heldBatches()},
      {"past the held batches", reuseKey("t1", {0, 0, 3, 4, 4, 1}), held},
      {"a batch not held", reuseKey("t1", {0, 0, 1}), withBox->scene->heldBatches()},
  };
  for (const Row& row : rows) {
    engine.clearCalls();
    auto out = load(reusing(5, "t2", row.reuse), page.later(), row.held);
    ASSERT_EQ(out->error, "ok") << row.name;
    EXPECT_EQ(drawn(*out->scene), expected) << row.name;
    EXPECT_EQ(engine.callsTo("sceneBatch").size(), 5u) << row.name;
    EXPECT_EQ(releases(), 1u) << row.name;
  }
}

TEST_F(SceneBatchTest, AMalformedReuseIsRefusedAndTheBatchesReleased) {
  const ReusedPage page;
  auto first = load(batches(4, "t1"), page.earlier());
  ASSERT_EQ(first->error, "ok");
  struct Row {
    const char* name;
    V reuse;
  };
  // Each row fails on form alone. In a set of five, {3, 0, 3} would reach index 5 where the last
  // is 4, and {0, 0, 3, 2, 3, 1} names new batch 2 twice. Whole numbers sent as doubles are
  // refused as well.
  const std::vector<Row> rows = {
      {"not a map", V(std::string("t1"))},
      {"no token", V(EncodableMap{{V("revision"), V(int64_t(4))}, {V("ranges"), V(kReusedRanges)}})},
      {"an empty token", reuseKey(V(std::string()), V(int64_t(4)), V(kReusedRanges))},
      {"a token of 97", reuseKey(V(std::string(97, 'a')), V(int64_t(4)), V(kReusedRanges))},
      {"a negative revision", reuseKey(V("t1"), V(int64_t(-1)), V(kReusedRanges))},
      {"a revision as text", reuseKey(V("t1"), V("4"), V(kReusedRanges))},
      {"ranges as doubles", reuseKey(V("t1"), V(int64_t(4)), V(std::vector<double>{0, 0, 1}))},
      {"no ranges", reuseKey("t1", {})},
      {"a run cut short", reuseKey("t1", {0, 0, 3, 4})},
      {"an empty run", reuseKey("t1", {0, 0, 0})},
      {"past the set", reuseKey("t1", {3, 0, 3})},
      {"overlapping runs", reuseKey("t1", {0, 0, 3, 2, 3, 1})},
      {"a negative start", reuseKey("t1", {-1, 0, 1})},
      {"a negative held index", reuseKey("t1", {0, -1, 1})},
  };
  for (const Row& row : rows) {
    engine.clearCalls();
    // The right held set is passed in, so the refusal cannot come from having nothing to reuse.
    auto out = load(reusing(5, "t2", row.reuse), page.later(), first->scene->heldBatches());
    EXPECT_EQ(out->error, "FormatException: Invalid native scene batches") << row.name;
    // The reuse is checked before the first batch is requested, yet the announced set exists
    // already and has to be released.
    EXPECT_TRUE(engine.callsTo("sceneBatch").empty()) << row.name;
    EXPECT_EQ(releases(), 1u) << row.name;
  }
}

TEST_F(SceneBatchTest, ReleasingAnUnloadedReplySendsItAndNeverFails) {
  // The engine answers the release with an error, which must not reach the caller: giving up a
  // reply has to succeed regardless.
  engine.fail(Engine::editorChannel(kEditor), "releaseSceneBatches", "quillary_error", "no such batches");
  EXPECT_EQ(taskOutcome(WindowsScene::release(batches(2, "keep"), command())), "ok");
  ASSERT_EQ(releases(), 1u);
  EXPECT_EQ(engine.callsTo("releaseSceneBatches")[0].argument, V(EncodableMap{{V("token"), V("keep")}}));
  // A plain scene reply and a value that is no map carry no batch set, so neither sends anything
  // and the count stays at 1.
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
  // Frames run only when pumped from here on. The pump that follows clears older callbacks, so the
  // count further down belongs to this scene.
  frames.setManual(true);
  frames.pumpFrames();
  SceneReply reply = item(Item{kSquare});
  ArchiveParagraph paragraph;
  reply.textBoxes.push_back(textBox(ArchiveWriter::write({paragraph}), QRectF(0, 0, 80, 40), 1, 0, {""}));
  auto scene = WindowsScene::decode(reply.value(), nullptr);
  // Retired twice, and then a null: the scene must be queued once and the null passed over, or the
  // flush would dispose it twice or fail.
  retireWindowsScene(scene);
  retireWindowsScene(scene);
  retireWindowsScene(nullptr);
  // Still whole until the frame has run, so whatever is being drawn from it can finish.
  EXPECT_FALSE(scene->disposed());
  EXPECT_TRUE(frames.hasScheduledFrame());
  EXPECT_EQ(frames.pumpFrames(), 1);  // one flush, no frame asked for after it
  EXPECT_TRUE(scene->disposed());
  // Disposal reaches the text boxes that the scene owns.
  EXPECT_TRUE(scene->texts()[0]->disposed());
  // The scheduler is shared by the whole process, so manual mode is switched off again for the
  // tests that follow.
  frames.setManual(false);
}

TEST(SceneRetireTest, AFailedBoxPreparationFailsTheWholeScene) {
  SceneReply reply = item(Item{kSquare});
  ArchiveParagraph good;
  ArchiveParagraph hanging;
  // The first spacing value is the start indent. With 20 there and 0 for the first line, the later
  // lines would hang, a layout that is not supported.
  hanging.spacing = {20, 0, 0, 0, 0};
  reply.textBoxes.push_back(textBox(ArchiveWriter::write({good}), QRectF(0, 0, 80, 40), 1, 0, {""}));
  reply.textBoxes.push_back(textBox(ArchiveWriter::write({hanging}), QRectF(0, 0, 80, 40), 1, 0, {""}));
  // The first box is good and only the second fails, but decode throws and hands out no scene with
  // the text missing.
  EXPECT_EQ(outcome([&] { WindowsScene::decode(reply.value(), nullptr); }),
            "UnsupportedError: Desktop hanging text layout is pending");
}

}  // namespace
}  // namespace quillary_vexa::testing_support
