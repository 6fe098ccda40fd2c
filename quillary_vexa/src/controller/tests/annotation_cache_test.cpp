// The headless annotation cache over the engine double: the identities and failing closes
// the engine never answers itself, the shared close and the retry of a failed one.

#include "controller_test_support.h"
#include "object_test_support.h"

#include "controller/annotation_cache.h"
#include "controller/controller_objects.h"

#include <nlohmann/json.hpp>

namespace quillary_vexa::testing_support {
namespace {

using object_testing::kObjectScope;

// Two headless editors, -1 and -2, are scripted before each test and give the same good session
// reply: token "tok", scope kObjectScope, no legacy recovery. A test therefore scripts just the
// create answer and the failure it is about. Scripted answers stay in force until they are
// replaced; clearCalls empties the call record and leaves them alone.
class AnnotationCacheTest : public ::testing::Test {
 protected:
  using Cache = std::shared_ptr<QuillaryAnnotationCache>;
  static constexpr const char* kCache = QuillaryAnnotationCache::kChannel;

  AnnotationCacheTest() : engine(hub) {
    engine.serve(kCache);
    for (int64_t id : {-1, -2}) {
      engine.serveEditor(id);
      engine.answerValue(editor(id), "prepareAnnotationObjects",
                         map({{"token", V("tok")}, {"scope", codecFromJson(kObjectScope.toJson())},
                              {"hasLegacyRecovery", V(false)}}));
    }
  }

  static std::string editor(int64_t id) { return testing::FakeQuillaryEngine::editorChannel(id); }

  // Hands back the unfinished preparation, so a test can either take its result with runTask or
  // turn its failure into text with outcomeOf. The defaults are an accepted source and scope; a
  // test replaces the one it wants refused.
  QCoro::Task<Cache> preparing(QByteArray bytes = "%PDF-1", QuillaryObjectScope scope = kObjectScope) {
    return QuillaryAnnotationCache::prepare(hub.appMessenger(), std::move(bytes), "d", "m", std::nullopt,
                                            std::move(scope));
  }

  // The id has to be scripted first, because the preparation asks the cache channel for it and
  // then talks to the editor channel of that id.
  Cache prepare(int64_t id) {
    engine.answerValue(kCache, "create", V(id));
    return talvo::testing::runTask(preparing());
  }

  // Polls up to 200 times, 5 ms apart, so a command that never reaches the engine ends in false
  // after about a second instead of hanging the test.
  QCoro::Task<bool> waitUntilWaiting(std::string channel, std::string method) {
    for (int i = 0; i < 200; ++i) {
      if (engine.waiting(channel, method) > 0) co_return true;
      QCoro::Task<void> pause = talvo::delay(std::chrono::milliseconds(5));
      co_await std::move(pause);
    }
    co_return false;
  }

  // Method names of the calls so far, "<channel suffix>:<method>".
  std::vector<std::string> trail() const {
    std::vector<std::string> out;
    for (const auto& call : engine.calls()) {
      // An editor channel is cut down to what follows its last slash, so a close on editor -1
      // reads "-1:close", while the shared cache channel reads "cache".
      const std::string where = call.channel == kCache ? "cache" : call.channel.substr(call.channel.rfind('/') + 1);
      out.push_back(where + ":" + call.method);
    }
    return out;
  }

  // Must stay declared before engine: members are built in declaration order, and the engine is
  // constructed from the hub.
  vexa::MessageHub hub;
  testing::FakeQuillaryEngine engine;
};

TEST_F(AnnotationCacheTest, RefusesBadInputAndEngineIdentities) {
  // The middle digest has 63 characters where its neighbours have 64, which is enough to refuse
  // the whole scope.
  const QuillaryObjectScope badScope{QString(64, u'a'), QString(63, u'b'), QString(64, u'c')};
  EXPECT_EQ(outcomeOf(preparing("%PDF")), "ArgumentError: Invalid annotation cache source");
  EXPECT_EQ(outcomeOf(preparing("%PDF-1", badScope)), "FormatException: Invalid annotation object scope");
  EXPECT_TRUE(engine.calls().empty());

  // An identity has to be a negative integer: 0 and 3 have the wrong sign, null and "-1" the wrong
  // type, and -1.0 is refused although it equals -1 in value.
  for (const V& id : {V(0), V(3), V(), V("-1"), V(-1.0)}) {
    engine.answerValue(kCache, "create", id);
    EXPECT_EQ(outcomeOf(preparing()), "FormatException: Invalid native annotation cache identity");
  }
  EXPECT_EQ(engine.callsTo("prepareAnnotationObjects").size(), 0u);
  engine.fail(kCache, "create", "quillary_error", "Too many annotation cache sessions");
  EXPECT_EQ(outcomeOf(preparing()), "PlatformException: Too many annotation cache sessions");
  // A refused create opened no session, so there is no close left to retry.
  EXPECT_EQ(QuillaryAnnotationCache::retainedClosures(), 0u);
}

TEST_F(AnnotationCacheTest, PreparesTheHeadlessEditorsObjectStore) {
  const Cache cache = prepare(-1);
  EXPECT_EQ(cache->id(), -1);
  ASSERT_TRUE(cache->objects());
  EXPECT_EQ(cache->objects()->token(), "tok");
  EXPECT_EQ(trail(), (std::vector<std::string>{"cache:create", "-1:prepareAnnotationObjects"}));
  EXPECT_TRUE(sameNativeValue(engine.callsTo("create").back().argument,
                              map({{"applicationId", codecString(quillaryDesktopApplicationId())}})));
  EXPECT_EQ(outcomeOf(cache->close()), "ok");
  EXPECT_TRUE(cache->controller().isDisposed());
  EXPECT_TRUE(cache->objects()->isRetired());
}

TEST_F(AnnotationCacheTest, ConcurrentClosesShareOneClose) {
  const Cache cache = prepare(-1);
  engine.clearCalls();
  // Holding the reply keeps the first close in flight while the second one is started; with an
  // immediate answer the two would not overlap.
  engine.hold(editor(-1), "close");
  talvo::SharedTask<void> first(cache->close());
  talvo::SharedTask<void> second(cache->close());
  ASSERT_TRUE(talvo::testing::runTask(waitUntilWaiting(editor(-1), "close")));
  engine.release(editor(-1), "close", vexa::MethodReply::Success());
  EXPECT_EQ(outcomeOf(first.toTask()), "ok");
  EXPECT_EQ(outcomeOf(second.toTask()), "ok");
  // Done once: a later close is the same finished close.
  EXPECT_EQ(outcomeOf(cache->close()), "ok");
  // Three close calls lead to one editor close and one release, in that order.
  EXPECT_EQ(trail(), (std::vector<std::string>{"-1:close", "cache:release"}));
  EXPECT_TRUE(sameNativeValue(engine.callsTo("release").back().argument, map({{"id", V(-1)}})));
}

TEST_F(AnnotationCacheTest, AFailedCloseIsRetriedByTheNextCloseAndBeforeTheNextCache) {
  const Cache cache = prepare(-1);
  engine.fail(editor(-1), "close", "quillary_error", "Desktop close failed");
  EXPECT_EQ(outcomeOf(cache->close()), "PlatformException: Desktop close failed");
  EXPECT_EQ(QuillaryAnnotationCache::retainedClosures(), 1u);
  // The controller stays undisposed after a failed close, because the next attempt has to send its
  // close through it again.
  EXPECT_FALSE(cache->controller().isDisposed());
  // The next close is a new attempt.
  engine.clearCalls();
  EXPECT_EQ(outcomeOf(cache->close()), "PlatformException: Desktop close failed");
  // No "cache:release" follows: the release is sent after the editor's close has succeeded.
  EXPECT_EQ(trail(), (std::vector<std::string>{"-1:close"}));

  // The retained close fails again: no new session is created.
  engine.clearCalls();
  engine.answerValue(kCache, "create", V(-2));
  EXPECT_EQ(outcomeOf(preparing()), "PlatformException: Desktop close failed");
  EXPECT_EQ(trail(), (std::vector<std::string>{"-1:close"}));

  // A release that fails keeps it retained as well.
  engine.answerValue(editor(-1), "close", V());
  engine.fail(kCache, "release", "quillary_error", "Release failed");
  // This time the editor's close succeeds and the release fails. The attempt counts as failed as a
  // whole, so the next one starts again with the editor's close, as the trail further down shows.
  EXPECT_EQ(outcomeOf(cache->close()), "PlatformException: Release failed");
  EXPECT_EQ(QuillaryAnnotationCache::retainedClosures(), 1u);

  engine.answerValue(kCache, "release", V());
  engine.clearCalls();
  // The create answer is still -2 from above. The retained close of -1 is finished first, and just
  // then is the new session created.
  const Cache next = talvo::testing::runTask(preparing());
  EXPECT_EQ(trail(), (std::vector<std::string>{"-1:close", "cache:release", "cache:create",
                                               "-2:prepareAnnotationObjects"}));
  EXPECT_EQ(QuillaryAnnotationCache::retainedClosures(), 0u);
  EXPECT_TRUE(cache->controller().isDisposed());
  EXPECT_EQ(outcomeOf(next->close()), "ok");
}

TEST_F(AnnotationCacheTest, AFailedPreparationClosesTheNewSession) {
  engine.fail(editor(-1), "prepareAnnotationObjects", "quillary_error", "Prepared annotation source or identity changed");
  engine.answerValue(kCache, "create", V(-1));
  EXPECT_EQ(outcomeOf(preparing()), "PlatformException: Prepared annotation source or identity changed");
  // The session already exists in the engine when its preparation fails and the caller gets no
  // cache to close, so prepare itself closes and releases it.
  EXPECT_EQ(trail(), (std::vector<std::string>{"cache:create", "-1:prepareAnnotationObjects", "-1:close",
                                               "cache:release"}));
  EXPECT_EQ(QuillaryAnnotationCache::retainedClosures(), 0u);

  // A bad session reply as well; a close that fails then stays retained, and the
  // preparation's own failure is reported.
  engine.clearCalls();
  engine.answerValue(editor(-1), "prepareAnnotationObjects", V("session"));
  engine.fail(editor(-1), "close", "quillary_error", "Desktop close failed");
  EXPECT_EQ(outcomeOf(preparing()), "FormatException: Invalid native annotation storage session");
  EXPECT_EQ(QuillaryAnnotationCache::retainedClosures(), 1u);
  engine.answerValue(editor(-1), "close", V());
  engine.clearCalls();
  // Preparing -2 first clears the retained close of -1, whose caller never held a cache object.
  const Cache cache = prepare(-2);
  EXPECT_EQ(trail().front(), "-1:close");
  EXPECT_EQ(QuillaryAnnotationCache::retainedClosures(), 0u);
  EXPECT_EQ(outcomeOf(cache->close()), "ok");
}

}  // namespace
}  // namespace quillary_vexa::testing_support
