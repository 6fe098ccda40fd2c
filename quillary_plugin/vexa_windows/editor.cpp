#include "vexa_windows/editor.h"

#include <future>

#include "desktop/debug_output.h"
#include "document/desktop_annotation_session.h"
#include "document/desktop_document.h"
#include "document/desktop_gestures.h"
#include "document/desktop_search.h"
#include "document/desktop_session.h"
#include "vexa_windows/engine_codec.h"
#include "vexa_windows/scene_replies.h"
#include "vexa_windows/unsaved_sessions.h"
#include "windows/image_picker.h"
#include "windows/native_paragraph_cache.h"
#include "windows/text_font_resolver.h"

namespace quillary::vexa_windows {
namespace {

std::string editorChannelName(int64_t id) { return "quillary/editor/" + std::to_string(id); }

}  // namespace

Editor::Editor(int64_t id, std::string applicationId, vexa::BinaryMessenger* messenger,
               PlatformReplies& replies, std::shared_ptr<JobBudget> budget, QWidget* window,
               std::shared_ptr<MessengerLifetime> lifetime)
    : applicationId_(std::move(applicationId)),
      replies_(&replies),
      budget_(std::move(budget)),
      window_(window),
      lifetime_(std::move(lifetime)),
      channel_(std::make_unique<vexa::MethodChannel>(messenger, editorChannelName(id),
                                                     &engineMethodCodec())),
      executor_(kEditorWorkerCapacity, [this] { releaseParagraphCache(); }),
      gestures_(std::make_unique<desktop::DesktopGestures>()) {}

Editor::~Editor() { shutdown(); }

void Editor::bind() {
  std::weak_ptr<Editor> weak = shared_from_this();
  // The handler may outlive the editor when its channel could not be detached at shutdown.
  channel_->SetMethodCallHandler(
      [weak](const vexa::MethodCall& call, std::unique_ptr<vexa::MethodResult> result) {
        std::shared_ptr<Editor> editor = weak.lock();
        if (!editor) {
          result->Error("editor_disposed", "Quillary editor disposed");
          return;
        }
        editor->handle(call, std::shared_ptr<vexa::MethodResult>(std::move(result)));
      });
}

void Editor::cleanUpOnWorker() {
  // An open session stores its annotations once more. When that fails the rest stays for the
  // editor's destructor, which never stores again; shutdown reports the loss.
  releaseParagraphCache();
  sceneBatches_.reset();
  search_.reset();
  if (session_) {
    try {
      session_->close();
    } catch (...) {
      // Notes that could not be stored stay in memory for the rest of the run.
      if (!session_->isOpen() || session_->readOnlyPreview()) throw;
      session_->setBackgroundSaveListener(nullptr);
      UnsavedSessions::shared().keep(std::move(session_));
    }
  }
  session_.reset();
  storage_.reset();
  storageToken_.clear();
}

void Editor::shutdown() noexcept {
  if (shutDown_) return;
  shutDown_ = true;
  accessSuspended_ = true;
  // Replies of jobs still in flight become stale, and running searches stop at their next step.
  sessionEpoch_.fetch_add(1);
  searchEpoch_.fetch_add(1);
  if (imagePicker_) imagePicker_->cancel();
  if (channel_) {
    if (!lifetime_->detach(*channel_)) desktop::debugLine("Quillary channel shutdown failed");
    channel_.reset();
  }
  try {
    std::future<void> cleanup = executor_.finish([this] { cleanUpOnWorker(); });
    executor_.stop();
    cleanup.get();
  } catch (...) {
    try {
      executor_.stop();
    } catch (...) {
    }
    desktop::debugLine("Quillary shutdown checkpoint failed; explicit host close is required");
  }
}

}  // namespace quillary::vexa_windows
