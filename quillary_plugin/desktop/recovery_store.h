#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "desktop/file_descriptor.h"
#include "desktop/sealing.h"

namespace quillary::desktop {

// A write refused because the device has no room left (ENOSPC or EDQUOT); what was there
// before is unchanged.
class RecoveryOutOfSpace : public Error {
 public:
  using Error::Error;
};

// A write made ready by RecoveryBackend::prepareWrite: checked and sealed, its bytes on their way
// to the disk. publish() waits until they are durable and puts the payload in place, its folder
// entry left to the location's syncFolder(); one dropped unpublished leaves the location as it was.
class PreparedRecoveryWrite {
 public:
  virtual ~PreparedRecoveryWrite() = default;
  virtual void publish() = 0;
  // Whether publish() may run on another thread, beside the publishes of other writes.
  virtual bool publishesOnAnyThread() const { return false; }
};

// Publishes every write, and those that allow it side by side on threads of their own, so that
// their waits for the disk overlap. `published[i]` tells which went through; the first failure
// is thrown once every write was tried.
void publishRecoveryWrites(std::span<const std::unique_ptr<PreparedRecoveryWrite>> writes,
                           std::vector<char>& published);

// One private storage location ("context") holding up to one payload per purpose.
class RecoveryBackend {
 public:
  virtual ~RecoveryBackend() = default;
  // The payload of a purpose, or nothing when none was ever written.
  virtual std::optional<std::vector<uint8_t>> read(uint32_t purpose) = 0;
  // The same, refusing a payload longer than `limit` (1..the purpose's cap).
  virtual std::optional<std::vector<uint8_t>> read(uint32_t purpose, size_t limit) = 0;
  // Replaces the payload when `expected` is the sha256Hex of the current one, or absent
  // while there is none; otherwise "Private recovery changed; refresh the session".
  virtual void write(uint32_t purpose, std::span<const uint8_t> payload,
                     const std::optional<std::string>& expected) = 0;
  // The same write with the payload's own bytes made durable but its folder entry left to a
  // later syncFolder(): many writes then share one folder sync. A backend that cannot defer
  // writes in full.
  virtual void writeDeferringFolderSync(uint32_t purpose, std::span<const uint8_t> payload,
                                        const std::optional<std::string>& expected) {
    write(purpose, payload, expected);
  }
  // writeDeferringFolderSync in two halves: checked against `expected` and sealed now, in place
  // once published. Many writes prepared before any is published reach the disk together, so
  // they share their waits. The location must outlive the prepared write. A backend that cannot
  // split the write makes all of it at publish.
  virtual std::unique_ptr<PreparedRecoveryWrite> prepareWrite(
      uint32_t purpose, std::span<const uint8_t> payload,
      const std::optional<std::string>& expected);
  // Moves the payload of a purpose out of the way, kept under another name, so that the
  // location reads as never written; throws "Cannot set aside private recovery".
  virtual void setAside(uint32_t /*purpose*/) { throw Error("Cannot set aside private recovery"); }
  // Makes the folder entries of every deferred write into this location's folder durable, by
  // whichever location of that folder wrote them; throws "Cannot flush private recovery".
  virtual void syncFolder() {}
};

// The payload of a purpose, or nothing; one that the key cannot open (UnreadableRecovery) is
// set aside rather than read, and `setAside` then becomes true. A key that cannot be had
// still fails: files sealed under it may be readable once it is back.
std::optional<std::vector<uint8_t>> readSettingAsideUnreadable(RecoveryBackend& backend,
                                                               uint32_t purpose, size_t limit,
                                                               bool& setAside);

// A new location for a location name; a session or store opens its own through it.
using RecoveryBackendFactory =
    std::function<std::unique_ptr<RecoveryBackend>(const std::string& locationName)>;

struct WindowsRecoveryState;

// A recovery folder opened and checked once: its parent and itself held open (the folder made
// 0700 when missing, refused when it is a link or another user's), so that the locations made in
// it share both instead of opening and checking them again each.
class RecoveryFolder {
 public:
  // Throws as a location's construction does for a bad root or folder.
  explicit RecoveryFolder(std::filesystem::path root);
  ~RecoveryFolder();
  RecoveryFolder(const RecoveryFolder&) = delete;
  RecoveryFolder& operator=(const RecoveryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return root_.get(); }

 private:
  std::filesystem::path path_;
  Descriptor parent_;
  Descriptor root_;
};

// The recovery store in a private folder. Files are named by the SHA-256 of the identity:
// <stem>.lease (its exclusive lock is the store's lease), <stem>.sealed (purpose 0),
// <stem>.sync (purpose 1), and <payload>.tmp-<32 hex> while a write is in flight.
// The folder is made 0700 and every file 0600; files of any other owner, symbolic links
// and non-regular files are refused; everything is opened relative to held folder
// descriptors with O_NOFOLLOW. A payload set aside is renamed <payload>.unreadable-<32 hex>.
// A write goes to the .tmp file (O_EXCL), is synced, renamed
// over the payload and the folder synced; it is a compare-and-swap on the sha256Hex of the
// current plaintext; a deferred write leaves the folder sync to syncFolder(); a prepared write
// starts the disk's writing of its .tmp file and syncs and renames it at publish. Only one store
// per identity may live at a time, in this process or any other.
class WindowsRecovery : public RecoveryBackend {
 public:
  WindowsRecovery(std::filesystem::path root, std::string identity,
                  std::shared_ptr<RecoveryKeyProvider> keys = defaultRecoveryKeyProvider());
  // A location in a folder already open; the folder stays open while the location lives.
  WindowsRecovery(std::shared_ptr<const RecoveryFolder> folder, std::string identity,
                  std::shared_ptr<RecoveryKeyProvider> keys = defaultRecoveryKeyProvider());
  ~WindowsRecovery() override;
  WindowsRecovery(const WindowsRecovery&) = delete;
  WindowsRecovery& operator=(const WindowsRecovery&) = delete;

  std::optional<std::vector<uint8_t>> read(uint32_t purpose) override;
  std::optional<std::vector<uint8_t>> read(uint32_t purpose, size_t limit) override;
  void write(uint32_t purpose, std::span<const uint8_t> payload,
             const std::optional<std::string>& expected) override;
  void writeDeferringFolderSync(uint32_t purpose, std::span<const uint8_t> payload,
                                const std::optional<std::string>& expected) override;
  std::unique_ptr<PreparedRecoveryWrite> prepareWrite(
      uint32_t purpose, std::span<const uint8_t> payload,
      const std::optional<std::string>& expected) override;
  void syncFolder() override;
  void setAside(uint32_t purpose) override;

 private:
  // The compare-and-swap check and the sealing of a write, under the store's mutex.
  std::vector<uint8_t> sealChecked(uint32_t purpose, std::span<const uint8_t> payload,
                                   const std::optional<std::string>& expected);
  void writePayload(uint32_t purpose, std::span<const uint8_t> payload,
                    const std::optional<std::string>& expected, bool syncFolder);

  std::unique_ptr<WindowsRecoveryState> state_;
};

// Locations in `root`, each a WindowsRecovery of its own with its own lease, sharing one open
// folder while any of them lives; the next location after the last one went opens the folder
// again. Without `keys` its locations take the default key provider, as a location made alone.
RecoveryBackendFactory sharedFolderRecoveryFactory(std::filesystem::path root,
                                                   std::shared_ptr<RecoveryKeyProvider> keys = {});
// Whether the factory may be called, and its locations used, on several threads at once (each
// location on one thread): true for those of sharedFolderRecoveryFactory, whose locations share
// only the open folder. Their key provider is then asked on those threads too; the default one
// guards the key it keeps.
bool opensLocationsOnAnyThread(const RecoveryBackendFactory& factory);

// 64 lower-case hex digits naming the files of an identity; throws "Invalid private
// recovery identity or root" for a root that is not an absolute, normalised folder path
// below the file system root, or an identity outside 1..4096 bytes.
std::string recoveryFileStem(const std::filesystem::path& root, const std::string& identity);

// The points of WindowsRecovery's atomic replace that crash tests stop a process at.
enum class RecoveryWriteStep : uint32_t {
  kTemporaryCreated,  // the empty temporary exists
  kTemporaryWritten,
  kTemporarySynced,
  kRenamed,  // the new payload is in place; the folder is not synced yet
  kFolderSynced,
};
using RecoveryWriteHook = void (*)(RecoveryWriteStep step);
// Process-wide; null (the default) calls nothing.
void setRecoveryWriteHookForTesting(RecoveryWriteHook hook);

}  // namespace quillary::desktop
