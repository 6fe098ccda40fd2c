// The object-store session over the engine double, for the replies and timings the engine
// never produces itself: preparation checks and retirement, input checks before sending,
// reply checks after, the journal storages' rules and the preview identity.

#include "controller_test_support.h"
#include "object_test_support.h"

#include "controller/controller_objects.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace quillary_vexa::testing_support {
namespace {

using object_testing::addressOf;
using object_testing::kObjectScope;
using object_testing::ObjectLayout;
using object_testing::objectBytes;

// Holds letters as well as digits, so kBranch.toUpper() differs from it and can serve as the
// refused spelling.
const QString kBranch = QStringLiteral("0123abcd-0000-4000-8000-00000000abcd");
// 64 lower-case hex characters, the form a digest must have. Upper-casing it gives the refused
// variant, and a string of another repeated letter gives a second digest that differs from it.
const QString kDigest(64, u'd');

// Built from the same toJson() that the value types offer, so a test states a scope or reference
// once and compares it in the form the channel carries.
V scopeValue(const QuillaryObjectScope& scope = kObjectScope) { return codecFromJson(scope.toJson()); }
V refValue(const QuillaryObjectRef& ref) { return codecFromJson(ref.toJson()); }
V bytesValue(const QByteArray& bytes) { return codecBytes(bytes); }

// The "expectedDigest" a journal write sent.
V expectedOf(const V& argument) { return *entryOf(std::get<vexa::EncodableMap>(argument), "expectedDigest"); }

// The defaults make up a reply that is accepted. A test spoils one argument at a time, so a
// refusal can be traced to that one field.
V sessionReply(V token = V("tok"), V scope = scopeValue(), V legacy = V(false), V root = V()) {
  auto reply = codecMap({{"token", std::move(token)}, {"scope", std::move(scope)},
                         {"hasLegacyRecovery", std::move(legacy)}});
  // A null root leaves the key out altogether. A reply that carries an explicit null root
  // therefore has to be built by hand.
  if (!root.IsNull()) reply[V("root")] = std::move(root);
  return V(std::move(reply));
}

// Gives the tests a small object tree with real addresses and two ways to prepare a session:
// preparing() leaves the engine's answer to the test, while prepare() scripts it, runs the call to
// its end and hands back the session.
class ControllerObjectsTest : public ControllerFixture {
 protected:
  using Session = std::shared_ptr<QuillaryControllerObjects>;

  // The default source is six bytes long and passes the length check. The engine must have been
  // given an answer, or told to hold the call, before this runs with valid input.
  QCoro::Task<Session> preparing(QByteArray bytes = "%PDF-1", QString member = "m",
                                 std::optional<QString> branch = std::nullopt,
                                 QuillaryObjectScope scope = kObjectScope, QString document = "d") {
    return QuillaryControllerObjectPreparation::prepareAnnotationObjects(
        *controller, std::move(bytes), std::move(document), std::move(member), std::move(scope),
        std::move(branch));
  }

  // Each call raises the controller's storage generation and so retires the session that an
  // earlier call returned. Tests use that on purpose to retire a session.
  Session prepare(V reply = sessionReply(), std::optional<QString> branch = std::nullopt,
                  QString document = "d") {
    engine.answerValue(editor(), "prepareAnnotationObjects", std::move(reply));
    Session session =
        talvo::testing::runTask(preparing("%PDF-1", "m", std::move(branch), kObjectScope, std::move(document)));
    // Drops the preparation itself from the record, so that later counts and "no calls" checks
    // cover only what happens after the latest prepare().
    engine.clearCalls();
    return session;
  }

  std::size_t sent(const std::string& method) const { return engine.callsTo(method).size(); }
  // At least one call to the method must be on record, because back() on an empty list is
  // undefined.
  V lastArgument(const std::string& method) const { return engine.callsTo(method).back().argument; }

  // These four members are initialised in the order they are declared, and each later one is built
  // from earlier ones: the leaf's bytes, its address, the root that lists that address as a child,
  // then the root's own address. Reordering them would read members that are not yet constructed.
  const QByteArray leaf = objectBytes({});
  const QuillaryObjectRef leafRef = addressOf(leaf, 1);
  // Kind 3 is the kind accepted as a root or checkpoint. The leaf is kind 1, which makes leafRef
  // the well-formed reference of the wrong kind in the refusal cases below.
  const QByteArray rootObject = objectBytes({.kind = 3, .children = {leafRef}});
  const QuillaryObjectRef rootRef = addressOf(rootObject, 3);
};

// Input is checked before the generation moves and before anything is sent, so a refused
// preparation cannot retire a session that is already in use.
TEST_F(ControllerObjectsTest, RefusedPreparationsSendNothingAndKeepTheGeneration) {
  const std::string invalid = "ArgumentError: Invalid annotation storage preparation";
  // Only the first of the three hashes is upper-case, so one bad hash must be enough to refuse the
  // scope.
  const QuillaryObjectScope badScope{QString(64, u'A'), QString(64, u'b'), QString(64, u'c')};
  struct Case {
    const char* name;
    // Stored as a callable so that the preparation starts inside the loop, under its own trace,
    // and not while the table is being built.
    std::function<QCoro::Task<Session>()> run;
    std::string outcome;
  };
  const Case cases[] = {
      {"4 source bytes", [&] { return preparing("%PDF"); }, invalid},
      {"empty member", [&] { return preparing("%PDF-1", ""); }, invalid},
      {"513-character member", [&] { return preparing("%PDF-1", QString(513, u'm')); }, invalid},
      {"513-character document",
       [&] { return preparing("%PDF-1", "m", std::nullopt, kObjectScope, QString(513, u'd')); }, invalid},
      {"upper-case branch", [&] { return preparing("%PDF-1", "m", kBranch.toUpper()); }, invalid},
      {"upper-case scope digest",
       [&] { return preparing("%PDF-1", "m", std::nullopt, badScope); },
       "FormatException: Invalid annotation object scope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcomeOf(c.run()), c.outcome);
    // Checked after each case, so that the trace names the case that moved the generation.
    EXPECT_EQ(controller->storageGeneration(), 0);
  }
  EXPECT_TRUE(engine.calls().empty());
  // 512-character identities and a lower-case branch are accepted.
  engine.answerValue(editor(), "prepareAnnotationObjects", sessionReply());
  // Every length here sits on its accepted limit: five source bytes, where four were refused
  // above, and identities of 512 characters, where 513 were refused.
  EXPECT_EQ(outcomeOf(preparing("%PDF-", QString(512, u'm'), kBranch, kObjectScope, QString(512, u'd'))), "ok");
  EXPECT_EQ(controller->storageGeneration(), 1);
  // Comes last because a disposed controller refuses even the valid default input.
  controller->dispose();
  EXPECT_EQ(outcomeOf(preparing()), "StateError: Quillary controller is disposed");
}

TEST_F(ControllerObjectsTest, PreparationSendsItsInputAndKeepsTheConfirmedSession) {
  const V root = refValue(rootRef);
  // The legacy flag and the root both differ from the helper's defaults, so the checks on the
  // session below show that the values came out of the reply.
  engine.answerValue(editor(), "prepareAnnotationObjects",
                     sessionReply(V("tok"), scopeValue(), V(true), root));
  const Session session = talvo::testing::runTask(preparing("%PDF-1", "m", kBranch));
  EXPECT_TRUE(engine.schemaViolations().empty());
  EXPECT_TRUE(sameNativeValue(
      lastArgument("prepareAnnotationObjects"),
      map({{"bytes", bytesValue("%PDF-1")}, {"memberId", V("m")}, {"documentId", V("d")},
           {"scope", scopeValue()}, {"recoveryBranch", V(kBranch.toStdString())}})));
  EXPECT_EQ(session->token(), "tok");
  EXPECT_EQ(session->scope(), kObjectScope);
  EXPECT_EQ(session->root(), rootRef);
  EXPECT_TRUE(session->hasLegacyRecovery());
  EXPECT_EQ(session->recoveryBranch(), kBranch);
  EXPECT_EQ(session->generation(), 1);
  EXPECT_FALSE(session->isRetired());

  // Without a branch the key is left out.
  engine.answerValue(editor(), "prepareAnnotationObjects", sessionReply());
  talvo::testing::runTask(preparing());
  const auto& argument = std::get<vexa::EncodableMap>(lastArgument("prepareAnnotationObjects"));
  EXPECT_EQ(entryOf(argument, "recoveryBranch"), nullptr);
}

// Whatever field of the reply is wrong, the caller sees the same message. Even a bad root
// reference is reported as an invalid session and not as an invalid reference.
TEST_F(ControllerObjectsTest, BadSessionRepliesAreOneFormatError) {
  QuillaryObjectScope otherScope = kObjectScope;
  // One changed hash out of three is enough: the engine has to confirm exactly the scope that was
  // asked for.
  otherScope.legacy = QString(64, u'e');
  // Well-formed in size and hash, so its kind is the only ground for refusing it as a root.
  const QuillaryObjectRef leafAsRoot{1, 277, QString(64, u'f')};
  struct Case {
    const char* name;
    V reply;
  };
  // Types are matched strictly: the integer 0 does not pass for false, and a kind of 3.0 does not
  // pass for 3. The token limit is 128 characters, so 129 is the first length refused.
  const Case cases[] = {
      {"no reply", V()},
      {"not a map", V("tok")},
      {"129-character token", sessionReply(V(std::string(129, 't')))},
      {"empty token", sessionReply(V(""))},
      {"token not text", sessionReply(V(7))},
      {"scope differs in one hash", sessionReply(V("tok"), scopeValue(otherScope))},
      {"scope missing", V(codecMap({{"token", V("tok")}, {"hasLegacyRecovery", V(false)}}))},
      {"flag not boolean", sessionReply(V("tok"), scopeValue(), V(0))},
      {"root of kind 1", sessionReply(V("tok"), scopeValue(), V(false), refValue(leafAsRoot))},
      {"root kind as a double",
       sessionReply(V("tok"), scopeValue(), V(false),
                    map({{"kind", V(3.0)}, {"bytes", V(277)}, {"sha256", V(std::string(64, 'f'))}}))},
      {"root not a map", sessionReply(V("tok"), scopeValue(), V(false), V("root"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.answerValue(editor(), "prepareAnnotationObjects", c.reply);
    EXPECT_EQ(outcomeOf(preparing()), "FormatException: Invalid native annotation storage session");
  }
  // A 128-character token and a null root are fine.
  engine.answerValue(editor(), "prepareAnnotationObjects",
                     V(codecMap({{"token", V(std::string(128, 't'))}, {"scope", scopeValue()},
                                 {"hasLegacyRecovery", V(false)}, {"root", V()}})));
  EXPECT_EQ(outcomeOf(preparing()), "ok");
  // A failure of the call itself passes through unchanged.
  engine.fail(editor(), "prepareAnnotationObjects", "quillary_error", "Desktop annotation storage already prepared");
  EXPECT_EQ(outcomeOf(preparing()), "PlatformException: Desktop annotation storage already prepared");
}

// A session belongs to the generation it was prepared in. A newer preparation, a close and a
// dispose each end that generation, and the old session then refuses its own calls.
TEST_F(ControllerObjectsTest, ANewerPreparationCloseOrDisposeRetiresTheSession) {
  const Session first = prepare();
  const Session second = prepare();
  // The first session is retired although nobody told it so: preparing the second was enough.
  EXPECT_TRUE(first->isRetired());
  const std::string retired = "StateError: Annotation native storage session is retired";
  EXPECT_EQ(outcomeOf(first->readJournal()), retired);
  EXPECT_EQ(outcomeOf(first->containsVerified(leafRef)), retired);
  // Both refusals are made locally. The second prepare() cleared the record, so the sum covers
  // just the two calls on the retired session.
  EXPECT_EQ(sent("readObjectSyncJournal") + sent("containsAnnotationObject"), 0u);

  engine.answerValue(editor(), "close", V());
  talvo::testing::runTask(controller->close());
  EXPECT_EQ(outcomeOf(second->readJournal()), retired);

  const Session third = prepare();
  controller->dispose();
  // After a dispose the session still gives its own retirement message, not the controller's
  // "disposed" one. The input is a valid journal, so retirement is the only reason to refuse it.
  EXPECT_EQ(outcomeOf(third->writeJournal("j")), retired);
  EXPECT_EQ(sent("writeObjectSyncJournal"), 0u);
}

// The generation is checked again once the engine has replied. Without that second check, a caller
// would receive a session that was already out of date when it arrived.
TEST_F(ControllerObjectsTest, APreparationOvertakenWhileWaitingIsRetired) {
  const std::string retired = "StateError: Annotation storage preparation was retired";
  // A "close" answered while the preparation waits.
  engine.hold(editor(), "prepareAnnotationObjects");
  // Keeps the running preparation so that the test can act while it waits and collect its outcome
  // afterwards.
  talvo::SharedTask<Session> waiting(preparing());
  // The close must fall between the request and its reply. Going on before the request has reached
  // the engine would test a different order of events.
  ASSERT_TRUE(talvo::testing::runTask(waitUntilWaiting("prepareAnnotationObjects")));
  engine.answerValue(editor(), "close", V());
  talvo::testing::runTask(controller->close());
  // The reply itself is valid, so the refusal can only come from the close that happened
  // meanwhile.
  engine.release(editor(), "prepareAnnotationObjects", vexa::MethodReply::Success(sessionReply()));
  EXPECT_EQ(outcomeOf(waiting.toTask()), retired);

  // A second preparation started meanwhile: the first is refused, the second stands.
  talvo::SharedTask<Session> older(preparing());
  ASSERT_TRUE(talvo::testing::runTask(waitUntilWaiting("prepareAnnotationObjects")));
  talvo::SharedTask<Session> newer(preparing());
  // Both requests must be waiting before either is answered, otherwise the older one could finish
  // before the newer one overtakes it.
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return engine.waiting(editor(), "prepareAnnotationObjects") == 2; }));
  // One release per waiting call. The two replies are equal, so the outcomes differ only through
  // the generation each preparation was started in.
  engine.release(editor(), "prepareAnnotationObjects", vexa::MethodReply::Success(sessionReply()));
  engine.release(editor(), "prepareAnnotationObjects", vexa::MethodReply::Success(sessionReply()));
  EXPECT_EQ(outcomeOf(older.toTask()), retired);
  EXPECT_EQ(outcomeOf(newer.toTask()), "ok");

  // Disposed while waiting.
  talvo::SharedTask<Session> disposed(preparing());
  ASSERT_TRUE(talvo::testing::runTask(waitUntilWaiting("prepareAnnotationObjects")));
  controller->dispose();
  engine.release(editor(), "prepareAnnotationObjects", vexa::MethodReply::Success(sessionReply()));
  EXPECT_EQ(outcomeOf(disposed.toTask()), retired);
}

// Session commands bypass both the controller's command hook and its state handling. Each one adds
// the session's token and scope to its own arguments.
TEST_F(ControllerObjectsTest, CommandsCarryTokenAndScopeOnTheRawChannel) {
  int hooked = 0;
  // Returning no task lets a command go on as usual, so the hook only counts. The count must still
  // be 0 after all nine commands.
  controller->setCommandHook([&](const std::string&, const vexa::EncodableValue&)
                                 -> std::optional<QCoro::Task<vexa::EncodableValue>> {
    ++hooked;
    return std::nullopt;
  });
  const Session session = prepare();
  engine.answerValue(editor(), "containsAnnotationObject", V(true));
  engine.answerValue(editor(), "readAnnotationObject", bytesValue(rootObject));
  engine.answerValue(editor(), "readObjectSyncJournal", bytesValue("journal"));
  engine.answerValue(editor(), "retainRecoveriesFrom", refValue(rootRef));
  engine.answerValue(editor(), "retainLegacyRecovery", refValue(rootRef));
  // A map reply is not taken as the editor's state.
  engine.answerValue(editor(), "pinAnnotationCandidate", map({{"isOpen", V(true)}}));

  // The commands run in the order of the expected table below, which is compared index by index. A
  // command added or moved here needs the same change there. Validate, import and journal write
  // have no reply scripted and still end in "ok".
  EXPECT_EQ(outcomeOf(session->validateCheckpoint(rootRef)), "ok");
  EXPECT_EQ(outcomeOf(session->importVerified(leafRef, leaf)), "ok");
  EXPECT_TRUE(talvo::testing::runTask(session->containsVerified(leafRef)));
  EXPECT_EQ(outcomeOf(session->pinCheckpoint(rootRef)), "ok");
  EXPECT_EQ(talvo::testing::runTask(session->readObject(rootRef)), rootObject);
  EXPECT_EQ(talvo::testing::runTask(session->readJournal()), QByteArray("journal"));
  EXPECT_EQ(outcomeOf(session->writeJournal("journal")), "ok");
  EXPECT_EQ(talvo::testing::runTask(session->retainRecoveriesFrom(rootRef)), rootRef);
  EXPECT_EQ(talvo::testing::runTask(session->retainLegacyRecovery("archive")), rootRef);
  EXPECT_EQ(hooked, 0);
  // The pin was answered with a map saying isOpen is true. Had that reply been taken as editor
  // state, this would now be true.
  EXPECT_FALSE(controller->value().isOpen);
  EXPECT_TRUE(engine.schemaViolations().empty());

  const V token("tok");
  const V scope = scopeValue();
  // Adds the session's token and scope to a command's own entries, so the table lists only what
  // differs between commands.
  const auto with = [&](Entries extra) {
    auto entries = codecMap(extra);
    entries[V("token")] = token;
    entries[V("scope")] = scope;
    return V(std::move(entries));
  };
  const struct {
    const char* method;
    V argument;
  } expected[] = {
      {"validateAnnotationCandidate", with({{"reference", refValue(rootRef)}})},
      {"importAnnotationObject", with({{"reference", refValue(leafRef)}, {"bytes", bytesValue(leaf)}})},
      {"containsAnnotationObject", with({{"reference", refValue(leafRef)}})},
      {"pinAnnotationCandidate", with({{"reference", refValue(rootRef)}})},
      {"readAnnotationObject", with({{"reference", refValue(rootRef)}})},
      {"readObjectSyncJournal", with({})},
      {"writeObjectSyncJournal", with({{"bytes", bytesValue("journal")}})},
      {"retainRecoveriesFrom", with({{"reference", refValue(rootRef)}})},
      {"retainLegacyRecovery", with({{"bytes", bytesValue("archive")}})},
  };
  // Has to stop the test on a mismatch, because the loop below indexes the calls by the table's
  // length. It also catches any extra call.
  ASSERT_EQ(engine.calls().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].method);
    EXPECT_EQ(engine.calls()[i].method, expected[i].method);
    EXPECT_TRUE(sameNativeValue(engine.calls()[i].argument, expected[i].argument));
  }
}

TEST_F(ControllerObjectsTest, BadInputIsRefusedBeforeTheEngineSeesACall) {
  const Session session = prepare();
  // Kind and size are right and only the letter case of the hash is wrong.
  const QuillaryObjectRef upper{1, leafRef.bytes, leafRef.sha256.toUpper()};
  // A sound object under its own correct address, so the foreign scope is the only thing wrong
  // with the import.
  const QByteArray otherScopeLeaf =
      objectBytes({.scope = {QString(64, u'e'), QString(64, u'b'), QString(64, u'c')}});
  const std::string badRef = "FormatException: Invalid annotation object reference";
  // The sizes lie just outside the limits: a journal may have 1 to 8192 bytes, so 0 and 8193 fail,
  // and a legacy recovery may have up to 16 * 1024 * 1024 = 16777216 bytes, so 16777217 fails.
  const struct {
    const char* name;
    std::function<std::string()> run;
    std::string outcome;
  } cases[] = {
      {"journal of 0 bytes", [&] { return outcomeOf(session->writeJournal("")); },
       "ArgumentError: Invalid object journal size"},
      {"journal of 8193 bytes", [&] { return outcomeOf(session->writeJournal(QByteArray(8193, 'j'))); },
       "ArgumentError: Invalid object journal size"},
      {"import one byte short", [&] { return outcomeOf(session->importVerified(leafRef, leaf.chopped(1))); },
       "FormatException: Invalid imported object size"},
      {"import of another scope's object",
       [&] { return outcomeOf(session->importVerified(addressOf(otherScopeLeaf, 1), otherScopeLeaf)); },
       "FormatException: Annotation object integrity or scope mismatch"},
      {"import under a wrong address",
       [&] { return outcomeOf(session->importVerified({1, leafRef.bytes, QString(64, u'0')}, leaf)); },
       "FormatException: Annotation object address mismatch"},
      {"upper-case reference", [&] { return outcomeOf(session->containsVerified(upper)); }, badRef},
      {"leaf as checkpoint", [&] { return outcomeOf(session->validateCheckpoint(leafRef)); }, badRef},
      {"leaf pinned", [&] { return outcomeOf(session->pinCheckpoint(leafRef)); }, badRef},
      {"leaf retained", [&] { return outcomeOf(session->retainRecoveriesFrom(leafRef)); }, badRef},
      {"empty legacy recovery", [&] { return outcomeOf(session->retainLegacyRecovery("")); },
       "ArgumentError: Invalid legacy recovery size"},
      {"legacy recovery past 16 MiB",
       [&] { return outcomeOf(session->retainLegacyRecovery(QByteArray(16777217, 'a'))); },
       "ArgumentError: Invalid legacy recovery size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares only the start of the outcome, so a message may carry further detail after the
    // listed text.
    EXPECT_TRUE(startsWith(c.run(), c.outcome));
  }
  EXPECT_TRUE(engine.calls().empty());
}

TEST_F(ControllerObjectsTest, BadRepliesAreRefusedAfterTheCall) {
  const Session session = prepare();
  // A valid root object with different content. Its case below asks for it by its true size but
  // with rootRef's hash, so the size check passes and the address check has to catch it.
  const QByteArray foreignRoot = objectBytes({.kind = 3, .payload = "x"});
  const struct {
    const char* name;
    const char* method;
    V reply;
    std::function<std::string()> run;
    std::string outcome;
  } cases[] = {
      {"presence not boolean", "containsAnnotationObject", V(1),
       [&] { return outcomeOf(session->containsVerified(leafRef)); },
       "FormatException: Invalid native annotation object presence"},
      {"object one byte short", "readAnnotationObject", bytesValue(rootObject.chopped(1)),
       [&] { return outcomeOf(session->readObject(rootRef)); },
       "FormatException: Invalid native annotation object size"},
      {"object not bytes", "readAnnotationObject", V("object"),
       [&] { return outcomeOf(session->readObject(rootRef)); },
       "FormatException: Invalid native annotation object size"},
      {"another object of the same size", "readAnnotationObject", bytesValue(foreignRoot),
       [&] { return outcomeOf(session->readObject({3, foreignRoot.size(), rootRef.sha256})); },
       "FormatException: Annotation object address mismatch"},
      {"journal of 8193 bytes", "readObjectSyncJournal", bytesValue(QByteArray(8193, 'j')),
       [&] { return outcomeOf(session->readJournal()); },
       "FormatException: Invalid annotation object sync journal"},
      {"empty journal", "readObjectSyncJournal", bytesValue(""),
       [&] { return outcomeOf(session->readJournal()); },
       "FormatException: Invalid annotation object sync journal"},
      {"retained root not a map", "retainRecoveriesFrom", V("root"),
       [&] { return outcomeOf(session->retainRecoveriesFrom(rootRef)); },
       "FormatException: Invalid retained recovery root"},
      {"retained root of kind 2", "retainLegacyRecovery", refValue({2, 277, QString(64, u'f')}),
       [&] { return outcomeOf(session->retainLegacyRecovery("archive")); },
       "FormatException: Invalid annotation object reference"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripted just before the run, since several cases answer the same method with different
    // replies.
    engine.answerValue(editor(), c.method, c.reply);
    EXPECT_EQ(c.run(), c.outcome);
  }
  // A null reply means that there is no journal and gives an empty optional, whereas a journal of
  // zero bytes was refused above.
  engine.answerValue(editor(), "readObjectSyncJournal", V());
  EXPECT_EQ(talvo::testing::runTask(session->readJournal()), std::nullopt);
  // Engine refusals pass through unchanged.
  engine.fail(editor(), "importAnnotationObject", "quillary_error", "Annotation storage session changed");
  EXPECT_EQ(outcomeOf(session->importVerified(leafRef, leaf)),
            "PlatformException: Annotation storage session changed");
}

TEST_F(ControllerObjectsTest, AReplyAfterRetirementIsRefused) {
  const Session session = prepare();
  engine.hold(editor(), "readObjectSyncJournal");
  talvo::SharedTask<std::optional<QByteArray>> reading(session->readJournal());
  ASSERT_TRUE(talvo::testing::runTask(waitUntilWaiting("readObjectSyncJournal")));
  // Retires the session while its read is still waiting. The returned session is not needed.
  prepare();
  // A journal of one byte is valid, so the refusal below comes from the retirement check made
  // after the reply.
  engine.release(editor(), "readObjectSyncJournal", vexa::MethodReply::Success(bytesValue("j")));
  EXPECT_EQ(outcomeOf(reading.toTask()), "StateError: Annotation native storage session is retired");
}

TEST_F(ControllerObjectsTest, PreviewIdentityAndPreviewOpening) {
  // ":preview:" takes 9 characters and the hash 64, so 439 + 9 + 64 = 512 is the longest identity
  // allowed. One more character in the document gives 513 and is refused below.
  EXPECT_EQ(QuillaryObjectPreview::documentId(QString(439, u'd'), rootRef).size(), 512);
  // Returns the bare message without the error type, unlike outcomeOf, so the expected texts below
  // have no prefix.
  const auto previewMessage = [&](const QString& document, const QuillaryObjectRef& root) {
    try {
      QuillaryObjectPreview::documentId(document, root);
      return std::string("ok");
    } catch (const talvo::Exception& error) {
      return error.message().toStdString();
    }
  };
  EXPECT_EQ(previewMessage(QString(440, u'd'), rootRef), "Invalid object preview identity");
  EXPECT_EQ(previewMessage("", rootRef), "Invalid object preview identity");
  EXPECT_EQ(previewMessage("d", leafRef), "Invalid annotation object reference");
  EXPECT_EQ(QuillaryObjectPreview::documentId("d", rootRef), "d:preview:" + rootRef.sha256);

  const QString previewId = QuillaryObjectPreview::documentId("d", rootRef);
  // Takes the plain document id. The opening derives the preview identity from it and from
  // rootRef, and the session must have been prepared under that derived identity.
  const auto open = [&](const Session& session, const QString& document) {
    return outcomeOf(QuillaryControllerObjectPreparation::openObjectPreview(
        *controller, "%PDF-1", document, "m", session, rootRef, "label"));
  };
  // Prepared for the plain document, not for the preview.
  const Session plain = prepare();
  EXPECT_EQ(open(plain, "d"), "ArgumentError: Annotation storage belongs to another editor identity");
  // Prepared under the right identity, but the reply reports a legacy recovery and no root, which
  // is not the state a preview may open on.
  const Session legacy = prepare(sessionReply(V("tok"), scopeValue(), V(true)), std::nullopt, previewId);
  EXPECT_EQ(open(legacy, "d"), "StateError: Object preview cache changed");
  // A well-formed root that differs from the requested one, so the refusal is about the cache
  // holding another root and not about a bad reference.
  const QuillaryObjectRef otherRoot{3, 300, QString(64, u'e')};
  const Session moved =
      prepare(sessionReply(V("tok"), scopeValue(), V(false), refValue(otherRoot)), std::nullopt, previewId);
  EXPECT_EQ(open(moved, "d"), "StateError: Object preview cache changed");
  EXPECT_EQ(sent("open"), 0u);

  // Right identity, no legacy recovery and the requested root: the one combination here that
  // opens.
  const Session preview =
      prepare(sessionReply(V("tok"), scopeValue(), V(false), refValue(rootRef)), std::nullopt, previewId);
  engine.answerValue(editor(), "open", map({{"isOpen", V(true)}, {"readOnlyPreview", V(true)}}));
  EXPECT_EQ(open(preview, "d"), "ok");
  // Unlike the session commands, the reply to "open" does become the controller's state.
  EXPECT_TRUE(controller->value().isOpen);
  EXPECT_TRUE(sameNativeValue(
      lastArgument("open"),
      map({{"bytes", bytesValue("%PDF-1")}, {"memberId", V("m")}, {"documentId", V(previewId.toStdString())},
           {"annotationObjects", map({{"token", V("tok")}, {"scope", scopeValue()}})},
           {"initialObjectRoot", refValue(rootRef)}, {"readOnlyPreview", V(true)},
           {"requiresReauthorization", V(true)}, {"watermarkLabel", V("label")}})));
}

// The storage sends the digest it last learned as "expectedDigest", which lets a write name the
// journal it means to replace. It can only do so after a successful read, so earlier writes are
// refused.
TEST_F(ControllerObjectsTest, LegacyJournalStorageReadsBeforeItWritesAndChecksReplies) {
  const Session session = prepare();
  const auto storage = session->legacySyncStorage();
  const std::string unread = "StateError: Read the original journal before migration";
  EXPECT_EQ(outcomeOf(storage->write("journal")), unread);
  EXPECT_EQ(sent("writeLegacySyncJournal"), 0u);

  // Bytes and digest must be both present or both null, and a reply that is no map at all is not
  // read as "no journal".
  const struct {
    const char* name;
    V reply;
  } bad[] = {
      {"bytes without digest", map({{"bytes", bytesValue("j")}})},
      {"digest without bytes", map({{"digest", V(kDigest.toStdString())}})},
      {"upper-case digest", map({{"bytes", bytesValue("j")}, {"digest", V(kDigest.toUpper().toStdString())}})},
      {"empty bytes", map({{"bytes", bytesValue("")}, {"digest", V(kDigest.toStdString())}})},
      {"not a map", V()},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    engine.answerValue(editor(), "readLegacySyncJournal", c.reply);
    EXPECT_EQ(outcomeOf(storage->read()), "FormatException: Invalid legacy migration journal");
  }
  // None of the failed reads may count as having read the journal, so writing is still refused.
  EXPECT_EQ(outcomeOf(storage->write("journal")), unread);

  // No journal yet: the write expects none, then the receipt's digest.
  engine.answerValue(editor(), "readLegacySyncJournal", map({{"bytes", V()}, {"digest", V()}}));
  EXPECT_EQ(talvo::testing::runTask(storage->read()), std::nullopt);
  // An empty journal is refused with the same message even though the read has succeeded. The
  // refusal leaves the storage usable, as the next write shows.
  EXPECT_EQ(outcomeOf(storage->write("")), unread);
  engine.answerValue(editor(), "writeLegacySyncJournal", V(kDigest.toStdString()));
  EXPECT_EQ(outcomeOf(storage->write("first")), "ok");
  const QString next(64, u'e');
  engine.answerValue(editor(), "writeLegacySyncJournal", V(next.toStdString()));
  EXPECT_EQ(outcomeOf(storage->write("second")), "ok");
  const auto writes = engine.callsTo("writeLegacySyncJournal");
  // Counts only the two accepted writes, so the refused ones sent nothing.
  ASSERT_EQ(writes.size(), 2u);
  // The chain is: the read found no journal, so the first write expects null; its receipt is
  // kDigest, so the second write expects kDigest.
  EXPECT_TRUE(expectedOf(writes[0].argument).IsNull());
  EXPECT_TRUE(sameNativeValue(expectedOf(writes[1].argument), V(kDigest.toStdString())));
  EXPECT_TRUE(engine.schemaViolations().empty());

  // A receipt that is not a digest is refused, because the next write would have to send it as its
  // expected digest.
  engine.answerValue(editor(), "writeLegacySyncJournal", V("receipt"));
  EXPECT_EQ(outcomeOf(storage->write("third")), "FormatException: Invalid legacy journal receipt");
}

TEST_F(ControllerObjectsTest, ControllerJournalStorageReadsBeforeItWrites) {
  // Works on the controller directly: no session is prepared in this test, and the same rule of
  // reading first applies.
  QuillaryControllerSyncStorage storage(*controller);
  EXPECT_EQ(outcomeOf(storage.write("journal")), "StateError: Read sync history before writing");
  EXPECT_TRUE(engine.calls().empty());
  engine.answerValue(editor(), "readSyncJournal", map({{"bytes", V()}, {"digest", V()}}));
  EXPECT_EQ(talvo::testing::runTask(storage.read()), std::nullopt);
  // One scripted receipt serves both writes. The second write is told apart by its expected
  // digest, which is the receipt of the first.
  engine.answerValue(editor(), "writeSyncJournal", V(kDigest.toStdString()));
  EXPECT_EQ(outcomeOf(storage.write("first")), "ok");
  EXPECT_EQ(outcomeOf(storage.write("second")), "ok");
  const auto writes = engine.callsTo("writeSyncJournal");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_TRUE(expectedOf(writes[0].argument).IsNull());
  EXPECT_TRUE(sameNativeValue(expectedOf(writes[1].argument), V(kDigest.toStdString())));
}

}  // namespace
}  // namespace quillary_vexa::testing_support
