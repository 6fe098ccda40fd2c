/*
 * Keeps a list of recently studied books for each member as JSON text in the preferences, newest
 * first and with one entry per book. record() checks its input, stamps the time and queues a step
 * that reads the list, puts the new entry in front and writes it back within the entry limit.
 * load() uses the same decoder as that step, so malformed text gives fewer entries or none instead
 * of an error. Both compare the member key again before using the stored list, as the account may
 * have changed. A successful write raises a counter shared by the whole process.
 */
#include "platform/quillary/study_activity_store.h"

#include "config/package_info.h"
#include "models/shared_value_helper.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "utils/clock.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QRegularExpression>

namespace talvo {

// Shared ownership lets a queued step or a suspended call keep using the sources even if the store
// object is gone.
struct StudyActivityStore::Core {
  Sources sources;
};

namespace {

using CorePtr = std::shared_ptr<StudyActivityStore::Core>;

// Lower-case digits only. record() and the decoder share this test, so a hash accepted for writing
// is also accepted when read back.
bool isSourceHash(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{64}$"));
  return pattern.match(text).hasMatch();
}

std::optional<qint64> integerAt(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !isJsonInteger(*found)) return std::nullopt;
  return found->get<qint64>();
}

// Returning nullopt drops this item alone, and decode() keeps the others.
std::optional<StudyActivityEntry> entryOf(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto book = item.find("book");
  if (book == item.end() || !book->is_object()) return std::nullopt;
  const auto page = integerAt(item, "page");
  const auto pages = integerAt(item, "pages");
  const auto updated = integerAt(item, "updated");
  if (!page || !pages || !updated) return std::nullopt;
  const auto source = item.find("source");
  if (source == item.end() || !source->is_string()) return std::nullopt;
  const QString sourceSha256 = QString::fromStdString(source->get<std::string>());
  // The page must lie within the book: with 12 pages, 1 to 12 is valid, while 0 or 13 drops the
  // entry.
  if (!isSourceHash(sourceSha256) || *page < 1 || *pages < *page ||
      *pages > StudyActivityStore::kPageLimit)
    return std::nullopt;
  // A book the reader refuses throws: the whole text then reads as empty.
  Books read = Books::fromJson(*book, BookAnnotationOwnership::remote, BookPdfTransport::remote);
  if (read.id < 1 || read.name.size() > 1024 || read.coverImage.size() > 4096)
    return std::nullopt;
  return StudyActivityEntry{std::move(read), *page, *pages, *updated, sourceSha256};
}

// A value of another type counts as nothing stored.
std::optional<QString> storedText(const PreferencesStore& preferences, const QString& key) {
  try {
    return preferences.getString(key);
  } catch (const TypeError&) {
    return std::nullopt;
  }
}

std::optional<QString> currentMemberKey(const CorePtr& core) {
  return core->sources.memberKey ? core->sources.memberKey() : std::nullopt;
}

QCoro::Task<void> recordStep(CorePtr core, QString memberKey, StudyActivityEntry entry) {
  // The step may have waited in the queue, so the member is checked when its turn comes; a record
  // made for an earlier account is dropped silently.
  if (currentMemberKey(core) != memberKey) co_return;
  const std::shared_ptr<PreferencesStore> preferences = core->sources.preferences();
  if (!preferences) throw StateError(QStringLiteral("Preferences are not loaded"));
  if (currentMemberKey(core) != memberKey) co_return;
  const QString key = StudyActivityStore::keyFor(memberKey);
  // Text that cannot be decoded counts as an empty list, so this write replaces it with the new
  // entry alone.
  QList<StudyActivityEntry> entries = StudyActivityStore::decode(storedText(*preferences, key));
  // The book's older entry goes first, so that prepending moves the book instead of duplicating
  // it: recording 8 into 5, 8, 3 gives 8, 5, 3.
  entries.removeIf([&](const StudyActivityEntry& e) { return e.book.id == entry.book.id; });
  entries.prepend(std::move(entry));
  Json list = Json::array();
  // The cut is required, not just tidy: decode() rejects a list above the limit as a whole, so one
  // entry too many would make all of them unreadable.
  for (qsizetype i = 0; i < entries.size() && i < StudyActivityStore::kEntryLimit; ++i)
    list.push_back(entries[i].toJson());
  if (!preferences->setString(key, QString::fromStdString(writeJson(list))))
    throw StateError(QStringLiteral("Study activity could not be stored"));
  // Listeners are told only after the write succeeded and only while the same member is signed in.
  // Counting up gives them a new value each time.
  if (currentMemberKey(core) == memberKey)
    StudyActivityStore::changes().setValue(StudyActivityStore::changes().value() + 1);
}

std::optional<QString> signedInMemberKey() {
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  if (!user || !user->id || *user->id < 1) return std::nullopt;
  // The backend origin is part of the key, so equal user ids on two servers get separate lists.
  return buildSettings().backendOrigin + QStringLiteral("/api/v2|") + QString::number(*user->id);
}

std::shared_ptr<PreferencesStore> processPreferences() {
  if (!SharedValueHelper::preferences()) SharedValueHelper::init();
  return SharedValueHelper::preferences();
}

}  // namespace

Json StudyActivityEntry::toJson() const {
  Json stored = Json::object();
  stored["id"] = book.id;
  stored["name"] = book.name.toStdString();
  stored["description"] = book.description.toStdString();
  stored["cover_image"] = book.coverImage.toStdString();
  stored["subject_id"] = book.subjectId;
  // Written as false whatever the book says, so the stored copy never claims that the book can be
  // opened.
  stored["can_open"] = false;
  stored["price"] = book.price.toStdString();
  Json json = Json::object();
  json["book"] = std::move(stored);
  json["page"] = page;
  json["pages"] = pages;
  json["source"] = sourceSha256.toStdString();
  json["updated"] = updated;
  return json;
}

StudyActivityStore& StudyActivityStore::instance() {
  // Allocated once and never deleted, so it cannot be destroyed ahead of other static objects that
  // use it at exit. The constructor replaces the null clock with the system clock.
  static StudyActivityStore* store =
      new StudyActivityStore(Sources{&processPreferences, &signedInMemberKey, nullptr});
  return *store;
}

StudyActivityStore::StudyActivityStore(Sources sources) : core_(std::make_shared<Core>()) {
  if (!sources.clock) sources.clock = &systemClock();
  core_->sources = std::move(sources);
}

ValueNotifier<qint64>& StudyActivityStore::changes() {
  static ValueNotifier<qint64>* notifier = new ValueNotifier<qint64>(0);
  return *notifier;
}

QString StudyActivityStore::keyFor(const QString& memberKey) {
  // Only a hash of the member key goes into the preference name, so neither origin nor user id is
  // readable there.
  return QStringLiteral("talvo.study-activity.v1.") + hexSha256(memberKey.toUtf8());
}

QList<StudyActivityEntry> StudyActivityStore::decode(const std::optional<QString>& text) {
  // Oversized text is turned away before parsing and reads as an empty list.
  if (!text || text->size() > kTextLimit) return {};
  try {
    const Json list = parseJson(text->toUtf8());
    if (!list.is_array() || list.size() > size_t(kEntryLimit)) return {};
    QList<StudyActivityEntry> entries;
    for (const Json& item : list)
      if (std::optional<StudyActivityEntry> entry = entryOf(item)) entries.append(std::move(*entry));
    return entries;
  } catch (...) {
    return {};
  }
}

QCoro::Task<QList<StudyActivityEntry>> StudyActivityStore::load() {
  const CorePtr core = core_;
  const std::optional<QString> memberKey = currentMemberKey(core);
  if (!memberKey) co_return {};
  std::shared_ptr<PreferencesStore> preferences;
  try {
    // Here a failure to get the preferences gives an empty list, whereas recordStep() lets it
    // reach its caller.
    preferences = core->sources.preferences();
  } catch (...) {
    co_return {};
  }
  if (!preferences || currentMemberKey(core) != memberKey) co_return {};
  co_return decode(storedText(*preferences, keyFor(*memberKey)));
}

QCoro::Task<void> StudyActivityStore::record(Books book, qint64 page, qint64 pages,
                                             QString sourceSha256) {
  const CorePtr core = core_;
  const std::optional<QString> memberKey = currentMemberKey(core);
  // Unsuitable input is ignored without an error, as is a call with nobody signed in.
  if (!memberKey || book.annotationOwnership != BookAnnotationOwnership::remote || book.id < 1 ||
      page < 1 || pages < page || !isSourceHash(sourceSha256))
    co_return;
  // The time is that of the call, not of the moment the queued step runs.
  StudyActivityEntry entry{std::move(book), page, pages,
                           core->sources.clock->now().toMSecsSinceEpoch(), sourceSha256};
  // Everything is captured by value because the step may run later, and recordStep() in turn takes
  // its own copies, so its coroutine does not depend on the lambda's lifetime.
  std::function<QCoro::Task<void>()> step = [core, key = *memberKey, entry = std::move(entry)] {
    return recordStep(core, key, entry);
  };
  SharedTask<void> result = queue_.enqueue<void>(std::move(step));
  co_await result;
}

}  // namespace talvo
