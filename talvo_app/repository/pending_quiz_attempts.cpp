#include "repository/pending_quiz_attempts.h"

#include "storage/preferences.h"

#include "api/api.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <vector>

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

struct ReadEntry {
  qint64 quizId = 0;
  Json answers;
  std::optional<qint64> owner;  // none: queued with no account known (or before owners)
};

std::optional<ReadEntry> readEntry(const QString& text) {
  std::optional<Json> entry = tryParseJson(text.toStdString());
  if (!entry || !entry->is_object() || !entry->contains("quiz_id") ||
      !isJsonInteger((*entry)["quiz_id"])) {
    return std::nullopt;
  }
  ReadEntry read;
  read.quizId = (*entry)["quiz_id"].get<qint64>();
  read.answers = entry->contains("answers") ? (*entry)["answers"] : Json();
  const auto owner = entry->find("owner");
  if (owner != entry->end()) {
    if (!isJsonInteger(*owner)) return std::nullopt;  // an owner that is no account's id
    read.owner = owner->get<qint64>();
  }
  return read;
}

// A reply that cannot be read is no proof the attempt arrived: it counts as refused.
bool replyRefused(const Json& body) {
  try {
    return replyIsError(body);
  } catch (...) {
    return true;
  }
}

}  // namespace

PendingQuizAttempts::PendingQuizAttempts(PreferencesStore& store, Sender sender, Owner owner)
    : store_(store), sender_(std::move(sender)), owner_(std::move(owner)) {
  if (!sender_)
    sender_ = [](Json answers, qint64 quizId) {
      return Api::submitQuizAttempt(std::move(answers), quizId);
    };
}

QStringList PendingQuizAttempts::entries() const {
  return store_.getStringList(kKey).value_or(QStringList());
}

std::optional<qint64> PendingQuizAttempts::currentOwner() const {
  return owner_ ? owner_() : std::nullopt;
}

QCoro::Task<std::optional<Json>> PendingQuizAttempts::submit(Json answers, qint64 quizId) {
  // Whoever is signed in when the reply comes, the attempt stays with the one who made it.
  const std::optional<qint64> owner = currentOwner();
  Json body = co_await sender_(answers, quizId);
  if (!replyRefused(body)) co_return body;
  queue(quizId, answers, owner);
  co_return std::nullopt;
}

void PendingQuizAttempts::queue(qint64 quizId, const Json& answers) {
  queue(quizId, answers, currentOwner());
}

void PendingQuizAttempts::queue(qint64 quizId, const Json& answers, std::optional<qint64> owner) {
  Json entry = Json::object();
  entry["quiz_id"] = quizId;
  entry["answers"] = answers;
  if (owner) entry["owner"] = *owner;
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
  std::vector<bool> keep;
  keep.reserve(static_cast<size_t>(read.size()));
  for (const QString& text : read) {
    std::optional<ReadEntry> entry = readEntry(text);
    // Never sendable, but not ours to throw away; another account's waits for that account.
    if (!entry || entry->owner != currentOwner()) {
      keep.push_back(true);
      continue;
    }
    Json reply;
    try {
      reply = co_await sender_(std::move(entry->answers), entry->quizId);
    } catch (...) {
      reply = Json();
    }
    keep.push_back(replyRefused(reply));
  }
  // Entries queued while this flush ran were appended behind the ones it read; those removed
  // meanwhile (a sign-out) are not brought back.
  QStringList added = entries();
  QStringList kept;
  for (qsizetype i = 0; i < read.size(); ++i) {
    if (added.removeOne(read[i]) && keep[static_cast<size_t>(i)]) kept.append(read[i]);
  }
  store_.setStringList(kKey, kept + added);
}

void PendingQuizAttempts::dropFor(std::optional<qint64> owner) {
  const QStringList before = entries();
  QStringList after;
  for (const QString& text : before) {
    const std::optional<ReadEntry> entry = readEntry(text);
    if (entry && (!entry->owner || entry->owner == owner)) continue;
    after.append(text);
  }
  if (after.size() != before.size()) store_.setStringList(kKey, after);
}

}  // namespace talvo
