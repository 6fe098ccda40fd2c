#include "repository/pending_quiz_attempts.h"

#include "storage/preferences.h"

#include "api/api.h"
#include "utils/exceptions.h"
#include "utils/json.h"

namespace talvo {

const QString PendingQuizAttempts::kKey = QStringLiteral("quiz_pending_attempts");

bool replyIsError(const Json& body) {
  if (!body.is_object()) return true;
  if (auto it = body.find("error"); it != body.end()) {
    if (!it->is_boolean()) throw TypeError(QStringLiteral("\"error\" is not a boolean"));
    return it->get<bool>();
  }
  if (auto it = body.find("success"); it != body.end()) {
    if (!it->is_boolean()) throw TypeError(QStringLiteral("\"success\" is not a boolean"));
    return !it->get<bool>();
  }
  return true;
}

namespace {

// A reply that cannot be read is no proof the attempt arrived: it counts as refused.
bool replyRefused(const Json& body) {
  try {
    return replyIsError(body);
  } catch (...) {
    return true;
  }
}

}  // namespace

PendingQuizAttempts::PendingQuizAttempts(PreferencesStore& store, Sender sender)
    : store_(store), sender_(std::move(sender)) {
  if (!sender_)
    sender_ = [](Json answers, qint64 quizId) {
      return Api::submitQuizAttempt(std::move(answers), quizId);
    };
}

QStringList PendingQuizAttempts::entries() const {
  return store_.getStringList(kKey).value_or(QStringList());
}

QCoro::Task<std::optional<Json>> PendingQuizAttempts::submit(Json answers, qint64 quizId) {
  Json body = co_await sender_(answers, quizId);
  if (!replyRefused(body)) co_return body;
  queue(quizId, answers);
  co_return std::nullopt;
}

void PendingQuizAttempts::queue(qint64 quizId, const Json& answers) {
  Json entry = Json::object();
  entry["quiz_id"] = quizId;
  entry["answers"] = answers;
  QStringList list = entries();
  list.append(QString::fromStdString(writeJson(entry)));
  store_.setStringList(kKey, list);
}

SharedTask<void> PendingQuizAttempts::flush() {
  return flight_.run([this] { return runFlush(); });
}

QCoro::Task<void> PendingQuizAttempts::runFlush() {
  const QStringList read = entries();
  if (read.isEmpty()) co_return;
  QStringList kept;
  for (const QString& text : read) {
    std::optional<Json> entry = tryParseJson(text.toStdString());
    const bool readable = entry && entry->is_object() && entry->contains("quiz_id") &&
                          isJsonInteger((*entry)["quiz_id"]);
    if (!readable) {
      // Never sendable, but not ours to throw away.
      kept.append(text);
      continue;
    }
    const qint64 quizId = (*entry)["quiz_id"].get<qint64>();
    Json answers = entry->contains("answers") ? (*entry)["answers"] : Json();
    Json reply;
    try {
      reply = co_await sender_(std::move(answers), quizId);
    } catch (...) {
      reply = Json();
    }
    if (replyRefused(reply)) kept.append(text);
  }
  // Entries queued while this flush ran were appended behind the ones it read.
  const QStringList now = entries();
  QStringList added;
  if (now.size() >= read.size() && now.mid(0, read.size()) == read) {
    added = now.mid(read.size());
  } else {
    QStringList remaining = read;
    for (const QString& text : now) {
      if (!remaining.removeOne(text)) added.append(text);
    }
  }
  store_.setStringList(kKey, kept + added);
}

}  // namespace talvo
