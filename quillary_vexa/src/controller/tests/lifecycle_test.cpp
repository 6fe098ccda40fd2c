// The controller's state, storage generation and disposal; result requests and data calls;
// availability; the object-store opening checks.

#include "controller_test_support.h"

#include "controller/availability.h"
#include "controller/controller_objects.h"
#include "controller/xfdf_ink_migration.h"
#include "utils/virtual_clock.h"

#include <nlohmann/json.hpp>

namespace quillary_vexa::testing_support {
namespace {

class LifecycleTest : public ControllerFixture {
 protected:
  int notifications = 0;
  // The base constructor has already made the controller when this runs, and the subscription is
  // destroyed before the base members, so it never outlives the controller it listens to.
  talvo::Subscription subscription =
      controller->addListener([this] { ++notifications; });
};

TEST_F(LifecycleTest, PushesNotifyOnlyOnChangeAndFlagPageTurns) {
  // This first state brings pages and revision along with the page, so it counts as a change but
  // not as a page turn.
  push(map({{"page", V(1)}, {"pages", V(4)}, {"revision", V(2)}}));
  EXPECT_EQ(notifications, 1);
  EXPECT_FALSE(controller->pageOnlyChange());
  // Same values, another integer kind: no change.
  push(map({{"page", V(int64_t(1))}, {"pages", V(4)}, {"revision", V(2.0)}}));
  EXPECT_EQ(notifications, 1);
  // Only the page differs from the last state, 1 to 3, and that is what raises the flag.
  push(map({{"page", V(3)}, {"pages", V(4)}, {"revision", V(2)}}));
  EXPECT_EQ(notifications, 2);
  EXPECT_TRUE(controller->pageOnlyChange());
  EXPECT_EQ(controller->value().page, 3);
  // The page stays at 3 while the revision goes from 2 to 3, so the flag drops again: it describes
  // the latest change and does not add up over several.
  push(map({{"page", V(3)}, {"pages", V(4)}, {"revision", V(3)}}));
  EXPECT_EQ(notifications, 3);
  EXPECT_FALSE(controller->pageOnlyChange());
}

// The view puts the selection's place on screen into the state; the engine's next report, which
// knows nothing of it, keeps it (the selection's panel stays up), and the view alone clears it.
TEST_F(LifecycleTest, TheSelectionsPlaceOnScreenOutlastsTheEnginesReports) {
  const V selection = map({{"page", V(1)}});
  push(map({{"isOpen", V(true)},
            {"revision", V(2)},
            {"selectionCount", V(1)},
            {"desktopSelection", selection}}));
  // The view starts from the last full state map and adds its own key, because acceptState takes a
  // whole state and not a patch to one.
  vexa::EncodableMap placed = *controller->lastStateMap();
  placed[V("selectionRect")] = V(vexa::EncodableList{V(10.0), V(20.0), V(30.0), V(40.0)});
  controller->acceptState(placed);
  ASSERT_TRUE(controller->value().selectionRect);
  // Counted after the placement, so the checks below do not depend on how often placing the
  // rectangle notified.
  const int before = notifications;
  // The same state again from the engine: nothing changed for anyone listening.
  push(map({{"isOpen", V(true)},
            {"revision", V(2)},
            {"selectionCount", V(1)},
            {"desktopSelection", selection}}));
  EXPECT_EQ(notifications, before);
  // Only saveState is new, which gives exactly one notification. The map has no selectionRect, yet
  // the rectangle set by the view must still be there afterwards.
  push(map({{"isOpen", V(true)},
            {"revision", V(2)},
            {"selectionCount", V(1)},
            {"desktopSelection", selection},
            {"saveState", V("saving")}}));
  EXPECT_EQ(notifications, before + 1);
  ASSERT_TRUE(controller->value().selectionRect);
  EXPECT_EQ(*controller->value().selectionRect, QRectF(10, 20, 30, 40));
  vexa::EncodableMap cleared = *controller->lastStateMap();
  // An explicit null clears the rectangle, whereas a map without the key, as in the pushes above,
  // keeps it.
  cleared[V("selectionRect")] = vexa::EncodableValue();
  controller->acceptState(cleared);
  EXPECT_FALSE(controller->value().selectionRect);
  // Once the engine holds no selection (or access is suspended), its place goes with it.
  controller->acceptState(placed);
  // The rectangle was put back just before, so there is something to lose when selectionCount
  // falls to 0.
  push(map({{"isOpen", V(true)}, {"revision", V(3)}, {"selectionCount", V(0)}}));
  EXPECT_FALSE(controller->value().selectionRect);
}

TEST_F(LifecycleTest, MapRepliesBecomeTheStateOthersLeaveIt) {
  // The reply to save is a map, so it goes the same way as a pushed state: the value changes and
  // listeners hear of it once.
  engine.answerValue(editor(), "save", map({{"isOpen", V(true)}, {"saveState", V("saved")}}));
  EXPECT_EQ(outcomeOf(controller->save()), "ok");
  EXPECT_EQ(controller->value().saveState, "saved");
  EXPECT_EQ(notifications, 1);
  // A plain true is a valid answer to undo but carries no state, so neither the value nor the
  // notification count moves.
  engine.answerValue(editor(), "undo", V(true));
  EXPECT_EQ(outcomeOf(controller->undo()), "ok");
  EXPECT_EQ(controller->value().saveState, "saved");
  EXPECT_EQ(notifications, 1);
  // A reply that does not decode fails the call and keeps the value.
  engine.answerValue(editor(), "redo", map({{"isOpen", V(1)}}));
  EXPECT_EQ(outcomeOf(controller->redo()), "TypeError: Invalid engine state value for isOpen");
  EXPECT_TRUE(controller->value().isOpen);
}

// The slot is built by hand here because push() hides the reply, and this test must see that the
// engine gets an error back while listeners hear nothing.
TEST_F(LifecycleTest, NonMapStatePushFailsThatCall) {
  auto replied = std::make_shared<std::optional<vexa::MethodReply>>();
  engine.pushState(kEditor, V("state"), replied);
  ASSERT_TRUE(talvo::testing::runTask(waitFor(replied)));
  EXPECT_TRUE((*replied)->isError());
  EXPECT_EQ(notifications, 0);
}

TEST_F(LifecycleTest, CloseRaisesTheStorageGenerationOnlyWhenItSucceeds) {
  // A failed close leaves the storage generation alone, so storage opened under it is not retired
  // by a close that did not happen.
  engine.fail(editor(), "close", "quillary_error", "Desktop close failed");
  EXPECT_EQ(outcomeOf(controller->close()), "PlatformException: Desktop close failed");
  EXPECT_EQ(controller->storageGeneration(), 0);
  engine.answerValue(editor(), "close", V());
  EXPECT_EQ(outcomeOf(controller->close()), "ok");
  EXPECT_EQ(controller->storageGeneration(), 1);

  // Holding the call leaves it unanswered, which makes room to dispose the controller between the
  // request and its reply.
  engine.hold(editor(), "close");
  talvo::SharedTask<void> closing(controller->close());
  ASSERT_TRUE(talvo::testing::runTask(waitUntilWaiting("close")));
  // The session is shared and taken before dispose, so that the generation can still be read from
  // it once the controller is disposed.
  const auto session = controller->session();
  controller->dispose();
  engine.release(editor(), "close", vexa::MethodReply::Success(map({{"isOpen", V(true)}})));
  EXPECT_EQ(outcomeOf(closing.toTask()), "ok");
  // The close did succeed, so the generation goes from 1 to 2 even though the controller was
  // disposed in the meantime. Only the state in the late reply is thrown away.
  EXPECT_EQ(session->storageGeneration, 2);
  EXPECT_FALSE(controller->value().isOpen);  // the late reply was dropped
}

TEST_F(LifecycleTest, DisposedControllerRefusesAndDropsLateReplies) {
  // The call must already be waiting on the engine when dispose runs; otherwise the test would
  // show a refused call and not a late reply.
  engine.hold(editor(), "save");
  talvo::SharedTask<void> saving(controller->save());
  ASSERT_TRUE(talvo::testing::runTask(waitUntilWaiting("save")));
  controller->dispose();
  engine.release(editor(), "save", vexa::MethodReply::Success(map({{"isOpen", V(true)}})));
  // The caller that was waiting gets a normal completion, not the disposed error, which is kept
  // for calls made after dispose.
  EXPECT_EQ(outcomeOf(saving.toTask()), "ok");
  EXPECT_FALSE(controller->value().isOpen);
  EXPECT_EQ(notifications, 0);

  // Drops the record of the save above, so the empty list checked below proves that none of the
  // refused calls reached the engine.
  engine.clearCalls();
  const std::string disposed = "StateError: Quillary controller is disposed";
  EXPECT_EQ(outcomeOf(controller->save()), disposed);
  EXPECT_EQ(outcomeOf(controller->focusChrome()), disposed);
  EXPECT_EQ(outcomeOf(controller->setChromeInputBlocked(true)), disposed);
  EXPECT_EQ(outcomeOf(controller->checkpoint()), disposed);
  EXPECT_EQ(outcomeOf(controller->chooseImage()), disposed);
  EXPECT_EQ(outcomeOf(controller->search("x")), disposed);
  EXPECT_TRUE(engine.calls().empty());
  // Pushes after dispose are answered and ignored.
  push(map({{"isOpen", V(true)}}));
  EXPECT_FALSE(controller->value().isOpen);
}

TEST_F(LifecycleTest, SearchAndNotesRequestsNeverBecomeState) {
  engine.setSchemaChecked(false);  // "annotationQuery" is outside the desktop engine's commands
  engine.answerValue(editor(), "search",
                     map({{"token", V("t")}, {"matches", list({map({{"page", V(2)}, {"excerpt", V("e")}})})},
                          {"truncated", V(false)}}));
  const auto results = talvo::testing::runTask(controller->search(QString(256, u'q')));
  EXPECT_EQ(results.matches.size(), 1u);
  EXPECT_EQ(notifications, 0);
  // A reply that is not a map fails the search, where for undo the same true was enough.
  engine.answerValue(editor(), "search", V(true));
  EXPECT_EQ(outcomeOf(controller->search("q")), "StateError: Missing search response");

  // No state has announced supportsAnnotationIndex yet, so the notes request is refused.
  EXPECT_EQ(outcomeOf(controller->annotations(std::nullopt, "")), "StateError: Notes are unavailable");
  // Revision 4 is what the replies below are measured against, and the removal epoch of 2 is
  // carried into the result.
  push(map({{"isOpen", V(true)}, {"supportsAnnotationIndex", V(true)}, {"revision", V(4)},
            {"pageRemovalEpoch", V(2)}}));
  // Builds a notes reply at the given revision with `count` equal entries and a matching total, so
  // that a refusal comes from the revision or the number of entries and not from a malformed
  // entry.
  const auto notes = [](int64_t revision, std::size_t count) {
    vexa::EncodableList entries(count, map({{"pageId", V(std::string(32, 'a'))},
                                            {"objectId", V(std::string(32, 'b'))},
                                            {"page", V(1)}, {"kind", V("ink")},
                                            {"excerpt", V("")}, {"locked", V(false)}}));
    return map({{"token", V("n")}, {"revision", V(revision)},
                {"total", V(int64_t(count))}, {"truncated", V(false)}, {"entries", V(entries)}});
  };
  engine.answerValue(editor(), "annotationQuery", notes(4, 2));
  const auto found =
      talvo::testing::runTask(controller->annotations(QuillaryAnnotationKind::ink, QString(256, u'q')));
  EXPECT_EQ(found.entries.size(), 2u);
  // The reply holds no epoch; the 2 comes from the state pushed above.
  EXPECT_EQ(found.pageRemovalEpoch, 2);
  // The query goes out in full at 256 characters, and the limit of 500 is filled in by the
  // controller, since the caller gave none.
  EXPECT_TRUE(sameNativeValue(engine.callsTo("annotationQuery").back().argument,
                              map({{"query", V(std::string(256, 'q'))}, {"kind", V("ink")},
                                   {"limit", V(500)}})));
  // The reply speaks of revision 5 while the controller's state is still at 4, so its entries may
  // not fit the document as the controller knows it.
  engine.answerValue(editor(), "annotationQuery", notes(5, 1));
  EXPECT_EQ(outcomeOf(controller->annotations(std::nullopt, "")), "StateError: Notes changed");
  // The revision fits this time, but 501 entries are one more than the limit of 500 that was asked
  // for.
  engine.answerValue(editor(), "annotationQuery", notes(4, 501));
  EXPECT_EQ(outcomeOf(controller->annotations(std::nullopt, "")), "StateError: Notes changed");
  // The single notification is from the push; no search or notes reply added to it, whether it was
  // accepted or refused.
  EXPECT_EQ(notifications, 1);
}

TEST_F(LifecycleTest, DataCallsDecodeTheirRepliesOrFail) {
  // One scripted reply to `method`, the controller call that receives it, and the outcome that
  // call must have, either "ok" or the error text.
  struct Row {
    const char* method;
    V reply;
    std::function<std::string(QuillaryController&)> run;
    const char* expected;
  };
  const auto checkpoint = [](QuillaryController& c) { return outcomeOf(c.checkpoint()); };
  const auto size = [](QuillaryController& c) { return outcomeOf(c.pageSize(1)); };
  const auto journal = [](QuillaryController& c) { return outcomeOf(c.readSyncJournal()); };
  const auto receipt = [](QuillaryController& c) { return outcomeOf(c.writeSyncJournal("j", "d")); };
  const QuillaryLegacyInk record(1, 0, 2.0, 1.0, {0, 0, 0}, {{1, 2}}, QByteArray(16, '\x01'), {});
  // The record is captured by reference and is compared again after the loop, so it has to stay
  // declared in the test body.
  const auto legacy = [&record](QuillaryController& c) {
    QuillaryXfdfInkMigration migration(std::nullopt, {record}, false);
    return outcomeOf(c.prepareLegacyInk(migration, "%PDF"));
  };
  // The integer kinds count here: a checkpoint revision of 3.0 is refused, although a state push
  // treats 2.0 and 2 as the same. Bytes must come as a byte vector, not as a list of integers. A
  // page size may mix integers and doubles but needs two values, and zero is refused. A journal
  // with null bytes is accepted as long as its digest is a string.
  const std::vector<Row> rows = {
      {"checkpoint", map({{"bytes", V(std::vector<uint8_t>{1})}, {"revision", V(3)}}), checkpoint, "ok"},
      {"checkpoint", V(), checkpoint, "StateError: Invalid annotation checkpoint"},
      {"checkpoint", map({{"bytes", list({V(1)})}, {"revision", V(3)}}), checkpoint,
       "StateError: Invalid annotation checkpoint"},
      {"checkpoint", map({{"bytes", V(std::vector<uint8_t>{1})}, {"revision", V(3.0)}}), checkpoint,
       "StateError: Invalid annotation checkpoint"},
      {"pageSize", list({V(612), V(792.5)}), size, "ok"},
      {"pageSize", list({V(612), V(0)}), size, "StateError: Invalid page size"},
      {"pageSize", list({V(612)}), size, "StateError: Invalid page size"},
      {"readSyncJournal", map({{"bytes", V()}, {"digest", V("d")}}), journal, "ok"},
      {"readSyncJournal", V(), journal, "StateError: Missing annotation sync journal"},
      {"readSyncJournal", map({{"digest", V(3)}}), journal, "TypeError: Invalid annotation sync journal digest"},
      {"writeSyncJournal", V("d2"), receipt, "ok"},
      {"writeSyncJournal", V(), receipt, "StateError: Missing annotation journal receipt"},
      {"prepareLegacyInk", V(std::vector<uint8_t>{9}), legacy, "ok"},
      {"prepareLegacyInk", V(std::vector<uint8_t>{}), legacy, "StateError: Missing migration archive"},
  };
  for (const Row& row : rows) {
    // Without the trace a failure would not say which row it came from, as the rows share one
    // expectation.
    SCOPED_TRACE(row.method);
    // The engine checks legacy records in full; their form comes with the migration itself.
    engine.setSchemaChecked(std::string(row.method) != "prepareLegacyInk");
    engine.answerValue(editor(), row.method, row.reply);
    EXPECT_EQ(row.run(*controller), row.expected);
  }
  // Covers the rows that ran with the schema check on, so the requests themselves were well formed
  // even where the reply was refused.
  EXPECT_TRUE(engine.schemaViolations().empty());
  EXPECT_TRUE(sameNativeValue(engine.callsTo("prepareLegacyInk").back().argument,
                              map({{"bytes", V(std::vector<uint8_t>{'%', 'P', 'D', 'F'})},
                                   {"strokes", list({V(toChannelMap(record._toMap()))})}})));
  // A null reply means no bookmarks and is not an error, unlike the null replies for the
  // checkpoint and journal above.
  engine.answerValue(editor(), "bookmarks", V());
  EXPECT_TRUE(talvo::testing::runTask(controller->pageBookmarks()).empty());
  engine.answerValue(editor(), "bookmarks", list({V(2), V(5)}));
  EXPECT_EQ(talvo::testing::runTask(controller->pageBookmarks()), (std::vector<int64_t>{2, 5}));
  engine.clearCalls();
  // An empty migration gives no result and must not reach the engine, which is why the calls are
  // cleared first.
  EXPECT_FALSE(talvo::testing::runTask(
      controller->prepareLegacyInkIfNeeded(QuillaryXfdfInkMigration{}, "%PDF")));
  EXPECT_TRUE(engine.calls().empty());
}

TEST_F(LifecycleTest, AJournalWriteNamesTheDigestItReplacesOrNullForTheFirst) {
  // An empty expected digest stands for a first write and is sent as null, while "d1" is sent
  // unchanged. The key is present in both cases.
  const struct {
    const char* expected;
    V sent;
  } rows[] = {{"", V()}, {"d1", V("d1")}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    engine.answerValue(editor(), "writeSyncJournal", V("d2"));
    EXPECT_EQ(outcomeOf(controller->writeSyncJournal("j", QString::fromLatin1(row.expected))), "ok");
    EXPECT_TRUE(sameNativeValue(engine.callsTo("writeSyncJournal").back().argument,
                                map({{"bytes", V(std::vector<uint8_t>{'j'})}, {"expectedDigest", row.sent}})));
  }
}

TEST_F(LifecycleTest, ObjectStoreOpensOnlyForItsOwnEditorIdentity) {
  const QString branch = "0123abcd-0000-4000-8000-00000000abcd";
  const QuillaryObjectScope scope{QString(64, u'a'), QString(64, u'b'), QString(64, u'c')};
  const V scopeMap = codecFromJson(scope.toJson());
  engine.answerValue(editor(), "prepareAnnotationObjects",
                     map({{"token", V("tok")}, {"scope", scopeMap}, {"hasLegacyRecovery", V(false)}}));
  // The store is prepared for document "d", member "m", this scope and this branch; the opens
  // below must name the same identity.
  const auto store = talvo::testing::runTask(QuillaryControllerObjectPreparation::prepareAnnotationObjects(
      *controller, "%PDF-", "d", "m", scope, branch));
  // Removes the preparation call, so that the check after the two refused opens sees nothing but
  // what they sent.
  engine.clearCalls();
  const QuillaryObjectRef root{3, 277, QString(64, u'f')};
  // Varies only the member and the recovery branch and keeps the rest fitting the store, so a
  // refusal can come from those two alone.
  const auto open = [&](QString member, QString recovery) {
    return outcomeOf(controller->open("%PDF", member, "d", "w", store, std::nullopt, std::nullopt,
                                      {.initialObjectRoot = root, .recoveryBranch = recovery}));
  };
  EXPECT_EQ(open("other", branch), "ArgumentError: Annotation storage belongs to another editor identity");
  EXPECT_EQ(open("m", ""), "ArgumentError: Annotation storage belongs to another editor identity");
  EXPECT_TRUE(engine.calls().empty());
  EXPECT_EQ(open("m", branch), "ok");
  EXPECT_TRUE(engine.schemaViolations().empty());
  // The store travels as its token and scope, and the root as kind, size and digest. The two
  // optional arguments passed as nullopt leave no key in the request.
  EXPECT_TRUE(sameNativeValue(
      engine.callsTo("open").back().argument,
      map({{"bytes", V(std::vector<uint8_t>{'%', 'P', 'D', 'F'})}, {"memberId", V("m")},
           {"documentId", V("d")}, {"watermarkLabel", V("w")}, {"requiresReauthorization", V(true)},
           {"annotationObjects", map({{"token", V("tok")}, {"scope", scopeMap}})},
           {"initialObjectRoot", map({{"kind", V(3)}, {"bytes", V(277)}, {"sha256", V(std::string(64, 'f'))}})},
           {"recoveryBranch", V(branch.toStdString())}})));
  // The same open succeeded a moment ago, so the retired store is the one reason left for it to
  // fail.
  controller->advanceStorageGeneration();  // a newer preparation began
  EXPECT_TRUE(store->isRetired());
  EXPECT_EQ(open("m", branch), "StateError: Annotation native storage session is retired");
}

TEST(QuillaryAvailabilityTest, AnswersFailsOrTimesOut) {
  vexa::MessageHub hub;
  talvo::VirtualClock clock;
  // Nothing serves the availability channel on this hub yet, and that counts as "not available"
  // instead of raising an error.
  EXPECT_FALSE(talvo::testing::runTask(QuillaryAvailability::isAvailable(hub.appMessenger(), clock)));

  testing::FakeQuillaryEngine engine(hub);
  engine.serve(testing::FakeQuillaryEngine::kAvailability);
  engine.answerValue(testing::FakeQuillaryEngine::kAvailability, "isAvailable", V(true));
  EXPECT_TRUE(talvo::testing::runTask(QuillaryAvailability::isAvailable(hub.appMessenger(), clock)));
  // A null from a channel that is served is a broken answer, so it must be reported and not read
  // as false.
  engine.answerValue(testing::FakeQuillaryEngine::kAvailability, "isAvailable", V());
  try {
    talvo::testing::runTask(QuillaryAvailability::isAvailable(hub.appMessenger(), clock));
    FAIL() << "a null answer was taken";
  } catch (const talvo::PlatformException& error) {
    EXPECT_EQ(error.code(), "invalid_availability_response");
  }

  engine.neverAnswer(testing::FakeQuillaryEngine::kAvailability, "isAvailable");
  talvo::SharedTask<bool> probing(QuillaryAvailability::isAvailable(hub.appMessenger(), clock));
  // A short real pause lets the probe get as far as waiting before virtual time moves; the clock
  // only advances when told to.
  talvo::testing::runTask(talvo::delay(std::chrono::milliseconds(30)));
  // Pins the timeout to the millisecond: at 2999 ms the probe is still open, and one more, 3000 ms
  // in all, ends it.
  clock.advance(std::chrono::milliseconds(2999));
  EXPECT_FALSE(probing.isDone());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_THROW(talvo::testing::runTask(probing), talvo::TimeoutException);
}

}  // namespace
}  // namespace quillary_vexa::testing_support
