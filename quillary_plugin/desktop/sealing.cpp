/*
 * Encrypts recovery payloads with AES-256-GCM into self-describing files, opens them again, and
 * looks after the one key file they depend on. Sealing and opening both derive a context from
 * identity and purpose, ask a key provider for the key, and bind that context to the ciphertext as
 * associated data. The key file provider creates a missing key, moves aside one that is exposed or
 * malformed, and seals files of retired keys again under the current one before it deletes those
 * keys. It may answer from a copy in memory, guarded by a mutex and used only while the marks of
 * key file and folder on disk stay equal. Callers see two kinds of failure: UnreadableRecovery for
 * sealed bytes that cannot be opened, plain Error for the rest.
 */
#include "desktop/sealing.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

#include "desktop/error.h"
#include "desktop/file_descriptor.h"
#include "desktop/sha256.h"
#include "desktop/uuid.h"

namespace quillary::desktop {

// What a look at a file or folder without following it tells of a change to it: any write,
// rename within, mode or owner change moves the change time.
struct KeyFileMark {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  off_t size = 0;
  nlink_t links = 0;
  // Access time is left out of the mark, so merely reading the key does not make two marks differ.
  timespec changed{};

  // Written out because timespec has no equality operator, which would leave a defaulted
  // comparison deleted. A field added above must be added here too.
  bool operator==(const KeyFileMark& other) const {
    return device == other.device && inode == other.inode && mode == other.mode &&
           owner == other.owner && size == other.size && links == other.links &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

// Both are needed: a retired key appearing beside the key file changes the folder, while the key
// file itself may look the same.
struct KeyFileMarks {
  KeyFileMark folder;
  KeyFileMark key;
  bool operator==(const KeyFileMarks&) const = default;
};

namespace {

constexpr char kSealMagic[8] = {'Q', 'L', 'R', 'W', 'I', 'N', '0', '1'};
constexpr size_t kContextChars = 64;
// 8 magic bytes and 64 context characters make 72 bytes. With the 12-byte nonce and the 16-byte
// tag a sealed file is 100 bytes longer than its plaintext.
constexpr size_t kHeaderBytes = sizeof kSealMagic + kContextChars;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// Keeps the whole sealed file within cap + the seal allowance.
constexpr size_t kBlobAllowance = kRecoverySealAllowance - kHeaderBytes;
constexpr char kKeyFileName[] = "recovery.key";
constexpr char kRetiredMark[] = ".retired-";
constexpr char kUnusableMark[] = ".unusable-";

// Fixed for good: they decide which sealed files can be opened.
const char* purposeLabel(uint32_t purpose) {
  // Every value but kRecoveryAnnotations falls to the journal label, so the purpose has to be
  // validated first, as recoveryContext does.
  return purpose == kRecoveryAnnotations ? ":annotations" : ":sync-journal";
}


// Wipes a key buffer on every way out.
struct KeyBuffer {
  std::array<uint8_t, kRecoveryKeyBytes> bytes{};
  // OPENSSL_cleanse is used since a plain memset on memory about to die may be optimised away.
  ~KeyBuffer() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Frees the context on each return path. A failed allocation leaves it null, which the users test
// before their first EVP call; freeing null is harmless.
struct CipherContext {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

// Drives loadKey: usable ends the search, missing leads to a new key, unusable and exposed first
// move the old file aside, and failed earns one more look.
enum class KeyState { usable, missing, unusable, exposed, failed };

// The random part keeps a second set-aside from landing on an earlier name, where renameat would
// replace the earlier key.
std::string markedName(const char* mark) {
  return std::string(kKeyFileName) + mark + uuidHex(randomUuid());
}

// An end of file before the count is reached is a failure, so a file that shrank after its size
// was taken is not accepted half read. Interrupted reads are repeated.
bool readExactly(int file, uint8_t* into, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = ::read(file, into + done, bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Reads a key file of the user into `key`. One that others could read is made private at
// once and reported exposed; one of another owner, type or size is reported unusable.
KeyState readKeyFile(int folder, const char* name, std::span<uint8_t, kRecoveryKeyBytes> key) {
  struct stat named {};
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? KeyState::missing : KeyState::failed;
  }
  // Checked before the open, so that a link, pipe or device under this name is not opened at all.
  // The size must match exactly; a truncated key is unusable, not shorter.
  if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid() ||
      named.st_size != static_cast<off_t>(kRecoveryKeyBytes)) {
    return KeyState::unusable;
  }
  // O_NONBLOCK keeps the open from hanging should a pipe have taken the name since the look above.
  Descriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return errno == ENOENT ? KeyState::missing : KeyState::failed;
  struct stat info {};
  // Replaced between the look and the open: the caller looks again.
  if (::fstat(file.get(), &info) != 0 || info.st_ino != named.st_ino ||
      info.st_dev != named.st_dev || info.st_size != named.st_size) {
    return KeyState::failed;
  }
  if (!readExactly(file.get(), key.data(), key.size())) return KeyState::failed;
  // The mask keeps the group and other bits: 0600 gives 0 and is usable, 0640 gives 040 and counts
  // as exposed.
  if ((info.st_mode & 077) == 0) return KeyState::usable;
  // Changes the mode through the descriptor, so it applies to the very file whose bytes were read.
  // `key` is already filled when exposed is returned, which readRetiredKeys relies on.
  if (::fchmod(file.get(), 0600) != 0) return KeyState::failed;
  return KeyState::exposed;
}

// Publishes a fresh key with a hard link, so that a concurrent creator's key is never
// overwritten and no reader sees a partly written file.
bool createKeyFile(int folder) {
  const std::string temporary = std::string(kKeyFileName) + ".tmp-" + uuidHex(randomUuid());
  bool written = false;
  {
    // The inner scope closes the file and wipes the fresh key before the link is made; loadKey
    // reads the key back from disk instead of taking it from here.
    Descriptor file(::openat(folder, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) return false;
    KeyBuffer fresh;
    if (RAND_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) == 1) {
      size_t done = 0;
      while (done < fresh.bytes.size()) {
        const ssize_t put =
            ::write(file.get(), fresh.bytes.data() + done, fresh.bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
      }
      // Synced before it gets its real name, so that a crash cannot leave recovery.key naming
      // bytes that did not reach the disk.
      written = done == fresh.bytes.size() && ::fsync(file.get()) == 0;
    }
  }
  // EEXIST counts as success: another process published first, its key stands, and the caller's
  // next round reads that one. The temporary name goes either way.
  const bool linked =
      written &&
      (::linkat(folder, temporary.c_str(), folder, kKeyFileName, 0) == 0 || errno == EEXIST);
  ::unlinkat(folder, temporary.c_str(), 0);
  if (linked) ::fsync(folder);
  return linked;
}

// Moves the key file out of the way under a marked name; a key another process moved first
// counts as moved.
bool moveKeyAside(int folder, const char* mark) {
  // A rename keeps the bytes, so files sealed under a retired key can still be opened. ENOENT
  // means the name is free already, which is what the caller needs.
  const std::string aside = markedName(mark);
  if (::renameat(folder, kKeyFileName, folder, aside.c_str()) != 0 && errno != ENOENT) {
    return false;
  }
  ::fsync(folder);
  return true;
}

// The name is kept for the later unlink. Held through unique_ptr, so a growing vector moves
// pointers and does not copy key bytes around.
struct RetiredKey {
  std::string name;
  KeyBuffer key;
};

std::vector<std::unique_ptr<RetiredKey>> readRetiredKeys(int folder) {
  std::vector<std::unique_ptr<RetiredKey>> retired;
  // closedir closes the descriptor handed to fdopendir, so it gets a duplicate and the caller's
  // stays open. Duplicates share one read position, hence the rewind before listing.
  const int listing = ::dup(folder);
  if (listing < 0) return retired;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return retired;
  }
  ::rewinddir(entries);
  // Matches only names marked retired; keys marked unusable are not tried again.
  const std::string prefix = std::string(kKeyFileName) + kRetiredMark;
  while (const dirent* entry = ::readdir(entries)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    auto key = std::make_unique<RetiredKey>();
    key->name = entry->d_name;
    const KeyState state = readKeyFile(folder, entry->d_name, key->key.bytes);
    // Exposed is accepted here because the bytes were read and the mode has just been tightened. A
    // file in another state is left out of the list.
    if (state == KeyState::usable || state == KeyState::exposed) retired.push_back(std::move(key));
  }
  ::closedir(entries);
  return retired;
}

// Nothing with `failed` false means no store's file lies there; nothing with `failed` true means
// it could not be found out, and resealing must then not count the file as done.
std::optional<std::vector<uint8_t>> readSealedAt(int folder, const std::string& name,
                                                 bool& failed) {
  failed = false;
  Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    // ELOOP is what O_NOFOLLOW gives for a symbolic link, which is no store's file, so it is
    // treated like a missing one.
    failed = errno != ENOENT && errno != ELOOP;
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    failed = true;
    return std::nullopt;
  }
  const uint64_t largest = kRecoverySyncJournalCap + kRecoverySealAllowance;
  // Not a store's file: nothing sealed under the key lies there.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_size <= 0 ||
      static_cast<uint64_t>(info.st_size) > largest) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  if (!readExactly(file.get(), bytes.data(), bytes.size())) {
    failed = true;
    return std::nullopt;
  }
  return bytes;
}

// Strictly longer than the suffix, so that a stem remains: "ab.sync" matches, a bare ".sync" does
// not.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Opens a sealed file whose header is whole, with its own recorded context as associated data.
bool openSealed(std::span<const uint8_t> sealed, const uint8_t* key,
                std::vector<uint8_t>& plaintext) {
  // At least 72 + 12 + 16 = 100 bytes, otherwise the subtraction for cipherBytes would wrap
  // around. Magic and expected context are not compared here; callers check what they need
  // beforehand.
  if (sealed.size() < kHeaderBytes + kNonceBytes + kTagBytes) return false;
  const uint8_t* context = sealed.data() + sizeof kSealMagic;
  const std::span<const uint8_t> blob = sealed.subspan(kHeaderBytes);
  const uint8_t* nonce = blob.data();
  // For a file of 1100 bytes the blob has 1028, leaving 1000 of ciphertext: nonce at 72,
  // ciphertext at 84, tag at 1084.
  const size_t cipherBytes = blob.size() - kNonceBytes - kTagBytes;
  const uint8_t* cipherText = nonce + kNonceBytes;
  // EVP wants a writable tag buffer.
  std::array<uint8_t, kTagBytes> tag{};
  std::memcpy(tag.data(), cipherText + cipherBytes, kTagBytes);
  plaintext.assign(cipherBytes, 0);
  CipherContext cipher;
  int produced = 0;
  int finished = 0;
  const bool ok =
      cipher.context != nullptr &&
      EVP_DecryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(cipher.context, nullptr, nullptr, key, nonce) == 1 &&
      EVP_DecryptUpdate(cipher.context, nullptr, &produced, context, kContextChars) == 1 &&
      EVP_DecryptUpdate(cipher.context, plaintext.data(), &produced, cipherText,
                        static_cast<int>(cipherBytes)) == 1 &&
      static_cast<size_t>(produced) == cipherBytes &&
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(cipher.context, plaintext.data() + produced, &finished) == 1;
  // GCM hands out decrypted bytes before the tag is verified in the final call, so on failure they
  // are unauthenticated and are wiped instead of returned.
  if (!ok) {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    plaintext.clear();
  }
  return ok;
}

// Seals `plaintext` under `key` for the 64 context characters given, as a whole sealed file.
bool sealUnder(std::span<const uint8_t> plaintext, const char* context, const uint8_t* key,
               std::vector<uint8_t>& sealed) {
  // Sized once up front, since the nonce, ciphertext and tag pointers below point into this buffer
  // and a later resize would invalidate them.
  sealed.assign(kHeaderBytes + kNonceBytes + plaintext.size() + kTagBytes, 0);
  std::memcpy(sealed.data(), kSealMagic, sizeof kSealMagic);
  std::memcpy(sealed.data() + sizeof kSealMagic, context, kContextChars);
  uint8_t* nonce = sealed.data() + kHeaderBytes;
  uint8_t* cipherText = nonce + kNonceBytes;
  uint8_t* tag = cipherText + plaintext.size();
  CipherContext cipher;
  int produced = 0;
  int finished = 0;
  // A fresh random nonce is drawn for each sealing, because GCM loses its protection when a nonce
  // repeats under one key. On false `sealed` may be partly filled and has to be discarded.
  return cipher.context != nullptr && RAND_bytes(nonce, kNonceBytes) == 1 &&
         EVP_EncryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
         EVP_EncryptInit_ex(cipher.context, nullptr, nullptr, key, nonce) == 1 &&
         EVP_EncryptUpdate(cipher.context, nullptr, &produced,
                           reinterpret_cast<const uint8_t*>(context), kContextChars) == 1 &&
         EVP_EncryptUpdate(cipher.context, cipherText, &produced, plaintext.data(),
                           static_cast<int>(plaintext.size())) == 1 &&
         static_cast<size_t>(produced) == plaintext.size() &&
         EVP_EncryptFinal_ex(cipher.context, cipherText + produced, &finished) == 1 &&
         finished == 0 &&
         EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
}

// Leaves a partial file behind on failure; the caller removes it.
bool writeWholeFile(int folder, const std::string& temporary, std::span<const uint8_t> bytes) {
  Descriptor file(::openat(folder, temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  size_t put = 0;
  while (file.get() >= 0 && put < bytes.size()) {
    const ssize_t wrote = ::write(file.get(), bytes.data() + put, bytes.size() - put);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    put += static_cast<size_t>(wrote);
  }
  // The sync comes before the caller's rename, so the final name does not come to point at
  // unwritten data. A failing close counts as a failed write.
  return file.get() >= 0 && put == bytes.size() && ::fsync(file.get()) == 0 && file.close();
}

// Seals again under `key` the one sealed file that only a retired key opens. False while it
// still needs one: its store is open, or it could not be read or written.
bool resealFile(int folder, const std::string& name, std::string_view suffix, const uint8_t* key,
                const std::vector<std::unique_ptr<RetiredKey>>& retired) {
  bool failed = false;
  std::optional<std::vector<uint8_t>> sealed;
  std::vector<uint8_t> plaintext;
  // True leaves the decrypted bytes in `plaintext` for sealing again. The current key is tried
  // first, so a file already moved over is left alone.
  const auto needsResealing = [&] {
    sealed = readSealedAt(folder, name, failed);
    if (!sealed || sealed->size() <= kHeaderBytes ||
        std::memcmp(sealed->data(), kSealMagic, sizeof kSealMagic) != 0 ||
        openSealed(*sealed, key, plaintext)) {
      return false;
    }
    for (const std::unique_ptr<RetiredKey>& old : retired) {
      if (openSealed(*sealed, old->key.bytes.data(), plaintext)) return true;
    }
    // Damaged, or of a key long gone: no retired key protects it.
    return false;
  };
  const auto wipe = [&] {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    plaintext.clear();
  };
  // No work needed is success unless the read itself failed. The wipe matters here too, as a file
  // that opens under the current key has left its plaintext behind.
  if (!needsResealing()) {
    wipe();
    return !failed;
  }
  wipe();
  const std::string stem = name.substr(0, name.size() - suffix.size());
  // This is the lease file a store locks for as long as it lives, here "ab.lease" for "ab.sync".
  // The lock is not waited for: a file in use is left for a later key load, and the retired keys
  // stay meanwhile.
  Descriptor lease(::openat(folder, (stem + ".lease").c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (lease.get() < 0 || ::flock(lease.get(), LOCK_EX | LOCK_NB) != 0) return false;
  // Read again under the lease: its store may have written since.
  if (!needsResealing()) {
    wipe();
    return !failed;
  }
  std::vector<uint8_t> resealed;
  const std::string temporary = name + ".tmp-" + uuidHex(randomUuid());
  // The context is copied from the old header, so the file can be sealed again without knowing its
  // identity. The rename puts the new file in place whole; until then the old one stands.
  const bool done =
      sealUnder(plaintext, reinterpret_cast<const char*>(sealed->data()) + sizeof kSealMagic, key,
                resealed) &&
      writeWholeFile(folder, temporary, resealed) &&
      ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
  if (done) {
    ::fsync(folder);
  } else {
    ::unlinkat(folder, temporary.c_str(), 0);
  }
  wipe();
  return done;
}

// True when no sealed file of the folder needs a retired key any more.
bool resealFolder(const std::filesystem::path& path, const uint8_t* key,
                  const std::vector<std::unique_ptr<RetiredKey>>& retired) {
  Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A folder that does not exist holds nothing to reseal; another error leaves the question open
  // and so keeps the retired keys.
  if (folder.get() < 0) return errno == ENOENT;
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) return false;
  // A folder of another owner holds no store of this user's: stores refuse it.
  if (info.st_uid != ::geteuid()) return true;
  const int listing = ::dup(folder.get());
  if (listing < 0) return false;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return false;
  }
  // Names are gathered before any file is touched, since resealing creates and renames entries in
  // this same folder. The suffix views point at string literals and outlive the loop.
  std::vector<std::pair<std::string, std::string_view>> names;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    for (const std::string_view suffix : {std::string_view(".sealed"), std::string_view(".sync")}) {
      if (endsWith(name, suffix)) names.emplace_back(std::string(name), suffix);
    }
  }
  ::closedir(entries);
  bool clear = true;
  for (const auto& [name, suffix] : names) {
    // The call stands left of && so that one file still in use does not stop the others from being
    // resealed.
    clear = resealFile(folder.get(), name, suffix, key, retired) && clear;
  }
  return clear;
}

// The key folder, made when missing and made private when others could enter it; refused
// when it is a link or another user's.
Descriptor openKeyFolder(const std::filesystem::path& path) {
  // A path ending in a slash has no file name and is refused, as there would be no last component
  // to create and check.
  if (!path.is_absolute() || !path.has_filename()) return Descriptor();
  const std::filesystem::path parent = path.parent_path();
  // The error is dropped because the open of the parent below fails if it could not be made.
  std::error_code ignored;
  std::filesystem::create_directories(parent, ignored);
  Descriptor parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parentFolder.get() < 0) return Descriptor();
  const std::string name = path.filename().string();
  if (::mkdirat(parentFolder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
    return Descriptor();
  }
  // Only the key folder itself is refused when it is a link; links higher up in the path are
  // followed. Owner and mode are then taken from the open descriptor, not from the name.
  Descriptor folder(
      ::openat(parentFolder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) {
    return Descriptor();
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0) return Descriptor();
  return folder;
}

std::optional<KeyFileMark> markOf(const std::filesystem::path& path) {
  struct stat info {};
  // lstat describes a link itself and not its target, so a link put in place of the key shows up
  // as a change.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return KeyFileMark{info.st_dev,  info.st_ino,   info.st_mode, info.st_uid,
                  info.st_size, info.st_nlink, info.st_ctim};
}

// Nothing when either is missing, which loadKept treats as having no kept key.
std::optional<KeyFileMarks> marksOf(const std::filesystem::path& folder,
                                const std::filesystem::path& key) {
  if (!folder.is_absolute()) return std::nullopt;
  std::optional<KeyFileMark> folderMark = markOf(folder);
  if (!folderMark) return std::nullopt;
  std::optional<KeyFileMark> keyMark = markOf(key);
  if (!keyMark) return std::nullopt;
  return KeyFileMarks{*folderMark, *keyMark};
}

// Older than any time stamp a later change could share with it, on file systems that keep
// time to the second or two.
constexpr time_t kSettledSeconds = 2;

// Changed at second 100, a mark is settled from 103 on, as 100 + 2 < 103; at 102 it is not yet. A
// change time ahead of the clock is not settled either.
bool settled(const KeyFileMarks& marks) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return marks.folder.changed.tv_sec + kSettledSeconds < now.tv_sec &&
         marks.key.changed.tv_sec + kSettledSeconds < now.tv_sec;
}

}  // namespace

// Zero stands for an unknown purpose; the sealing functions test for it before they use the cap.
size_t recoveryPayloadCap(uint32_t purpose) {
  switch (purpose) {
    case kRecoveryAnnotations:
      return kRecoveryAnnotationsCap;
    case kRecoverySyncJournal:
      return kRecoverySyncJournalCap;
    default:
      return 0;
  }
}

// The key is good only for as long as the disk still shows these marks. Each copy dropped or
// replaced is wiped.
struct RecoveryKeyFile::Kept {
  KeyFileMarks marks;
  RecoveryKey key{};
  ~Kept() { OPENSSL_cleanse(key.data(), key.size()); }
};

// keyPath_ is built from folder_, so folder_ has to be declared before it in the class. The disk
// is not touched until a key is asked for.
RecoveryKeyFile::RecoveryKeyFile(std::filesystem::path folder, FolderList sealedFolders)
    : folder_(std::move(folder)),
      keyPath_(folder_ / kKeyFileName),
      sealedFolders_(std::move(sealedFolders)) {}

RecoveryKeyFile::~RecoveryKeyFile() = default;

// With a null `key` it only tells whether the kept key still holds. The lock covers comparison and
// copy, so another thread cannot replace the key in between.
bool RecoveryKeyFile::loadKept(const std::optional<KeyFileMarks>& now, uint8_t* key) {
  std::lock_guard guard(keptLock_);
  if (!now || !kept_ || !(kept_->marks == *now)) return false;
  if (key != nullptr) std::memcpy(key, kept_->key.data(), kRecoveryKeyBytes);
  return true;
}

bool RecoveryKeyFile::loadKey(std::span<uint8_t, kRecoveryKeyBytes> key) {
  // Also the look before the key is read: the key is kept only when nothing moved meanwhile.
  const std::optional<KeyFileMarks> before = marksOf(folder_, keyPath_);
  // The usual path once a key is kept: two lstat calls and no opened file.
  if (loadKept(before, key.data())) return true;
  const Descriptor folder = openKeyFolder(folder_);
  if (folder.get() < 0) return false;
  // A few rounds: each replaces an unusable key, and a racing process may replace it too.
  for (int round = 0; round < 4; ++round) {
    switch (readKeyFile(folder.get(), kKeyFileName, key)) {
      case KeyState::usable: {
        const std::vector<std::unique_ptr<RetiredKey>> retired = readRetiredKeys(folder.get());
        if (retired.empty()) {
          const std::optional<KeyFileMarks> after = marksOf(folder_, keyPath_);
          // Equal marks around the read show that the bytes belong to them. A key created during
          // this call is not kept, since `before` was taken without it; a later call can keep it.
          if (before && after && *before == *after && settled(*after)) {
            auto kept = std::make_unique<Kept>();
            kept->marks = *after;
            std::memcpy(kept->key.data(), key.data(), key.size());
            std::lock_guard guard(keptLock_);
            kept_ = std::move(kept);
          }
          return true;
        }
        // Without a list of sealed folders it cannot be told who still needs the retired keys, so
        // they stay.
        if (!sealedFolders_) return true;
        bool clear = true;
        for (const std::filesystem::path& sealed : sealedFolders_()) {
          clear = resealFolder(sealed, key.data(), retired) && clear;
        }
        // The current key is good regardless; the retired ones remain for opening old files, and
        // the next load tries the resealing again.
        if (!clear) return true;
        for (const std::unique_ptr<RetiredKey>& old : retired) {
          ::unlinkat(folder.get(), old->name.c_str(), 0);
        }
        ::fsync(folder.get());
        return true;
      }
      case KeyState::missing:
        // Leaves the switch, not the loop, and so reaches createKeyFile below.
        break;
      case KeyState::unusable:
        // Lost like a missing key; its bytes are kept aside all the same.
        if (!moveKeyAside(folder.get(), kUnusableMark)) return false;
        break;
      case KeyState::exposed:
        if (!moveKeyAside(folder.get(), kRetiredMark)) return false;
        break;
      case KeyState::failed:
        // One failure is forgiven, as the file may have been replaced between look and open.
        // `continue` skips the creation, so a key that merely could not be read is not replaced.
        if (round > 0) return false;
        continue;
    }
    // The new key is not used directly: the next round reads whichever key got the name, so that
    // racing processes end up with the same one.
    if (!createKeyFile(folder.get())) return false;
  }
  return false;
}

bool RecoveryKeyFile::loadKeys(std::span<uint8_t, kRecoveryKeyBytes> key,
                               std::vector<RecoveryKey>& retired) {
  // A kept key implies that no retired key lay beside it, so the empty list is correct without
  // reading the folder.
  if (loadKept(marksOf(folder_, keyPath_), key.data())) {
    retired.clear();
    return true;
  }
  return RecoveryKeyProvider::loadKeys(key, retired);
}

// Returns plain copies that do not wipe themselves; the caller has to, as unsealRecoveryPayload
// does. An empty result also covers a folder that could not be opened.
std::vector<RecoveryKey> RecoveryKeyFile::loadRetiredKeys() {
  std::vector<RecoveryKey> keys;
  // A key is kept only with no retired key beside it, and retiring one changes the folder.
  if (loadKept(marksOf(folder_, keyPath_), nullptr)) return keys;
  const Descriptor folder = openKeyFolder(folder_);
  if (folder.get() < 0) return keys;
  for (const std::unique_ptr<RetiredKey>& old : readRetiredKeys(folder.get())) {
    keys.emplace_back();
    std::memcpy(keys.back().data(), old->key.bytes.data(), kRecoveryKeyBytes);
  }
  return keys;
}

// Relative values of either variable are ignored. With neither usable it returns null, and sealing
// and opening then fail with an Error.
std::shared_ptr<RecoveryKeyProvider> defaultRecoveryKeyProvider() {
  std::filesystem::path dataHome;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    dataHome = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    dataHome = std::filesystem::path(home) / ".local" / "share";
  } else {
    return nullptr;
  }
  // Lists the folders anew at each call, so recovery folders made after the provider are found as
  // well.
  auto sealedFolders = [dataHome] {
    std::vector<std::filesystem::path> folders;
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(dataHome, failed), end; !failed && entry != end;
         entry.increment(failed)) {
      if (entry->path().filename().string().starts_with(kRecoveryFolderPrefix)) {
        folders.push_back(entry->path());
      }
    }
    return folders;
  };
  // Never destroyed: a store's thread may still ask for the key while the process exits.
  static std::mutex& lock = *new std::mutex;
  static auto& providers =
      *new std::map<std::filesystem::path, std::shared_ptr<RecoveryKeyProvider>>;
  std::lock_guard guard(lock);
  // One provider for each data home, so that stores in the process share its kept key and its
  // lock.
  std::shared_ptr<RecoveryKeyProvider>& provider = providers[dataHome];
  if (!provider) {
    provider =
        std::make_shared<RecoveryKeyFile>(dataHome / "Talvo" / "keys", std::move(sealedFolders));
  }
  return provider;
}

// Hashes the identity followed by the purpose label. The two purposes of one identity thus get
// different contexts, and a journal file renamed to the annotations name is refused.
std::string recoveryContext(std::span<const uint8_t> identity, uint32_t purpose) {
  if (identity.empty() || identity.size() > kRecoveryIdentityMaxBytes) {
    throw Error("Invalid private recovery context");
  }
  if (recoveryPayloadCap(purpose) == 0) throw Error("Invalid recovery payload purpose");
  const char* label = purposeLabel(purpose);
  Sha256Hasher hasher;
  hasher.update(identity);
  hasher.update(std::span(reinterpret_cast<const uint8_t*>(label), std::strlen(label)));
  return hasher.finishHex();
}

std::vector<uint8_t> sealRecoveryPayload(std::span<const uint8_t> plaintext,
                                         std::span<const uint8_t> identity, uint32_t purpose,
                                         RecoveryKeyProvider* keys) {
  const size_t cap = recoveryPayloadCap(purpose);
  if (cap == 0) throw Error("Invalid recovery payload purpose");
  if (plaintext.empty() || plaintext.size() > cap) {
    throw Error("Private recovery exceeds snapshot budget");
  }
  const std::string context = recoveryContext(identity, purpose);
  // 1000 bytes of plaintext make a blob of 12 + 1000 + 16 = 1028; the 72 header bytes are
  // accounted for in kBlobAllowance.
  const size_t blobBytes = kNonceBytes + plaintext.size() + kTagBytes;
  if (blobBytes > cap + kBlobAllowance) throw Error("Invalid protected recovery size");

  std::vector<uint8_t> sealed;
  KeyBuffer key;
  // The order matters: a null provider is not asked, and nothing is encrypted unless a key was
  // loaded.
  const bool ok = keys != nullptr && keys->loadKey(key.bytes) &&
                  sealUnder(plaintext, context.data(), key.bytes.data(), sealed);
  if (!ok) throw Error("Windows could not protect private recovery");
  return sealed;
}

std::vector<uint8_t> unsealRecoveryPayload(std::span<const uint8_t> sealed,
                                           std::span<const uint8_t> identity, uint32_t purpose,
                                           RecoveryKeyProvider* keys, bool* underRetiredKey) {
  const size_t cap = recoveryPayloadCap(purpose);
  if (cap == 0) throw Error("Invalid recovery payload purpose");
  const std::string context = recoveryContext(identity, purpose);
  // Checked before a key is requested, so a foreign or misplaced file is reported unreadable even
  // while no key can be had.
  if (sealed.size() <= kHeaderBytes || sealed.size() > cap + kRecoverySealAllowance ||
      std::memcmp(sealed.data(), kSealMagic, sizeof kSealMagic) != 0 ||
      std::memcmp(sealed.data() + sizeof kSealMagic, context.data(), kContextChars) != 0) {
    throw UnreadableRecovery("Private recovery format or context mismatch");
  }
  // A blob too short to hold a nonce and a tag is damaged, like one whose tag fails.
  if (sealed.size() < kHeaderBytes + kNonceBytes + kTagBytes) {
    throw UnreadableRecovery("Windows could not open private recovery for this user");
  }
  // A plain Error, not UnreadableRecovery: readSettingAsideUnreadable would set the file aside for
  // the latter, though it may open once the key is back.
  if (keys == nullptr) throw Error("Windows could not open private recovery for this user");
  std::vector<RecoveryKey> retired;
  const auto wipeRetired = [&retired] {
    for (RecoveryKey& old : retired) OPENSSL_cleanse(old.data(), old.size());
  };
  KeyBuffer key;
  if (!keys->loadKeys(key.bytes, retired)) {
    wipeRetired();
    throw Error("Windows could not open private recovery for this user");
  }
  std::vector<uint8_t> plaintext;
  if (!openSealed(sealed, key.bytes.data(), plaintext)) {
    bool opened = false;
    // `opened ||` stops further attempts after a success; another openSealed would overwrite the
    // recovered plaintext.
    for (RecoveryKey& old : retired) opened = opened || openSealed(sealed, old.data(), plaintext);
    wipeRetired();
    // The key itself may have been retired just now, while it was loaded.
    if (!opened) retired = keys->loadRetiredKeys();
    // Does nothing when the first pass succeeded. Otherwise it tries the list just read again,
    // which holds a key that was moved aside after loadKeys looked.
    for (RecoveryKey& old : retired) opened = opened || openSealed(sealed, old.data(), plaintext);
    wipeRetired();
    if (!opened) throw UnreadableRecovery("Windows could not open private recovery for this user");
    // Only ever set to true, so the caller has to start it at false.
    if (underRetiredKey != nullptr) *underRetiredKey = true;
  }
  wipeRetired();
  // sealRecoveryPayload refuses empty and oversized payloads, so such a result is rejected even
  // though its tag was valid.
  if (plaintext.empty() || plaintext.size() > cap) {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    throw Error("Invalid recovered snapshot size");
  }
  return plaintext;
}

}  // namespace quillary::desktop
