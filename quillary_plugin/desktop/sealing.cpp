#include "desktop/sealing.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "desktop/error.h"
#include "desktop/file_descriptor.h"
#include "desktop/sha256.h"
#include "desktop/uuid.h"

namespace quillary::desktop {
namespace {

constexpr char kSealMagic[8] = {'Q', 'L', 'R', 'W', 'I', 'N', '0', '1'};
constexpr size_t kContextChars = 64;
constexpr size_t kHeaderBytes = sizeof kSealMagic + kContextChars;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// Keeps the whole sealed file within cap + the seal allowance.
constexpr size_t kBlobAllowance = kRecoverySealAllowance - kHeaderBytes;
constexpr char kKeyFileName[] = "recovery.key";

// Fixed for good: they decide which sealed files can be opened.
const char* purposeLabel(uint32_t purpose) {
  return purpose == kRecoveryAnnotations ? ":annotations" : ":sync-journal";
}


// Wipes a key buffer on every way out.
struct KeyBuffer {
  std::array<uint8_t, kRecoveryKeyBytes> bytes{};
  ~KeyBuffer() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContext {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

bool privateToUser(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool readKeyFile(int folder, std::span<uint8_t, kRecoveryKeyBytes> key, bool& missing) {
  missing = false;
  Descriptor file(::openat(folder, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    missing = errno == ENOENT;
    return false;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || !privateToUser(info) ||
      info.st_size != static_cast<off_t>(kRecoveryKeyBytes)) {
    return false;
  }
  size_t done = 0;
  while (done < key.size()) {
    const ssize_t got = ::read(file.get(), key.data() + done, key.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Publishes a fresh key with a hard link, so that a concurrent creator's key is never
// overwritten and no reader sees a partly written file.
bool createKeyFile(int folder) {
  const std::string temporary = std::string(kKeyFileName) + ".tmp-" + uuidHex(randomUuid());
  bool written = false;
  {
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
      written = done == fresh.bytes.size() && ::fsync(file.get()) == 0;
    }
  }
  const bool linked =
      written &&
      (::linkat(folder, temporary.c_str(), folder, kKeyFileName, 0) == 0 || errno == EEXIST);
  ::unlinkat(folder, temporary.c_str(), 0);
  if (linked) ::fsync(folder);
  return linked;
}

}  // namespace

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

RecoveryKeyFile::RecoveryKeyFile(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool RecoveryKeyFile::loadKey(std::span<uint8_t, kRecoveryKeyBytes> key) {
  if (!folder_.is_absolute() || !folder_.has_filename()) return false;
  const std::filesystem::path parent = folder_.parent_path();
  std::error_code ignored;
  std::filesystem::create_directories(parent, ignored);
  Descriptor parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parentFolder.get() < 0) return false;
  const std::string name = folder_.filename().string();
  if (::mkdirat(parentFolder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return false;
  Descriptor folder(
      ::openat(parentFolder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0 || !privateToUser(info)) return false;

  bool missing = false;
  if (readKeyFile(folder.get(), key, missing)) return true;
  if (!missing || !createKeyFile(folder.get())) return false;
  return readKeyFile(folder.get(), key, missing);
}

std::shared_ptr<RecoveryKeyProvider> defaultRecoveryKeyProvider() {
  std::filesystem::path dataHome;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    dataHome = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    dataHome = std::filesystem::path(home) / ".local" / "share";
  } else {
    return nullptr;
  }
  return std::make_shared<RecoveryKeyFile>(dataHome / "Talvo" / "keys");
}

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
  const size_t blobBytes = kNonceBytes + plaintext.size() + kTagBytes;
  if (blobBytes > cap + kBlobAllowance) throw Error("Invalid protected recovery size");

  std::vector<uint8_t> sealed(kHeaderBytes + blobBytes);
  std::memcpy(sealed.data(), kSealMagic, sizeof kSealMagic);
  std::memcpy(sealed.data() + sizeof kSealMagic, context.data(), kContextChars);
  uint8_t* nonce = sealed.data() + kHeaderBytes;
  uint8_t* cipherText = nonce + kNonceBytes;
  uint8_t* tag = cipherText + plaintext.size();

  KeyBuffer key;
  CipherContext cipher;
  int produced = 0;
  int finished = 0;
  const bool ok =
      keys != nullptr && keys->loadKey(key.bytes) && cipher.context != nullptr &&
      RAND_bytes(nonce, kNonceBytes) == 1 &&
      EVP_EncryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_EncryptInit_ex(cipher.context, nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
      EVP_EncryptUpdate(cipher.context, nullptr, &produced,
                        reinterpret_cast<const uint8_t*>(context.data()), kContextChars) == 1 &&
      EVP_EncryptUpdate(cipher.context, cipherText, &produced, plaintext.data(),
                        static_cast<int>(plaintext.size())) == 1 &&
      static_cast<size_t>(produced) == plaintext.size() &&
      EVP_EncryptFinal_ex(cipher.context, cipherText + produced, &finished) == 1 && finished == 0 &&
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
  if (!ok) throw Error("Windows could not protect private recovery");
  return sealed;
}

std::vector<uint8_t> unsealRecoveryPayload(std::span<const uint8_t> sealed,
                                           std::span<const uint8_t> identity, uint32_t purpose,
                                           RecoveryKeyProvider* keys) {
  const size_t cap = recoveryPayloadCap(purpose);
  if (cap == 0) throw Error("Invalid recovery payload purpose");
  const std::string context = recoveryContext(identity, purpose);
  if (sealed.size() <= kHeaderBytes || sealed.size() > cap + kRecoverySealAllowance ||
      std::memcmp(sealed.data(), kSealMagic, sizeof kSealMagic) != 0 ||
      std::memcmp(sealed.data() + sizeof kSealMagic, context.data(), kContextChars) != 0) {
    throw UnreadableRecovery("Private recovery format or context mismatch");
  }
  const std::span<const uint8_t> blob = sealed.subspan(kHeaderBytes);
  // A blob too short to hold a nonce and a tag is damaged, like one whose tag fails.
  if (blob.size() < kNonceBytes + kTagBytes) {
    throw UnreadableRecovery("Windows could not open private recovery for this user");
  }
  const uint8_t* nonce = blob.data();
  const size_t cipherBytes = blob.size() - kNonceBytes - kTagBytes;
  const uint8_t* cipherText = nonce + kNonceBytes;
  // EVP wants a writable tag buffer.
  std::array<uint8_t, kTagBytes> tag{};
  std::memcpy(tag.data(), cipherText + cipherBytes, kTagBytes);

  std::vector<uint8_t> plaintext(cipherBytes);
  KeyBuffer key;
  CipherContext cipher;
  int produced = 0;
  int finished = 0;
  if (keys == nullptr || !keys->loadKey(key.bytes) || cipher.context == nullptr) {
    throw Error("Windows could not open private recovery for this user");
  }
  const bool ok =
      EVP_DecryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(cipher.context, nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
      EVP_DecryptUpdate(cipher.context, nullptr, &produced,
                        reinterpret_cast<const uint8_t*>(context.data()), kContextChars) == 1 &&
      EVP_DecryptUpdate(cipher.context, plaintext.data(), &produced, cipherText,
                        static_cast<int>(cipherBytes)) == 1 &&
      static_cast<size_t>(produced) == cipherBytes &&
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(cipher.context, plaintext.data() + produced, &finished) == 1;
  if (!ok) {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    throw UnreadableRecovery("Windows could not open private recovery for this user");
  }
  if (plaintext.empty() || plaintext.size() > cap) {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    throw Error("Invalid recovered snapshot size");
  }
  return plaintext;
}

}  // namespace quillary::desktop
