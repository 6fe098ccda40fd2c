/*
 * Checks which calls an editor turns down, and with which message: by session state, by
 * suspension, by a budget shared between editors, by raster size and by a full worker queue.
 * holdWorker parks the worker, so calls made with send stay pending while the test looks at the
 * time between admission and completion. A refusal through call still comes back during that time,
 * which shows that it does not depend on the worker. The hold has to be released before waiting
 * for a call that is queued behind it.
 */
#include <gtest/gtest.h>

#include "vexa_windows/tests/editor_commands_support.h"

namespace quillary::vexa_windows {
namespace {

using namespace testing;

class EditorAdmission : public EditorCommandsTest {};

TEST_F(EditorAdmission, EachSessionStateRefusesWhatItCannotServeAtOnce) {
  const int64_t editor = createEditor();
  // Before the first open there is no session, so even lifting a suspension is refused.
  EXPECT_EQ(call(editor, "save"), quillaryError("Desktop session not open"));
  EXPECT_EQ(call(editor, "accessSuspended", false), quillaryError("Desktop session not open"));
  EXPECT_EQ(call(editor, "readAnnotationObject", EncodableMap{}),
            quillaryError("Desktop session not open"));

  // Two opens back to back: the second is refused while the first is still opening.
  auto release = holdWorker(editor);
  // The session counts as opening from here on, although the open cannot run until the worker is
  // released.
  PendingCall first = send(editor, "open", openArguments());
  EXPECT_EQ(call(editor, "open", openArguments()),
            quillaryError("Desktop session already opening or open"));
  // An opening session blocks the preparation of annotation storage too, with a message of its
  // own.
  EXPECT_EQ(call(editor, "prepareLegacyInk", EncodableMap{}),
            quillaryError("Annotation storage already preparing or open"));
  release->set_value();
  ASSERT_TRUE(wait(first).isSuccess());

  // A call after "close" was admitted meets the closing session.
  release = holdWorker(editor);
  PendingCall closing = send(editor, "close");
  // The state changes when the close is admitted, not when it completes. The close is still
  // waiting at this point, and later calls are already refused.
  EXPECT_EQ(call(editor, "save"), quillaryError("Desktop session closing"));
  EXPECT_EQ(call(editor, "accessSuspended", false), quillaryError("Desktop session closing"));
  release->set_value();
  ASSERT_TRUE(wait(closing).isSuccess());
}

TEST_F(EditorAdmission, APreparationInProgressHoldsEverythingButCloseAndSuspension) {
  const int64_t editor = createEditor();
  auto release = holdWorker(editor);
  const EncodableValue legacy =
      EncodableMap{{"bytes", testPdf()}, {"strokes", EncodableList{}}};
  // Stays pending until the release. An open sent in the meantime is told about the preparation,
  // not that a session is open.
  PendingCall preparing = send(editor, "prepareLegacyInk", legacy);
  EXPECT_EQ(call(editor, "open", openArguments()),
            quillaryError("Annotation storage preparation in progress"));
  EXPECT_EQ(call(editor, "save"), quillaryError("Annotation storage preparation in progress"));
  release->set_value();
  // Answered with the (empty) prepared snapshot; the session state goes back to none.
  EXPECT_TRUE(wait(preparing).isSuccess());
  EXPECT_TRUE(call(editor, "open", openArguments()).isSuccess());
}

TEST_F(EditorAdmission, SuspensionAnswersAtOnceAndHoldsAllButTheExemptCalls) {
  const int64_t editor = createEditor();
  ASSERT_TRUE(call(editor, "open", openArguments()).isSuccess());
  // Drops what the open recorded, so that the list compared below belongs to the suspension alone.
  events.clear();
  const MethodReply suspended = call(editor, "accessSuspended", true);
  ASSERT_TRUE(suspended.isSuccess());
  // The new state is pushed before the call is answered, and the next check wants the pushed map
  // and the answer to be equal.
  EXPECT_EQ(events, (std::vector<std::string>{"state 1", "answer 1"}));
  EXPECT_EQ(pushes.back(), suspended.value);
  EXPECT_EQ(at(suspended.value, "accessSuspended"), EncodableValue(true));
  EXPECT_EQ(at(suspended.value, "selectionCount"), EncodableValue(int64_t{0}));
  EXPECT_EQ(at(suspended.value, "canCopySelection"), EncodableValue(false));
  EXPECT_EQ(at(suspended.value, "pages"), EncodableValue(int64_t{1}));  // kept from the last state

  const EncodableValue render = EncodableMap{
      {"page", int64_t{1}}, {"expectedRevision", int64_t{0}}, {"width", int64_t{16}}, {"height", int64_t{16}}};
  // The call is well formed and is accepted again after the resume at the end of this test, so the
  // suspension is its only obstacle here.
  EXPECT_EQ(call(editor, "renderPage", render), quillaryError("Desktop access suspended"));
  // The state gate comes first.
  EXPECT_EQ(call(editor, "prepareAnnotationObjects", EncodableMap{}),
            quillaryError("Annotation storage already preparing or open"));
  // A save is exempt from the suspension. Unlike the answer above, its map comes from the worker.
  const MethodReply saved = call(editor, "save");
  ASSERT_TRUE(saved.isSuccess()) << ::testing::PrintToString(saved);
  // The worker's map of a suspended session: the first table and "restoredFrom", with the
  // capability keys the gate writes as false.
  std::set<std::string> expected = keysOf(EncodableMap{});
  for (const char* key : {"isOpen", "page", "pages", "accessSuspended", "readOnlyPreview",
                          "watermarkLabel", "supportsStylusOnly", "stylusOnly", "supportsTextPaste",
                          "writingCapabilities", "supportsBookmarks", "supportsPageInsertion",
                          "supportsPageRemoval", "pageRemovalEpoch", "supportsPhotoImport",
                          "supportsSearch", "supportedTools", "saveState", "error", "restoredFrom",
                          "textEditing", "canEditSelectedText", "canUndo", "canRedo",
                          "canFlipSelectedImage", "canLockSelectedImage", "canEditSelectedImage",
                          "canStepReorderSelection", "canGroupSelection", "canUngroupSelection",
                          "canCopySelection", "canCutSelection", "canPasteSelection"}) {
    expected.insert(key);
  }
  // The sets must be equal, so a key that is added to the suspended state has to be added to the
  // list above too.
  EXPECT_EQ(keysOf(saved.value), expected);
  // The worker reports no pages while suspended, whereas the immediate answer still carried the 1
  // of the last state.
  EXPECT_EQ(at(saved.value, "pages"), EncodableValue(int64_t{0}));
  EXPECT_EQ(at(saved.value, "isOpen"), EncodableValue(true));
  EXPECT_TRUE(call(editor, "cancelGesture").isSuccess());
  // Admitted, and stopped on the worker by the suspended document.
  EXPECT_EQ(call(editor, "releaseSceneBatches", EncodableMap{{"token", "t"}}),
            quillaryError("Document access suspended"));

  const MethodReply resumed = call(editor, "accessSuspended", false);
  ASSERT_TRUE(resumed.isSuccess());
  // The answer to the resume already shows the page count again, without another open.
  EXPECT_EQ(at(resumed.value, "accessSuspended"), EncodableValue(false));
  EXPECT_EQ(at(resumed.value, "pages"), EncodableValue(int64_t{1}));
  // Past the gate again: the call reaches the worker and renders.
  EXPECT_TRUE(call(editor, "renderPage", render).isSuccess());
  EXPECT_TRUE(call(editor, "close").isSuccess());
}

TEST_F(EditorAdmission, AnOpenThatRequiresReauthorizationStaysSuspended) {
  const int64_t editor = createEditor();
  const MethodReply opened =
      call(editor, "open", openArguments("document-1", {{"requiresReauthorization", true}}));
  ASSERT_TRUE(opened.isSuccess());
  // The open succeeds, but the session starts out suspended. The checkpoint is refused until
  // accessSuspended is set to false, and the same call then passes.
  EXPECT_EQ(at(opened.value, "accessSuspended"), EncodableValue(true));
  EXPECT_EQ(at(opened.value, "pages"), EncodableValue(int64_t{0}));
  EXPECT_EQ(call(editor, "checkpoint"), quillaryError("Desktop access suspended"));
  ASSERT_TRUE(call(editor, "accessSuspended", false).isSuccess());
  EXPECT_TRUE(call(editor, "checkpoint").isSuccess());
}

TEST_F(EditorAdmission, TheBudgetRefusesTheSixtyFifthCallAcrossEditorsAndGivesEverythingBack) {
  const int64_t first = createEditor();
  const int64_t second = createEditor();
  ASSERT_TRUE(call(first, "open", openArguments("document-1")).isSuccess());
  ASSERT_TRUE(call(second, "open", openArguments("document-2")).isSuccess());
  auto releaseFirst = holdWorker(first);
  auto releaseSecond = holdWorker(second);
  std::vector<PendingCall> calls;
  // 32 calls for each of the two editors make 64 pending calls. Neither editor has more than 32 of
  // its own, so the refusals that follow can only come from a count they share.
  for (int i = 0; i < 32; ++i) {
    calls.push_back(send(first, "save"));
    calls.push_back(send(second, "save"));
  }
  EXPECT_EQ(call(first, "save"), quillaryError("Quillary command capacity exceeded; retry"));
  // A close is counted like any other call and gets no place of its own.
  EXPECT_EQ(call(second, "close"), quillaryError("Quillary command capacity exceeded; retry"));
  // Neither the 64 calls nor the two refusals were answered by the worker, which is still held.
  // The admitted calls must stay pending through the refusals.
  for (const PendingCall& pending : calls) EXPECT_FALSE(pending.done());
  releaseFirst->set_value();
  releaseSecond->set_value();
  for (const PendingCall& pending : calls) EXPECT_TRUE(wait(pending).isSuccess());
  // The refused close changed nothing: the second editor is still open.
  EXPECT_EQ(at(call(second, "save").value, "isOpen"), EncodableValue(true));
}

TEST_F(EditorAdmission, AHeavyCallIsRefusedWhenItsReserveDoesNotFitBesideOthers) {
  const int64_t editor = createEditor();
  ASSERT_TRUE(call(editor, "open", openArguments()).isSuccess());
  // The archive is 8 MiB of equal bytes. It has the right type and size for admission, and its
  // content matters only once the worker reads it.
  const EncodableValue paragraph = EncodableMap{
      {"archive", std::vector<uint8_t>(8388608, 1)}, {"paragraph", int64_t{0}},
      {"width", 100.0}, {"markerReserve", 0.0}, {"pixelScale", 1.0}, {"clipHeight", 100.0},
      {"probeStart", int64_t{0}}, {"probeEnd", int64_t{0}}};
  auto release = holdWorker(editor);
  // 24 MiB reserved: 520 MiB and the archive still fit under 576 MiB.
  PendingCall held = send(editor, "checkpoint");
  // With the checkpoint held, the sum is 24 + 520 + 8 = 552 MiB, which is within 576.
  PendingCall admitted = send(editor, "desktopParagraph", paragraph);
  release->set_value();
  EXPECT_TRUE(wait(held).isSuccess());
  // Admitted: the worker reads the archive, which is no rich text.
  EXPECT_EQ(wait(admitted), quillaryError("Unsupported rich text archive"));

  // 56 MiB reserved: now they do not.
  release = holdWorker(editor);
  // Two checkpoints at 24 MiB and a save at 8 make the 56 MiB. Together with the paragraph that
  // would be 56 + 520 + 8 = 584 MiB, over the 576.
  std::vector<PendingCall> others = {send(editor, "checkpoint"), send(editor, "checkpoint"),
                                     send(editor, "save")};
  EXPECT_EQ(call(editor, "desktopParagraph", paragraph),
            quillaryError("Quillary command capacity exceeded; retry"));
  release->set_value();
  for (const PendingCall& pending : others) EXPECT_TRUE(wait(pending).isSuccess());
}

TEST_F(EditorAdmission, ARenderOverTheRasterBudgetIsRefusedBeforeAdmission) {
  const int64_t editor = createEditor();
  ASSERT_TRUE(call(editor, "open", openArguments()).isSuccess());
  auto render = [](int64_t width, int64_t height) {
    return EncodableValue(EncodableMap{{"page", int64_t{1}}, {"expectedRevision", int64_t{0}},
                                       {"width", width}, {"height", height}});
  };
  // 4096 × 2048 is 8388608 pixels and still fits. One row more adds 4096 pixels and is refused.
  EXPECT_EQ(call(editor, "renderPage", render(4096, 2049)), quillaryError("Raster budget exceeded"));
  EXPECT_TRUE(call(editor, "renderPage", render(4096, 2048)).isSuccess());
  // A token of 65 characters is refused with the general message for text arguments.
  EXPECT_EQ(call(editor, "selectionAction",
                 EncodableMap{{"action", "copy"}, {"token", std::string(65, 'a')}}),
            quillaryError("Invalid command identity or text"));
}

TEST_F(EditorAdmission, ACommandOverTakenByCloseIsAnsweredAsStaleWithoutAPush) {
  const int64_t editor = createEditor();
  ASSERT_TRUE(call(editor, "open", openArguments()).isSuccess());
  auto release = holdWorker(editor);
  // Sent before the close, so it runs first, but by the time it completes the session is already
  // closing.
  PendingCall save = send(editor, "save");
  PendingCall close = send(editor, "close");
  // Cleared after both calls were sent and before the release, so the list starts with their
  // completions.
  events.clear();
  release->set_value();
  // The save is not answered with its result, because the session it was made for is on its way
  // out.
  EXPECT_EQ(wait(save), MethodReply::Error("session_changed", "Document authorization changed"));
  const MethodReply closed = wait(close);
  ASSERT_TRUE(closed.isSuccess());
  EXPECT_EQ(at(closed.value, "isOpen"), EncodableValue(false));
  // The first answer belongs to the save and has no state in front of it. The close then pushes
  // its state before it is answered.
  EXPECT_EQ(events, (std::vector<std::string>{"answer 1", "state 1", "answer 1"}));
}

TEST_F(EditorAdmission, AFullWorkerQueueRefusesAndLeavesTheSessionStateAsItWas) {
  const int64_t editor = createEditor();
  auto release = holdWorker(editor);
  // Fill the worker's queue behind the held job with the test's own.
  auto& executor = plugin->editorsForTesting().at(editor)->executorForTesting();
  // Overwritten by each accepted job. When submit throws, the assignment does not happen, so this
  // keeps the future of the last job that got in.
  std::future<void> last;
  // Ends because the held worker takes nothing from the queue, so submit has to throw at some
  // point. No capacity is assumed here.
  for (bool full = false; !full;) {
    try {
      last = executor.submit([] {});
    } catch (const std::exception&) {
      full = true;
    }
  }
  EXPECT_EQ(call(editor, "open", openArguments()),
            quillaryError("Desktop worker busy; retry command"));
  // The refused open must not leave the state at opening, or the open at the end would be turned
  // down as a second one.
  EXPECT_EQ(plugin->editorsForTesting().at(editor)->sessionState(), SessionState::none);
  release->set_value();
  // Waits until the last accepted job has run, so that the queue has room again. The time limit
  // makes a stuck worker fail the test and not hang it.
  ASSERT_EQ(last.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the last queued job did not run";
  EXPECT_TRUE(call(editor, "open", openArguments()).isSuccess());
}

}  // namespace
}  // namespace quillary::vexa_windows
