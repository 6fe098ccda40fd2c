/*
 * Checks an editor's session through the calls an app makes: open, save, checkpoint, sync journal,
 * close and destroy, and what becomes of notes that cannot be stored. Tests judge by the reply,
 * the latest state push and the files in the scratch data home. A store failure is made by writing
 * junk to the ".sealed" path beside the ".lease" file of an open session, and undone by removing
 * that junk. Resetting the plug-in inside a test plays the end of the app's run.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/sha256.h"
#include "document/tests/test_pdf.h"
#include "vexa_windows/tests/editor_commands_support.h"

namespace quillary::vexa_windows {
namespace {

using namespace testing;

// Compared as a whole set, so a key added to or dropped from the closed state fails the tests. It
// applies both to an editor that was never opened and to one closed after use.
const std::set<std::string> kClosedKeys = {
    "isOpen",          "page",          "pages",               "accessSuspended",
    "readOnlyPreview", "watermarkLabel", "supportsStylusOnly", "stylusOnly",
    "supportsTextPaste", "writingCapabilities", "supportsBookmarks", "supportsPageInsertion",
    "supportsPageRemoval", "pageRemovalEpoch", "supportsPhotoImport", "supportsSearch",
    "supportedTools", "saveState",   "error"};

class EditorSessionCommands : public EditorCommandsTest {};

// Closing an editor that never opened anything is a success, not an error.
TEST_F(EditorSessionCommands, AClosedEditorAnswersTheNineteenKeysAfterItsStatePush) {
  const int64_t editor = createEditor();
  const MethodReply reply = call(editor, "close");
  ASSERT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
  EXPECT_EQ(keysOf(reply.value), kClosedKeys);
  EXPECT_EQ(at(reply.value, "isOpen"), EncodableValue(false));
  EXPECT_EQ(at(reply.value, "pages"), EncodableValue(int64_t{0}));
  // An editor without a document reports "loading" here, not "saved".
  EXPECT_EQ(at(reply.value, "saveState"), EncodableValue("loading"));
  EXPECT_EQ(at(reply.value, "error"), EncodableValue(""));
  EXPECT_EQ(at(reply.value, "watermarkLabel"), EncodableValue(""));
  EXPECT_EQ(at(reply.value, "supportedTools"),
            EncodableValue(EncodableList{"hand", "pen", "marker", "tape", "shapes", "eraser",
                                         "select"}));
  // The full list is compared, so a second push would fail as well as a wrong order. The id is 1
  // because this is the first editor of a fresh plug-in.
  ASSERT_EQ(events, (std::vector<std::string>{"state 1", "answer 1"}));
  // The push and the answer carry the same state, so an app may rely on either.
  EXPECT_EQ(pushes.back(), reply.value);
}

TEST_F(EditorSessionCommands, OpenSaveCheckpointCloseAndReopenShowTheLocalRecovery) {
  const int64_t editor = createEditor();
  MethodReply opened = call(editor, "open", openArguments());
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  EXPECT_EQ(at(opened.value, "isOpen"), EncodableValue(true));
  EXPECT_EQ(at(opened.value, "page"), EncodableValue(int64_t{1}));
  EXPECT_EQ(at(opened.value, "pages"), EncodableValue(int64_t{1}));
  // Nothing is stored for this document yet; the reopening at the end gets "local" for the same
  // arguments.
  EXPECT_EQ(at(opened.value, "restoredFrom"), EncodableValue("new"));
  EXPECT_EQ(at(opened.value, "saveState"), EncodableValue("saved"));
  // No label was passed, so the member id from openArguments is shown.
  EXPECT_EQ(at(opened.value, "watermarkLabel"), EncodableValue("member-1"));
  EXPECT_EQ(at(opened.value, "removablePages"), EncodableValue(EncodableList{}));
  EXPECT_EQ(at(opened.value, "textEditing"), EncodableValue(false));
  EXPECT_EQ(at(opened.value, "textMode"), EncodableValue(""));
  // The key must be absent altogether, not merely present with an empty value.
  EXPECT_TRUE(keysOf(opened.value).count("desktopDraftGeneration") == 0);
  EXPECT_EQ(events, (std::vector<std::string>{"state 1", "answer 1"}));

  // The refused second open leaves the first session intact, as the successful save after it
  // shows.
  EXPECT_EQ(call(editor, "open", openArguments()),
            quillaryError("Desktop session already opening or open"));
  const MethodReply saved = call(editor, "save");
  ASSERT_TRUE(saved.isSuccess()) << ::testing::PrintToString(saved);
  EXPECT_EQ(at(saved.value, "saveState"), EncodableValue("saved"));

  const MethodReply checkpoint = call(editor, "checkpoint");
  ASSERT_TRUE(checkpoint.isSuccess()) << ::testing::PrintToString(checkpoint);
  EXPECT_EQ(keysOf(checkpoint.value), (std::set<std::string>{"bytes", "revision"}));
  EXPECT_FALSE(std::get<std::vector<uint8_t>>(at(checkpoint.value, "bytes")).empty());
  // Taking a checkpoint after a save with no edits in between does not move the revision on.
  EXPECT_EQ(at(checkpoint.value, "revision"), at(saved.value, "revision"));

  const MethodReply closed = call(editor, "close");
  ASSERT_TRUE(closed.isSuccess());
  EXPECT_EQ(keysOf(closed.value), kClosedKeys);
  // A save and a close of the same document leave one sealed file between them, not one for each
  // store.
  EXPECT_EQ(filesEndingWith(".sealed").size(), 1u);

  // The same member and document ids lead back to the recovery that the close left.
  const MethodReply reopened = call(editor, "open", openArguments());
  ASSERT_TRUE(reopened.isSuccess()) << ::testing::PrintToString(reopened);
  EXPECT_EQ(at(reopened.value, "restoredFrom"), EncodableValue("local"));
  EXPECT_EQ(call(editor, "close").isSuccess(), true);
}

TEST_F(EditorSessionCommands, SyncJournalsAreReadWrittenAndComparedBeforeReplacement) {
  const int64_t editor = createEditor();
  ASSERT_TRUE(call(editor, "open", openArguments()).isSuccess());
  const MethodReply none = call(editor, "readSyncJournal");
  ASSERT_TRUE(none.isSuccess());
  // A journal that was never written is a success with both keys present and no values, not an
  // error.
  EXPECT_EQ(none.value, EncodableValue(EncodableMap{{"bytes", EncodableValue()},
                                                    {"digest", EncodableValue()}}));

  const std::vector<uint8_t> journal = {1, 2, 3, 4};
  const std::string digest = sha256Hex(journal);
  // A write names the digest it expects to replace. The default value stands for "no journal yet",
  // which is true here, and the answer is the SHA-256 of the new bytes in hex, needed for the next
  // write.
  const MethodReply written = call(editor, "writeSyncJournal",
                                   EncodableMap{{"bytes", journal}, {"expectedDigest", EncodableValue()}});
  EXPECT_EQ(written, MethodReply::Success(EncodableValue(digest)));
  const MethodReply read = call(editor, "readSyncJournal");
  EXPECT_EQ(read.value, EncodableValue(EncodableMap{{"bytes", journal}, {"digest", digest}}));

  // The same expectation no longer holds, since a journal now exists. The write is refused, and
  // the read after it must still give the four bytes 1, 2, 3, 4 and their digest.
  const MethodReply stale = call(editor, "writeSyncJournal",
                                 EncodableMap{{"bytes", std::vector<uint8_t>{9}},
                                              {"expectedDigest", EncodableValue()}});
  EXPECT_EQ(stale, quillaryError("Private recovery changed; refresh the session"));
  EXPECT_EQ(call(editor, "readSyncJournal").value, read.value);
  // Neither a journal call nor its failure changes the session's own state.
  EXPECT_EQ(at(pushes.back(), "saveState"), EncodableValue("saved"));
}

// Each refusal has to leave the editor closed, with nothing on disk and ready for another try.
TEST_F(EditorSessionCommands, OpenRefusesStorageItCannotUseAndTakesTheMemberAsLabel) {
  const int64_t editor = createEditor();
  const EncodableMap reference{{"kind", int32_t{1}}, {"bytes", int32_t{300}},
                               {"sha256", std::string(64, 'a')}};
  struct Row {
    const char* key;
    EncodableValue value;
    const char* message;
  };
  // Each row adds one argument to an otherwise valid open, so the message can only come from that
  // argument.
  const std::vector<Row> rows = {
      {"legacyAdditions", std::vector<uint8_t>{1}, "Explicit annotation storage preparation required"},
      {"initialObjectRoot", reference, "Explicit annotation storage preparation required"},
      {"annotationObjects", EncodableMap{{"token", std::string(64, 'b')}}, "Prepared annotation storage changed"},
  };
  // All rows use one editor. If a refused open left its session half open, the next row would get
  // the "already opening or open" message instead of its own.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(call(editor, "open", openArguments("document-1", {{row.key, row.value}})),
              quillaryError(row.message));
    EXPECT_EQ(at(pushes.back(), "isOpen"), EncodableValue(false));
  }
  // Lease files count here too, so a refused open may not leave even one of those.
  EXPECT_TRUE(recoveryFiles().empty());
  // The same editor now opens normally, and the given label takes precedence over "member-1".
  const MethodReply labelled =
      call(editor, "open", openArguments("document-1", {{"watermarkLabel", "Room 4"}}));
  EXPECT_EQ(at(labelled.value, "watermarkLabel"), EncodableValue("Room 4"));
}

TEST_F(EditorSessionCommands, ARevisionPreviewStoresNothing) {
  const int64_t editor = createEditor();
  const MethodReply opened =
      call(editor, "open", openArguments("document-1", {{"readOnlyPreview", true}}));
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  EXPECT_EQ(at(opened.value, "readOnlyPreview"), EncodableValue(true));
  EXPECT_EQ(at(opened.value, "canUndo"), EncodableValue(false));
  EXPECT_EQ(at(opened.value, "canPasteSelection"), EncodableValue(false));
  // Both calls that would hand out or store the document's content are refused in a preview, while
  // the close below still succeeds.
  EXPECT_EQ(call(editor, "save"), quillaryError("Revision preview is read-only"));
  EXPECT_EQ(call(editor, "checkpoint"), quillaryError("Revision preview is read-only"));
  EXPECT_TRUE(call(editor, "close").isSuccess());
  // Opened a second time so that the plug-in goes while a preview is open. The check at the end
  // then covers the shutdown path as well as the close.
  ASSERT_TRUE(call(editor, "open", openArguments("document-1", {{"readOnlyPreview", true}})).isSuccess());
  plugin.reset();
  EXPECT_TRUE(recoveryFiles().empty());
}

// Destroy is refused while a document is open and no close has been tried; after a failed close it
// is allowed, as a later test shows.
TEST_F(EditorSessionCommands, DestroyIsRefusedUntilTheDocumentIsClosed) {
  const int64_t editor = createEditor();
  ASSERT_TRUE(call(editor, "open", openArguments()).isSuccess());
  auto destroy = [&] {
    // Goes over the plug-in's own channel with the editor id as argument, not over the editor's
    // channel.
    return *callFromApp(engine.appMessenger(), kWindowsChannel, "destroy", EncodableValue(editor));
  };
  EXPECT_EQ(destroy(), quillaryError("Close the document successfully before disposing"));
  ASSERT_TRUE(call(editor, "close").isSuccess());
  EXPECT_EQ(destroy(), MethodReply::Success());
}

// Overwrites the stored payload behind the session, so that its next store cannot compare.
void spoilStoredPayload(const std::filesystem::path& sealed) {
  // Creates the file when there is none yet, which is the case when a session was opened but never
  // stored.
  std::ofstream out(sealed, std::ios::binary | std::ios::trunc);
  out << "not a sealed payload";
}

TEST_F(EditorSessionCommands, AFailedCloseKeepsTheDocumentOpenAndShutdownReportsTheLoss) {
  const int64_t editor = createEditor();
  ASSERT_TRUE(call(editor, "open", openArguments()).isSuccess());
  // The notes were never stored, and something that is no payload sits where they go.
  const auto leases = filesEndingWith(".lease");
  // The lease appears with the open and shares its base name with the payload: "x.lease" leads to
  // "x.sealed". More than one would leave unclear which path to spoil.
  ASSERT_EQ(leases.size(), 1u);
  spoilStoredPayload(std::filesystem::path(leases[0]).replace_extension(".sealed"));

  // The close has to store first, meets the junk and fails, so the document must not be dropped.
  const MethodReply closed = call(editor, "close");
  ASSERT_TRUE(closed.isError());
  EXPECT_EQ(closed.code, "quillary_error");
  EXPECT_FALSE(closed.message.value_or("").empty());
  // The push tells the app both things at once: the document is still open and its latest store
  // failed.
  EXPECT_EQ(at(pushes.back(), "isOpen"), EncodableValue(true));
  EXPECT_EQ(at(pushes.back(), "saveState"), EncodableValue("error"));
  // Still open and usable: the session state went back to open.
  const MethodReply cancelled = call(editor, "cancelGesture");
  ASSERT_TRUE(cancelled.isSuccess()) << ::testing::PrintToString(cancelled);
  EXPECT_EQ(at(cancelled.value, "isOpen"), EncodableValue(true));

  // Kept in memory for the rest of the run, and lost only when the run ends unstored.
  plugin.reset();
  // Read only after the plug-in is gone, because the message comes from its shutdown. It is
  // searched for rather than compared with the whole list, as other messages may be captured too.
  const auto texts = capture.texts();
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "Quillary notes that could not be stored were lost\n"),
      texts.end());
}

// The student may leave a book whose notes cannot be stored (a full disk): once its close has
// failed the editor may go, the notes stay in memory, the book opens with them again in the
// same run, and they are stored as soon as a close succeeds.
TEST_F(EditorSessionCommands, NotesAFailedCloseCouldNotStoreOutliveTheirEditor) {
  const auto destroy = [&](int64_t editor) {
    return *callFromApp(engine.appMessenger(), kWindowsChannel, "destroy", EncodableValue(editor));
  };
  const std::vector<uint8_t> pdf = desktop::testing::makeTestPdf({{}});
  // This editor only turns the older notes into a snapshot; the result goes to another editor as
  // "initialSnapshot".
  const int64_t preparing = createEditor();
  const MethodReply prepared = call(preparing, "prepareLegacyInk", legacyRequest(pdf, twoNotes()));
  ASSERT_TRUE(prepared.isSuccess()) << ::testing::PrintToString(prepared);
  const int64_t first = createEditor();
  ASSERT_TRUE(
      call(first, "open",
           openArguments("document-1", {{"bytes", pdf}, {"initialSnapshot", prepared.value}}))
          .isSuccess());
  // Something that is no payload sits where the notes go: every store fails.
  const auto leases = filesEndingWith(".lease");
  ASSERT_EQ(leases.size(), 1u);
  const auto sealed = std::filesystem::path(leases[0]).replace_extension(".sealed");
  spoilStoredPayload(sealed);
  // The failed close is what permits the destroy on the next line, although the document is still
  // open.
  ASSERT_TRUE(call(first, "close").isError());
  EXPECT_EQ(destroy(first), MethodReply::Success());

  const int64_t second = createEditor();
  // No "initialSnapshot" is passed and the stored file is still junk, so the two strokes can only
  // be the ones kept in memory.
  const MethodReply reopened = call(second, "open", openArguments("document-1", {{"bytes", pdf}}));
  ASSERT_TRUE(reopened.isSuccess()) << ::testing::PrintToString(reopened);
  EXPECT_EQ(at(reopened.value, "strokes"), EncodableValue(int64_t{2}));
  // The store works again: the close stores the notes.
  std::filesystem::remove(sealed);
  // The close must store notes that this editor took over from memory, not just ones drawn in it.
  ASSERT_TRUE(call(second, "close").isSuccess());
  EXPECT_EQ(destroy(second), MethodReply::Success());

  const int64_t third = createEditor();
  const MethodReply again = call(third, "open", openArguments("document-1", {{"bytes", pdf}}));
  ASSERT_TRUE(again.isSuccess()) << ::testing::PrintToString(again);
  // With the junk removed and a close that succeeded, the two strokes now come back as a local
  // recovery.
  EXPECT_EQ(at(again.value, "restoredFrom"), EncodableValue("local"));
  EXPECT_EQ(at(again.value, "strokes"), EncodableValue(int64_t{2}));
  ASSERT_TRUE(call(third, "close").isSuccess());
}

// Notes kept in memory after their editor went are stored when the app asks again and there
// is room, without any book being opened or closed; each answer says what is still kept and
// what was stored since the last.
TEST_F(EditorSessionCommands, KeptNotesAreStoredWhenTheAppAsksAgain) {
  // The default argument serves "storeUnsaved", which takes none; "destroy" passes the editor id.
  const auto windows = [&](const char* method, EncodableValue argument = EncodableValue()) {
    return *callFromApp(engine.appMessenger(), kWindowsChannel, method, std::move(argument));
  };
  // Builds the whole expected reply, so outcome(1, 0) means one still kept and none stored since
  // the last answer.
  const auto outcome = [](int64_t kept, int64_t stored) {
    return MethodReply::Success(
        EncodableValue(EncodableMap{{EncodableValue("kept"), EncodableValue(kept)},
                                    {EncodableValue("stored"), EncodableValue(stored)}}));
  };
  const std::vector<uint8_t> pdf = desktop::testing::makeTestPdf({{}});
  const int64_t preparing = createEditor();
  const MethodReply prepared = call(preparing, "prepareLegacyInk", legacyRequest(pdf, twoNotes()));
  ASSERT_TRUE(prepared.isSuccess()) << ::testing::PrintToString(prepared);
  // Asking with nothing kept is a success with two zeros.
  EXPECT_EQ(windows("storeUnsaved"), outcome(0, 0));
  const int64_t first = createEditor();
  ASSERT_TRUE(
      call(first, "open",
           openArguments("document-1", {{"bytes", pdf}, {"initialSnapshot", prepared.value}}))
          .isSuccess());
  const auto leases = filesEndingWith(".lease");
  ASSERT_EQ(leases.size(), 1u);
  const auto sealed = std::filesystem::path(leases[0]).replace_extension(".sealed");
  spoilStoredPayload(sealed);
  ASSERT_TRUE(call(first, "close").isError());
  EXPECT_EQ(windows("destroy", EncodableValue(first)), MethodReply::Success());

  // The junk is still in place, so this attempt fails and the entry stays kept. The book has two
  // strokes but counts as 1, so the numbers do not count strokes.
  EXPECT_EQ(windows("storeUnsaved"), outcome(1, 0));
  std::filesystem::remove(sealed);
  // With the junk gone the same call succeeds, and the entry moves from kept to stored.
  EXPECT_EQ(windows("storeUnsaved"), outcome(0, 1));
  // The stored count was reported by the previous answer and starts again at zero.
  EXPECT_EQ(windows("storeUnsaved"), outcome(0, 0));

  const int64_t second = createEditor();
  // Opened without a snapshot, so the two strokes prove that "storeUnsaved" wrote the notes
  // themselves.
  const MethodReply again = call(second, "open", openArguments("document-1", {{"bytes", pdf}}));
  ASSERT_TRUE(again.isSuccess()) << ::testing::PrintToString(again);
  EXPECT_EQ(at(again.value, "restoredFrom"), EncodableValue("local"));
  EXPECT_EQ(at(again.value, "strokes"), EncodableValue(int64_t{2}));
  ASSERT_TRUE(call(second, "close").isSuccess());
}

TEST_F(EditorSessionCommands, ShutdownStoresAnOpenSessionOnceMore) {
  const int64_t editor = createEditor();
  ASSERT_TRUE(call(editor, "open", openArguments()).isSuccess());
  // Opening alone writes no payload, so the file found after the reset must come from the
  // shutdown.
  EXPECT_TRUE(filesEndingWith(".sealed").empty());
  plugin.reset();
  EXPECT_EQ(filesEndingWith(".sealed").size(), 1u);
  // A shutdown that could store everything stays silent, unlike the one that reports lost notes.
  EXPECT_TRUE(capture.texts().empty());
}

}  // namespace
}  // namespace quillary::vexa_windows
