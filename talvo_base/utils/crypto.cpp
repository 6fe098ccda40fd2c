/*
 * Wraps OpenSSL for SHA-256, HMAC-SHA-256, AES-256-GCM and random bytes, and offers hashing and
 * GCM again as coroutines on the thread pool. The synchronous functions hold the logic; the
 * background ones move their byte arrays into a job that calls them. Bad arguments throw
 * ArgumentError and library failures throw StateError, while sealed input that is too short or
 * fails its tag gives nullopt. Each digest or cipher call makes its own context, freed by its
 * smart pointer even when an error is thrown.
 */
#include "utils/crypto.h"

#include "utils/background.h"
#include "utils/exceptions.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>

namespace talvo {

namespace {

const unsigned char* bytesOf(QByteArrayView view) {
  return reinterpret_cast<const unsigned char*>(view.data());
}

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Gives digest, MAC and cipher failures one fixed message, without OpenSSL's own error detail.
[[noreturn]] void cryptoFailed() { throw StateError(QStringLiteral("Cryptography failed")); }

// Must run before the cipher is set up: OpenSSL gets bare pointers and would read 32 and 12 bytes
// however short the views are.
void checkGcmArguments(QByteArrayView key, QByteArrayView nonce) {
  if (key.size() != kAesGcmKeyBytes) {
    throw ArgumentError(QStringLiteral("must be 32 bytes"), QStringLiteral("key"));
  }
  if (nonce.size() != kAesGcmNonceBytes) {
    throw ArgumentError(QStringLiteral("must be 12 bytes"), QStringLiteral("nonce"));
  }
}

// OpenSSL takes int lengths; feed large buffers in pieces.
constexpr qsizetype kChunk = 1 << 30;

}  // namespace

QByteArray sha256(QByteArrayView bytes) {
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) cryptoFailed();
  // Empty input skips the loop and still gets a digest, that of the empty message.
  for (qsizetype offset = 0; offset < bytes.size(); offset += kChunk) {
    const qsizetype length = std::min(kChunk, bytes.size() - offset);
    if (EVP_DigestUpdate(context.get(), bytesOf(bytes) + offset, static_cast<size_t>(length)) !=
        1) {
      cryptoFailed();
    }
  }
  QByteArray digest(32, '\0');
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) !=
          1 ||
      length != 32) {
    cryptoFailed();
  }
  return digest;
}

QString hexSha256(QByteArrayView bytes) { return QString::fromLatin1(sha256(bytes).toHex()); }

QByteArray hmacSha256(QByteArrayView key, QByteArrayView message) {
  // The key length is passed as an int, so a larger one would be cut by the cast; the message
  // length is a size_t and needs no such limit.
  if (key.size() > std::numeric_limits<int>::max()) {
    throw ArgumentError(QStringLiteral("is too long"), QStringLiteral("key"));
  }
  QByteArray mac(32, '\0');
  unsigned int length = 0;
  // An empty view may hold a null pointer, which OpenSSL can take to mean that no key was given.
  // With length 0 this byte is only pointed at, not read.
  static const unsigned char kEmpty = 0;
  const unsigned char* keyBytes = key.isEmpty() ? &kEmpty : bytesOf(key);
  if (!HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()),
            message.isEmpty() ? &kEmpty : bytesOf(message), static_cast<size_t>(message.size()),
            reinterpret_cast<unsigned char*>(mac.data()), &length) ||
      length != 32) {
    cryptoFailed();
  }
  return mac;
}

// The caller must never use a nonce twice with the same key, since a repeat breaks both the
// secrecy and the authentication of GCM. Nothing here can detect it.
QByteArray aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                      QByteArrayView associatedData) {
  checkGcmArguments(key, nonce);
  CipherContext context(EVP_CIPHER_CTX_new());
  // The order matters: choose the cipher, set the nonce length, and only then load the key and
  // nonce, which are read according to the settings made before.
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1) {
    cryptoFailed();
  }
  int written = 0;
  // A null output buffer tells OpenSSL that these bytes are associated data, authenticated but not
  // encrypted. They must all be fed before the first byte of plaintext.
  for (qsizetype offset = 0; offset < associatedData.size(); offset += kChunk) {
    const int length = static_cast<int>(std::min(kChunk, associatedData.size() - offset));
    if (EVP_EncryptUpdate(context.get(), nullptr, &written, bytesOf(associatedData) + offset,
                          length) != 1) {
      cryptoFailed();
    }
  }
  // GCM ciphertext is as long as its plaintext, so 100 bytes of plaintext need 116 here, the last
  // 16 for the tag.
  QByteArray sealed(plaintext.size() + kAesGcmTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  qsizetype produced = 0;
  // A plaintext of 2.5 GiB goes through in pieces of 1, 1 and 0.5 GiB; `produced` carries the
  // write position from one to the next.
  for (qsizetype offset = 0; offset < plaintext.size(); offset += kChunk) {
    const int length = static_cast<int>(std::min(kChunk, plaintext.size() - offset));
    if (EVP_EncryptUpdate(context.get(), out + produced, &written, bytesOf(plaintext) + offset,
                          length) != 1) {
      cryptoFailed();
    }
    produced += written;
  }
  // Adds no ciphertext in GCM but completes the tag, which can be fetched only after this call.
  if (EVP_EncryptFinal_ex(context.get(), out + produced, &written) != 1) cryptoFailed();
  produced += written;
  // `produced` is also the offset of the tag, so it has to equal the plaintext length before the
  // tag is written there.
  if (produced != plaintext.size() || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG,
                                                          kAesGcmTagBytes, out + produced) != 1) {
    cryptoFailed();
  }
  return sealed;
}

std::optional<QByteArray> aesGcmOpen(QByteArrayView key, QByteArrayView nonce,
                                     QByteArrayView sealed, QByteArrayView associatedData) {
  checkGcmArguments(key, nonce);
  // Exactly 16 bytes is still valid: an empty plaintext, whose tag is checked like any other.
  if (sealed.size() < kAesGcmTagBytes) return std::nullopt;
  const qsizetype cipherLength = sealed.size() - kAesGcmTagBytes;
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1) {
    cryptoFailed();
  }
  int written = 0;
  for (qsizetype offset = 0; offset < associatedData.size(); offset += kChunk) {
    const int length = static_cast<int>(std::min(kChunk, associatedData.size() - offset));
    if (EVP_DecryptUpdate(context.get(), nullptr, &written, bytesOf(associatedData) + offset,
                          length) != 1) {
      cryptoFailed();
    }
  }
  QByteArray plain(cipherLength, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  qsizetype produced = 0;
  // What this loop writes is not yet authenticated and leaves the function only if the final call
  // accepts the tag.
  for (qsizetype offset = 0; offset < cipherLength; offset += kChunk) {
    const int length = static_cast<int>(std::min(kChunk, cipherLength - offset));
    if (EVP_DecryptUpdate(context.get(), out + produced, &written, bytesOf(sealed) + offset,
                          length) != 1) {
      cryptoFailed();
    }
    produced += written;
  }
  // The control call takes a non-const pointer, so the tag is copied out of the read-only view. It
  // must be set before the final call, which compares it.
  QByteArray tag = sealed.sliced(cipherLength).toByteArray();
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagBytes, tag.data()) != 1) {
    cryptoFailed();
  }
  if (EVP_DecryptFinal_ex(context.get(), out + produced, &written) != 1) {
    plain.fill('\0');  // never hand out unauthenticated plaintext
    return std::nullopt;
  }
  return plain;
}

QByteArray secureRandomBytes(qsizetype count) {
  // RAND_bytes takes an int length; a count of 0 is allowed and returns an empty array without
  // drawing.
  if (count < 0 || count > std::numeric_limits<int>::max()) {
    throw ArgumentError(QStringLiteral("is out of range"), QStringLiteral("count"));
  }
  QByteArray bytes(count, '\0');
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    // Throwing keeps the zero-filled buffer from being returned as if it were random.
    throw StateError(QStringLiteral("Secure random bytes unavailable"));
  }
  return bytes;
}

QString uuidV4() {
  QByteArray bytes = secureRandomBytes(16);
  // Keeps the low four random bits and sets the high four to the version, so 0xAB becomes 0x4B.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  // Sets the top two bits to 10, so 0xFF becomes 0xBF and the first digit of the fourth group is
  // 8, 9, a or b.
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  const QByteArray hex = bytes.toHex();
  return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                             hex.mid(16, 4) + '-' + hex.mid(20, 12));
}

namespace {

// Plain functions, not lambdas in the coroutines below: this compiler can destroy a lambda
// temporary inside a co_await twice.
QString hexSha256Job(const QByteArray& data) { return hexSha256(data); }

// The four parameters share one type, so a swapped order would still compile; it has to match the
// order of the arguments given to runInBackground.
QByteArray aesGcmSealJob(const QByteArray& k, const QByteArray& n, const QByteArray& p,
                         const QByteArray& a) {
  return aesGcmSeal(k, n, p, a);
}

std::optional<QByteArray> aesGcmOpenJob(const QByteArray& k, const QByteArray& n,
                                        const QByteArray& s, const QByteArray& a) {
  return aesGcmOpen(k, n, s, a);
}

}  // namespace

// Takes the bytes by value because the job reads them on another thread, possibly after the
// caller's own copy is gone.
QCoro::Task<QString> hexSha256InBackground(QByteArray bytes) {
  auto hashing = runInBackground(&hexSha256Job, std::move(bytes));
  co_return co_await std::move(hashing);
}

QCoro::Task<QByteArray> aesGcmSealInBackground(QByteArray key, QByteArray nonce,
                                               QByteArray plaintext, QByteArray associatedData) {
  auto sealing = runInBackground(&aesGcmSealJob, std::move(key), std::move(nonce),
                                 std::move(plaintext), std::move(associatedData));
  co_return co_await std::move(sealing);
}

QCoro::Task<std::optional<QByteArray>> aesGcmOpenInBackground(QByteArray key, QByteArray nonce,
                                                              QByteArray sealed,
                                                              QByteArray associatedData) {
  // A failed tag comes back as nullopt, while a wrong key or nonce length is thrown in the job and
  // rethrown at the co_await.
  auto opening = runInBackground(&aesGcmOpenJob, std::move(key), std::move(nonce),
                                 std::move(sealed), std::move(associatedData));
  co_return co_await std::move(opening);
}

}  // namespace talvo
