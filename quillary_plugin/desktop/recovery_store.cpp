#include "desktop/recovery_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>

#include "desktop/error.h"
#include "desktop/file_descriptor.h"
#include "desktop/sha256.h"
#include "desktop/side_by_side.h"
#include "desktop/uuid.h"

namespace quillary::desktop {
namespace {

constexpr size_t kIoChunk = 65536;

std::atomic<RecoveryWriteHook> recoveryWriteHook{nullptr};

void reachWriteStep(RecoveryWriteStep step) {
  if (const RecoveryWriteHook hook = recoveryWriteHook.load(std::memory_order_acquire)) hook(step);
}

bool outOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// The failure of a write step, told apart when the device has no room left.
[[noreturn]] void writeFailed(const char* message) {
  if (outOfSpace(errno)) throw RecoveryOutOfSpace("Device out of space for private recovery");
  throw Error(message);
}

bool ownedRegularFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// Opens a folder without following a link in its last component.
Descriptor openRecoveryDirectory(int at, const char* path) {
  Descriptor folder(::openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR) throw Error("Unsafe private recovery path");
    throw Error("Cannot access private recovery storage");
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw Error("Unsafe private recovery path");
  }
  return folder;
}

const char* payloadSuffix(uint32_t purpose) {
  return purpose == kRecoveryAnnotations ? ".sealed" : ".sync";
}

}  // namespace

struct WindowsRecoveryState {
  WindowsRecoveryState(std::shared_ptr<const RecoveryFolder> openFolder, std::string identityText,
                       std::shared_ptr<RecoveryKeyProvider> keyProvider);

  std::string payloadName(uint32_t purpose) const { return fileStem + payloadSuffix(purpose); }
  std::optional<std::vector<uint8_t>> readRecoveryFile(const std::string& name, size_t cap) const;
  std::optional<std::vector<uint8_t>> readRecoveryPayload(uint32_t purpose, size_t limit) const;
  void writeFileAtomically(const std::string& name, std::span<const uint8_t> bytes,
                           bool syncFolder) const;
  // The first half of an atomic replace: the bytes in a new temporary file, which is named back.
  std::string writeTemporary(const std::string& name, std::span<const uint8_t> bytes,
                             Descriptor& file) const;
  // The second half: the temporary synced and renamed over `name`; removed on any failure.
  void publishTemporary(const std::string& name, const std::string& temporary,
                        Descriptor& file) const;

  std::string identity;
  std::string fileStem;
  // The root folder and its parent, held open; shared with the other locations of the folder.
  std::shared_ptr<const RecoveryFolder> folder;
  Descriptor leaseFile;
  std::mutex storeMutex;
  std::shared_ptr<RecoveryKeyProvider> keys;
};

namespace {

bool validRecoveryRoot(const std::filesystem::path& root) {
  // Byte-wise comparison: path equality would treat "/a//b" and "/a/b" as the same.
  return root.is_absolute() && root.native() != root.root_path().native() &&
         root.native() == root.lexically_normal().native() && root.has_filename();
}

std::string identityStem(const std::string& identity) {
  if (identity.empty() || identity.size() > kRecoveryIdentityMaxBytes) {
    throw Error("Invalid private recovery identity or root");
  }
  return sha256Hex(identity.data(), identity.size());
}

}  // namespace

std::string recoveryFileStem(const std::filesystem::path& root, const std::string& identity) {
  if (!validRecoveryRoot(root)) throw Error("Invalid private recovery identity or root");
  return identityStem(identity);
}

RecoveryFolder::RecoveryFolder(std::filesystem::path root) : path_(std::move(root)) {
  if (!validRecoveryRoot(path_)) throw Error("Invalid private recovery identity or root");
  parent_ = openRecoveryDirectory(AT_FDCWD, path_.parent_path().c_str());
  const std::string rootName = path_.filename().string();
  if (::mkdirat(parent_.get(), rootName.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Error("Cannot create private recovery directory");
  }
  root_ = openRecoveryDirectory(parent_.get(), rootName.c_str());
  struct stat info {};
  // A folder planted by another user could be read or swapped by its owner.
  if (::fstat(root_.get(), &info) != 0 || info.st_uid != ::geteuid()) {
    throw Error("Unsafe private recovery path");
  }
}

RecoveryFolder::~RecoveryFolder() = default;

WindowsRecoveryState::WindowsRecoveryState(std::shared_ptr<const RecoveryFolder> openFolder,
                                           std::string identityText,
                                           std::shared_ptr<RecoveryKeyProvider> keyProvider)
    : identity(std::move(identityText)), folder(std::move(openFolder)), keys(std::move(keyProvider)) {
  if (!folder) throw Error("Cannot access private recovery storage");
  fileStem = identityStem(identity);
  struct stat info {};
  const std::string leaseName = fileStem + ".lease";
  // Opened without O_CREAT first: a create holds the folder's lock against every other open
  // of it, and a store's lease is nearly always there already.
  const int leaseFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  leaseFile = Descriptor(::openat(folder->descriptor(), leaseName.c_str(), leaseFlags));
  if (leaseFile.get() < 0 && errno == ENOENT) {
    leaseFile = Descriptor(
        ::openat(folder->descriptor(), leaseName.c_str(), leaseFlags | O_CREAT, 0600));
  }
  if (leaseFile.get() < 0) {
    if (errno == ELOOP || errno == EISDIR) throw Error("Unsafe private recovery path");
    throw Error("Cannot access private recovery storage");
  }
  if (::fstat(leaseFile.get(), &info) != 0 || !ownedRegularFile(info)) {
    throw Error("Unsafe private recovery path");
  }
  // flock, not fcntl record locks: those never conflict within one process, and a second
  // store of the same identity in this process must be refused as well.
  if (::flock(leaseFile.get(), LOCK_EX | LOCK_NB) != 0) {
    throw Error("Cannot access private recovery storage");
  }
}

std::optional<std::vector<uint8_t>> WindowsRecoveryState::readRecoveryFile(const std::string& name,
                                                                           size_t cap) const {
  // Non-blocking so that a planted FIFO cannot stall the open; refused below anyway.
  Descriptor file(
      ::openat(folder->descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw Error("Unsafe private recovery path");
    throw Error("Cannot read private recovery");
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !ownedRegularFile(info)) {
    throw Error("Unsafe private recovery path");
  }
  if (info.st_size < 1 || static_cast<uint64_t>(info.st_size) > cap) {
    throw Error("Private recovery file exceeds budget");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        ::read(file.get(), bytes.data() + done, std::min(kIoChunk, bytes.size() - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw Error("Cannot read complete private recovery");
    done += static_cast<size_t>(got);
  }
  uint8_t extra = 0;
  ssize_t got;
  do {
    got = ::read(file.get(), &extra, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 0) throw Error("Private recovery changed while reading");
  return bytes;
}

std::optional<std::vector<uint8_t>> WindowsRecoveryState::readRecoveryPayload(uint32_t purpose,
                                                                              size_t limit) const {
  if (limit == 0) throw Error("Invalid private recovery operation budget");
  const size_t cap = recoveryPayloadCap(purpose);
  if (cap == 0) throw Error("Invalid private payload purpose");
  if (limit > cap) throw Error("Invalid private recovery operation budget");
  std::optional<std::vector<uint8_t>> sealed =
      readRecoveryFile(payloadName(purpose), limit + kRecoverySealAllowance);
  if (!sealed) return std::nullopt;
  const std::span<const uint8_t> identityBytes(reinterpret_cast<const uint8_t*>(identity.data()),
                                               identity.size());
  bool underRetiredKey = false;
  std::vector<uint8_t> plaintext =
      unsealRecoveryPayload(*sealed, identityBytes, purpose, keys.get(), &underRetiredKey);
  if (plaintext.size() > limit) throw Error("Private recovery exceeds operation budget");
  if (underRetiredKey) {
    // This store holds the lease, so no sweep of the retired key can reach the file: it is
    // sealed again here. A failed write only leaves it to a later read.
    try {
      writeFileAtomically(payloadName(purpose),
                          sealRecoveryPayload(plaintext, identityBytes, purpose, keys.get()), true);
    } catch (const Error&) {
    }
  }
  return plaintext;
}

std::string WindowsRecoveryState::writeTemporary(const std::string& name,
                                                 std::span<const uint8_t> bytes,
                                                 Descriptor& file) const {
  std::string temporary = name + ".tmp-" + uuidHex(randomUuid());
  file = Descriptor(::openat(folder->descriptor(), temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) writeFailed("Cannot access private recovery storage");
  try {
    reachWriteStep(RecoveryWriteStep::kTemporaryCreated);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put =
          ::write(file.get(), bytes.data() + done, std::min(kIoChunk, bytes.size() - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) writeFailed("Cannot write private recovery");
      if (put == 0) throw Error("Cannot write private recovery");
      done += static_cast<size_t>(put);
    }
    reachWriteStep(RecoveryWriteStep::kTemporaryWritten);
  } catch (...) {
    file.close();
    ::unlinkat(folder->descriptor(), temporary.c_str(), 0);
    throw;
  }
  return temporary;
}

void WindowsRecoveryState::publishTemporary(const std::string& name, const std::string& temporary,
                                            Descriptor& file) const {
  try {
    if (::fsync(file.get()) != 0) writeFailed("Cannot flush private recovery");
    reachWriteStep(RecoveryWriteStep::kTemporarySynced);
    if (!file.close()) writeFailed("Cannot flush private recovery");
    if (::renameat(folder->descriptor(), temporary.c_str(), folder->descriptor(), name.c_str()) !=
        0) {
      throw Error("Cannot publish private recovery");
    }
  } catch (...) {
    file.close();
    ::unlinkat(folder->descriptor(), temporary.c_str(), 0);
    throw;
  }
  reachWriteStep(RecoveryWriteStep::kRenamed);
}

void WindowsRecoveryState::writeFileAtomically(const std::string& name,
                                               std::span<const uint8_t> bytes,
                                               bool syncFolder) const {
  Descriptor file;
  const std::string temporary = writeTemporary(name, bytes, file);
  publishTemporary(name, temporary, file);
  // The new payload is already in place: a failing folder sync only weakens its
  // durability, and reporting the write as failed would leave the caller with a stale
  // digest that refuses every later write.
  if (!syncFolder) return;
  ::fsync(folder->descriptor());
  reachWriteStep(RecoveryWriteStep::kFolderSynced);
}

namespace {

// The default split: nothing happens until publish, which makes the whole write.
class WholeWriteAtPublish : public PreparedRecoveryWrite {
 public:
  WholeWriteAtPublish(RecoveryBackend* location, uint32_t purpose, std::span<const uint8_t> payload,
                      std::optional<std::string> expected)
      : location_(location),
        purpose_(purpose),
        payload_(payload.begin(), payload.end()),
        expected_(std::move(expected)) {}
  void publish() override { location_->writeDeferringFolderSync(purpose_, payload_, expected_); }

 private:
  RecoveryBackend* location_;
  uint32_t purpose_;
  std::vector<uint8_t> payload_;
  std::optional<std::string> expected_;
};

// A sealed payload in its temporary file, the disk already asked to write it.
class TemporaryWrite : public PreparedRecoveryWrite {
 public:
  TemporaryWrite(WindowsRecoveryState* state, std::string name, std::string temporary,
                 Descriptor file)
      : state_(state),
        name_(std::move(name)),
        temporary_(std::move(temporary)),
        file_(std::move(file)) {}
  ~TemporaryWrite() override {
    if (published_) return;
    file_.close();
    ::unlinkat(state_->folder->descriptor(), temporary_.c_str(), 0);
  }
  void publish() override {
    std::lock_guard lock(state_->storeMutex);
    if (published_) return;
    // The temporary is removed by publishTemporary when it fails.
    published_ = true;
    state_->publishTemporary(name_, temporary_, file_);
  }
  bool publishesOnAnyThread() const override { return true; }

 private:
  WindowsRecoveryState* state_;
  std::string name_;
  std::string temporary_;
  Descriptor file_;
  bool published_ = false;
};

}  // namespace

void publishRecoveryWrites(std::span<const std::unique_ptr<PreparedRecoveryWrite>> writes,
                           std::vector<char>& published) {
  constexpr size_t kPublishThreads = 8;
  published.assign(writes.size(), 0);
  std::vector<std::exception_ptr> failures(writes.size());
  std::vector<size_t> anyThread;
  const auto publishOne = [&](size_t i) {
    try {
      writes[i]->publish();
      published[i] = 1;
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i]->publishesOnAnyThread()) {
      anyThread.push_back(i);
    } else {
      publishOne(i);
    }
  }
  runSideBySide(anyThread.size(), kPublishThreads,
                [&](size_t k) { publishOne(anyThread[k]); });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

std::unique_ptr<PreparedRecoveryWrite> RecoveryBackend::prepareWrite(
    uint32_t purpose, std::span<const uint8_t> payload,
    const std::optional<std::string>& expected) {
  return std::make_unique<WholeWriteAtPublish>(this, purpose, payload, expected);
}

void setRecoveryWriteHookForTesting(RecoveryWriteHook hook) {
  recoveryWriteHook.store(hook, std::memory_order_release);
}

WindowsRecovery::WindowsRecovery(std::filesystem::path root, std::string identity,
                                 std::shared_ptr<RecoveryKeyProvider> keys) {
  // The identity is checked before the folder is touched, as a location of its own checks it.
  recoveryFileStem(root, identity);
  state_ = std::make_unique<WindowsRecoveryState>(std::make_shared<RecoveryFolder>(std::move(root)),
                                                  std::move(identity), std::move(keys));
}

WindowsRecovery::WindowsRecovery(std::shared_ptr<const RecoveryFolder> folder, std::string identity,
                                 std::shared_ptr<RecoveryKeyProvider> keys)
    : state_(std::make_unique<WindowsRecoveryState>(std::move(folder), std::move(identity),
                                                    std::move(keys))) {}

// Closes the lease, then lets go of the folder: its root and parent close with its last location.
WindowsRecovery::~WindowsRecovery() = default;

namespace {

// A named type, so that a factory can be recognised as one of these.
class SharedFolderFactory {
 public:
  SharedFolderFactory(std::filesystem::path root, std::shared_ptr<RecoveryKeyProvider> keys)
      : root_(std::move(root)),
        keys_(keys ? std::move(keys) : defaultRecoveryKeyProvider()),
        shared_(std::make_shared<Shared>()) {}

  std::unique_ptr<RecoveryBackend> operator()(const std::string& identity) const {
    if (identity.empty() || identity.size() > kRecoveryIdentityMaxBytes) {
      throw Error("Invalid private recovery identity or root");
    }
    std::shared_ptr<const RecoveryFolder> folder;
    {
      std::lock_guard guard(shared_->lock);
      folder = shared_->folder.lock();
      if (!folder) {
        folder = std::make_shared<RecoveryFolder>(root_);
        shared_->folder = folder;
      }
    }
    return std::make_unique<WindowsRecovery>(std::move(folder), identity, keys_);
  }

 private:
  struct Shared {
    std::mutex lock;
    std::weak_ptr<const RecoveryFolder> folder;
  };
  std::filesystem::path root_;
  std::shared_ptr<RecoveryKeyProvider> keys_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace

RecoveryBackendFactory sharedFolderRecoveryFactory(std::filesystem::path root,
                                                   std::shared_ptr<RecoveryKeyProvider> keys) {
  return SharedFolderFactory(std::move(root), std::move(keys));
}

bool opensLocationsOnAnyThread(const RecoveryBackendFactory& factory) {
  return factory.target<SharedFolderFactory>() != nullptr;
}

std::optional<std::vector<uint8_t>> WindowsRecovery::read(uint32_t purpose) {
  std::lock_guard lock(state_->storeMutex);
  const size_t cap = recoveryPayloadCap(purpose);
  if (cap == 0) throw Error("Invalid private payload purpose");
  return state_->readRecoveryPayload(purpose, cap);
}

std::optional<std::vector<uint8_t>> WindowsRecovery::read(uint32_t purpose, size_t limit) {
  std::lock_guard lock(state_->storeMutex);
  return state_->readRecoveryPayload(purpose, limit);
}

void WindowsRecovery::write(uint32_t purpose, std::span<const uint8_t> payload,
                            const std::optional<std::string>& expected) {
  writePayload(purpose, payload, expected, true);
}

void WindowsRecovery::writeDeferringFolderSync(uint32_t purpose, std::span<const uint8_t> payload,
                                               const std::optional<std::string>& expected) {
  writePayload(purpose, payload, expected, false);
}

void WindowsRecovery::syncFolder() {
  std::lock_guard lock(state_->storeMutex);
  // Unlike the sync after a full write, this one guards writes that later records will name:
  // a failure must stop the caller before it names them.
  if (::fsync(state_->folder->descriptor()) != 0) throw Error("Cannot flush private recovery");
}

void WindowsRecovery::setAside(uint32_t purpose) {
  std::lock_guard lock(state_->storeMutex);
  if (recoveryPayloadCap(purpose) == 0) throw Error("Invalid private payload purpose");
  const std::string name = state_->payloadName(purpose);
  const std::string aside = name + ".unreadable-" + uuidHex(randomUuid());
  if (::renameat(state_->folder->descriptor(), name.c_str(), state_->folder->descriptor(),
                 aside.c_str()) != 0) {
    if (errno == ENOENT) return;
    throw Error("Cannot set aside private recovery");
  }
  // A rename lost to a crash only brings the file back to be set aside again.
  ::fsync(state_->folder->descriptor());
}

std::optional<std::vector<uint8_t>> readSettingAsideUnreadable(RecoveryBackend& backend,
                                                               uint32_t purpose, size_t limit,
                                                               bool& setAside) {
  try {
    return backend.read(purpose, limit);
  } catch (const UnreadableRecovery&) {
    backend.setAside(purpose);
    setAside = true;
    return std::nullopt;
  }
}

std::vector<uint8_t> WindowsRecovery::sealChecked(uint32_t purpose,
                                                  std::span<const uint8_t> payload,
                                                  const std::optional<std::string>& expected) {
  if (payload.empty()) throw Error("Private recovery exceeds payload budget");
  const size_t cap = recoveryPayloadCap(purpose);
  if (cap == 0) throw Error("Invalid private payload purpose");
  if (payload.size() > cap) throw Error("Private recovery exceeds payload budget");

  // A current payload that cannot be unsealed fails the write here with its own message,
  // so that the caller can tell a damaged or foreign file from a lost race.
  const std::optional<std::vector<uint8_t>> current = state_->readRecoveryPayload(purpose, cap);
  const bool seen =
      current ? expected.has_value() && *expected == sha256Hex(*current) : !expected.has_value();
  if (!seen) throw Error("Private recovery changed; refresh the session");

  return sealRecoveryPayload(
      payload,
      std::span(reinterpret_cast<const uint8_t*>(state_->identity.data()), state_->identity.size()),
      purpose, state_->keys.get());
}

void WindowsRecovery::writePayload(uint32_t purpose, std::span<const uint8_t> payload,
                                   const std::optional<std::string>& expected, bool syncFolder) {
  std::lock_guard lock(state_->storeMutex);
  const std::vector<uint8_t> sealed = sealChecked(purpose, payload, expected);
  state_->writeFileAtomically(state_->payloadName(purpose), sealed, syncFolder);
}

std::unique_ptr<PreparedRecoveryWrite> WindowsRecovery::prepareWrite(
    uint32_t purpose, std::span<const uint8_t> payload,
    const std::optional<std::string>& expected) {
  std::lock_guard lock(state_->storeMutex);
  const std::vector<uint8_t> sealed = sealChecked(purpose, payload, expected);
  const std::string name = state_->payloadName(purpose);
  Descriptor file;
  std::string temporary = state_->writeTemporary(name, sealed, file);
  // Started now, so that the writes prepared together are on the disk by the time the first
  // of them is synced; a refusal only leaves the sync at publish to do the writing.
  ::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return std::make_unique<TemporaryWrite>(state_.get(), name, std::move(temporary),
                                          std::move(file));
}

}  // namespace quillary::desktop
