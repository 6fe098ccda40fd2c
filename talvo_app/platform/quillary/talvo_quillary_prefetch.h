#pragma once

#include "models/books.h"
#include "reader_errors/quillary_errors.h"
#include "widgets/connectivity_indicator.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillary_vexa {
class QuillarySourceMemory;
}
namespace vexa::ui {
class Environment;
enum class AppLifecycleState;
}

namespace talvo {

class Clock;
class MemoryPressureSource;
class PreferencesStore;
class TimerFactory;
class UserCubit;

// Prefetching is allowed only in the foreground, signed in, with no reader open, without
// memory pressure, and on Wi-Fi with neither a mobile link nor "none" beside it. Ethernet
// alone is not Wi-Fi: a wired computer never prefetches.
bool quillaryPrefetchAllowed(bool foreground, bool signedIn, const ConnectivityEvent& kinds,
                             bool memoryPressure, int openReaders);

// What the service listens to and builds on; `instance` takes the process's own.
struct TalvoQuillaryPrefetchSources {
  ConnectivitySource* connectivity = nullptr;
  UserCubit* users = nullptr;
  vexa::ui::Environment* environment = nullptr;
  MemoryPressureSource* pressure = nullptr;
  std::shared_ptr<quillary_vexa::QuillarySourceMemory> memory;
  std::function<std::optional<QuillaryCredentials>()> credentials;
  // The preferences instance already loaded in the process, or none.
  std::function<std::shared_ptr<PreferencesStore>()> preferences;
  QString apiBase;        // the backend origin and "/api/v2/"
  QString extraCaFile;    // a PEM CA the repository trusts besides the system's
  TimerFactory* timers = nullptr;            // the queue's; the system's when null
  TimerFactory* repositoryTimers = nullptr;  // request deadlines; the system's when null
  const Clock* clock = nullptr;              // the system's when null
};

// Fetches the sources of the books a student will likely open next into the shared source
// memory, while the student browses on Wi-Fi: at most two per 300 s cycle, one download at a
// time, each within 20 s and only into the memory's free room.
class TalvoQuillaryPrefetch {
 public:
  static TalvoQuillaryPrefetch& instance();
  explicit TalvoQuillaryPrefetch(TalvoQuillaryPrefetchSources sources);
  ~TalvoQuillaryPrefetch();
  TalvoQuillaryPrefetch(const TalvoQuillaryPrefetch&) = delete;
  TalvoQuillaryPrefetch& operator=(const TalvoQuillaryPrefetch&) = delete;

  void start();
  void stop();
  // The books a screen shows; the first 6 that a server book reader can open count.
  void offerBooks(const QList<Books>& books);
  void recordOpened(qint64 bookId);
  // Pauses prefetching while a reader is open; the answer releases it once.
  std::function<void()> acquireReader();
  void lifecycleChanged(vexa::ui::AppLifecycleState state);
  void memoryPressure();

  bool started() const;
  bool enabled() const;                  // the queue's state
  std::vector<int64_t> candidates() const;  // what the queue tries, in order

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace talvo
