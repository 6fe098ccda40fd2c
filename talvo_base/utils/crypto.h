#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace talvo {

// Every hash, MAC, cipher and random draw of the app goes through here (OpenSSL libcrypto).

constexpr qsizetype kAesGcmKeyBytes = 32;
constexpr qsizetype kAesGcmNonceBytes = 12;
constexpr qsizetype kAesGcmTagBytes = 16;

// 64 lower-case hex digits.
QString hexSha256(QByteArrayView bytes);
QByteArray sha256(QByteArrayView bytes);
QByteArray hmacSha256(QByteArrayView key, QByteArrayView message);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag; the result is the ciphertext followed
// by the tag. A wrong key or nonce length throws ArgumentError.
QByteArray aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                      QByteArrayView associatedData = {});
// Nothing when the tag does not authenticate the ciphertext, nonce and associated data.
std::optional<QByteArray> aesGcmOpen(QByteArrayView key, QByteArrayView nonce,
                                     QByteArrayView sealed, QByteArrayView associatedData = {});

// From the operating system's secure generator; throws StateError if it fails.
QByteArray secureRandomBytes(qsizetype count);
// RFC 4122 version 4, lower case: xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx.
QString uuidV4();

// The same on the background pool, for inputs that grow with a document.
QCoro::Task<QString> hexSha256InBackground(QByteArray bytes);
QCoro::Task<QByteArray> aesGcmSealInBackground(QByteArray key, QByteArray nonce,
                                               QByteArray plaintext, QByteArray associatedData);
QCoro::Task<std::optional<QByteArray>> aesGcmOpenInBackground(QByteArray key, QByteArray nonce,
                                                              QByteArray sealed,
                                                              QByteArray associatedData);

}  // namespace talvo
