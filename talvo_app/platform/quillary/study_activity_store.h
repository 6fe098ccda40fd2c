#pragma once

#include "models/books.h"
#include "utils/change_notifier.h"
#include "utils/json_fwd.h"
#include "utils/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvo {

class Clock;
class PreferencesStore;

// One recently studied book of a member: the page reached, the page count and the hash of
// the PDF that was read.
struct StudyActivityEntry {
  Books book;
  qint64 page = 1;
  qint64 pages = 1;
  qint64 updated = 0;  // ms since 1970 UTC
  QString sourceSha256;

  Json toJson() const;
};

// Per signed-in member, the 20 books studied most recently (newest first), as one JSON text
// in the shared preferences. Writes run one after another; a write is abandoned when the
// member changes before or after it reads the stored list.
class StudyActivityStore {
 public:
  static constexpr int kEntryLimit = 20;
  static constexpr qint64 kPageLimit = 10000;
  static constexpr qsizetype kTextLimit = 262144;

  struct Sources {
    // The process's preferences; throws when they cannot be loaded.
    std::function<std::shared_ptr<PreferencesStore>()> preferences;
    // The reader API base without its "/", "|" and the member id; none when signed out.
    std::function<std::optional<QString>()> memberKey;
    const Clock* clock = nullptr;  // the system's when null
  };

  // Over the signed-in user of AppBloc and SharedValueHelper's preferences; kept for the
  // process.
  static StudyActivityStore& instance();
  explicit StudyActivityStore(Sources sources);

  // Raised by 1 after every successful record, whichever store made it.
  static ValueNotifier<qint64>& changes();

  QCoro::Task<QList<StudyActivityEntry>> load();
  // Refuses bad input silently; completes when the list is written, or with the store's
  // failure.
  QCoro::Task<void> record(Books book, qint64 page, qint64 pages, QString sourceSha256);

  // "talvo.study-activity.v1." and the hex SHA-256 of the member key.
  static QString keyFor(const QString& memberKey);
  static QList<StudyActivityEntry> decode(const std::optional<QString>& text);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  SerialQueue queue_;
};

}  // namespace talvo
