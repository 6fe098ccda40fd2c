// Pointer gestures against the engine double: the order the engine sees, batching, the queue
// limit, the hold timer on virtual time, previews checked against their page, and the
// owner's blocking after replacing commits and failed cancels.

#include "scene_test_support.h"

#include "controller/native_command.h"
#include "testing/fake_editor.h"
#include "utils/virtual_clock.h"
#include "vexa/app_channel.h"
#include "vexa/message_hub.h"
#include "windows/scene.h"
#include "windows/stroke_input.h"

#include <chrono>
#include <functional>

namespace quillary_vexa::testing_support {
namespace {

using namespace std::chrono_literals;
using vexa::EncodableList;
using vexa::EncodableMap;
using Engine = testing::FakeQuillaryEngine;

// A free coroutine that takes everything by value, so the channel, method name and argument live
// in its own frame across the await. The lambda in native() only calls it: were that lambda the
// coroutine, its captures would be gone if the callable were destroyed while a call is pending.
QCoro::Task<V> strokeSendOver(std::shared_ptr<vexa::AppMethodChannel> channel, std::string method,
                              V argument) {
  co_return co_await invokeNative(std::move(channel), std::move(method), std::move(argument));
}

// The defaults describe the same target as the fixture's pages and gestures: revision 3, 100 by
// 200, unturned. A test that changes one argument therefore gets a scene that differs from its
// page in that one respect.
V sceneValue(int64_t revision = 3, std::vector<double> size = {100, 200}, int64_t turns = 0,
             bool replacing = false) {
  SceneReply reply;
  reply.revision = revision;
  reply.size = std::move(size);
  reply.quarterTurns = turns;
  if (replacing) reply.replaceAnnotations = true;
  return reply.value();
}

// Both texts are compared whole, with the exception type in front, as describeFailure renders it.
const std::string kOverflow = "PlatformException: Desktop drawing input capacity exceeded";
// One text for two sources: the limit on a waiting stroke's own points, and a refusal the engine
// puts in its reply.
const std::string kStrokeLimit =
    "PlatformException: Stroke limit reached \u2014 use shorter strokes";

// A pen's preview: its one stroked path, red and 3 units wide.
V inkScene(int64_t revision) {
  SceneReply reply;
  reply.revision = revision;
  SceneReply::Item stroke;
  stroke.path = {0, 10, 20, 1, 20, 20};
  // The waiting-ink test reads this back: the first four numbers as the paint's color, the fifth
  // as its stroke width.
  stroke.style = {1, 0, 0, 1, 3, 0, 0, 0};
  reply.add(stroke);
  return reply.value();
}

// The refusal travels inside a successful scene reply, not as an error, so the receiver gets both
// the scene and the reason. The map is a copy, and the scene passed in is left unchanged.
V withRefusal(V scene, const std::string& reason) {
  auto map = std::get<EncodableMap>(scene);
  map[V("refused")] = V(reason);
  return V(map);
}

// Adds the engine's answer to a straighten request: whether the line is still held after points
// that came in meanwhile.
V withLineHeld(V scene, bool held) {
  auto map = std::get<EncodableMap>(scene);
  map[V("lineHeld")] = V(held);
  return V(map);
}

// Each test runs against the engine double for one editor, with replies and time under the test's
// control. The owner's callbacks read the fields below at the moment they are called, so a test
// can change the revision, the pages or a permission after the owner is created.
class StrokeInputTest : public ::testing::Test {
 protected:
  static constexpr int64_t kEditor = 4;

  // The editor is served before the canned answers are set. The answers agree with revision 3 and
  // with both pages, so without further setup a gesture runs through to its commit.
  StrokeInputTest() : engine(hub) {
    engine.serveEditor(kEditor);
    channel = std::make_shared<vexa::AppMethodChannel>(hub.appMessenger(), Engine::editorChannel(kEditor),
                                                       &vexa::appMethodCodec());
    // The id must come back in the calls that follow; the first test checks for 7 in extendStroke.
    answer("beginStroke", V(EncodableMap{{V("gestureId"), V(int64_t(7))}}));
    answer("strokePreview", sceneValue());
    answer("extendStroke", sceneValue());
    answer("straightenStroke", sceneValue());
    // Page numbers start at 1 while this list starts at 0: pages[0] is page 1 and pages[1] is page
    // 2.
    pages = {surfacePage(3, 'a'), surfacePage(3, 'b')};
  }

  // The scene's revision is what makes a page current or stale against the state revision.
  // Publishing a page again means replacing its entry with one of a newer revision and the same
  // letter, which keeps the id.
  static WindowsSurfacePage surfacePage(int64_t sceneRevision, char id) {
    WindowsSurfacePage page;
    page.size = QSizeF(100, 200);
    page.scene = WindowsScene::decode(sceneValue(sceneRevision), nullptr);
    page.id = QString(32, QChar(id));
    return page;
  }

  QuillaryNativeCommand native() {
    // The lambda holds its own reference to the channel instead of the fixture, so a callback kept
    // by a gesture stays usable on its own.
    auto shared = channel;
    return [shared](std::string method, V argument) {
      return strokeSendOver(shared, std::move(method), std::move(argument));
    };
  }

  std::string name() const { return Engine::editorChannel(kEditor); }
  // The answer stands for every later call of the method until another one replaces it.
  void answer(const std::string& method, V value) { engine.answerValue(name(), method, std::move(value)); }
  void failWith(const std::string& method, const std::string& message) {
    engine.fail(name(), method, "quillary_error", message);
  }
  // A hold outlasts a release: the tests hold commitStroke once and then release several commits
  // one by one.
  void hold(const std::string& method) { engine.hold(name(), method); }
  // Waits for a call to arrive before replying, so a test may ask for the release before the
  // engine has seen the call. One call is answered each time. A failed assertion leaves only this
  // helper, and the test goes on.
  void release(const std::string& method, V value) {
    ASSERT_TRUE(talvo::testing::pumpUntil([&] { return engine.waiting(name(), method) > 0; }));
    engine.release(name(), method, vexa::MethodReply::Success(std::move(value)));
  }
  // Lets the replies already sent arrive.
  static void settle() { talvo::testing::pumpFor(30ms); }

  std::vector<std::string> log() const {
    std::vector<std::string> methods;
    for (const Engine::Call& call : engine.calls()) methods.push_back(call.method);
    return methods;
  }
  std::size_t count(const std::string& method) const { return engine.callsTo(method).size(); }
  // Gives the number of points in each extendStroke, in sending order; the point sent with
  // beginStroke is not among them.
  std::vector<std::size_t> batches() const {
    std::vector<std::size_t> sizes;
    for (const Engine::Call& call : engine.callsTo("extendStroke")) {
      const auto& map = std::get<EncodableMap>(call.argument);
      sizes.push_back(std::get<EncodableList>(map.at(V("points"))).size());
    }
    return sizes;
  }

  // The points each gesture sent, gestures in the order they began (one runs at a time).
  std::vector<std::vector<QPointF>> strokesSent() const {
    const auto pointOf = [](const V& value) {
      const auto& xy = std::get<EncodableList>(value);
      return QPointF(std::get<double>(xy[0]), std::get<double>(xy[1]));
    };
    std::vector<std::vector<QPointF>> strokes;
    for (const Engine::Call& call : engine.calls()) {
      // Looked up without throwing because a call's argument need not be a map; the pointer is
      // followed only for the two methods that carry points.
      const auto* map = std::get_if<EncodableMap>(&call.argument);
      // The press travels with beginStroke and counts as the stroke's first point.
      if (call.method == "beginStroke") strokes.push_back({pointOf(map->at(V("point")))});
      // An extend with no begin before it in the log has no stroke to join and is left out.
      if (call.method == "extendStroke" && !strokes.empty()) {
        for (const V& point : std::get<EncodableList>(map->at(V("points")))) strokes.back().push_back(pointOf(point));
      }
    }
    return strokes;
  }

  // Starts a gesture directly, without an owner, so a test sees the gesture's own previews and
  // errors. Its page size and revision match the default replies; a preview that disagreed would
  // be refused.
  std::shared_ptr<WindowsStrokeGesture> gesture(std::chrono::milliseconds holdDuration = 650ms,
                                                QPointF first = {0.5, 0.5}) {
    WindowsStrokeGesture::Options options;
    options.native = native();
    options.pageSize = QSizeF(100, 200);
    options.holdDuration = holdDuration;
    options.preview = [this](std::shared_ptr<WindowsScene> scene) { previews.push_back(std::move(scene)); };
    options.error = [this](std::exception_ptr error) { errors.push_back(talvo::testing::describeFailure(error)); };
    options.page = 1;
    options.expectedRevision = 3;
    options.firstPoint = first;
    // Hold timers run on the virtual clock and fire only when a test advances it, while replies
    // still need the event loop to be pumped.
    options.timers = &clock;
    return WindowsStrokeGesture::start(std::move(options));
  }

  // Builds the owner on live callbacks: each reads the fixture's field when asked, so setting
  // canDraw or revision later takes effect at the next question without a new owner.
  std::shared_ptr<WindowsSurfaceInputOwner> owner() {
    WindowsSurfaceInputOwner::Callbacks callbacks;
    callbacks.stateRevision = [this] { return revision; };
    callbacks.native = native();
    callbacks.pages = [this] { return pages; };
    callbacks.canDraw = [this] { return canDraw; };
    callbacks.canFinish = [this] { return canFinish; };
    callbacks.refresh = [this] { ++refreshes; };
    callbacks.error = [this](std::exception_ptr error) { errors.push_back(talvo::testing::describeFailure(error)); };
    callbacks.selectTool = [] { return false; };
    callbacks.pointerInk = [this] { return pointerInk; };
    callbacks.holdDuration = [this] { return holdDuration; };
    callbacks.textBoxTool = [this] { return textBoxTool; };
    // Records the request and finishes without waiting for anything.
    callbacks.startTextBox = [this](int page, QPointF point) -> QCoro::Task<void> {
      textBoxes.emplace_back(page, point);
      co_return;
    };
    callbacks.timers = &clock;
    return WindowsSurfaceInputOwner::create(std::move(callbacks));
  }

  // Declared before the engine and the channel, which are built on it; members are destroyed in
  // reverse order, so the hub also outlives them.
  vexa::MessageHub hub;
  Engine engine;
  std::shared_ptr<vexa::AppMethodChannel> channel;
  talvo::VirtualClock clock;
  // Filled by gestures started through gesture(); an owner's previews are read from the owner
  // itself.
  std::vector<std::shared_ptr<WindowsScene>> previews;
  std::vector<std::string> errors;
  std::vector<WindowsSurfacePage> pages;
  std::vector<std::pair<int, QPointF>> textBoxes;
  // The document state's revision, kept apart from the revision in each page's scene. Raising it
  // alone models a commit whose pages have not been painted again yet.
  int64_t revision = 3;
  bool canDraw = true;
  bool canFinish = true;
  bool textBoxTool = false;
  bool pointerInk = false;
  std::chrono::milliseconds holdDuration = 650ms;
  int refreshes = 0;
};

TEST_F(StrokeInputTest, PointsBeforeTheGestureIdGoOutAsOneBatchAfterThePreview) {
  // With no gesture id yet the points can only queue, which is what makes them one batch instead
  // of several.
  hold("beginStroke");
  auto stroke = gesture();
  for (int i = 0; i < 10; ++i) stroke->append(QPointF(0.1 * i, 0.2));
  settle();
  EXPECT_EQ(log(), std::vector<std::string>{"beginStroke"});
  release("beginStroke", V(EncodableMap{{V("gestureId"), V(int64_t(7))}}));
  // Finishing is asked for while the ten points are still queued, so the commit has to wait for
  // the preview and the batch to go first.
  talvo::SharedTask<bool> finished = stroke->finish();
  EXPECT_TRUE(talvo::testing::runTask(finished));
  EXPECT_EQ(log(), (std::vector<std::string>{"beginStroke", "strokePreview", "extendStroke", "commitStroke"}));
  EXPECT_EQ(batches(), std::vector<std::size_t>{10});
  const std::vector<Engine::Call> begins = engine.callsTo("beginStroke");
  const std::vector<Engine::Call> extends = engine.callsTo("extendStroke");
  const auto& begin = std::get<EncodableMap>(begins[0].argument);
  EXPECT_EQ(begin.at(V("page")), V(int64_t(1)));
  EXPECT_EQ(begin.at(V("expectedRevision")), V(int64_t(3)));
  const auto& extend = std::get<EncodableMap>(extends[0].argument);
  EXPECT_EQ(extend.at(V("gestureId")), V(int64_t(7)));
  // Index 9 is the last point appended, 0.1 * 9 = 0.9, so the batch kept its order.
  EXPECT_EQ(std::get<EncodableList>(extend.at(V("points")))[9], V(EncodableList{V(0.9), V(0.2)}));
  // The first preview and the batch's, each an empty scene of the page.
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[1]->size(), QSizeF(100, 200));
  EXPECT_TRUE(errors.empty());
}

// 130 points stay below the queue limit and split into 64, 64 and 2. The last batch then holds
// points 128 and 129, so its second entry must have y = 129 / 200.
TEST_F(StrokeInputTest, QueuedPointsGoOutInBatchesOfSixtyFourOneAtATime) {
  hold("beginStroke");
  auto stroke = gesture();
  for (int i = 0; i < 130; ++i) stroke->append(QPointF(0.5, i / 200.0));
  release("beginStroke", V(EncodableMap{{V("gestureId"), V(int64_t(7))}}));
  EXPECT_TRUE(talvo::testing::runTask(stroke->finish()));
  EXPECT_EQ(batches(), (std::vector<std::size_t>{64, 64, 2}));
  // Points keep their order across batches.
  const std::vector<Engine::Call> extends = engine.callsTo("extendStroke");
  const auto& last = std::get<EncodableMap>(extends[2].argument);
  EXPECT_EQ(std::get<EncodableList>(last.at(V("points")))[1], V(EncodableList{V(0.5), V(129 / 200.0)}));
}

TEST_F(StrokeInputTest, TheQueueHoldsTwoHundredFiftySixPoints) {
  hold("beginStroke");
  auto stroke = gesture();
  // Fills the queue exactly. The gesture's first point takes no place in it, since it goes out
  // with beginStroke.
  for (int i = 0; i < 256; ++i) stroke->append(QPointF(0.5, 0.5));
  EXPECT_TRUE(errors.empty());
  // Point 257 is refused through the error callback and not by an exception from append, and the
  // gesture takes no more input.
  stroke->append(QPointF(0.5, 0.5));
  // A refusal the view shows as such, not a failure of the book.
  EXPECT_EQ(errors, std::vector<std::string>{kOverflow});
  EXPECT_FALSE(stroke->accepting());
  // The cancel needs the gesture id, so the begin must be answered before it can be sent. No
  // preview is requested in between, because the gesture has already failed.
  release("beginStroke", V(EncodableMap{{V("gestureId"), V(int64_t(7))}}));
  talvo::testing::runTask(stroke->cancel());
  EXPECT_EQ(log(), (std::vector<std::string>{"beginStroke", "cancelStroke"}));
  // Finishing raises the stored failure again instead of committing the 256 points it had queued.
  EXPECT_THROW(talvo::testing::runTask(stroke->finish()), talvo::PlatformException);
  EXPECT_EQ(count("commitStroke"), 0u);
}

// Movement is measured in page units, not normalized ones: 0.02 of the width is 0.02 * 100 = 2 and
// 0.01 of the height is 0.01 * 200 = 2, both still a hold, while 0.03 of the width is 3 and
// restarts it.
TEST_F(StrokeInputTest, HoldingStillStraightensAfterTheHoldDuration) {
  struct Row {
    const char* name;
    QPointF moved;  // at 400 ms; the page is 100 wide at screen scale 1
    bool firesAt650;
  };
  const std::vector<Row> rows = {
      {"a 2-unit wobble", {0.52, 0.5}, true},
      {"a 2-unit wobble down", {0.5, 0.51}, true},
      {"a 3-unit move", {0.53, 0.5}, false},
  };
  for (const Row& row : rows) {
    engine.clearCalls();
    auto stroke = gesture();
    settle();
    clock.advance(400ms);
    stroke->append(row.moved);
    // 400 + 249 = 649 ms, one short of the hold duration; the next millisecond decides the row.
    clock.advance(249ms);
    settle();
    EXPECT_EQ(count("straightenStroke"), 0u) << row.name;
    clock.advance(1ms);
    EXPECT_EQ(stroke->held(), row.firesAt650) << row.name;
    settle();
    EXPECT_EQ(count("straightenStroke"), row.firesAt650 ? 1u : 0u) << row.name;
    // A restarted hold fires one hold duration after the move.
    clock.advance(400ms);
    settle();
    EXPECT_EQ(count("straightenStroke"), 1u) << row.name;
    talvo::testing::runTask(stroke->cancel());
  }
}

// The straighten reply is held back so that a point can arrive between the request and its answer.
// Only the answer tells whether that point broke the line, and the timer may start again only
// then.
TEST_F(StrokeInputTest, ALineNotHeldAfterMoreMovementRearmsAtTheLastPoint) {
  hold("straightenStroke");
  auto stroke = gesture();
  settle();
  clock.advance(650ms);
  stroke->append(QPointF(0.9, 0.9));  // after the hold fired: no timer while held
  EXPECT_FALSE(stroke->holdTimerRunning());
  // The engine let go of the line, so the gesture stops being held and a new hold starts from the
  // last point.
  release("straightenStroke", withLineHeld(sceneValue(), false));
  settle();
  EXPECT_FALSE(stroke->held());
  EXPECT_TRUE(stroke->holdTimerRunning());
  // Held again, and this time the engine keeps the line: no further timer.
  clock.advance(650ms);
  release("straightenStroke", withLineHeld(sceneValue(), true));
  settle();
  EXPECT_TRUE(stroke->held());
  EXPECT_FALSE(stroke->holdTimerRunning());
  EXPECT_TRUE(talvo::testing::runTask(stroke->finish()));
  // The point added during the first straighten goes out before the second, so the engine
  // straightens a stroke that includes it.
  EXPECT_EQ(log(), (std::vector<std::string>{"beginStroke", "strokePreview", "straightenStroke", "extendStroke",
                                             "straightenStroke", "commitStroke"}));
}

TEST_F(StrokeInputTest, FinishingAfterAFailedBeginRaisesItAndCommitsNothing) {
  failWith("beginStroke", "Desktop document is closed");
  auto stroke = gesture();
  stroke->append(QPointF(0.2, 0.2));
  // The begin has not been answered yet when finishing is asked for, so its failure has to travel
  // through the finish task.
  talvo::SharedTask<bool> finished = stroke->finish();
  try {
    talvo::testing::runTask(finished);
    ADD_FAILURE() << "finish succeeded";
  } catch (const talvo::PlatformException& error) {
    EXPECT_EQ(error.message(), QString("Desktop document is closed"));
  }
  EXPECT_EQ(log(), std::vector<std::string>{"beginStroke"});
  // The failure is reported once, by the begin; raising it from finish does not report it a second
  // time.
  EXPECT_EQ(errors.size(), 1u);
}

// Each row changes a valid target in one or two fields. A normal point must lie within 0 to 1,
// whereas select mode lets it leave the page up to 1000. Revision 0 is accepted and so is a
// positive scale however small, while zero and infinity are not.
TEST_F(StrokeInputTest, BadTargetsAndPointsAreRefusedBeforeAnythingIsSent) {
  WindowsStrokeGesture::Options base;
  base.native = native();
  base.pageSize = QSizeF(100, 200);
  base.timers = &clock;
  base.expectedRevision = 0;
  struct Row {
    const char* name;
    std::function<void(WindowsStrokeGesture::Options&)> change;
    std::string expected;
  };
  const std::string point = "ArgumentError: Invalid normalized desktop drawing point";
  const std::string target = "ArgumentError: Invalid desktop gesture target";
  const std::vector<Row> rows = {
      {"a point past the page", [](auto& o) { o.firstPoint = QPointF(1.0001, 0.5); }, point},
      {"a point past the page in select mode", [](auto& o) { o.selectMode = true; o.firstPoint = QPointF(-999, 1000); }, "ok"},
      {"select mode past 1000", [](auto& o) { o.selectMode = true; o.firstPoint = QPointF(1000.5, 0); }, point},
      {"not a number", [](auto& o) { o.firstPoint = QPointF(std::nan(""), 0.5); }, point},
      {"page 0", [](auto& o) { o.page = 0; }, target},
      {"page 10001", [](auto& o) { o.page = 10001; }, target},
      {"revision -1", [](auto& o) { o.expectedRevision = -1; }, target},
      {"scale 0", [](auto& o) { o.screenScale = 0; }, target},
      {"scale 1e-15", [](auto& o) { o.screenScale = 1e-15; }, "ok"},
      {"infinite scale", [](auto& o) { o.screenScale = std::numeric_limits<double>::infinity(); }, target},
  };
  for (const Row& row : rows) {
    WindowsStrokeGesture::Options options = base;
    row.change(options);
    std::shared_ptr<WindowsStrokeGesture> started;
    // The refusal is thrown by start itself, so a caller gets no gesture and started stays null.
    EXPECT_EQ(outcome([&] { started = WindowsStrokeGesture::start(options); }), row.expected) << row.name;
    if (started) talvo::testing::runTask(started->cancel());
  }
  // Only the two rows expected to be ok reached the engine.
  EXPECT_EQ(count("beginStroke"), 2u);
  auto stroke = gesture();
  // Later points pass the same check as the first, and a refused one is not queued.
  EXPECT_EQ(outcome([&] { stroke->append(QPointF(0.5, -0.1)); }), point);
  talvo::testing::runTask(stroke->cancel());
  EXPECT_TRUE(batches().empty());
}

TEST_F(StrokeInputTest, LiftingTwiceCommitsOnceAndCancellingTwiceSendsOneCancel) {
  auto draw = owner();
  draw->begin(1, QPointF(0.5, 0.5), 1);
  ASSERT_TRUE(draw->gesture());
  draw->extend(QPointF(0.6, 0.6));
  talvo::SharedTask<void> first = draw->finish();
  // The second lift comes while the first is still finishing. It must be harmless and complete
  // too, without sending another commit.
  talvo::SharedTask<void> second = draw->finish();
  talvo::testing::runTask(first);
  talvo::testing::runTask(second);
  EXPECT_EQ(count("commitStroke"), 1u);
  EXPECT_FALSE(draw->gesture());
  EXPECT_FALSE(draw->previewScene());

  auto stroke = gesture();
  talvo::SharedTask<void> cancelled = stroke->cancel();
  talvo::SharedTask<void> again = stroke->cancel();
  // A repeated cancel hands back the same shared task, so both callers wait for the one
  // cancelStroke.
  EXPECT_TRUE(cancelled.sameAs(again));
  talvo::testing::runTask(again);
  EXPECT_TRUE(stroke->closed());
  // Finishing a cancelled gesture answers false, meaning nothing was committed; it raises no
  // error, unlike finishing after a failure.
  EXPECT_FALSE(talvo::testing::runTask(stroke->finish()));
  EXPECT_EQ(count("cancelStroke"), 1u);
  EXPECT_EQ(count("commitStroke"), 1u);
}

TEST_F(StrokeInputTest, ToolsWithoutHoldRunNoTimer) {
  // A zero duration switches the hold off; it does not mean a hold that fires at once.
  holdDuration = 0ms;
  auto draw = owner();
  draw->begin(1, QPointF(0.5, 0.5), 1);
  ASSERT_TRUE(draw->gesture());
  EXPECT_FALSE(draw->gesture()->holdTimerRunning());
  // A move far enough to restart a hold must not start one here either.
  draw->extend(QPointF(0.9, 0.9));
  EXPECT_FALSE(draw->gesture()->holdTimerRunning());
  clock.advance(5000ms);
  talvo::testing::runTask(draw->finish());
  EXPECT_EQ(count("straightenStroke"), 0u);
  EXPECT_EQ(count("commitStroke"), 1u);
}

TEST_F(StrokeInputTest, APreviewForAnotherTargetCancelsTheGesture) {
  struct Row {
    const char* name;
    V preview;
  };
  // Each preview differs from page 1 in one respect: a height of 201 for 200, one quarter turn for
  // none, or revision 2 for 3.
  const std::vector<Row> rows = {
      {"another page size", sceneValue(3, {100, 201})},
      {"another turn", sceneValue(3, {100, 200}, 1)},
      {"another revision", sceneValue(2)},
  };
  for (const Row& row : rows) {
    engine.clearCalls();
    errors.clear();
    answer("strokePreview", row.preview);
    auto draw = owner();
    draw->begin(1, QPointF(0.5, 0.5), 1);
    // Nobody lifts or cancels here: the owner sends the cancel by itself once the preview fails
    // its check.
    ASSERT_TRUE(talvo::testing::pumpUntil([&] { return count("cancelStroke") == 1; })) << row.name;
    EXPECT_EQ(errors, std::vector<std::string>{"FormatException: Desktop preview target mismatch"}) << row.name;
    EXPECT_FALSE(draw->gesture()) << row.name;
    EXPECT_FALSE(draw->previewScene()) << row.name;
    EXPECT_EQ(count("commitStroke"), 0u) << row.name;
  }
  // The matching preview is shown over its page.
  answer("strokePreview", sceneValue());
  auto draw = owner();
  draw->begin(2, QPointF(0.5, 0.5), 1);
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return bool(draw->previewScene()); }));
  EXPECT_EQ(draw->previewPage(), 2);
  // Ends the gesture still under the pointer, so no work is pending when the owner goes away.
  talvo::testing::runTask(draw->quiesce());
}

TEST_F(StrokeInputTest, ANewGestureWaitsForTheReplacingCommitToBePublished) {
  // A replacing scene stands in for the page's annotations, which is why a commit made under it
  // holds back new gestures until the pages are published.
  answer("strokePreview", sceneValue(3, {100, 200}, 0, true));
  auto draw = owner();
  draw->begin(1, QPointF(0.5, 0.5), 1);
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return bool(draw->previewScene()); }));
  hold("commitStroke");
  talvo::SharedTask<void> finished = draw->finish();
  revision = 4;  // the engine's state after the commit
  // Page 2 is brought to revision 4 before the commit is answered and page 1 is left at 3, so only
  // page 1 is behind.
  pages[1] = surfacePage(4, 'b');
  release("commitStroke", V());
  talvo::testing::runTask(finished);
  EXPECT_EQ(draw->awaitedRevision(), 4);
  ASSERT_TRUE(draw->previewScene());

  // Page 2 is current, but nothing begins while page 1 still shows the old scene.
  draw->begin(2, QPointF(0.5, 0.5), 1);
  EXPECT_FALSE(draw->gesture());
  // Page 1 is still at revision 3 in this list, so publishing it changes nothing and the preview
  // must stay.
  draw->cachePublished(pages);
  EXPECT_TRUE(draw->previewScene());
  pages[0] = surfacePage(4, 'a');
  draw->cachePublished(pages);
  EXPECT_FALSE(draw->previewScene());
  EXPECT_FALSE(draw->awaitedRevision());
  // The next gesture expects revision 4, and the default preview of revision 3 would be refused as
  // a mismatch.
  answer("strokePreview", sceneValue(4));
  draw->begin(2, QPointF(0.5, 0.5), 1);
  EXPECT_TRUE(draw->gesture());
  talvo::testing::runTask(draw->quiesce());
  EXPECT_EQ(count("beginStroke"), 2u);
}

// Quick handwriting (the dot of an i) presses while the last stroke still commits and before
// its page shows the new revision: each press waits with every point and begins, in order, once
// the page can take it.
TEST_F(StrokeInputTest, PressesThePageCannotTakeYetWaitWithTheirPointsAndBeginInOrder) {
  auto draw = owner();
  hold("commitStroke");
  draw->begin(1, QPointF(0.1, 0.1), 1);
  draw->extend(QPointF(0.2, 0.1));
  talvo::SharedTask<void> first = draw->finish();
  // Lets the first stroke reach its held commit, so the presses below meet a page that is busy.
  settle();
  draw->begin(1, QPointF(0.3, 0.3), 1);
  draw->extend(QPointF(0.35, 0.3));
  talvo::SharedTask<void> second = draw->finish();
  draw->begin(1, QPointF(0.5, 0.5), 1);
  draw->extend(QPointF(0.6, 0.5));
  // Both presses wait in the owner, one lifted and one still down, and the engine knows only the
  // first stroke.
  EXPECT_EQ(draw->waitingStrokes(), 2u);
  EXPECT_EQ(count("beginStroke"), 1u);

  // The first commit is through. Page 1 still shows the revision before it, but all it lacks
  // is the first stroke, whose preview stays on it: the second begins at once.
  revision = 4;
  answer("strokePreview", sceneValue(4));
  answer("extendStroke", sceneValue(4));
  release("commitStroke", V());
  talvo::testing::runTask(first);
  // The committed stroke's preview is kept over the page, since the page itself does not paint
  // that stroke yet.
  EXPECT_EQ(draw->heldStrokes(), 1u);
  EXPECT_EQ(draw->heldScenes(1).size(), 1u);
  EXPECT_EQ(draw->waitingStrokes(), 1u);
  settle();
  EXPECT_EQ(count("beginStroke"), 2u);
  pages[0] = surfacePage(4, 'a');
  draw->cachePublished(pages);
  EXPECT_EQ(draw->heldStrokes(), 0u) << "the page paints the first stroke itself";
  release("commitStroke", V());
  talvo::testing::runTask(second);

  // The last press is still under the pointer: once begun it takes the points that follow.
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return draw->gesture() && draw->waitingStrokes() == 0; }));
  // The move goes to the begun gesture and must land after the two points that waited.
  draw->extend(QPointF(0.7, 0.5));
  talvo::SharedTask<void> third = draw->finish();
  release("commitStroke", V());
  talvo::testing::runTask(third);
  EXPECT_EQ(strokesSent(), (std::vector<std::vector<QPointF>>{{{0.1, 0.1}, {0.2, 0.1}},
                                                              {{0.3, 0.3}, {0.35, 0.3}},
                                                              {{0.5, 0.5}, {0.6, 0.5}, {0.7, 0.5}}}));
  EXPECT_EQ(count("commitStroke"), 3u);
  EXPECT_EQ(count("cancelStroke"), 0u);
  // The map is copied because callsTo returns a temporary list. The second stroke was pressed at
  // revision 3 but expects 4, so the revision is taken when it begins, not when it is pressed.
  const EncodableMap later = std::get<EncodableMap>(engine.callsTo("beginStroke")[1].argument);
  EXPECT_EQ(later.at(V("expectedRevision")), V(int64_t(4)));
  EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
}

// Quick writing: a stroke pressed while the last one commits shows its ink from its first
// frame, drawn from its own points in the paint of the pen's last preview, and keeps it after
// it begins until the engine's preview shows every point it waited with.
TEST_F(StrokeInputTest, AStrokeWaitingBehindACommitShowsItsInkUntilItsPreviewCoversIt) {
  // Pointer ink is off by default in the fixture and has to be on before the first press.
  pointerInk = true;
  answer("strokePreview", inkScene(3));
  answer("extendStroke", inkScene(3));
  auto draw = owner();
  hold("commitStroke");
  draw->begin(1, QPointF(0.1, 0.1), 1);
  draw->extend(QPointF(0.2, 0.1));
  settle();
  ASSERT_TRUE(draw->shownPreview());
  EXPECT_TRUE(draw->pendingInk(1).empty()) << "the preview shows the live stroke";
  talvo::SharedTask<void> first = draw->finish();
  // Counted from here so that only refreshes caused by the waiting stroke are compared.
  const int before = refreshes;
  draw->begin(1, QPointF(0.3, 0.3), 1);
  draw->extend(QPointF(0.35, 0.3));
  talvo::SharedTask<void> second = draw->finish();
  ASSERT_EQ(draw->waitingStrokes(), 1u);
  EXPECT_GE(refreshes, before + 2) << "the press and its move are shown at once";
  std::vector<WindowsPendingInk> inks = draw->pendingInk(1);
  ASSERT_EQ(inks.size(), 1u);
  EXPECT_EQ(inks[0].points, (std::vector<QPointF>{{0.3, 0.3}, {0.35, 0.3}}));
  EXPECT_EQ(inks[0].paint.color, (std::array<double, 4>{1, 0, 0, 1}));
  EXPECT_EQ(inks[0].paint.strokeWidth, 3);
  EXPECT_TRUE(inks[0].lifted);
  EXPECT_TRUE(draw->pendingInk(2).empty());
  EXPECT_EQ(draw->pendingInkPages(), std::vector<int>{1});

  // The first commit is through and the second begins: its first preview shows only the press,
  // so its points are still what is drawn, in place of that preview.
  revision = 4;
  answer("strokePreview", inkScene(4));
  // Holding the extend keeps open the moment when the engine's preview covers the press but not
  // yet the second point.
  hold("extendStroke");
  release("commitStroke", V());
  talvo::testing::runTask(first);
  ASSERT_TRUE(
      talvo::testing::pumpUntil([&] { return engine.waiting(name(), "extendStroke") > 0; }));
  EXPECT_EQ(count("beginStroke"), 2u);
  // A preview has arrived but is not offered for drawing: it would make the ink shrink back to its
  // first point.
  EXPECT_FALSE(draw->shownPreview());
  inks = draw->pendingInk(1);
  ASSERT_EQ(inks.size(), 1u);
  EXPECT_EQ(inks[0].points, (std::vector<QPointF>{{0.3, 0.3}, {0.35, 0.3}}));
  release("extendStroke", inkScene(4));
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return draw->shownPreview() != nullptr; }));
  EXPECT_TRUE(draw->pendingInk(1).empty());
  release("commitStroke", V());
  talvo::testing::runTask(second);
  // Page 1 was never published at revision 4, so the previews of both committed strokes stay over
  // it.
  EXPECT_EQ(draw->heldScenes(1).size(), 2u);
  EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
}

// A waiting press the pointer gives up is forgotten alone; a lifted stroke is finished ink:
// a cancel with nothing under the pointer leaves it, and quiescing (as a command does before it
// is sent, with new strokes held back) completes only once every lifted stroke is committed.
TEST_F(StrokeInputTest, QuiescingCommitsTheLiftedStrokesAndForgetsOnlyThePressUnderThePointer) {
  auto draw = owner();
  hold("commitStroke");
  draw->begin(1, QPointF(0.1, 0.1), 1);
  talvo::SharedTask<void> first = draw->finish();
  settle();
  draw->begin(1, QPointF(0.3, 0.3), 1);
  draw->extend(QPointF(0.4, 0.3));
  // The press under the pointer has not begun, so dropping it needs no cancelStroke. The gesture
  // still reported is the first stroke, which is committing.
  draw->cancel();
  EXPECT_EQ(draw->waitingStrokes(), 0u);
  EXPECT_TRUE(draw->gesture());
  draw->cancel();
  settle();
  EXPECT_EQ(count("cancelStroke"), 0u) << "the lifted stroke was cancelled";
  draw->begin(1, QPointF(0.5, 0.5), 1);
  draw->extend(QPointF(0.6, 0.5));
  talvo::SharedTask<void> second = draw->finish();
  draw->begin(1, QPointF(0.7, 0.7), 1);  // under the pointer when the command comes
  EXPECT_EQ(draw->waitingStrokes(), 2u);

  canDraw = false;  // the command holds new strokes back
  talvo::SharedTask<void> quiesced(draw->quiesce());
  // Of the two waiting strokes only the lifted one is left; the press under the pointer was
  // dropped as soon as quiescing started.
  EXPECT_EQ(draw->waitingStrokes(), 1u);
  settle();
  EXPECT_FALSE(quiesced.isDone());
  revision = 4;  // the state once the first commit is through
  answer("strokePreview", sceneValue(4));
  answer("extendStroke", sceneValue(4));
  release("commitStroke", V());
  talvo::testing::runTask(first);
  // The lifted stroke begins although canDraw is false: that flag holds back new presses, not ink
  // that is already finished.
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return count("beginStroke") == 2; }));
  EXPECT_EQ(draw->waitingStrokes(), 0u);
  settle();
  EXPECT_FALSE(quiesced.isDone()) << "the command went ahead of a lifted stroke";
  release("commitStroke", V());
  talvo::testing::runTask(quiesced);
  talvo::testing::runTask(second);
  // The presses at 0.3 and 0.7 were given up before they began, so none of their points reached
  // the engine.
  EXPECT_EQ(strokesSent(),
            (std::vector<std::vector<QPointF>>{{{0.1, 0.1}}, {{0.5, 0.5}, {0.6, 0.5}}}));
  EXPECT_EQ(count("commitStroke"), 2u);
  EXPECT_EQ(count("cancelStroke"), 0u);
  EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
}

// A long stroke begun while the last one commits keeps every sample until the page takes it,
// up to what one stroke may hold; past that it keeps what it has and says why.
TEST_F(StrokeInputTest, AWaitingStrokeKeepsItsSamplesUpToTheStrokeCap) {
  // The first pass, 1000 samples, is well past the 256 points a running gesture may queue, so
  // waiting strokes are not bound by that limit. The second goes past the waiting limit itself.
  for (const std::size_t extra :
       {std::size_t(1000), WindowsStrokeGesture::kMaxWaitingPoints + 50}) {
    SCOPED_TRACE(extra);
    engine.clearCalls();
    errors.clear();
    revision = 3;
    pages = {surfacePage(3, 'a'), surfacePage(3, 'b')};
    answer("strokePreview", sceneValue(3));
    answer("extendStroke", sceneValue(3));
    auto draw = owner();
    hold("commitStroke");
    draw->begin(1, QPointF(0.1, 0.1), 1);
    talvo::SharedTask<void> first = draw->finish();
    settle();
    draw->begin(1, QPointF(0.5, 0.0), 1);
    // The remainder keeps y between 0 and 0.999, so every sample is a valid point however long the
    // stroke gets.
    for (std::size_t i = 1; i <= extra; ++i) draw->extend(QPointF(0.5, double(i % 1000) / 1000));
    talvo::SharedTask<void> second = draw->finish();
    // The press takes one of the waiting places, so one fewer move fits. In the second pass
    // kMaxWaitingPoints + 50 moves are offered, 51 are dropped, and the error still appears once.
    const std::size_t kept = std::min(extra, WindowsStrokeGesture::kMaxWaitingPoints - 1);
    EXPECT_EQ(errors,
              extra > kept ? std::vector<std::string>{kStrokeLimit} : std::vector<std::string>{});
    revision = 4;
    answer("strokePreview", sceneValue(4));
    answer("extendStroke", sceneValue(4));
    release("commitStroke", V());
    talvo::testing::runTask(first);
    release("commitStroke", V());
    talvo::testing::runTask(second);
    const std::vector<std::vector<QPointF>> sent = strokesSent();
    ASSERT_EQ(sent.size(), 2u);
    // The press and the kept moves all arrive, even though they leave in several batches.
    EXPECT_EQ(sent[1].size(), kept + 1);
    EXPECT_EQ(count("commitStroke"), 2u);
    EXPECT_EQ(count("cancelStroke"), 0u);
    EXPECT_EQ(errors.size(), extra > kept ? 1u : 0u) << ::testing::PrintToString(errors);
  }
}

// The engine stops a strict stroke at its sample cap and keeps it: the gesture stops sending,
// shows why once, and still commits.
TEST_F(StrokeInputTest, AStrokeTheEngineCapsStillCommitsWhatItTook) {
  answer("extendStroke",
         withRefusal(sceneValue(), "Stroke limit reached \u2014 use shorter strokes"));
  auto stroke = gesture();
  // The points are appended before the event loop runs, so the first batch is a full 64 and 6 stay
  // queued. The refusal in its reply stops those 6 from being sent.
  for (int i = 0; i < 70; ++i) stroke->append(QPointF(0.5, i / 100.0));
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return !stroke->accepting(); }));
  // A point after the cap is ignored without another error; the final check finds just one.
  stroke->append(QPointF(0.6, 0.6));
  EXPECT_TRUE(talvo::testing::runTask(stroke->finish()));
  EXPECT_EQ(batches(), std::vector<std::size_t>{64});
  EXPECT_EQ(count("commitStroke"), 1u);
  EXPECT_EQ(count("cancelStroke"), 0u);
  EXPECT_EQ(errors, std::vector<std::string>{kStrokeLimit});
}

TEST_F(StrokeInputTest, OnlyCurrentPagesTakeStrokesAndTheTextBoxToolStartsABox) {
  auto draw = owner();
  // Page 1 now shows revision 2 while the state is at 3.
  pages[0] = surfacePage(2, 'a');
  draw->begin(1, QPointF(0.5, 0.5), 1);  // stale scene
  draw->begin(3, QPointF(0.5, 0.5), 1);  // no such page
  canDraw = false;
  draw->begin(2, QPointF(0.5, 0.5), 1);
  canDraw = true;
  EXPECT_FALSE(draw->gesture());
  // With this tool a press is handed on as a page and a point, and no stroke gesture is made.
  textBoxTool = true;
  draw->begin(2, QPointF(0.25, 0.75), 1);
  EXPECT_FALSE(draw->gesture());
  ASSERT_EQ(textBoxes.size(), 1u);
  EXPECT_EQ(textBoxes[0], std::make_pair(2, QPointF(0.25, 0.75)));
  // A point off the page throws out of begin itself and leaves no gesture behind.
  EXPECT_EQ(outcome([&] { textBoxTool = false; draw->begin(2, QPointF(2, 0.5), 1); }),
            "ArgumentError: Invalid normalized desktop drawing point");
  EXPECT_FALSE(draw->gesture());
  settle();
  EXPECT_EQ(count("beginStroke"), 0u);
}

TEST_F(StrokeInputTest, AFailedCancelBlocksNewGesturesUntilInvalidated) {
  // Every cancel fails until the answer is replaced further down.
  failWith("cancelStroke", "Desktop gesture is gone");
  auto draw = owner();
  draw->begin(1, QPointF(0.5, 0.5), 1);
  settle();
  draw->cancel();
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return draw->blockedByCancelFailure(); }));
  EXPECT_FALSE(errors.empty());
  // After a failed cancel the engine may still have the old gesture open, so the owner refuses a
  // new one.
  draw->begin(1, QPointF(0.5, 0.5), 1);
  EXPECT_FALSE(draw->gesture());
  // Quiescing raises the failure too, so a caller that waits for the strokes to end learns that
  // they did not end properly.
  EXPECT_THROW(talvo::testing::runTask(draw->quiesce()), talvo::PlatformException);
  // Forgets the failure together with the old gesture, and presses are taken again.
  draw->invalidate();
  EXPECT_FALSE(draw->blockedByCancelFailure());
  answer("cancelStroke", V());
  draw->begin(1, QPointF(0.5, 0.5), 1);
  EXPECT_TRUE(draw->gesture());
  talvo::testing::runTask(draw->quiesce());
  EXPECT_EQ(count("beginStroke"), 2u);
  // The failed cancel and the one quiescing sends for the open gesture; the refused press added
  // neither a begin nor a cancel.
  EXPECT_EQ(count("cancelStroke"), 2u);
}

TEST_F(StrokeInputTest, InvalidatingSendsNothingAndDropsLateReplies) {
  // Keeps the preview reply back so that it arrives after the owner has been invalidated.
  hold("strokePreview");
  auto draw = owner();
  draw->begin(1, QPointF(0.5, 0.5), 1);
  draw->extend(QPointF(0.6, 0.6));
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return engine.waiting(name(), "strokePreview") > 0; }));
  draw->invalidate();
  release("strokePreview", sceneValue());
  settle();
  EXPECT_FALSE(draw->previewScene());
  EXPECT_FALSE(draw->gesture());
  // The point queued behind the preview is dropped, and no cancel is sent for the gesture the
  // engine had begun.
  EXPECT_EQ(log(), (std::vector<std::string>{"beginStroke", "strokePreview"}));
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace quillary_vexa::testing_support
