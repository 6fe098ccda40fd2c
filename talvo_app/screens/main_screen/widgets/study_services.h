#pragma once

// What the browse pages need of the reader's document services: the recent-study books, the
// background prefetch and the list of offline books. Each is a small interface with a
// process-wide instance; by default they are the reader services' own process-wide
// instances, and tests put doubles in their place.

#include "models/books.h"
#include "utils/change_notifier.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace talvo {

class QuillaryRepository;

struct StudyRecentEntry {
  Books book;
  int page = 1;
  int pages = 1;
  QDateTime updatedAt;
  QString sourceSha256;
};

// The signed-in member's recently read books, most recent first.
class StudyRecentBooks {
 public:
  virtual ~StudyRecentBooks() = default;

  virtual QCoro::Task<QList<StudyRecentEntry>> load() = 0;
  // Bumped after every recorded entry; listeners get no arguments.
  ValueNotifier<int>& changes() { return changes_; }

  static StudyRecentBooks& instance();
  // Null restores the empty store.
  static void setInstance(std::shared_ptr<StudyRecentBooks> store);

 private:
  ValueNotifier<int> changes_{0};
};

// The background prefetch of reader sources. start while running and stop while stopped do
// nothing.
class StudyPrefetch {
 public:
  virtual ~StudyPrefetch() = default;
  virtual void start() {}
  virtual void stop() {}

  static StudyPrefetch& instance();
  static void setInstance(std::shared_ptr<StudyPrefetch> prefetch);
};

// The offline records ("book_id", "blocked", ...) of the repository's signed-in identity.
// By default the repository's offline store is listed.
using StudyOfflineBooks = std::function<QCoro::Task<std::vector<Json>>(QuillaryRepository&)>;
StudyOfflineBooks& studyOfflineBooks();
void setStudyOfflineBooks(StudyOfflineBooks source);

}  // namespace talvo
