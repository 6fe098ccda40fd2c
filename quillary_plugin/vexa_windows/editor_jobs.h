#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexa/encodable_value.h"
#include "vexa/method_result.h"
#include "vexa_windows/admission.h"
#include "vexa_windows/command_completion.h"
#include "vexa_windows/job_budget.h"

namespace quillary::vexa_windows {

class Editor;

// What one admitted call hands to the worker. Whatever it holds (the argument's bytes, the
// tickets) is released on the worker once the job has run or was dropped.
struct CommandJob {
  std::weak_ptr<Editor> editor;
  std::string name;
  vexa::EncodableValue argument;
  std::optional<std::string> imagePath;
  std::shared_ptr<vexa::MethodResult> result;
  std::shared_ptr<SourceTicket> sourceTicket;
  std::shared_ptr<Ticket> ticket;
  uint64_t epoch = 0;
  CompletedCommand kind;
  // "pasteSelection": the clipboard as admission read it (nothing when it held no drawings),
  // or why it could not be read.
  std::optional<std::vector<uint8_t>> clipboard;
  std::optional<std::string> clipboardError;

  void operator()();
};

// The worker's result of one command, answered on the platform thread.
struct CommandCompletion {
  std::weak_ptr<Editor> editor;
  std::shared_ptr<vexa::MethodResult> result;
  std::shared_ptr<Ticket> ticket;
  uint64_t epoch = 0;
  CompletedCommand kind;
  vexa::EncodableValue reply;
  vexa::EncodableValue state;
  std::string errorText;
  bool failed = false;
  bool documentOpen = false;
  bool documentSuspended = false;
  bool storageOpen = false;
};

// Copy and cut: serialised on the worker, written to the clipboard on the platform thread.
struct CopyHandBack {
  std::weak_ptr<Editor> editor;
  std::string token;
  bool cut = false;
  std::shared_ptr<vexa::MethodResult> result;
  std::shared_ptr<Ticket> ticket;
  uint64_t epoch = 0;
  std::vector<uint8_t> payload;
  bool failed = false;
  std::string errorText;
};

// Platform thread: the clipboard a paste will use, kept in the job; a failed read is kept
// too, since the worker's own refusals come before it.
void readClipboardForPaste(CommandJob& job);

// The worker half of a copy or cut.
struct CopyJob {
  std::shared_ptr<CopyHandBack> handBack;

  void operator()();
};

}  // namespace quillary::vexa_windows
