/*
 * Runs a search as a chain of worker jobs and answers it on the platform thread. The starting call
 * records the session and search epochs in a shared run; each job then advances the search and
 * queues the next until it finishes or fails. The finished run's reply is built on the worker and
 * posted for delivery. The epochs are compared again along the way, so a run that has been
 * overtaken ends as cancelled.
 */
#include "vexa_windows/search_run.h"

#include <utility>

#include "desktop/debug_output.h"
#include "desktop/error.h"
#include "document/desktop_document.h"
#include "document/desktop_search.h"
#include "document/desktop_session.h"
#include "vexa_windows/platform_replies.h"
#include "vexa_windows/search_query.h"

namespace quillary::vexa_windows {
namespace {

constexpr const char* kSearchCancelled = "PDF search cancelled";

}  // namespace

void SearchStepJob::operator()() {
  std::shared_ptr<Editor> editor = run->editor.lock();
  if (!editor) return;
  // Dropping the last results here rather than in startSearch keeps them when a query is refused,
  // since that throws before a job is submitted.
  if (first) {
    editor->search_.reset();
    editor->searchToken_.clear();
  }
  editor->searchStep(run);
}

void Editor::startSearch(const vexa::EncodableValue& argument,
                         const std::shared_ptr<vexa::MethodResult>& result,
                         std::shared_ptr<Ticket> ticket) {
  auto run = std::make_shared<SearchRun>();
  run->sessionEpoch = sessionEpoch_.load();
  run->searchEpoch = searchEpoch_.load();
  run->editor = weak_from_this();
  run->query = readSearchQuery(argument);
  // The UTF-8 form is kept beside the decoded query because finishSearch returns it as the excerpt
  // of each match.
  run->queryText = std::get<std::string>(argument);
  run->result = result;
  run->ticket = std::move(ticket);
  executor_.submit(SearchStepJob{std::move(run), true});
}

// Either epoch moving on from the value captured in startSearch cancels the run, as does a
// requested access suspension. It is checked before a step and also handed to advance as its
// callback.
bool Editor::searchCancelled(const SearchRun& run) const {
  return sessionEpoch_.load() != run.sessionEpoch || searchEpoch_.load() != run.searchEpoch ||
         accessSuspensionRequested_.load();
}

void Editor::searchStep(const std::shared_ptr<SearchRun>& run) {
  bool finished = false;
  std::string errorText;
  try {
    applyAccessSuspension();
    if (searchCancelled(*run) || !sessionOpen() || session_->accessSuspended()) {
      throw Error(kSearchCancelled);
    }
    desktop::DesktopDocument& document = session_->document();
    // Only the first step that gets this far creates the search; later ones continue it through
    // the run. With session epoch 3, search epoch 7 and catalog revision 12 the token is "3:7:12".
    if (!run->search) {
      run->search = std::make_shared<desktop::DesktopSearch>(document, run->query,
                                                             desktop::kMaxSearchResults);
      run->token = std::to_string(run->sessionEpoch) + ":" + std::to_string(run->searchEpoch) +
                   ":" + std::to_string(run->search->catalogRevision());
    }
    const SearchRun& current = *run;
    const desktop::SearchCancelled cancelled = [this, &current] {
      return searchCancelled(current);
    };
    finished = run->search->advance(document, cancelled);
    // Behind whatever arrived meanwhile, so other commands run between pages.
    if (!finished) executor_.submit(SearchStepJob{run, false});
  } catch (const std::exception& error) {
    finished = true;
    // The search's own cancellation text becomes the editor's.
    errorText = searchCancelled(*run) ? kSearchCancelled : error.what();
    // finishSearch takes an empty text as success, so an exception without a message needs one
    // here.
    if (errorText.empty()) errorText = kSearchCancelled;
  }
  if (finished) finishSearch(run, errorText);
}

void Editor::finishSearch(const std::shared_ptr<SearchRun>& run, const std::string& errorText) {
  auto reply = std::make_shared<SearchReply>();
  reply->run = run;
  reply->errorText = errorText;
  if (errorText.empty()) {
    try {
      const desktop::DesktopDocument& document = openSessionOrThrow().document();
      const desktop::DesktopSearch& search = *run->search;
      vexa::EncodableList matches;
      matches.reserve(search.resultCount());
      for (uint64_t index = 0; index < search.resultCount(); ++index) {
        const desktop::DesktopSearchResult& found = search.resultAt(document, index);
        // The page index counts from zero and the reply from one, so index 0 is sent as page 1.
        matches.emplace_back(vexa::EncodableMap{
            {vexa::EncodableValue("page"), vexa::EncodableValue(static_cast<int64_t>(found.pageIndex + 1))},
            {vexa::EncodableValue("excerpt"), vexa::EncodableValue(run->queryText)}});
      }
      reply->reply = vexa::EncodableMap{
          {vexa::EncodableValue("token"), vexa::EncodableValue(run->token)},
          {vexa::EncodableValue("matches"), vexa::EncodableValue(std::move(matches))},
          {vexa::EncodableValue("truncated"), vexa::EncodableValue(search.truncated())}};
      // Set only once the whole reply is built, so a failure above does not publish this run's
      // results or token.
      search_ = run->search;
      searchToken_ = run->token;
      searchResultsEpoch_ = run->searchEpoch;
    } catch (const std::exception& error) {
      reply->reply = vexa::EncodableValue();
      reply->errorText = *error.what() != '\0' ? error.what() : kSearchCancelled;
    }
  }
  // The search stays on the worker: the editor's copy, if any, is the only other owner.
  run->search.reset();
  try {
    replies_->post([reply] { answerSearch(*reply); });
  } catch (...) {
    desktop::debugLine("Quillary search reply dispatch failed");
  }
}

// Checks the run again because the session or search can change between posting and delivery. That
// check comes before the error text, so an outdated run reports search_cancelled even if it failed
// for another reason. With the editor gone or shut down, nothing is sent.
void Editor::answerSearch(SearchReply& reply) {
  const SearchRun& run = *reply.run;
  std::shared_ptr<Editor> editor = run.editor.lock();
  if (!editor || editor->shutDown_) return;
  const bool current = editor->sessionEpoch_.load() == run.sessionEpoch &&
                       editor->searchEpoch_.load() == run.searchEpoch &&
                       !editor->accessSuspended_ && editor->sessionState_ == SessionState::open;
  if (!current) {
    run.result->Error("search_cancelled", "PDF search is no longer current");
  } else if (reply.errorText.empty()) {
    run.result->Success(reply.reply);
  } else {
    run.result->Error("quillary_error", reply.errorText);
  }
}

}  // namespace quillary::vexa_windows
