/*
 * Keeps a mutex-guarded list of sessions and tries again to close them on request. A session
 * leaves the list when its close succeeds, when take() hands it back or at release. Successful
 * retries add to a counter that store() reports and resets.
 */
#include "vexa_windows/unsaved_sessions.h"

#include <utility>

#include "desktop/debug_output.h"
#include "document/desktop_session.h"

namespace quillary::vexa_windows {
namespace {

// Turns any exception into false, so one failing session does not stop the pass over the others.
bool closes(desktop::DesktopSession& session) {
  try {
    session.close();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

UnsavedSessions& UnsavedSessions::shared() {
  // Never destroyed: the plugin releases the sessions while the PDF runtime is still there.
  static UnsavedSessions* const sessions = new UnsavedSessions();
  return *sessions;
}

void UnsavedSessions::keep(std::unique_ptr<desktop::DesktopSession> session) {
  if (!session) return;
  std::lock_guard lock(mutex_);
  sessions_.push_back(std::move(session));
}

// The caller must hold mutex_. erase_if returns how many sessions closed, which is what the
// counter needs.
void UnsavedSessions::retryLocked() {
  stored_ += std::erase_if(sessions_, [](const std::unique_ptr<desktop::DesktopSession>& session) {
    return closes(*session);
  });
}

void UnsavedSessions::retry() {
  std::lock_guard lock(mutex_);
  retryLocked();
}

UnsavedSessions::Outcome UnsavedSessions::store() {
  std::lock_guard lock(mutex_);
  retryLocked();
  Outcome outcome{sessions_.size(), stored_};
  stored_ = 0;
  return outcome;
}

std::unique_ptr<desktop::DesktopSession> UnsavedSessions::take(const std::string& identity) {
  std::lock_guard lock(mutex_);
  for (auto kept = sessions_.begin(); kept != sessions_.end(); ++kept) {
    if ((*kept)->identity() != identity) continue;
    // Moved out before the erase, which would otherwise destroy the session.
    std::unique_ptr<desktop::DesktopSession> session = std::move(*kept);
    sessions_.erase(kept);
    if (!closes(*session)) return session;
    ++stored_;
    return nullptr;
  }
  return nullptr;
}

bool UnsavedSessions::empty() {
  std::lock_guard lock(mutex_);
  return sessions_.empty();
}

void UnsavedSessions::release() {
  // retry() takes and frees the mutex itself; locking before this call would deadlock.
  retry();
  std::lock_guard lock(mutex_);
  if (!sessions_.empty()) desktop::debugLine("Quillary notes that could not be stored were lost");
  sessions_.clear();
}

}  // namespace quillary::vexa_windows
