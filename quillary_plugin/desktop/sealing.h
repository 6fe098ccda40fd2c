#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/error.h"

namespace quillary::desktop {

// Recovery payload purposes and their plaintext caps.
inline constexpr uint32_t kRecoveryAnnotations = 0;
inline constexpr uint32_t kRecoverySyncJournal = 1;
inline constexpr size_t kRecoveryAnnotationsCap = 16777216;  // 16 MiB
inline constexpr size_t kRecoverySyncJournalCap = 41943040;  // 40 MiB
// Room a sealed file may take beyond its plaintext cap.
inline constexpr size_t kRecoverySealAllowance = 65536;
inline constexpr size_t kRecoveryIdentityMaxBytes = 4096;

// The plaintext cap of a purpose, 0 for a purpose that does not exist.
size_t recoveryPayloadCap(uint32_t purpose);

inline constexpr size_t kRecoveryKeyBytes = 32;

// A sealed file that the key at hand cannot open: damaged, of another context, or sealed
// under another key. Unlike a key that cannot be had, it says nothing about the key itself.
class UnreadableRecovery : public Error {
 public:
  using Error::Error;
};

using RecoveryKey = std::array<uint8_t, kRecoveryKeyBytes>;

// The source of the user's sealing key. Whoever holds this key can open every sealed
// recovery file of the user, so implementations keep it out of reach of other users.
class RecoveryKeyProvider {
 public:
  virtual ~RecoveryKeyProvider() = default;
  // Writes the key into `key`; false when it cannot be had. The caller wipes the buffer.
  virtual bool loadKey(std::span<uint8_t, kRecoveryKeyBytes> key) = 0;
  // Keys the key replaced while files sealed under them may remain; unsealing tries them
  // after the key. The caller wipes them.
  virtual std::vector<RecoveryKey> loadRetiredKeys() { return {}; }
  // Both, as an unsealing wants them: the retired keys before the key, since loading the key
  // may seal files again under it and drop the retired ones. False when the key cannot be had.
  virtual bool loadKeys(std::span<uint8_t, kRecoveryKeyBytes> key,
                        std::vector<RecoveryKey>& retired) {
    retired = loadRetiredKeys();
    return loadKey(key);
  }
};

// Where the recovery stores of an application live: folders of the data home whose names
// start with this.
inline constexpr char kRecoveryFolderPrefix[] = "Quillary-";

// A key kept in one file of exactly 32 random bytes, mode 0600, in a 0700 folder owned by
// the effective user. The folder's last component and the file are never followed through
// a symbolic link. A missing key file is created once. A key of another owner, type or size
// is lost like a missing one: it is set aside (recovery.key.unusable-<32 hex>) and a new key
// made, and what it sealed reads as unreadable. A key of the user that others could read is
// retired (recovery.key.retired-<32 hex>, made 0600) for a new one; every sealed file of
// `sealedFolders` that only a retired key opens is sealed again under the new key (skipping
// files whose store is open: it reseals its own on reading), and the retired keys are
// removed once none is left. A folder of the user that others could enter is made 0700.
// A key with no retired keys beside it is kept loaded while neither its file nor its folder
// changed (device, inode, type, mode, owner, size, links, change time), once both have stood
// unchanged for a few seconds: a change within the file system's time granularity of the
// look would otherwise pass unseen. Every call looks at both again.
struct KeyFileMarks;  // how the key file and its folder looked

class RecoveryKeyFile : public RecoveryKeyProvider {
 public:
  using FolderList = std::function<std::vector<std::filesystem::path>()>;
  explicit RecoveryKeyFile(std::filesystem::path folder, FolderList sealedFolders = {});
  ~RecoveryKeyFile() override;
  bool loadKey(std::span<uint8_t, kRecoveryKeyBytes> key) override;
  std::vector<RecoveryKey> loadRetiredKeys() override;
  bool loadKeys(std::span<uint8_t, kRecoveryKeyBytes> key,
                std::vector<RecoveryKey>& retired) override;

 private:
  struct Kept;
  // Whether the kept key is the one of the files as `now` saw them; copied into `key` if given.
  bool loadKept(const std::optional<KeyFileMarks>& now, uint8_t* key);
  std::filesystem::path folder_;
  std::filesystem::path keyPath_;
  FolderList sealedFolders_;
  std::mutex keptLock_;
  std::unique_ptr<Kept> kept_;
};

// The default key: $XDG_DATA_HOME/Talvo/keys/recovery.key (the data home defaulting to
// ~/.local/share), protecting the recovery folders of the data home; one provider per data
// home for the whole process, so that its key is loaded once. Null when no absolute data
// home can be found.
std::shared_ptr<RecoveryKeyProvider> defaultRecoveryKeyProvider();

// 64 lower-case hex digits of SHA-256 over the identity followed by the purpose's label
// (":annotations" for purpose 0, ":sync-journal" for purpose 1).
std::string recoveryContext(std::span<const uint8_t> identity, uint32_t purpose);

// Sealed file: "QLRWIN01" ‖ context (64 ASCII hex) ‖ nonce (12, random per seal) ‖
// AES-256-GCM ciphertext ‖ tag (16), with the 64 context characters as associated data;
// 73 bytes up to the purpose's cap + kRecoverySealAllowance. Another key reads as another
// user's file. A null provider fails like a missing key. A file the loaded key cannot open
// throws UnreadableRecovery; a key that cannot be had throws a plain Error. A file only a
// retired key opens is read, and `underRetiredKey` (when given) set.
std::vector<uint8_t> sealRecoveryPayload(std::span<const uint8_t> plaintext,
                                         std::span<const uint8_t> identity, uint32_t purpose,
                                         RecoveryKeyProvider* keys);
std::vector<uint8_t> unsealRecoveryPayload(std::span<const uint8_t> sealed,
                                           std::span<const uint8_t> identity, uint32_t purpose,
                                           RecoveryKeyProvider* keys,
                                           bool* underRetiredKey = nullptr);

}  // namespace quillary::desktop
