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
// "quiz_pending_attempts" and sent again later, each only while the account that made it is
// the one signed in.
class PendingQuizAttempts {
 public:
  static const QString kKey;
  using Sender = std::function<QCoro::Task<Json>(Json answers, qint64 quizId)>;
  // The signed-in account's id; none when nobody is signed in or the id is unknown.
  using Owner = std::function<std::optional<qint64>()>;

  // `sender` defaults to Api::submitQuizAttempt; without `owner` every entry belongs to none.
  explicit PendingQuizAttempts(PreferencesStore& store, Sender sender = {}, Owner owner = {});

  // Posts the attempt; the success body, or nothing after queuing a refused attempt under the
  // account that submitted it.
  QCoro::Task<std::optional<Json>> submit(Json answers, qint64 quizId);

  // Appends {"quiz_id", "answers", "owner"} to the queue ("owner" only when there is one).
  void queue(qint64 quizId, const Json& answers);
  void queue(qint64 quizId, const Json& answers, std::optional<qint64> owner);

  // Sends, in order and one at a time, the entries of the account signed in at each send, and
  // keeps those refused and every other account's. Callers arriving during a flush share it;
  // attempts queued meanwhile are kept behind the refused ones, and entries dropped meanwhile
  // stay dropped.
  SharedTask<void> flush();

  // Removes the entries of `owner` (an account that was deleted) and those of no known account
  // (queued before entries carried one), which no later account may send; with no `owner`, only
  // the latter. Others' and unreadable ones stay: a sign-out keeps its account's for its return.
  void dropFor(std::optional<qint64> owner);

  QStringList entries() const;

 private:
  QCoro::Task<void> runFlush();
  std::optional<qint64> currentOwner() const;

  PreferencesStore& store_;
  Sender sender_;
  Owner owner_;
  SingleFlight<void> flight_;
};

}  // namespace talvo
