#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/serial_executor.h"
#include "text/rich_text.h"
#include "vexa/binary_messenger.h"
#include "vexa/encodable_value.h"
#include "vexa/method_channel.h"
#include "vexa_windows/command_completion.h"
#include "vexa_windows/job_budget.h"
#include "vexa_windows/messenger_lifetime.h"
#include "vexa_windows/tool_settings.h"

class QWidget;

namespace quillary::desktop {
class DesktopAnnotationSession;
class DesktopDocument;
class DesktopSession;
class DesktopSearch;
struct DesktopSceneBatch;
struct SyncJournalContent;
class DesktopGestures;
}

namespace quillary::windows {
class ImagePicker;
class NativeParagraphCache;
class TextFontResolver;
}

namespace quillary::vexa_windows {

class PlatformReplies;
class Ticket;
struct CommandJob;
struct CommandCompletion;
struct CopyHandBack;
struct CommandPages;
struct SearchReply;
struct SearchStepJob;
class SceneBatchTable;

inline constexpr uint64_t kEditorWorkerCapacity = 64;

// The engine's side of one reader view, or of one headless annotation session (no window): its
// command channel "quillary/editor/<id>", its serial worker and the state that its commands
// share. Always held by a shared pointer; jobs and the channel handler hold weak references
// only, so the last owner is the plug-in's table and the editor dies on the platform thread,
// after `shutdown` has joined its worker.
class Editor : public std::enable_shared_from_this<Editor> {
 public:
  // Platform thread. Errors of the channel or the worker propagate.
  Editor(int64_t id, std::string applicationId, vexa::BinaryMessenger* messenger,
         PlatformReplies& replies, std::shared_ptr<JobBudget> budget, QWidget* window,
         std::shared_ptr<MessengerLifetime> lifetime);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Installs the channel's handler; the editor must already be held by a shared pointer
  // (std::bad_weak_ptr otherwise).
  void bind();
  // Ends the editor once: the channel goes, the worker runs what was queued and the cleanup,
  // and is joined. Failures only reach the debug output.
  void shutdown() noexcept;

  const std::string& applicationId() const { return applicationId_; }
  QWidget* window() const { return window_; }
  SessionState sessionState() const { return sessionState_; }
  // The last "close" failed and left the document open (platform thread).
  bool lastCloseFailed() const { return lastCloseFailed_; }
  bool isShutDown() const { return shutDown_; }
  uint64_t sessionEpoch() const { return sessionEpoch_.load(); }
  uint64_t searchEpoch() const { return searchEpoch_.load(); }

  desktop::SerialExecutor& executorForTesting() { return executor_; }
  const vexa::EncodableValue& lastStateForTesting() const { return lastState_; }

  // Worker thread: the character style typing in the open box draft takes, cached per draft
  // generation. Errors of the draft (none open, its page gone) propagate, cache untouched.
  const text::TextStyle& draftTextStyle(const desktop::DesktopDocument& document);

 private:
  friend struct CommandJob;
  friend struct CopyJob;
  friend struct SearchStepJob;

 public:
  struct SearchRun;

 private:

  // Admission (editor_admission.cpp), platform thread.
  void handle(const vexa::MethodCall& call, const std::shared_ptr<vexa::MethodResult>& result);
  void admit(const std::string& name, const vexa::EncodableValue& argument,
             const std::shared_ptr<vexa::MethodResult>& result);
  void suspendAtOnce(const std::shared_ptr<vexa::MethodResult>& result);
  std::optional<std::string> chooseImageFile();
  void copySelection(const std::string& token, bool cut,
                     const std::shared_ptr<vexa::MethodResult>& result,
                     std::shared_ptr<Ticket> ticket);
  static void finishCopy(CopyHandBack& handBack);
  void pushState(const vexa::EncodableValue& state);
  // "selectionAction" "copy" and "cut" leave admission here (clipboard_commands.cpp).
  bool routeCopyOrCut(const vexa::EncodableValue& argument,
                      const std::shared_ptr<vexa::MethodResult>& result,
                      std::shared_ptr<Ticket>& ticket);

  // Worker jobs and their completion (editor_jobs.cpp).
  void runCommandJob(CommandJob& job);
  void runCopyJob(const std::shared_ptr<CopyHandBack>& handBack);
  static void complete(CommandCompletion& completion);
  void applyAccessSuspension();
  vexa::EncodableValue pasteSelection(CommandJob& job);
  // A snapshot the session's writer stored (or failed to) changes the save state: the
  // writer's thread hands over to the platform thread, that to the worker, which pushes the
  // state when it changed.
  std::function<void()> backgroundSaveListener();
  void settleBackgroundSave();
  void publishSettledSave();

  // The worker's dispatcher (editor_dispatch.cpp) and its session family
  // (editor_session_commands.cpp); worker thread only.
  vexa::EncodableValue command(const std::string& name, vexa::EncodableValue& argument);
  vexa::EncodableValue openSession(vexa::EncodableValue& argument);
  vexa::EncodableValue closeSession();
  vexa::EncodableValue sessionCommand(const std::string& name,
                                      const vexa::EncodableValue& argument);
  // Annotation object storage (storage_commands.cpp), worker thread only.
  vexa::EncodableValue prepareAnnotationObjects(const vexa::EncodableValue& argument);
  vexa::EncodableValue storageCommand(const std::string& name,
                                      const vexa::EncodableValue& argument);
  // The prepared storage that the open's "annotationObjects" names, or "Prepared annotation
  // storage changed".
  std::shared_ptr<desktop::DesktopAnnotationSession> preparedStorageFor(
      const vexa::EncodableValue& annotationObjects) const;
  // {"bytes": byte list or null, "digest": text or null}
  static vexa::EncodableValue encodeSyncJournal(desktop::SyncJournalContent&& journal);
  bool sessionOpen() const;
  desktop::DesktopSession& openSessionOrThrow();

  // Pages, rasters, scenes, search results and catalog edits (page_commands.cpp); worker
  // thread only.
  vexa::EncodableValue pageCommand(const std::string& name, const vexa::EncodableValue& argument,
                                   const CommandPages& pages);
  vexa::EncodableValue catalogCommand(const std::string& name,
                                      const vexa::EncodableValue& argument,
                                      const CommandPages& pages);
  vexa::EncodableValue searchResultCommand(const std::string& name,
                                           const vexa::EncodableValue& argument);

  // Search runs (search_run.cpp): admission on the platform thread, steps and the finish on
  // the worker, the answer on the platform thread again.
  void startSearch(const vexa::EncodableValue& argument,
                   const std::shared_ptr<vexa::MethodResult>& result,
                   std::shared_ptr<Ticket> ticket);
  bool searchCancelled(const SearchRun& run) const;
  void searchStep(const std::shared_ptr<SearchRun>& run);
  void finishSearch(const std::shared_ptr<SearchRun>& run, const std::string& errorText);
  static void answerSearch(SearchReply& reply);
  vexa::EncodableValue announceSceneBatches(std::vector<desktop::DesktopSceneBatch>&& batches);
  SceneBatchTable& sceneBatches();

  // Tools, strokes and input settings (tool_commands.cpp); worker thread only. Pages are
  // the catalog the command started from.
  vexa::EncodableValue toolCommand(const vexa::EncodableValue& argument);
  vexa::EncodableValue inputCommand(const std::string& name, const vexa::EncodableValue& argument);
  vexa::EncodableValue strokeCommand(const std::string& name, const vexa::EncodableValue& argument,
                                     const CommandPages& pages);
  vexa::EncodableValue strokePreviewReply(uint64_t gestureId);

  // Selection, image and sticky commands (selection_commands.cpp), worker thread.
  static bool isSelectionCommand(const std::string& name);
  vexa::EncodableValue selectionCommand(const std::string& name, vexa::EncodableValue& argument);
  void saveWhenDirty();
  // A drawing just placed on the page is shown there, selected, with the select tool.
  void showPlacedDrawing(uint64_t pageIndex);
  void makeSelectToolCurrent();

  // Text boxes, draft edits, fonts and paragraph layout (text_commands.cpp), worker thread.
  static bool isTextCommand(const std::string& name);
  vexa::EncodableValue textCommand(const std::string& name, const vexa::EncodableValue& argument,
                                   const CommandPages& pages);
  vexa::EncodableValue textDraftReply();
  vexa::EncodableValue textFontCommand(const vexa::EncodableValue& argument);
  vexa::EncodableValue paragraphCommand(const vexa::EncodableValue& argument);
  windows::TextFontResolver& fontResolver();
  // The cache may only die on the worker that made it.
  void releaseParagraphCache() noexcept;

  // The state map (editor_state.cpp), worker thread.
  vexa::EncodableValue encodeState();
  // The text style map of the open box draft's selection, over the cached typing style.
  vexa::EncodableValue draftSelectionStyleMap(const desktop::DesktopDocument& document);

  // The executor's final task: what the editor holds on its worker goes there.
  void cleanUpOnWorker();

  std::string applicationId_;
  PlatformReplies* replies_;
  std::shared_ptr<JobBudget> budget_;
  QWidget* window_;
  std::shared_ptr<windows::ImagePicker> imagePicker_;
  std::shared_ptr<MessengerLifetime> lifetime_;
  std::unique_ptr<vexa::MethodChannel> channel_;
  // Worker-owned, made at first use. The cache lays out over the resolver, so it comes after
  // it, and both come before the executor, whose exit hook releases the cache. The cache is
  // bound to the worker and released there (exit hook, cleanup, "open", "close", suspension).
  std::unique_ptr<windows::TextFontResolver> fontResolver_;
  std::unique_ptr<windows::NativeParagraphCache> paragraphCache_;
  desktop::SerialExecutor executor_;
  std::shared_ptr<SourceTicket> sourceTicket_;
  SessionState sessionState_ = SessionState::none;
  bool lastCloseFailed_ = false;
  bool shutDown_ = false;
  std::atomic<uint64_t> sessionEpoch_{0};
  std::atomic<bool> accessSuspensionRequested_{false};
  bool accessSuspended_ = false;
  vexa::EncodableValue lastState_;
  uint64_t currentPage_ = 1;
  std::string watermarkLabel_;
  std::optional<text::TextStyle> textStyleCache_;
  uint64_t textStyleGeneration_ = 0;
  std::atomic<uint64_t> searchEpoch_{0};
  // Worker-owned: the open document and its annotations' home, and the view settings that
  // the state map reports.
  std::unique_ptr<desktop::DesktopSession> session_;
  // Worker-owned: the prepared annotation storage and the token its operations must present.
  // An object-mode session holds a second owning reference.
  std::shared_ptr<desktop::DesktopAnnotationSession> storage_;
  std::string storageToken_;
  // Worker-owned: segmented scenes the app has not fetched yet, and the last finished search
  // with its token and the search epoch its results were stored in.
  std::unique_ptr<SceneBatchTable> sceneBatches_;
  std::shared_ptr<desktop::DesktopSearch> search_;
  std::string searchToken_;
  uint64_t searchResultsEpoch_ = 0;
  // Worker-owned: the current tool and the gesture that pointer input is drawing.
  ToolSettings toolSettings_;
  std::unique_ptr<desktop::DesktopGestures> gestures_;
};

}  // namespace quillary::vexa_windows
