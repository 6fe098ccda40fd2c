/*
 * Connects the browse pages' small service interfaces to the reader's own stores, and lets each
 * default be replaced for the whole process. Each service sits in a function-local static that is
 * built on first use and handed out by reference, so the setters can assign over it.
 */
#include "screens/main_screen/widgets/study_services.h"

#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/study_activity_store.h"
#include "platform/quillary/talvo_offline_store.h"
#include "platform/quillary/talvo_quillary_prefetch.h"

namespace talvo {
namespace {

// The signed-in member's study activity, as the reader services keep it.
class ActivityStoreBooks final : public StudyRecentBooks {
 public:
  // Turns each change of the static store into a new counter value, so listeners on changes() know
  // to call load() again.
  ActivityStoreBooks() {
    changed_ = StudyActivityStore::changes().addListener(
        [this] { changes().setValue(changes().value() + 1); });
  }

  QCoro::Task<QList<StudyRecentEntry>> load() override {
    const QList<StudyActivityEntry> stored = co_await StudyActivityStore::instance().load();
    QList<StudyRecentEntry> entries;
    entries.reserve(stored.size());
    for (const StudyActivityEntry& entry : stored) {
      StudyRecentEntry recent;
      recent.book = entry.book;
      recent.page = int(entry.page);
      recent.pages = int(entry.pages);
      // The stored time is in milliseconds since the epoch and is read as UTC.
      recent.updatedAt = QDateTime::fromMSecsSinceEpoch(entry.updated, Qt::UTC);
      recent.sourceSha256 = entry.sourceSha256;
      entries.push_back(std::move(recent));
    }
    co_return entries;
  }

 private:
  // Kept as a member because the listener captures this object.
  Subscription changed_;
};

// The reader services' prefetch, created on first use.
class ReaderPrefetch final : public StudyPrefetch {
 public:
  void start() override { TalvoQuillaryPrefetch::instance().start(); }
  void stop() override { TalvoQuillaryPrefetch::instance().stop(); }
};

std::shared_ptr<StudyRecentBooks>& activityStore() {
  static std::shared_ptr<StudyRecentBooks> store = std::make_shared<ActivityStoreBooks>();
  return store;
}

std::shared_ptr<StudyPrefetch>& prefetch() {
  static std::shared_ptr<StudyPrefetch> instance = std::make_shared<ReaderPrefetch>();
  return instance;
}

QCoro::Task<std::vector<Json>> listOfflineStore(QuillaryRepository& repository) {
  // The local shared pointer keeps the store alive while the coroutine is suspended in list().
  std::shared_ptr<TalvoOfflineStore> store = repository.offlineStore();
  std::vector<Json> records = co_await store->list();
  co_return records;
}

}  // namespace

StudyRecentBooks& StudyRecentBooks::instance() { return *activityStore(); }

void StudyRecentBooks::setInstance(std::shared_ptr<StudyRecentBooks> store) {
  // Null installs a fresh ActivityStoreBooks. A reference taken earlier from instance() stays
  // valid only while something else still owns the old store.
  activityStore() = store ? std::move(store) : std::make_shared<ActivityStoreBooks>();
}

StudyPrefetch& StudyPrefetch::instance() { return *prefetch(); }

void StudyPrefetch::setInstance(std::shared_ptr<StudyPrefetch> instance) {
  prefetch() = instance ? std::move(instance) : std::make_shared<ReaderPrefetch>();
}

StudyOfflineBooks& studyOfflineBooks() {
  static StudyOfflineBooks source = &listOfflineStore;
  return source;
}

void setStudyOfflineBooks(StudyOfflineBooks source) {
  studyOfflineBooks() = source ? std::move(source) : StudyOfflineBooks(&listOfflineStore);
}

}  // namespace talvo
