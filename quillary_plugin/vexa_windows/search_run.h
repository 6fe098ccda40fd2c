#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vexa/encodable_value.h"
#include "vexa/method_result.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/job_budget.h"

namespace quillary::vexa_windows {

// One "search" command from admission until its single answer. Its steps run on the editor's
// worker one catalog page per job; its answer is given on the platform thread.
struct Editor::SearchRun {
  uint64_t sessionEpoch = 0;
  uint64_t searchEpoch = 0;
  std::weak_ptr<Editor> editor;
  std::u16string query;
  std::string queryText;
  std::string token;
  std::shared_ptr<desktop::DesktopSearch> search;
  std::shared_ptr<vexa::MethodResult> result;
  std::shared_ptr<Ticket> ticket;
};

// A worker job that runs the run's next step; the first one also drops the last search.
struct SearchStepJob {
  std::shared_ptr<Editor::SearchRun> run;
  bool first = false;

  void operator()();
};

// What a finished run hands to the platform thread.
struct SearchReply {
  std::shared_ptr<Editor::SearchRun> run;
  vexa::EncodableValue reply;
  std::string errorText;
};

}  // namespace quillary::vexa_windows
