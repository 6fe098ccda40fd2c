#include "screens/main_screen/widgets/study_services.h"

#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_offline_store.h"

namespace talvo {
namespace {

class EmptyStudyActivityStore final : public StudyActivityStore {
 public:
  QCoro::Task<QList<StudyActivityEntry>> load() override { co_return QList<StudyActivityEntry>(); }
};

std::shared_ptr<StudyActivityStore>& activityStore() {
  static std::shared_ptr<StudyActivityStore> store = std::make_shared<EmptyStudyActivityStore>();
  return store;
}

std::shared_ptr<TalvoQuillaryPrefetch>& prefetch() {
  static std::shared_ptr<TalvoQuillaryPrefetch> instance =
      std::make_shared<TalvoQuillaryPrefetch>();
  return instance;
}

QCoro::Task<std::vector<Json>> listOfflineStore(QuillaryRepository& repository) {
  std::shared_ptr<TalvoOfflineStore> store = repository.offlineStore();
  std::vector<Json> records = co_await store->list();
  co_return records;
}

}  // namespace

StudyActivityStore& StudyActivityStore::instance() { return *activityStore(); }

void StudyActivityStore::setInstance(std::shared_ptr<StudyActivityStore> store) {
  activityStore() = store ? std::move(store) : std::make_shared<EmptyStudyActivityStore>();
}

TalvoQuillaryPrefetch& TalvoQuillaryPrefetch::instance() { return *prefetch(); }

void TalvoQuillaryPrefetch::setInstance(std::shared_ptr<TalvoQuillaryPrefetch> instance) {
  prefetch() = instance ? std::move(instance) : std::make_shared<TalvoQuillaryPrefetch>();
}

StudyOfflineBooks& studyOfflineBooks() {
  static StudyOfflineBooks source = &listOfflineStore;
  return source;
}

void setStudyOfflineBooks(StudyOfflineBooks source) {
  studyOfflineBooks() = source ? std::move(source) : StudyOfflineBooks(&listOfflineStore);
}

}  // namespace talvo
