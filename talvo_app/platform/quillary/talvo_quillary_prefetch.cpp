/*
 * Prefetches the sources of offered books while the app is in the foreground, signed in, on wifi,
 * free of memory pressure and without an open reader. Connectivity, lifecycle, pressure, user and
 * reader events change one shared core; policy() then switches the queue on or off, and offer()
 * hands it the ranked books. The queue calls prepare() for a book, which asks for connectivity
 * again before it downloads through the repository. Events count only between start() and stop();
 * offerBooks() and acquireReader() start the service themselves. Generation counters let suspended
 * coroutines and old release functions notice that their state has passed.
 */
#include "platform/quillary/talvo_quillary_prefetch.h"

#include "config/package_info.h"
#include "controller/prefetch_history.h"
#include "controller/prefetch_queue.h"
#include "controller/source_memory.h"
#include "models/shared_value_helper.h"
#include "platform/quillary/memory_pressure.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_repository.h"
#include "platform/quillary/talvo_source_memory.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "utils/cancel_token.h"
#include "utils/clock.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include <QWidget>  // before the environment, whose inline members need it

#include "vexa/ui/environment.h"

#include <QObject>
#include <QUrl>

#include <algorithm>

namespace talvo {

using Queue = quillary_vexa::QuillaryPrefetchQueue<int64_t>;
using History = quillary_vexa::QuillaryPrefetchHistory;

// Shared so that callbacks can hold it weakly and do nothing once the service is gone, while a
// running coroutine keeps it alive until it ends.
struct TalvoQuillaryPrefetch::Core {
  TalvoQuillaryPrefetchSources sources;
  std::unique_ptr<Queue> queue;
  std::shared_ptr<QuillaryRepository> repository;
  std::optional<QuillaryCredentials> credentials;
  History history;
  std::vector<int64_t> offered;
  ConnectivityEvent kinds;
  std::optional<ConnectivityEvent> lastReported;  // repeated equal reports are ignored
  std::unique_ptr<QObject> context;               // ends the connectivity and lifecycle links
  Subscription userSubscription;
  Subscription pressureSubscription;
  std::optional<CancelToken> activeToken;
  quint64 activeTokenId = 0;
  int openReaders = 0;
  // Raised by every new report and by stop(); a query that began under an older value drops its
  // answer.
  int64_t connectivityGeneration = 0;
  int64_t startGeneration = 0;
  int64_t seenMemoryGeneration = -1;
  bool started = false;
  bool foreground = false;
  bool memoryPressure = false;
};

namespace {

using PrefetchCore = TalvoQuillaryPrefetch::Core;
using PrefetchCorePtr = std::shared_ptr<PrefetchCore>;

bool contains(const ConnectivityEvent& kinds, ConnectivityResult kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Inactive counts as foreground, so a change between resumed and inactive neither pauses nor
// re-offers anything.
bool isForeground(vexa::ui::AppLifecycleState state) {
  return state == vexa::ui::AppLifecycleState::resumed ||
         state == vexa::ui::AppLifecycleState::inactive;
}

QString historyKey(const QuillaryCredentials& credentials) {
  return QStringLiteral("quillary_recent_") + credentials.memberId;
}

bool allowed(const PrefetchCore& core) {
  return quillaryPrefetchAllowed(core.foreground, core.credentials.has_value(), core.kinds,
                                 core.memoryPressure, core.openReaders);
}

// Run this after any change to a value that allowed() reads; the queue does not watch them itself.
void policy(PrefetchCore& core) {
  if (core.started && core.queue) core.queue->setEnabled(allowed(core));
}

void pause(PrefetchCore& core) {
  if (!core.queue) return;
  core.queue->setEnabled(false);
  core.queue->invalidate();
}

// When the source memory's generation differs from the one seen at the last offer, the queue is
// invalidated before it gets the new ranking.
void offer(PrefetchCore& core) {
  if (!core.queue) return;
  const int64_t generation = core.sources.memory->generation();
  if (generation != core.seenMemoryGeneration) {
    core.seenMemoryGeneration = generation;
    core.queue->invalidate();
  }
  core.queue->offer(core.history.rank(core.offered));
}

std::shared_ptr<PreferencesStore> loadedPreferences(const PrefetchCore& core) {
  return core.sources.preferences ? core.sources.preferences() : nullptr;
}

// Signed out, no preferences, or a stored value of the wrong type all give an empty history, so
// ranking goes on without one.
History storedHistory(const PrefetchCore& core) {
  const std::shared_ptr<PreferencesStore> preferences = loadedPreferences(core);
  if (!core.credentials || !preferences) return History();
  try {
    return History(preferences->getString(historyKey(*core.credentials)));
  } catch (const TypeError&) {
    return History();
  }
}

// A new access token for the same member counts as a change too, because the repository is rebuilt
// whenever either value differs. Two signed-out states are equal and leave everything alone.
void syncIdentity(PrefetchCore& core) {
  if (!core.started) return;
  const std::optional<QuillaryCredentials> credentials = core.sources.credentials();
  const bool same = credentials.has_value() == core.credentials.has_value() &&
                    (!credentials || (credentials->memberId == core.credentials->memberId &&
                                      credentials->accessToken == core.credentials->accessToken));
  if (same) return;
  // The queue goes off before the memory is cleared and the repository disposed, so it is not
  // enabled while they are replaced.
  pause(core);
  core.sources.memory->clear();
  if (core.repository) {
    core.repository->dispose();
    core.repository.reset();
  }
  core.credentials = credentials;
  core.offered.clear();
  // Must follow the assignment of the credentials: storedHistory() builds its key from them, and
  // the old ones would load the previous member's history.
  core.history = storedHistory(core);
  if (credentials) {
    QuillaryRepositorySettings settings;
    settings.kind = QuillaryDocumentKind::book;
    settings.sourceMemory = core.sources.memory;
    settings.extraCaFile = core.sources.extraCaFile;
    settings.timers = core.sources.repositoryTimers;
    core.repository = std::make_shared<QuillaryRepository>(QUrl(core.sources.apiBase),
                                                           core.sources.credentials, settings);
  }
  // The offered list was emptied above, so no book of the previous identity is ranked; new ones
  // come with the next offerBooks().
  offer(core);
  policy(core);
}

// Clears the slot only if it still belongs to this download: when download 4 ends while 5 is
// active, the ids differ and 5 stays cancellable.
void finishDownload(PrefetchCore& core, CancelToken token, quint64 id) {
  token.cancel(QStringLiteral("Prefetch completed"));
  if (core.activeTokenId == id) {
    core.activeToken.reset();
    core.activeTokenId = 0;
  }
}

// Returns true only when the repository reports the source as prefetched. The conditions are
// tested before and after the connectivity query, since any of them may change while it is
// suspended.
QCoro::Task<bool> prepare(std::weak_ptr<PrefetchCore> weak, qint64 bookId) {
  const PrefetchCorePtr core = weak.lock();
  if (!core || !core->repository || !allowed(*core)) co_return false;
  // A stop() and start() during the query would leave `started` true again, but startGeneration
  // would be two higher, so the old run is still recognised.
  const int64_t startGeneration = core->startGeneration;
  const int64_t connectivityGeneration = core->connectivityGeneration;
  ConnectivitySource* connectivity = core->sources.connectivity;
  ConnectivityEvent kinds;
  // A failure here passes to the queue; no token exists yet, so there is nothing to clear.
  kinds = co_await connectivity->checkConnectivity();
  if (!core->started || core->startGeneration != startGeneration ||
      core->connectivityGeneration != connectivityGeneration)
    co_return false;
  core->kinds = kinds;
  policy(*core);
  if (!allowed(*core) || !core->repository) co_return false;
  // This local copy keeps the repository object alive across the await even if syncIdentity() or
  // stop() drops the core's pointer.
  const std::shared_ptr<QuillaryRepository> repository = core->repository;
  CancelToken token;
  const quint64 id = ++core->activeTokenId;
  core->activeToken = token;
  bool prepared = false;
  try {
    prepared = co_await repository->prefetchSource(int(bookId), token);
  } catch (const QuillaryAccessException&) {
    prepared = false;
  } catch (...) {
    finishDownload(*core, token, id);
    throw;
  }
  finishDownload(*core, token, id);
  co_return prepared;
}

// The first query after start(). A failed one counts as no connection kinds, which keeps
// prefetching off until a report or a later query brings wifi.
QCoro::Task<void> askConnectivity(PrefetchCorePtr core, int64_t generation) {
  ConnectivitySource* connectivity = core->sources.connectivity;
  ConnectivityEvent kinds;
  try {
    kinds = co_await connectivity->checkConnectivity();
  } catch (...) {
    kinds.clear();
  }
  // A report that arrived during the query is newer and has raised the generation, so this answer
  // must not overwrite it.
  if (!core->started || core->connectivityGeneration != generation) co_return;
  core->kinds = std::move(kinds);
  policy(*core);
}

// After a start `lastReported` is empty, so the first report always counts, even one with no
// kinds.
void connectivityReported(PrefetchCore& core, const ConnectivityEvent& kinds) {
  if (!core.started || core.lastReported == kinds) return;
  core.lastReported = kinds;
  ++core.connectivityGeneration;
  core.kinds = kinds;
  policy(core);
}

// Reached from both the environment's signal and lifecycleChanged(), so a state that leaves
// `foreground` as it was is dropped.
void lifecycleOn(PrefetchCore& core, vexa::ui::AppLifecycleState state) {
  if (!core.started) return;
  const bool foreground = isForeground(state);
  if (foreground == core.foreground) return;
  core.foreground = foreground;
  if (foreground) {
    // Memory pressure has no end signal here; it lasts until the app returns to the foreground or
    // the service stops.
    core.memoryPressure = false;
    offer(core);
  } else {
    pause(core);
  }
  policy(core);
}

void pressureOn(PrefetchCore& core) {
  if (!core.started) return;
  // The flag outlives the pause: without it the next policy() call could enable the queue again.
  core.memoryPressure = true;
  pause(core);
}

}  // namespace

// Wifi must be present and neither mobile nor none beside it: {wifi} passes, while {wifi, mobile}
// and an empty list are refused.
bool quillaryPrefetchAllowed(bool foreground, bool signedIn, const ConnectivityEvent& kinds,
                             bool memoryPressure, int openReaders) {
  if (!foreground || !signedIn || openReaders != 0 || memoryPressure) return false;
  return contains(kinds, ConnectivityResult::wifi) &&
         !contains(kinds, ConnectivityResult::mobile) &&
         !contains(kinds, ConnectivityResult::none);
}

TalvoQuillaryPrefetch& TalvoQuillaryPrefetch::instance() {
  // Never destroyed: the shell and the readers reach it until the process ends.
  static TalvoQuillaryPrefetch* service = [] {
    TalvoQuillaryPrefetchSources sources;
    sources.connectivity = new SystemConnectivitySource();
    sources.users = &AppBloc::userCubit();
    sources.environment = &vexa::ui::Environment::global();
    sources.pressure = &TalvoQuillarySourceMemory::pressureSource();
    sources.memory = TalvoQuillarySourceMemory::instance().memory();
    sources.credentials = &talvoQuillaryCredentials;
    sources.preferences = &SharedValueHelper::preferences;
    sources.apiBase = buildSettings().backendOrigin + QStringLiteral("/api/v2/");
    sources.extraCaFile = buildSettings().extraCaFile;
    return new TalvoQuillaryPrefetch(std::move(sources));
  }();
  return *service;
}

// Only the timers and the clock have defaults; the caller must supply the memory, the connectivity
// source and the credentials function.
TalvoQuillaryPrefetch::TalvoQuillaryPrefetch(TalvoQuillaryPrefetchSources sources)
    : core_(std::make_shared<PrefetchCore>()) {
  if (!sources.timers) sources.timers = &systemTimerFactory();
  if (!sources.clock) sources.clock = &systemClock();
  core_->sources = std::move(sources);
}

TalvoQuillaryPrefetch::~TalvoQuillaryPrefetch() { stop(); }

bool TalvoQuillaryPrefetch::started() const { return core_->started; }

bool TalvoQuillaryPrefetch::enabled() const { return core_->queue && core_->queue->enabled(); }

std::vector<int64_t> TalvoQuillaryPrefetch::candidates() const {
  return core_->queue ? core_->queue->candidates() : std::vector<int64_t>{};
}

void TalvoQuillaryPrefetch::start() {
  PrefetchCore& core = *core_;
  if (core.started) return;
  core.started = true;
  ++core.startGeneration;
  const TalvoQuillaryPrefetchSources& sources = core.sources;
  // Without an environment, or before it knows its state, the app is taken to be in the
  // foreground; lifecycleOn() corrects this later.
  core.foreground = !sources.environment ||
                    sources.environment->lifecycleState() == vexa::ui::AppLifecycleState::unknown ||
                    isForeground(sources.environment->lifecycleState());
  std::weak_ptr<PrefetchCore> weak = core_;
  // The core owns the queue, so both callbacks hold it weakly; a strong pointer would be a cycle
  // that keeps the core alive. The second callback cancels the download in progress.
  core.queue =
      std::make_unique<Queue>([weak](qint64 bookId) { return prepare(weak, bookId); },
                              [weak] {
                                const PrefetchCorePtr alive = weak.lock();
                                if (alive && alive->activeToken)
                                  alive->activeToken->cancel(QStringLiteral("Prefetch paused"));
                              },
                              *sources.timers, *sources.clock);
  core.context = std::make_unique<QObject>();
  if (sources.environment)
    QObject::connect(sources.environment, &vexa::ui::Environment::lifecycleStateChanged,
                     core.context.get(), [weak](vexa::ui::AppLifecycleState state) {
                       if (const PrefetchCorePtr alive = weak.lock()) lifecycleOn(*alive, state);
                     });
  if (sources.pressure)
    core.pressureSubscription = sources.pressure->onPressure([weak] {
      if (const PrefetchCorePtr alive = weak.lock()) pressureOn(*alive);
    });
  if (sources.users)
    core.userSubscription = sources.users->listen([weak](const std::optional<UserModel>&) {
      if (const PrefetchCorePtr alive = weak.lock()) syncIdentity(*alive);
    });
  QObject::connect(sources.connectivity, &ConnectivitySource::changed, core.context.get(),
                   [weak](const ConnectivityEvent& kinds) {
                     if (const PrefetchCorePtr alive = weak.lock())
                       connectivityReported(*alive, kinds);
                   });
  syncIdentity(core);
  // Asked after the change signal is connected, so a report that comes in meanwhile outdates this
  // answer instead of being missed.
  detach(askConnectivity(core_, core.connectivityGeneration),
         QStringLiteral("prefetch connectivity"));
}

// The flag and both generations change first, so coroutines that resume later see the run as over.
// The queue is disposed before the repository its downloads use.
void TalvoQuillaryPrefetch::stop() {
  PrefetchCore& core = *core_;
  if (!core.started) return;
  core.started = false;
  ++core.startGeneration;
  ++core.connectivityGeneration;
  if (core.queue) core.queue->dispose();
  core.queue.reset();
  core.context.reset();
  core.userSubscription = Subscription();
  core.pressureSubscription = Subscription();
  if (core.repository) core.repository->dispose();
  core.repository.reset();
  // With no credentials kept, the next start() sees a signed-in user as a change and builds a new
  // repository.
  core.credentials.reset();
  core.openReaders = 0;
  core.kinds.clear();
  core.lastReported.reset();
  core.offered.clear();
  core.memoryPressure = false;
  core.sources.memory->clear();
}

// Replaces the earlier offer rather than adding to it.
void TalvoQuillaryPrefetch::offerBooks(const QList<Books>& books) {
  start();
  PrefetchCore& core = *core_;
  if (!core.started) return;
  core.offered.clear();
  for (const Books& book : books) {
    // The limit counts accepted books, so those skipped by the test below take no place.
    if (core.offered.size() == Queue::kCandidateLimit) break;
    if (book.id > 0 && book.canOpen && book.annotationOwnership == BookAnnotationOwnership::remote &&
        book.pdfTransport == BookPdfTransport::remote)
      core.offered.push_back(book.id);
  }
  offer(core);
}

// Does not start the service; an opening while it is stopped or signed out is not recorded.
void TalvoQuillaryPrefetch::recordOpened(qint64 bookId) {
  PrefetchCore& core = *core_;
  if (!core.started || !core.credentials || bookId <= 0) return;
  core.history.record(bookId, core.sources.clock->now().toMSecsSinceEpoch());
  // Best effort: a history that cannot be written is lost.
  if (const std::shared_ptr<PreferencesStore> preferences = loadedPreferences(core))
    (void)preferences->setString(historyKey(*core.credentials), core.history.encode());
  offer(core);
}

// The returned function must be called when the reader closes, since prefetching stays off while
// the count is not zero. With two readers open, the first release leaves 1 and the queue still
// off.
std::function<void()> TalvoQuillaryPrefetch::acquireReader() {
  start();
  PrefetchCore& core = *core_;
  if (!core.started) return [] {};
  ++core.openReaders;
  policy(core);
  std::weak_ptr<PrefetchCore> weak = core_;
  // Shared by all copies of the returned function, so a second call through any of them cannot
  // lower the count again.
  auto used = std::make_shared<bool>(false);
  return [weak, used, generation = core.startGeneration] {
    if (*used) return;
    *used = true;
    const PrefetchCorePtr alive = weak.lock();
    // stop() has already zeroed the count, so a release from an earlier run must not touch it:
    // acquired at generation 1, it is ignored after a restart at 3.
    if (!alive || !alive->started || alive->startGeneration != generation) return;
    --alive->openReaders;
    // The new ranking goes in before policy() may enable the queue.
    offer(*alive);
    policy(*alive);
  };
}

void TalvoQuillaryPrefetch::lifecycleChanged(vexa::ui::AppLifecycleState state) {
  lifecycleOn(*core_, state);
}

void TalvoQuillaryPrefetch::memoryPressure() { pressureOn(*core_); }

}  // namespace talvo
