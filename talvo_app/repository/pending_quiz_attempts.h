#pragma once

#include "utils/json_fwd.h"
#include "utils/single_flight.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace talvo {

class PreferencesStore;

// The error flag of a reply body read raw: "error" when present, else the negation of
// "success" (missing counts as false). A missing body counts as an error.
bool replyIsError(const Json& body);

// Quiz attempts the server did not take, kept in the preferences under
// "quiz_pending_attempts" and sent again later.
class PendingQuizAttempts {
 public:
  static const QString kKey;
  using Sender = std::function<QCoro::Task<Json>(Json answers, qint64 quizId)>;

  // `sender` defaults to Api::submitQuizAttempt.
  explicit PendingQuizAttempts(PreferencesStore& store, Sender sender = {});

  // Posts the attempt; the success body, or nothing after queuing a refused attempt.
  QCoro::Task<std::optional<Json>> submit(Json answers, qint64 quizId);

  // Appends {"quiz_id", "answers"} to the queue.
  void queue(qint64 quizId, const Json& answers);

  // Sends every queued entry in order, one at a time, and keeps those refused. Callers
  // arriving during a flush share it; attempts queued meanwhile are kept behind the refused
  // ones.
  SharedTask<void> flush();

  QStringList entries() const;

 private:
  QCoro::Task<void> runFlush();

  PreferencesStore& store_;
  Sender sender_;
  SingleFlight<void> flight_;
};

}  // namespace talvo
