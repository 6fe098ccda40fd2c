/*
 * Takes editors through the order that object storage demands: prepare to get a token, hand that
 * token and its scope to "open" or to a storage operation, close, and prepare again before
 * reopening. The fixture builds these arguments from one PDF, so a test can change a single part
 * and see which check answers. What was written is judged by counting sealed files and by
 * reopening. Most steps go through the plugin's method calls; one test hands jobs straight to the
 * worker.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "desktop/sha256.h"
#include "document/tests/test_pdf.h"
#include "drawing/store/annotation_object.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/engine_codec.h"
#include "vexa_windows/editor_jobs.h"
#include "vexa_windows/tests/editor_commands_support.h"

// Annotation object storage over the real engine: the prepared storage, object-mode open and
// close, the storage operations under their token, and what a preview and shutdown store.
namespace quillary::vexa_windows {
namespace {

using namespace testing;

using Bytes = std::vector<uint8_t>;

// Each test gets its own PDF bytes, and the argument builders below derive their hashes from them,
// so preparation, open and storage operations agree unless a test swaps a part.
class StorageCommands : public EditorCommandsTest {
 protected:
  StorageCommands() : pdf(desktop::testing::makeTestPdf({{}})) {}

  // `document` fills the 64-character document entry, so scope('9') differs from the default there
  // and nowhere else. `source` must be the hash of the bytes sent along, because preparation
  // compares the two.
  EncodableValue scope(char document = '1') const {
    return EncodableMap{{"document", std::string(64, document)},
                        {"source", sha256Hex(pdf)},
                        {"legacy", std::string(64, '2')}};
  }

  // The document id is separate from the scope: "document-1" and "document-2" can share one scope
  // and still have storages of their own. `of` is a parameter so that a test can send a scope that
  // does not fit the bytes.
  EncodableValue prepareArguments(const std::string& documentId, EncodableValue of) const {
    return EncodableMap{{"bytes", pdf},
                        {"memberId", "member-1"},
                        {"documentId", documentId},
                        {"scope", std::move(of)}};
  }

  // Prepares storage and answers its token.
  std::string prepare(int64_t editor, const std::string& documentId = "document-1") {
    // Each call overwrites `lastPrepared`, so a root needed later must be copied out before the
    // next preparation. A reply without a token gives an empty string, and the EXPECT has by then
    // marked a failure.
    const MethodReply prepared = call(editor, "prepareAnnotationObjects",
                                      prepareArguments(documentId, scope()));
    EXPECT_TRUE(prepared.isSuccess()) << ::testing::PrintToString(prepared);
    lastPrepared = prepared.value;
    const auto* token = std::get_if<std::string>(&at(prepared.value, "token"));
    return token ? *token : std::string();
  }

  // `documentId` has to be the one that was prepared; the second store's tests pass "document-2"
  // for that reason.
  EncodableValue openObjects(const std::string& token, EncodableMap extra = {},
                             const std::string& documentId = "document-1") const {
    EncodableMap map{{"bytes", pdf},
                     {"memberId", "member-1"},
                     {"documentId", documentId},
                     {"annotationObjects", EncodableMap{{"token", token}, {"scope", scope()}}}};
    // Assignment replaces a key that is already there, which is how a test swaps the whole
    // "annotationObjects" entry for a wrong one.
    for (auto& [key, value] : extra) map[key] = value;
    return map;
  }

  // Takes the scope as an argument for the tests that send a wrong one; the overload below fills
  // in the fixture's own.
  static EncodableValue storage(const std::string& token, EncodableValue of,
                                EncodableMap extra = {}) {
    EncodableMap map{{"token", token}, {"scope", std::move(of)}};
    for (auto& [key, value] : extra) map[key] = value;
    return map;
  }
  EncodableValue storage(const std::string& token, EncodableMap extra = {}) const {
    return storage(token, scope(), std::move(extra));
  }

  // Two drawings on page 1, as the legacy preparation turns older notes into a snapshot.
  Bytes twoDrawings(int64_t editor) {
    // This yields the snapshot bytes without preparing storage or opening a document, so it can
    // run before `prepare`. The tests pass the result as "initialSnapshot".
    const MethodReply prepared = call(editor, "prepareLegacyInk", legacyRequest(pdf, twoNotes()));
    EXPECT_TRUE(prepared.isSuccess()) << ::testing::PrintToString(prepared);
    const auto* bytes = std::get_if<Bytes>(&prepared.value);
    return bytes ? *bytes : Bytes();
  }

  // Runs one command job on the editor's worker as admission would hand it over, without the
  // platform thread's gates, so that the worker's own refusals can be seen.
  MethodReply runOnWorker(int64_t editor, const std::string& name, EncodableValue argument) {
    const std::shared_ptr<Editor>& target = plugin->editorsForTesting().at(editor);
    // The callbacks share ownership of the answer. If the wait below times out and the job answers
    // later, they still write to live memory instead of this function's stack.
    auto answer = std::make_shared<std::optional<MethodReply>>();
    CommandJob job;
    job.editor = target;
    job.name = name;
    job.argument = std::move(argument);
    job.result = std::make_shared<vexa::MethodResultFunctions>(
        [answer](const EncodableValue& value) { *answer = MethodReply::Success(value); },
        [answer](const std::string& code, const std::string& message, const EncodableValue&) {
          *answer = MethodReply::Error(code, message);
        },
        nullptr);
    // Admission is skipped, so the epoch and the kind flags are filled in by hand. Names other
    // than the two below leave both flags false.
    job.epoch = target->sessionEpoch();
    job.kind.isOpen = name == "open";
    job.kind.isPrepare = name == "prepareAnnotationObjects";
    target->executorForTesting().submit(std::move(job));
    // A job that does not answer within 20 seconds becomes the error "no answer", which fails the
    // caller's comparison instead of hanging the test.
    runEventsUntil([&] { return answer->has_value(); }, std::chrono::seconds(20));
    return answer->value_or(MethodReply::Error("no answer"));
  }

  // Comparing this count before and after a step shows whether the step stored something new.
  size_t sealedFiles() const { return filesEndingWith(".sealed").size(); }

  Bytes pdf;
  EncodableValue lastPrepared;
};

// The fields each operation takes besides its token and scope.
EncodableMap operationFields(const std::string& name, const EncodableValue& reference,
                             const Bytes& bytes) {
  // Names found in neither group, such as "readObjectSyncJournal", get an empty map.
  // "importAnnotationObject" is in both and gets the bytes as well as the reference.
  EncodableMap fields;
  if (name == "importAnnotationObject" || name == "writeObjectSyncJournal" ||
      name == "writeLegacySyncJournal" || name == "retainLegacyRecovery") {
    fields[EncodableValue("bytes")] = bytes;
  }
  // The key is present with a null value, which tells the command that no journal is expected to
  // exist yet.
  if (name == "writeLegacySyncJournal") fields[EncodableValue("expectedDigest")] = EncodableValue();
  const bool readsReference = name == "readAnnotationObject" ||
                              name == "containsAnnotationObject" ||
                              name == "importAnnotationObject" ||
                              name == "pinAnnotationCandidate" ||
                              name == "validateAnnotationCandidate" ||
                              name == "retainRecoveriesFrom";
  if (readsReference) fields[EncodableValue("reference")] = reference;
  return fields;
}

// The size of 300 agrees with the 300 bytes the stale-token test sends, so an import is consistent
// in length and is refused for its token or scope.
const EncodableMap kSomeReference{{"kind", int32_t{1}},
                                  {"bytes", int32_t{300}},
                                  {"sha256", std::string(64, 'a')}};

TEST_F(StorageCommands, ObjectModeOpensClosesAndNeedsANewPreparationToReopen) {
  const int64_t editor = createEditor();
  const Bytes initial = twoDrawings(editor);
  const std::string token = prepare(editor);
  EXPECT_EQ(keysOf(lastPrepared),
            (std::set<std::string>{"token", "scope", "root", "hasLegacyRecovery"}));
  EXPECT_TRUE(isLowerHexDigest(token)) << token;
  EXPECT_EQ(at(lastPrepared, "scope"), scope());
  // A null root means that no objects have been stored for this document yet.
  EXPECT_EQ(at(lastPrepared, "root"), EncodableValue());
  EXPECT_EQ(at(lastPrepared, "hasLegacyRecovery"), EncodableValue(false));
  // The refusal leaves the first preparation in force; its token still opens the document below.
  EXPECT_EQ(call(editor, "prepareAnnotationObjects", prepareArguments("document-1", scope())),
            quillaryError("Annotation storage already preparing or open"));

  // The prepared storage must be named exactly, or not be passed by.
  struct Row {
    const char* what;
    EncodableValue argument;
    const char* message;
  };
  // Each row goes wrong in one way. The first two name no prepared storage at all; the others name
  // it with an extra key, a different scope or a different token.
  const std::vector<Row> refused = {
      {"recovery-file mode", openArguments(), "Explicit annotation storage preparation required"},
      {"only legacy additions", openArguments("document-1", {{"legacyAdditions", Bytes{1}}}),
       "Explicit annotation storage preparation required"},
      {"a third key",
       openObjects(token, {{"annotationObjects",
                            EncodableMap{{"token", token}, {"scope", scope()}, {"extra", true}}}}),
       "Prepared annotation storage changed"},
      {"another scope",
       openObjects(token, {{"annotationObjects",
                            EncodableMap{{"token", token}, {"scope", scope('9')}}}}),
       "Prepared annotation storage changed"},
      {"another token", openObjects(std::string(64, 'f')), "Prepared annotation storage changed"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(call(editor, "open", row.argument), quillaryError(row.message));
    // A refused open must use up neither the editor nor the storage: after these five refusals the
    // same token opens the document.
    EXPECT_EQ(at(pushes.back(), "isOpen"), EncodableValue(false));
  }

  const MethodReply opened =
      call(editor, "open", openObjects(token, {{"initialSnapshot", initial}}));
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  EXPECT_EQ(at(opened.value, "isOpen"), EncodableValue(true));
  EXPECT_EQ(at(opened.value, "strokes"), EncodableValue(int64_t{2}));
  // The plain journal command belongs to recovery-file mode and is refused once a document is open
  // on objects.
  EXPECT_EQ(call(editor, "readSyncJournal"),
            quillaryError("Use the prepared original/object sync journal adapter"));
  const MethodReply checkpoint = call(editor, "checkpoint");
  ASSERT_TRUE(checkpoint.isSuccess()) << ::testing::PrintToString(checkpoint);
  const auto& reference = std::get<Bytes>(at(checkpoint.value, "bytes"));
  // In object mode the checkpoint bytes begin with this eight-character tag, so they hold a
  // reference to stored objects.
  EXPECT_EQ(std::string(reference.begin(), reference.begin() + 8), "QLRYREF1");
  // Taking a checkpoint adds no revision.
  EXPECT_EQ(at(checkpoint.value, "revision"), at(opened.value, "revision"));
  // The storage operations serve the open document's storage too.
  EXPECT_EQ(call(editor, "readObjectSyncJournal", storage(token)), MethodReply::Success());
  // Closing ends the token's life. The stored objects stay, as the next preparation shows.
  ASSERT_TRUE(call(editor, "close").isSuccess());

  // "close" let the storage go with the document.
  EXPECT_EQ(call(editor, "readObjectSyncJournal", storage(token)),
            quillaryError("Desktop session not open"));
  EXPECT_EQ(call(editor, "open", openObjects(token)),
            quillaryError("Prepared annotation storage changed"));
  const std::string renewed = prepare(editor);
  EXPECT_NE(renewed, token);
  // The root is now a reference of three entries, "kind", "bytes" and "sha256", where the first
  // preparation gave null.
  EXPECT_EQ(std::get<EncodableMap>(at(lastPrepared, "root")).size(), 3u);
  // The old token meets a different message than before, because a storage exists again and the
  // token is not its own.
  EXPECT_EQ(call(editor, "readObjectSyncJournal", storage(token)),
            quillaryError("Annotation storage session changed"));
  const MethodReply reopened = call(editor, "open", openObjects(renewed));
  ASSERT_TRUE(reopened.isSuccess()) << ::testing::PrintToString(reopened);
  // No initial snapshot is passed this time, so both drawings must come from the objects stored
  // before the close.
  EXPECT_EQ(at(reopened.value, "restoredFrom"), EncodableValue("local"));
  EXPECT_EQ(at(reopened.value, "strokes"), EncodableValue(int64_t{2}));
  ASSERT_TRUE(call(editor, "close").isSuccess());
}

TEST_F(StorageCommands, EveryOperationRefusesAStaleTokenOrScope) {
  const int64_t editor = createEditor();
  const std::string token = prepare(editor);
  const char* const names[] = {
      "readLegacySyncJournal",  "writeLegacySyncJournal", "readObjectSyncJournal",
      "writeObjectSyncJournal", "retainLegacyRecovery",   "retainRecoveriesFrom",
      "readAnnotationObject",   "containsAnnotationObject", "importAnnotationObject",
      "pinAnnotationCandidate", "validateAnnotationCandidate"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // The fields are those the operation takes, so that a missing one is not the reason for the
    // refusal.
    const EncodableMap fields = operationFields(name, kSomeReference, Bytes(300, 1));
    // First a wrong token with the right scope, then the right token with a wrong scope: either
    // mismatch alone is enough.
    EXPECT_EQ(call(editor, name, storage(std::string(64, 'f'), fields)),
              quillaryError("Annotation storage session changed"));
    EXPECT_EQ(call(editor, name, storage(token, scope('9'), fields)),
              quillaryError("Annotation storage session changed"));
  }
  // The journal may hold 8192 bytes. One more is refused, and exactly 8192 is stored and read back
  // unchanged.
  EXPECT_EQ(call(editor, "writeObjectSyncJournal", storage(token, {{"bytes", Bytes(8193, 1)}})),
            quillaryError("Quillary command byte payload exceeds limits"));
  EXPECT_EQ(call(editor, "writeObjectSyncJournal", storage(token, {{"bytes", Bytes(8192, 1)}})),
            MethodReply::Success());
  EXPECT_EQ(call(editor, "readObjectSyncJournal", storage(token)),
            MethodReply::Success(Bytes(8192, 1)));
}

TEST_F(StorageCommands, ASourceThatIsNotTheScopesKeepsNoStorage) {
  const int64_t editor = createEditor();
  EncodableMap otherSource = std::get<EncodableMap>(scope());
  // The hash is well formed but belongs to a different PDF than the bytes sent with it.
  otherSource[EncodableValue("source")] = sha256Hex(testPdf());
  EXPECT_EQ(call(editor, "prepareAnnotationObjects", prepareArguments("document-1", otherSource)),
            quillaryError("Annotation source hash changed"));
  EXPECT_TRUE(recoveryFiles().empty());
  // Nothing was kept: recovery-file mode opens, and the storage operations find no storage.
  EXPECT_EQ(call(editor, "readObjectSyncJournal", storage(std::string(64, 'f'))),
            quillaryError("Desktop session not open"));
  // Had the preparation left a storage behind, this plain open would be refused with "Explicit
  // annotation storage preparation required".
  EXPECT_TRUE(call(editor, "open", openArguments()).isSuccess());
}

TEST_F(StorageCommands, TheWorkerRefusesASecondSessionOrPreparationAndKeepsTheFirst) {
  const int64_t editor = createEditor();
  const std::string token = prepare(editor);
  // The message differs from the one `call` gets for a second preparation, which shows that the
  // worker makes a check of its own behind the platform thread's.
  EXPECT_EQ(runOnWorker(editor, "prepareAnnotationObjects", prepareArguments("document-2", scope())),
            quillaryError("Desktop annotation storage already prepared"));
  // The token still works, so the refused preparation of "document-2" did not replace the storage
  // of "document-1".
  ASSERT_TRUE(call(editor, "open", openObjects(token)).isSuccess());
  EXPECT_EQ(runOnWorker(editor, "open", openObjects(token)),
            quillaryError("Desktop session already open"));
  EXPECT_EQ(runOnWorker(editor, "prepareAnnotationObjects", prepareArguments("document-2", scope())),
            quillaryError("Desktop annotation storage already prepared"));
  // The journal read shows that the first storage is still served, and the state shows that its
  // document is still open.
  EXPECT_EQ(call(editor, "readObjectSyncJournal", storage(token)), MethodReply::Success());
  EXPECT_EQ(at(call(editor, "cancelGesture").value, "isOpen"), EncodableValue(true));
}

TEST_F(StorageCommands, NeitherAFailedOpenNorACloseOfASuspendedDocumentBlocksTheNextPreparation) {
  const int64_t editor = createEditor();
  ASSERT_TRUE(call(editor, "open", openArguments()).isSuccess());
  ASSERT_TRUE(call(editor, "accessSuspended", true).isSuccess());
  const MethodReply closed = call(editor, "close");
  ASSERT_TRUE(closed.isSuccess()) << ::testing::PrintToString(closed);
  // The suspension ends with the document and is not carried over to the next one.
  EXPECT_EQ(at(closed.value, "accessSuspended"), EncodableValue(false));
  const std::string token = prepare(editor);
  ASSERT_FALSE(token.empty());
  // Here a storage was prepared but no document opened. Closing succeeds and drops the storage, so
  // its token is refused in the next open.
  ASSERT_TRUE(call(editor, "close").isSuccess());

  EXPECT_EQ(call(editor, "open", openObjects(token)),
            quillaryError("Prepared annotation storage changed"));
  // The failed open must leave nothing marked as preparing or open, or this preparation would be
  // refused.
  EXPECT_FALSE(prepare(editor).empty());
}

// Each object reachable from `root`, children before their parents, as one store's reads give
// them.
std::vector<std::pair<EncodableMap, Bytes>> objectGraph(
    const std::function<Bytes(const EncodableMap&)>& read, const EncodableMap& root,
    const drawing::AnnotationObjectScope& scope) {
  // The walk adds an object after all its children. If a root R has children A and B that both
  // refer to C, the result is C, A, B, R. The first entry thus has no children and the last is the
  // root, which the import test relies on.
  std::vector<std::pair<EncodableMap, Bytes>> graph;
  // A std::function is needed because the lambda calls itself through this variable.
  std::function<void(const drawing::AnnotationObjectRef&)> visit =
      [&](const drawing::AnnotationObjectRef& ref) {
        const EncodableMap map = std::get<EncodableMap>(encodeObjectRef(ref));
        // An object reached through a second parent is skipped here, so it is read and listed
        // once.
        for (const auto& [seen, bytes] : graph) {
          if (seen == map) return;
        }
        Bytes bytes = read(map);
        for (const auto& child : drawing::decodeAnnotationObject(bytes, ref, scope).children) {
          visit(child);
        }
        // The bytes are moved last because decoding the children still needs them.
        graph.emplace_back(map, std::move(bytes));
      };
  // The map carries both numbers as int32_t, while the object reference wants narrower or unsigned
  // types, hence the casts.
  const auto kind = std::get<int32_t>(root.at(EncodableValue("kind")));
  const auto size = std::get<int32_t>(root.at(EncodableValue("bytes")));
  visit({static_cast<uint8_t>(kind), static_cast<uint32_t>(size),
         std::get<std::string>(root.at(EncodableValue("sha256")))});
  return graph;
}

TEST_F(StorageCommands, ObjectsReadInOneStoreImportIntoAnotherAndOpenThereAsAPreview) {
  const int64_t first = createEditor();
  const Bytes initial = twoDrawings(first);
  // The open and close exist to get the two drawings stored as objects; the preparation after them
  // then reports the root.
  ASSERT_TRUE(call(first, "open", openObjects(prepare(first), {{"initialSnapshot", initial}}))
                  .isSuccess());
  ASSERT_TRUE(call(first, "close").isSuccess());
  const std::string token = prepare(first);
  // This must be a copy, since preparing the second editor overwrites `lastPrepared`.
  const EncodableMap root = std::get<EncodableMap>(at(lastPrepared, "root"));
  EXPECT_EQ(call(first, "containsAnnotationObject", storage(token, {{"reference", root}})),
            MethodReply::Success(EncodableValue(true)));
  // The three parts repeat the values of scope(), because decoding takes the scope the objects
  // were stored under.
  const drawing::AnnotationObjectScope objectScope = {std::string(64, '1'), sha256Hex(pdf),
                                                      std::string(64, '2')};
  const auto graph = objectGraph(
      [&](const EncodableMap& reference) {
        const MethodReply read =
            call(first, "readAnnotationObject", storage(token, {{"reference", reference}}));
        EXPECT_TRUE(read.isSuccess()) << ::testing::PrintToString(read);
        return read.isSuccess() ? std::get<Bytes>(read.value) : Bytes();
      },
      root, objectScope);
  // With a single object the leaf and the root would be the same, and the address mismatch below
  // could not occur.
  ASSERT_GE(graph.size(), 2u);

  // Another document's storage holds none of them until they are imported, children first.
  const int64_t second = createEditor();
  // The scope is the same as the first editor's. The different document id is what gives this
  // storage a null root and none of the objects.
  const std::string other = prepare(second, "document-2");
  EXPECT_EQ(at(lastPrepared, "root"), EncodableValue());
  const EncodableMap& leaf = graph.front().first;
  EXPECT_EQ(call(second, "containsAnnotationObject", storage(other, {{"reference", leaf}})),
            MethodReply::Success(EncodableValue(false)));
  // The root's bytes under the leaf's address are not the leaf.
  EXPECT_EQ(call(second, "importAnnotationObject",
                 storage(other, {{"reference", leaf}, {"bytes", graph.back().second}})),
            quillaryError("Annotation object address mismatch"));
  // The refused import left nothing behind under the leaf's address.
  EXPECT_EQ(call(second, "containsAnnotationObject", storage(other, {{"reference", leaf}})),
            MethodReply::Success(EncodableValue(false)));
  // The graph's order is the import order, so each object's children are already in place when it
  // arrives.
  for (const auto& [reference, bytes] : graph) {
    ASSERT_EQ(call(second, "importAnnotationObject",
                   storage(other, {{"reference", reference}, {"bytes", bytes}})),
              MethodReply::Success());
  }
  EXPECT_EQ(call(second, "readAnnotationObject", storage(other, {{"reference", root}})),
            MethodReply::Success(graph.back().second));

  // Having every object is not enough: a candidate has to be pinned before it can be validated.
  EXPECT_EQ(call(second, "validateAnnotationCandidate", storage(other, {{"reference", root}})),
            quillaryError("Annotation candidate pin missing"));
  EXPECT_EQ(call(second, "pinAnnotationCandidate", storage(other, {{"reference", root}})),
            MethodReply::Success());
  EXPECT_EQ(call(second, "validateAnnotationCandidate", storage(other, {{"reference", root}})),
            MethodReply::Success());

  // Counted after the imports and the pin, so the preview's open, refused writes and close are all
  // that could change the number.
  const size_t filesBefore = sealedFiles();
  const MethodReply preview = call(
      second, "open",
      openObjects(other, {{"readOnlyPreview", true}, {"initialObjectRoot", root}}, "document-2"));
  ASSERT_TRUE(preview.isSuccess()) << ::testing::PrintToString(preview);
  EXPECT_EQ(at(preview.value, "readOnlyPreview"), EncodableValue(true));
  EXPECT_EQ(at(preview.value, "strokes"), EncodableValue(int64_t{2}));
  // The token is valid here, so the refusal comes from the preview itself. It also covers reading
  // the legacy journal, while reading the object journal stays allowed below.
  for (const char* name : {"writeObjectSyncJournal", "retainLegacyRecovery",
                           "retainRecoveriesFrom", "readLegacySyncJournal",
                           "writeLegacySyncJournal"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(second, name, storage(other, operationFields(name, root, Bytes{1}))),
              quillaryError("Revision preview is read-only"));
  }
  EXPECT_EQ(call(second, "readObjectSyncJournal", storage(other)), MethodReply::Success());
  EXPECT_EQ(call(second, "save"), quillaryError("Revision preview is read-only"));
  EXPECT_EQ(call(second, "checkpoint"), quillaryError("Revision preview is read-only"));
  ASSERT_TRUE(call(second, "close").isSuccess());
  EXPECT_EQ(sealedFiles(), filesBefore);
}

TEST_F(StorageCommands, NotesOfRecoveryFileModeAreFoundAndMovedIntoObjects) {
  const int64_t editor = createEditor();
  const Bytes initial = twoDrawings(editor);
  // The same PDF is used in both modes, since the later preparation must match the source the
  // notes were saved for.
  ASSERT_TRUE(call(editor, "open", openArguments("document-1", {{"bytes", pdf},
                                                                {"initialSnapshot", initial}}))
                  .isSuccess());
  const Bytes journal{4, 5, 6};
  // A null digest is accepted because this is the first journal.
  ASSERT_TRUE(call(editor, "writeSyncJournal",
                   EncodableMap{{"bytes", journal}, {"expectedDigest", EncodableValue()}})
                  .isSuccess());
  // These bytes are kept for the end of the test, where they serve as the legacy payload to
  // retain.
  const MethodReply checkpoint = call(editor, "checkpoint");
  ASSERT_TRUE(checkpoint.isSuccess());
  ASSERT_TRUE(call(editor, "close").isSuccess());

  const std::string token = prepare(editor);
  // The preparation finds the older notes but converts nothing yet: the root is still null.
  EXPECT_EQ(at(lastPrepared, "hasLegacyRecovery"), EncodableValue(true));
  EXPECT_EQ(at(lastPrepared, "root"), EncodableValue());
  EXPECT_EQ(call(editor, "readLegacySyncJournal", storage(token)),
            MethodReply::Success(EncodableMap{{"bytes", journal}, {"digest", sha256Hex(journal)}}));
  // A write must name the digest of the journal it replaces. Null claims that there is none, so it
  // is refused now that one exists, and the stored journal stays.
  EXPECT_EQ(call(editor, "writeLegacySyncJournal",
                 storage(token, {{"bytes", Bytes{7}}, {"expectedDigest", EncodableValue()}})),
            quillaryError("Original sync journal changed"));
  // With the right digest the write goes through and answers the new journal's digest, which the
  // next write would have to name.
  EXPECT_EQ(call(editor, "writeLegacySyncJournal",
                 storage(token, {{"bytes", Bytes{7}}, {"expectedDigest", sha256Hex(journal)}})),
            MethodReply::Success(EncodableValue(sha256Hex(Bytes{7}))));

  // The original notes open as the document's drawings, and a legacy payload is kept beside
  // them under a new root.
  const MethodReply opened = call(editor, "open", openObjects(token));
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  EXPECT_EQ(at(opened.value, "strokes"), EncodableValue(int64_t{2}));
  const MethodReply retained = call(
      editor, "retainLegacyRecovery", storage(token, {{"bytes", at(checkpoint.value, "bytes")}}));
  ASSERT_TRUE(retained.isSuccess()) << ::testing::PrintToString(retained);
  // The reply is itself a reference, so it can be passed straight to the check that the object is
  // stored.
  EXPECT_EQ(at(retained.value, "kind"), EncodableValue(int32_t{3}));
  EXPECT_EQ(call(editor, "containsAnnotationObject", storage(token, {{"reference", retained.value}})),
            MethodReply::Success(EncodableValue(true)));
}

TEST_F(StorageCommands, ShutdownSavesAnOpenObjectSessionButNotAPreview) {
  const int64_t editor = createEditor();
  const MethodReply opened = call(editor, "open", openObjects(prepare(editor)));
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  // Typing in a new text box is an edit that no command saves.
  const MethodReply box = call(editor, "textBox",
                               EncodableMap{{"page", int64_t{1}},
                                            {"point", EncodableList{0.2, 0.3}},
                                            {"expectedRevision", at(opened.value, "revision")}});
  ASSERT_TRUE(box.isSuccess()) << ::testing::PrintToString(box);
  // The generation from the text box reply ties the input to that draft. The edit inserts at
  // offset 0, and the selection's 5 is the length of "notes", so the caret ends up behind the
  // text.
  const MethodReply typed = call(
      editor, "desktopTextInput",
      EncodableMap{{"generation", at(box.value, "desktopDraftGeneration")},
                   {"edits", EncodableList{EncodableMap{{"range", EncodableList{int64_t{0}, int64_t{0}}},
                                                        {"text", "notes"}}}},
                   {"selection", EncodableList{int64_t{5}, int64_t{0}}}});
  ASSERT_TRUE(typed.isSuccess()) << ::testing::PrintToString(typed);
  EXPECT_EQ(at(typed.value, "saveState"), EncodableValue("pending"));
  // Counted while the typing is still pending, so a higher number after the plugin is gone means
  // that the shutdown stored it.
  const size_t openFiles = sealedFiles();
  plugin.reset();
  EXPECT_GT(sealedFiles(), openFiles);
  EXPECT_TRUE(capture.texts().empty());

  channels.clear();
  // A second plugin takes over and has to find the first one's work in the stored files alone.
  makePlugin();
  const int64_t again = createEditor();
  const std::string token = prepare(again);
  const EncodableValue root = at(lastPrepared, "root");
  // A preview needs a root to name, so the test stops here if the first session left none.
  ASSERT_FALSE(root.IsNull());
  // The root is pinned before the preview opens it.
  ASSERT_TRUE(call(again, "pinAnnotationCandidate", storage(token, {{"reference", root}})).isSuccess());
  ASSERT_TRUE(call(again, "open",
                   openObjects(token, {{"readOnlyPreview", true}, {"initialObjectRoot", root}}))
                  .isSuccess());
  const size_t previewFiles = sealedFiles();
  plugin.reset();
  // Shutting down with a preview open leaves the number of files as it was, unlike the editable
  // session above.
  EXPECT_EQ(sealedFiles(), previewFiles);
  EXPECT_TRUE(capture.texts().empty());
}

// Quick strokes on objects keep up: a commit is answered while the writer still stores its
// objects, and every storage operation waits for that store, so the sync never sees the
// annotation storage half written.
TEST_F(StorageCommands, AStrokeIsAnsweredBeforeItsObjectsAreStoredAndStorageWaitsForThem) {
  const int64_t editor = createEditor();
  const std::string token = prepare(editor);
  const MethodReply opened = call(editor, "open", openObjects(token));
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  int64_t revision = std::get<int64_t>(at(opened.value, "revision"));
  // Saving before the hold begins settles what the open left to store, so the counts below belong
  // to the strokes alone.
  ASSERT_TRUE(call(editor, "save").isSuccess());

  HeldSnapshotStores held;

  for (int64_t stroke = 1; stroke <= 3; ++stroke) {
    SCOPED_TRACE(stroke);
    // Each stroke starts from the revision that the previous commit answered. Its height moves
    // down by 0.2 each time: 0.2, 0.4, 0.6.
    const MethodReply begun = call(editor, "beginStroke",
                                   EncodableMap{{"page", int64_t{1}},
                                                {"expectedRevision", revision},
                                                {"point", EncodableList{0.1, 0.2 * double(stroke)}}});
    ASSERT_TRUE(begun.isSuccess()) << ::testing::PrintToString(begun);
    const EncodableValue id = at(begun.value, "gestureId");
    const MethodReply extended = call(
        editor, "extendStroke",
        EncodableMap{{"gestureId", id},
                     {"points", EncodableList{EncodableList{0.4, 0.2 * double(stroke)},
                                              EncodableList{0.7, 0.1 + 0.2 * double(stroke)}}}});
    ASSERT_TRUE(extended.isSuccess()) << ::testing::PrintToString(extended);
    const MethodReply committed = call(editor, "commitStroke", EncodableMap{{"gestureId", id}});
    ASSERT_TRUE(committed.isSuccess()) << ::testing::PrintToString(committed);
    EXPECT_EQ(at(committed.value, "strokes"), EncodableValue(stroke));
    // The reply arrives while the store is held, so it reports the stroke as counted but still
    // being saved.
    EXPECT_EQ(at(committed.value, "saveState"), EncodableValue("saving"));
    revision = std::get<int64_t>(at(committed.value, "revision"));
    // The writer takes the first stroke's store before the next strokes come.
    if (stroke == 1) {
      // Without this wait the writer might start after a later commit and store several strokes at
      // once, and the count of two at the end would not be certain.
      ASSERT_TRUE(runEventsUntil([&] { return held.stores() >= 1; }, std::chrono::seconds(20)));
    }
  }
  // The first store is still held, so the second and third strokes have not started one of their
  // own.
  EXPECT_EQ(held.stores(), 1);

  // `send` returns without waiting for the reply, which lets the test watch a call that should be
  // stuck.
  const PendingCall journal =
      send(editor, "writeObjectSyncJournal", storage(token, {{"bytes", Bytes{1, 2, 3}}}));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // The events run for 300 ms so that the operation has a real chance to answer too early. The 2
  // seconds are just the outer limit of the wait.
  runEventsUntil([&] { return journal.done() || std::chrono::steady_clock::now() > until; },
                 std::chrono::seconds(2));
  EXPECT_FALSE(journal.done()) << "a storage operation went ahead of the store in flight";
  held.release();
  // Once the store is released, the same call completes and succeeds.
  EXPECT_TRUE(wait(journal).isSuccess());
  ASSERT_TRUE(runEventsUntil(
      [&] {
        // A pushed state may carry no string here, so the pointer is checked before it is
        // compared.
        const auto* word = std::get_if<std::string>(&at(pushes.back(), "saveState"));
        return word && *word == "saved";
      },
      std::chrono::seconds(20)));
  // Three strokes need two stores: one for the first stroke, and one for the newest state, which
  // already contains the second and third.
  EXPECT_EQ(held.stores(), 2) << "the strokes between folded into the newest";

  // The book opens again from the objects the writer stored, every stroke there.
  ASSERT_TRUE(call(editor, "close").isSuccess());
  // The token ended with the close, so reopening needs a new preparation.
  const MethodReply reopened = call(editor, "open", openObjects(prepare(editor)));
  ASSERT_TRUE(reopened.isSuccess()) << ::testing::PrintToString(reopened);
  EXPECT_EQ(at(reopened.value, "restoredFrom"), EncodableValue("local"));
  EXPECT_EQ(at(reopened.value, "strokes"), EncodableValue(int64_t{3}));
}

}  // namespace
}  // namespace quillary::vexa_windows
