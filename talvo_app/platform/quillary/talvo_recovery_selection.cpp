/*
 * Remembers which recovery branch of a document is active and which others are kept as backups, as
 * one JSON text in secure storage. Loads and changes go through one queue shared by the process,
 * so that one read-compare-write does not mix with another. A change reads the stored choices,
 * compares the active branch with the one the caller expected, and writes the whole text anew. The
 * account check runs around the storage calls, and a refusal ends the step with StateError. A
 * missing branch is a value of its own, stored as null.
 */
#include "platform/quillary/talvo_recovery_selection.h"

#include "storage/secure_storage.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/serial_queue.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace talvo {

// Shared with the queued steps, which hold their own reference and so can finish after the
// selection object is gone.
struct TalvoRecoverySelection::Core {
  QString key;
  std::function<bool()> accountCheck;
  std::shared_ptr<SecureStorage> storage;
};

namespace {

using RecoveryCore = TalvoRecoverySelection::Core;
using RecoveryCorePtr = std::shared_ptr<const RecoveryCore>;

// In UTF-16 units, tested before the text is parsed.
constexpr qsizetype kLargestText = 64000;

// Never deleted, so steps still pending at process exit do not meet a destroyed queue. It serves
// all keys, so changes to different documents wait for each other too.
SerialQueue& recoveryChain() {
  static SerialQueue* queue = new SerialQueue();
  return *queue;
}

// An empty check counts as a changed account, so a selection made without one refuses every step.
void recoveryCheck(const RecoveryCore& core) {
  if (!core.accountCheck || !core.accountCheck())
    throw StateError(QStringLiteral("Recovery account changed"));
}

[[noreturn]] void invalidChoices() {
  throw FormatException(QStringLiteral("Invalid recovery choices"));
}

// Only the JSON type is tested here. Text of the wrong shape gets through and is refused by
// isValidBranch in parseChoices.
std::optional<QString> branchOf(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw TypeError(QStringLiteral("Recovery branch is not text"));
  return QString::fromStdString(value.get<std::string>());
}

Json branchJson(const std::optional<QString>& branch) {
  return branch ? Json(branch->toStdString()) : Json(nullptr);
}

// Milliseconds always (the clock's precision); microseconds are read when present.
QString savedText(const QDateTime& saved) {
  return saved.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Accepts more than savedText writes: a space for the T, a comma before the fraction, numeric
// offsets, or no zone at all.
QDateTime parseSaved(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2}):(\\d{2})(?:[.,](\\d{1,9}))?"
      "(Z|z|[+-]\\d{2}(?::?\\d{2})?)?$"));
  const QRegularExpressionMatch match = pattern.match(text);
  const auto invalid = [] { return FormatException(QStringLiteral("Invalid recovery backup time")); };
  if (!match.hasMatch()) throw invalid();
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  // Pads and then cuts to three digits: "5" becomes "5000", then "500", so 500 ms; "123456" gives
  // 123 without rounding; no fraction gives 0.
  const int milliseconds = (match.captured(7) + QStringLiteral("000")).left(3).toInt();
  const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                   milliseconds);
  // The pattern checks digits only, so a date such as 2024-02-30 is caught here.
  if (!date.isValid() || !time.isValid()) throw invalid();
  const QString zone = match.captured(8);
  // A time without a zone is read as local time of this device.
  if (zone.isEmpty()) return QDateTime(date, time).toUTC();
  if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0)
    return QDateTime(date, time, QTimeZone::utc());
  // "+05:30" becomes "0530", so 5 * 3600 + 30 * 60 = 19800 seconds. "+05" leaves no minute digits,
  // which read as 0. With "-05:30" the offset is negated, and 12:00 becomes 17:30 UTC.
  const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
  const int offset = digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60;
  return QDateTime(date, time, QTimeZone(zone.startsWith(QLatin1Char('-')) ? -offset : offset))
      .toUTC();
}

TalvoRecoveryChoices parseChoices(const QString& text) {
  if (text.size() > kLargestText) invalidChoices();
  const Json stored = parseJson(text.toUtf8());
  if (!stored.is_object()) invalidChoices();
  const auto schema = stored.find("schema");
  // The type is tested before get, and any schema but 1 is refused rather than read as if it were
  // this one.
  if (schema == stored.end() || !isJsonInteger(*schema) || schema->get<qint64>() != 1)
    invalidChoices();
  TalvoRecoveryChoices choices;
  const auto active = stored.find("active");
  // A missing "active" means the same as null: no branch.
  choices.active = active == stored.end() ? std::nullopt : branchOf(*active);
  if (!TalvoRecoverySelection::isValidBranch(choices.active)) invalidChoices();
  const Json& backups = readArray(stored, "backups");
  // The same limit that requireRoom applies before a write, so a list saved here is not refused
  // for its length later.
  if (backups.size() > size_t(kRecoveryBackupLimit)) invalidChoices();
  for (const Json& entry : backups) {
    if (!entry.is_object()) throw TypeError(QStringLiteral("Recovery backup is not an object"));
    const auto branch = entry.find("branch");
    TalvoRecoveryBackup backup;
    backup.branch = branch == entry.end() ? std::nullopt : branchOf(*branch);
    if (!TalvoRecoverySelection::isValidBranch(backup.branch)) invalidChoices();
    backup.saved = parseSaved(readString(entry, "saved"));
    choices.backups.append(backup);
  }
  return choices;
}

QString choicesText(const std::optional<QString>& active,
                    const QList<TalvoRecoveryBackup>& backups) {
  // Made an array at once, so that no backups are written as [] and not as null, which readArray
  // would be handed on the next load.
  Json list = Json::array();
  for (const TalvoRecoveryBackup& backup : backups) {
    Json entry = Json::object();
    entry["branch"] = branchJson(backup.branch);
    entry["saved"] = savedText(backup.saved).toStdString();
    list.push_back(std::move(entry));
  }
  Json stored = Json::object();
  stored["schema"] = 1;
  stored["active"] = branchJson(active);
  stored["backups"] = std::move(list);
  return QString::fromStdString(writeJson(stored));
}

QCoro::Task<TalvoRecoveryChoices> loadChoices(RecoveryCorePtr core) {
  const QString key = core->key;
  const std::optional<QString> text = co_await core->storage->read(key);
  // The account may have changed during the read; checking before parsing keeps the old member's
  // choices from being returned.
  recoveryCheck(*core);
  if (!text) co_return TalvoRecoveryChoices{};
  co_return parseChoices(*text);
}

QCoro::Task<void> writeChoices(RecoveryCorePtr core, std::optional<QString> active,
                               QList<TalvoRecoveryBackup> backups) {
  recoveryCheck(*core);
  const QString key = core->key;
  const QString text = choicesText(active, backups);
  co_await core->storage->write(key, text);
  // A throw here comes after the write, so a failed change may still have been stored.
  recoveryCheck(*core);
}

// Guards against a choice made since the caller last loaded. nullopt matches only nullopt, so a
// caller expecting no branch fails once one is active.
void requireExpected(const TalvoRecoveryChoices& choices, const std::optional<QString>& expected) {
  if (choices.active != expected) throw StateError(QStringLiteral("Recovery selection changed"));
}

// Callers pass the list with the new entry already in it, so exactly the limit is still allowed.
void requireRoom(const QList<TalvoRecoveryBackup>& backups) {
  if (backups.size() > kRecoveryBackupLimit)
    throw StateError(QStringLiteral("Recovery backup limit reached"));
}

QCoro::Task<TalvoRecoveryChoices> loadStep(RecoveryCorePtr core) {
  recoveryCheck(*core);
  co_return co_await loadChoices(std::move(core));
}

// Adds a branch to the backups without making it active. A branch that is already active or listed
// is left alone with its old time, so repeating the call writes nothing.
QCoro::Task<void> reserveStep(RecoveryCorePtr core, std::optional<QString> branch,
                              std::optional<QString> expected) {
  recoveryCheck(*core);
  const TalvoRecoveryChoices choices = co_await loadChoices(core);
  requireExpected(choices, expected);
  if (choices.active == branch) co_return;
  for (const TalvoRecoveryBackup& backup : choices.backups)
    if (backup.branch == branch) co_return;
  // The new entry goes first, which keeps the list in order from newest to oldest addition.
  QList<TalvoRecoveryBackup> backups{TalvoRecoveryBackup{branch, QDateTime::currentDateTimeUtc()}};
  backups.append(choices.backups);
  requireRoom(backups);
  co_await writeChoices(std::move(core), choices.active, std::move(backups));
}

// Makes a branch active and moves the former one to the front of the backups. With A active and
// backups B, C, selecting B leaves A, C; selecting a new D leaves A, B, C, one more than before,
// which can hit the limit. If no branch was active, that state itself becomes a backup with a null
// branch.
QCoro::Task<void> selectStep(RecoveryCorePtr core, std::optional<QString> branch,
                             std::optional<QString> expected) {
  recoveryCheck(*core);
  const TalvoRecoveryChoices choices = co_await loadChoices(core);
  requireExpected(choices, expected);
  if (choices.active == branch) co_return;
  QList<TalvoRecoveryBackup> backups{
      TalvoRecoveryBackup{choices.active, QDateTime::currentDateTimeUtc()}};
  // Drops the branch that becomes active and any older entry of the one just added, so neither is
  // listed twice.
  for (const TalvoRecoveryBackup& backup : choices.backups)
    if (backup.branch != branch && backup.branch != choices.active) backups.append(backup);
  requireRoom(backups);
  co_await writeChoices(std::move(core), branch, std::move(backups));
}

using Change = QCoro::Task<void> (*)(RecoveryCorePtr, std::optional<QString>,
                                     std::optional<QString>);

// The lambda is not a coroutine itself. It passes copies to the step, whose frame owns them, so
// the running task does not depend on the closure staying alive.
std::function<QCoro::Task<void>()> changeOperation(Change step, RecoveryCorePtr core,
                                                   std::optional<QString> branch,
                                                   std::optional<QString> expected) {
  return [step, core = std::move(core), branch = std::move(branch),
          expected = std::move(expected)]() { return step(core, branch, expected); };
}

std::function<QCoro::Task<TalvoRecoveryChoices>()> loadOperation(RecoveryCorePtr core) {
  return [core = std::move(core)]() { return loadStep(core); };
}

void requireValid(const std::optional<QString>& branch) {
  if (!TalvoRecoverySelection::isValidBranch(branch))
    throw ArgumentError(QStringLiteral("Invalid recovery branch"));
}

}  // namespace

TalvoRecoverySelection::TalvoRecoverySelection(QString apiBase, QString documentId,
                                               std::function<bool()> accountCheck,
                                               QString memberId, QString sourceSha256,
                                               std::shared_ptr<SecureStorage> storage) {
  // Hashed as a JSON array to keep the borders between the parts: "ab", "c" and "a", "bc" give
  // different keys. Changing the order or the parts changes the key, and choices already stored
  // would no longer be found.
  const Json parts = Json::array({apiBase.toStdString(), memberId.toStdString(),
                                  documentId.toStdString(), sourceSha256.toStdString()});
  auto core = std::make_shared<RecoveryCore>();
  core->key = QStringLiteral("talvo.recovery.selection.") + hexSha256(writeJsonBytes(parts));
  core->accountCheck = std::move(accountCheck);
  core->storage = storage ? std::move(storage) : defaultSecureStorage();
  core_ = std::move(core);
}

const QString& TalvoRecoverySelection::key() const { return core_->key; }

// Queued like the changes, so that it does not read in the middle of one.
QCoro::Task<TalvoRecoveryChoices> TalvoRecoverySelection::load() {
  std::function<QCoro::Task<TalvoRecoveryChoices>()> operation = loadOperation(core_);
  SharedTask<TalvoRecoveryChoices> result =
      recoveryChain().enqueue<TalvoRecoveryChoices>(std::move(operation));
  co_return co_await result;
}

QCoro::Task<void> TalvoRecoverySelection::reserve(std::optional<QString> branch,
                                                  std::optional<QString> expected) {
  // Throws before anything is queued. expected is not tested, since a malformed one simply fails
  // to match the stored branch.
  requireValid(branch);
  std::function<QCoro::Task<void>()> operation =
      changeOperation(&reserveStep, core_, std::move(branch), std::move(expected));
  SharedTask<void> result = recoveryChain().enqueue<void>(std::move(operation));
  co_await result;
}

QCoro::Task<void> TalvoRecoverySelection::select(std::optional<QString> branch,
                                                 std::optional<QString> expected) {
  requireValid(branch);
  std::function<QCoro::Task<void>()> operation =
      changeOperation(&selectStep, core_, std::move(branch), std::move(expected));
  SharedTask<void> result = recoveryChain().enqueue<void>(std::move(operation));
  co_await result;
}

QString TalvoRecoverySelection::newBranch() { return uuidV4(); }

// nullopt is valid and stands for no branch. Hex letters must be lower case, so the same id in
// capitals is refused.
bool TalvoRecoverySelection::isValidBranch(const std::optional<QString>& branch) {
  static const QRegularExpression pattern(QStringLiteral(
      "^[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}$"));
  return !branch || pattern.match(*branch).hasMatch();
}

}  // namespace talvo
