/*
 * Keeps the run's record in one global and mirrors it to a locked file, so that the next start can
 * tell how this one ended. Open pins the folders, looks at what an earlier run left, starts a new
 * record and installs the fatal-signal handlers last. The stage and state methods then update the
 * atomics and rewrite the current file, while OnUnhandledException writes to a second file that
 * Open already holds. The next Open matches the two files by start time and, if no earlier record
 * is waiting, sets an unclean one aside until it is acknowledged.
 */
#include "runner/startup_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/fatal_signals.h"
#include "runner/runner_version.h"

namespace talvo::runner {
namespace {

// An atomic built on a lock could deadlock in a signal handler if the interrupted thread held that
// lock, and OnUnhandledException works on these atomics.
static_assert(std::atomic<uint32_t>::is_always_lock_free);

enum DirectorySlot { kDataSlot = 0, kTalvoSlot = 1, kDiagnosticsSlot = 2, kSlotCount = 3 };

// Everything lives until the process ends. The fields the fatal-signal path reads (run,
// exceptionFd, the atomics) are fixed before the handlers are installed.
struct Journal {
  WindowsStartupRecord run;
  std::atomic<uint32_t> stage{0};
  std::atomic<uint32_t> state{0};
  std::atomic<uint32_t> flag{0};
  std::atomic<uint32_t> exceptionLatch{0};
  bool firstPaintMarked = false;
  StartupRecordBytes previous{};
  bool hasPrevious = false;
  int currentFd = -1;
  int exceptionFd = -1;
  int dirFds[kSlotCount] = {-1, -1, -1};
};

Journal g_journal;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  // The reset makes a second call do nothing; a stale number could by then belong to some other
  // open file.
  fd = -1;
}

bool IsSingleLinkRegularFile(int fd) {
  struct stat st;
  // fstat looks at the open descriptor and not at the name, so the file checked is the very one
  // used afterwards.
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// Async-signal-safe: used by the fatal-signal path too.
bool WriteRecordFile(int fd, const uint8_t* bytes) noexcept {
  if (fd < 0) return false;
  size_t written = 0;
  // pwrite may take fewer bytes than asked: after 20 are written, the next call goes on at offset
  // 20. Explicit offsets also make each rewrite start at the top of the file, wherever the
  // descriptor's own position is.
  while (written < kStartupRecordSize) {
    const ssize_t n =
        ::pwrite(fd, bytes + written, kStartupRecordSize - written, static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  // A longer old file is cut to size, because ReadRecordFile accepts only the exact length.
  return ::ftruncate(fd, kStartupRecordSize) == 0 && ::fsync(fd) == 0;
}

std::optional<WindowsStartupRecord> ReadRecordFile(int fd) {
  if (fd < 0) return std::nullopt;
  struct stat st;
  // A file that OpenJournalFile has just created is empty, so it counts as no record and not as an
  // error.
  if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(kStartupRecordSize)) {
    return std::nullopt;
  }
  StartupRecordBytes bytes{};
  size_t got = 0;
  while (got < kStartupRecordSize) {
    const ssize_t n =
        ::pread(fd, bytes.data() + got, kStartupRecordSize - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return DecodeStartupRecord(bytes.data(), bytes.size());
}

// Opens a journal file inside the pinned Diagnostics folder without following a symbolic
// link, and refuses anything but a regular file with exactly one link. Files this instance
// writes are also locked, so a second instance cannot write over the first one's run.
int OpenJournalFile(int dirFd, const char* name, int flags, bool lock) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that carries this name; the regular-file
  // check below then turns it away.
  const int fd = ::openat(dirFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (!IsSingleLinkRegularFile(fd) || (lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Holding the folders' descriptors and working only through *at calls keeps every write in
// the folders that were checked, even if a path component is swapped later.
bool PinDirectory(int parentFd, const char* path, DirectorySlot slot) {
  // O_NOFOLLOW guards only the last component of the path, which is why the inner folders are
  // opened one at a time from their parent's descriptor.
  const int fd = ::openat(parentFd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  g_journal.dirFds[slot] = fd;
  return true;
}

bool MakeAndPinDirectory(DirectorySlot parent, const char* name, DirectorySlot slot) {
  // EEXIST passes whatever holds the name; PinDirectory then refuses it if it is a link or not a
  // directory.
  if (::mkdirat(g_journal.dirFds[parent], name, 0700) != 0 && errno != EEXIST) return false;
  return PinDirectory(g_journal.dirFds[parent], name, slot);
}

// A fresh account may not have its data folder yet; the desktop's convention is to create it
// (owner only) on first use.
void CreateMissingFolders(const std::string& path) {
  // For "/home/a/x" the prefixes are "/home", "/home/a" and, when no slash is left, the whole
  // path. Folders that exist are passed over, and the first other failure ends the walk; the
  // caller notices when it cannot pin the folder.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

uint64_t NowMicros() {
  struct timespec ts;
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  // For example, 2 s and 5999 ns give 2000005; the rest of a microsecond is dropped.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// The run part stays fixed after Open, so a record is that part plus whatever the atomics hold
// now.
WindowsStartupRecord CurrentRecord() {
  WindowsStartupRecord r = g_journal.run;
  r.stage = g_journal.stage.load();
  r.state = g_journal.state.load();
  r.flag = g_journal.flag.load();
  return r;
}

void Rewrite(const WindowsStartupRecord& record) {
  if (g_journal.currentFd < 0) return;
  StartupRecordBytes bytes = EncodeStartupRecord(record);
  WriteRecordFile(g_journal.currentFd, bytes.data());
}

// Replaces previous-startup.bin with `record` through a staging file, durably.
bool PromoteRecord(const WindowsStartupRecord& record) {
  const int diag = g_journal.dirFds[kDiagnosticsSlot];
  const int staging =
      OpenJournalFile(diag, kPreviousStartupStagingFile, O_WRONLY | O_CREAT, /*lock=*/false);
  if (staging < 0) return false;
  const StartupRecordBytes bytes = EncodeStartupRecord(record);
  const bool written = WriteRecordFile(staging, bytes.data());
  ::close(staging);
  // The staging file must be complete and flushed before the rename, which swaps it in as one
  // step: a reader finds the old record or the new one, not half of each.
  if (!written) return false;
  if (::renameat(diag, kPreviousStartupStagingFile, diag, kPreviousStartupFile) != 0) return false;
  // Flushing the folder makes the rename itself last; memory takes up the record only after that.
  if (::fsync(diag) != 0) return false;
  g_journal.previous = bytes;
  g_journal.hasPrevious = true;
  return true;
}

// Steps 2 to 13 of opening; on false the caller closes what was opened.
bool OpenSteps(int& currentFd, int& exceptionFd) {
  const std::optional<std::string> root = LocalAppDataFolder();
  if (!root) return false;
  struct stat st;
  // lstat succeeds on a dangling link, so nothing is created through one and PinDirectory refuses
  // it.
  if (::lstat(root->c_str(), &st) != 0 && errno == ENOENT) CreateMissingFolders(*root);
  if (!PinDirectory(AT_FDCWD, root->c_str(), kDataSlot)) return false;
  if (!MakeAndPinDirectory(kDataSlot, "Talvo", kTalvoSlot)) return false;
  if (!MakeAndPinDirectory(kTalvoSlot, "Diagnostics", kDiagnosticsSlot)) return false;
  const int diag = g_journal.dirFds[kDiagnosticsSlot];

  // The lock comes before any record is read or changed, so a second instance stops here and
  // leaves the first one's records as they are.
  currentFd = OpenJournalFile(diag, kCurrentStartupFile, O_RDWR | O_CREAT, /*lock=*/true);
  if (currentFd < 0) return false;
  exceptionFd = OpenJournalFile(diag, kNativeExceptionFile, O_RDWR | O_CREAT, /*lock=*/true);
  if (exceptionFd < 0) return false;

  const int previousFd = OpenJournalFile(diag, kPreviousStartupFile, O_RDONLY, /*lock=*/false);
  if (const auto previous = ReadRecordFile(previousFd)) {
    g_journal.previous = EncodeStartupRecord(*previous);
    g_journal.hasPrevious = true;
  }
  if (previousFd >= 0) ::close(previousFd);

  std::optional<WindowsStartupRecord> last = ReadRecordFile(currentFd);
  const std::optional<WindowsStartupRecord> exception = ReadRecordFile(exceptionFd);
  // A fatal signal writes only the exception file, so for the same run that file knows more. If
  // both start at 100 the exception record wins; if it starts at 90 it belongs to another run and
  // is ignored.
  if (last && exception && last->startedAtMicros == exception->startedAtMicros) last = exception;
  // A record still waiting to be acknowledged is not replaced, so the earliest unclean run is the
  // one kept.
  if (!g_journal.hasPrevious && last &&
      last->state != static_cast<uint32_t>(StartupState::CleanExit)) {
    if (!PromoteRecord(*last)) return false;
  }

  g_journal.run.startedAtMicros = NowMicros();
  g_journal.run.versionMajor = kVersionMajor;
  g_journal.run.versionMinor = kVersionMinor;
  g_journal.run.versionPatch = kVersionPatch;
  g_journal.run.build = kBuildNumber;
  const WindowsStartupRecord first = CurrentRecord();
  const StartupRecordBytes firstBytes = EncodeStartupRecord(first);
  // A new record that its own decoder refuses ends the opening while the files of the last run
  // still hold their contents.
  if (!DecodeStartupRecord(firstBytes.data(), firstBytes.size())) return false;

  // The exception file is emptied only now because its record may have been the one promoted
  // above. Left in place, it would stay behind as the record of an older run.
  if (::ftruncate(exceptionFd, 0) != 0 || ::fsync(exceptionFd) != 0) return false;
  return WriteRecordFile(currentFd, firstBytes.data());
}

}  // namespace

std::optional<std::string> LocalAppDataFolder() {
  std::string folder;
  const char* data = std::getenv("XDG_DATA_HOME");
  // An empty variable counts as unset, here and for HOME.
  if (data != nullptr && data[0] != '\0') {
    folder = data;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return std::nullopt;
    folder = std::string(home) + "/.local/share";
  }
  if (folder.size() < 2 || folder.size() > 4095 || folder[0] != '/') return std::nullopt;
  return folder;
}

void StartupJournal::Open() {
  // A second call after success does nothing. After a failure it tries again, first closing any
  // folder that was kept open.
  if (g_journal.currentFd >= 0) return;
  for (int& fd : g_journal.dirFds) CloseFd(fd);
  int currentFd = -1;
  int exceptionFd = -1;
  if (!OpenSteps(currentFd, exceptionFd)) {
    CloseFd(currentFd);
    CloseFd(exceptionFd);
    // A record already taken up can still be acknowledged, which needs the folder.
    if (!g_journal.hasPrevious) CloseFd(g_journal.dirFds[kDiagnosticsSlot]);
    CloseFd(g_journal.dirFds[kTalvoSlot]);
    CloseFd(g_journal.dirFds[kDataSlot]);
    return;
  }
  g_journal.currentFd = currentFd;
  g_journal.exceptionFd = exceptionFd;
  // Installed last, since the handlers rely on the descriptor and the run fields set above.
  InstallFatalSignalHandlers();
}

bool StartupJournal::IsOpen() { return g_journal.currentFd >= 0; }

void StartupJournal::SetStage(uint32_t stage) {
  // A failed run keeps the stage it failed at; later reports change neither memory nor the file.
  if (stage >= kStartupStageCount ||
      g_journal.state.load() == static_cast<uint32_t>(StartupState::Failed)) {
    return;
  }
  g_journal.stage.exchange(stage);
  Rewrite(CurrentRecord());
}

void StartupJournal::MarkReady() {
  g_journal.stage.exchange(static_cast<uint32_t>(StartupStage::firstFrame));
  g_journal.state.exchange(static_cast<uint32_t>(StartupState::Ready));
  Rewrite(CurrentRecord());
}

void StartupJournal::MarkCleanExit() {
  // Failed outlasts an orderly exit, so the next Open still treats the run as unclean.
  if (g_journal.state.load() == static_cast<uint32_t>(StartupState::Failed)) return;
  g_journal.state.exchange(static_cast<uint32_t>(StartupState::CleanExit));
  Rewrite(CurrentRecord());
}

void StartupJournal::MarkFailed(uint32_t error) {
  g_journal.state.exchange(static_cast<uint32_t>(StartupState::Failed));
  WindowsStartupRecord record = CurrentRecord();
  record.state = static_cast<uint32_t>(StartupState::Failed);
  // The code goes only into this copy and not into g_journal. SetStage and MarkCleanExit return
  // early once the state is Failed, so they do not rewrite the file without it.
  record.code = error;
  Rewrite(record);
}

void StartupJournal::MarkFirstPaint() {
  if (g_journal.currentFd < 0 || g_journal.firstPaintMarked) return;
  // Set before the file is tried, so a failure is not repeated on later paints.
  g_journal.firstPaintMarked = true;
  const uint64_t now = NowMicros();
  const int fd = OpenJournalFile(g_journal.dirFds[kDiagnosticsSlot], kStartupTimesFile,
                                 O_WRONLY | O_CREAT, /*lock=*/false);
  if (fd < 0) return;
  // Emptied only once the file is known to be our own single-link file.
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return;
  }
  const std::string text = "started_at_us " + std::to_string(g_journal.run.startedAtMicros) +
                           "\nfirst_paint_us " + std::to_string(now) + "\n";
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::optional<StartupRecordBytes> StartupJournal::PreviousRecord() {
  if (!g_journal.hasPrevious) return std::nullopt;
  return g_journal.previous;
}

void StartupJournal::AcknowledgePrevious(const StartupRecordBytes& bytes) {
  // The caller must hand back exactly the record it was given, so a stale acknowledgement cannot
  // remove a different one.
  if (!g_journal.hasPrevious || bytes != g_journal.previous) return;
  const int diag = g_journal.dirFds[kDiagnosticsSlot];
  if (diag < 0 || ::unlinkat(diag, kPreviousStartupFile, 0) != 0) return;
  ::fsync(diag);
  // Reached only once the file is gone; if the removal fails, the record stays available and can
  // be acknowledged again.
  g_journal.hasPrevious = false;
}

void StartupJournal::OnUnhandledException(uint32_t code) noexcept {
  const int fd = g_journal.exceptionFd;
  if (fd < 0) return;
  uint32_t expected = 0;
  // Only the caller that moves the latch from 0 to 1 writes, so a second fault, even one raised in
  // here, cannot overwrite the first record.
  if (!g_journal.exceptionLatch.compare_exchange_strong(expected, 1)) return;
  WindowsStartupRecord record = g_journal.run;
  record.stage = g_journal.stage.load();
  record.flag = g_journal.flag.load();
  record.state = static_cast<uint32_t>(StartupState::NativeException);
  record.code = code;
  // A buffer on the stack, because memory must not be allocated inside a signal handler.
  uint8_t bytes[kStartupRecordSize];
  EncodeStartupRecord(record, bytes);
  WriteRecordFile(fd, bytes);
}

}  // namespace talvo::runner
