/*
 * Checks hashing, keyed hashing, authenticated encryption, random values and the background
 * variants against published digests and vectors, or against their direct counterparts. The
 * AES-GCM tests and the background test each build their own copy of one shared vector, so they do
 * not depend on one another. Opening can refuse in two ways that callers must tell apart: an empty
 * result when authentication fails, and ArgumentError when the key or nonce has the wrong size.
 */
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "testing/qt_test_support.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace talvo {
namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typo in a vector shortens the
// data instead of failing here.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST(Sha256, MatchesKnownDigests) {
  EXPECT_EQ(hexSha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexSha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // One million bytes fill exactly 15625 blocks of 64, so the SHA-256 padding has to go into a
  // further block of its own.
  EXPECT_EQ(hexSha256(QByteArray(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(HmacSha256, MatchesRfc4231) {
  EXPECT_EQ(hmacSha256(QByteArray(20, '\x0b'), "Hi There").toHex(),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmacSha256("Jefe", "what do ya want for nothing?").toHex(),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key longer than the block is hashed first.
  EXPECT_EQ(
      hmacSha256(QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")
          .toHex(),
      "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// The key has 32 bytes and the nonce 12. The sealed form is the ciphertext followed by the 16-byte
// tag, so 60 bytes of plaintext become 76.
struct GcmVector {
  QByteArray key = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  QByteArray nonce = hex("cafebabefacedbaddecaf888");
  QByteArray aad = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  QByteArray plain =
      hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
          "49a6b525b16aedf5aa0de657ba637b39");
  QByteArray sealed =
      hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
          "56828838c5f61e6393ba7a0abcc9f662"
          "76fc6ece0f4e1768cddf8853bb2d551b");
};

TEST(AesGcm, MatchesTheKnownVectorAndOpensIt) {
  const GcmVector v;
  EXPECT_EQ(aesGcmSeal(v.key, v.nonce, v.plain, v.aad).toHex(), v.sealed.toHex());
  EXPECT_EQ(aesGcmOpen(v.key, v.nonce, v.sealed, v.aad), v.plain);
}

TEST(AesGcm, RefusesAnythingTampered) {
  const GcmVector v;
  // Takes its bytes by value, so the shared vector stays intact, and XOR with 1 guarantees that
  // exactly one bit differs.
  const auto flip = [](QByteArray bytes, qsizetype at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  const qsizetype tagAt = v.sealed.size() - 1;
  EXPECT_FALSE(aesGcmOpen(v.key, v.nonce, flip(v.sealed, tagAt), v.aad)) << "tag";
  EXPECT_FALSE(aesGcmOpen(v.key, v.nonce, flip(v.sealed, 0), v.aad)) << "ciphertext";
  EXPECT_FALSE(aesGcmOpen(v.key, flip(v.nonce, 11), v.sealed, v.aad)) << "nonce";
  EXPECT_FALSE(aesGcmOpen(v.key, v.nonce, v.sealed, flip(v.aad, 0))) << "associated data";
  EXPECT_FALSE(aesGcmOpen(v.key, v.nonce, v.sealed, {})) << "associated data dropped";
  EXPECT_FALSE(aesGcmOpen(flip(v.key, 31), v.nonce, v.sealed, v.aad)) << "key";
  // The remaining 75 bytes could be a well-formed message with 59 bytes of text, so length alone
  // cannot reveal the cut.
  EXPECT_FALSE(aesGcmOpen(v.key, v.nonce, v.sealed.left(v.sealed.size() - 1), v.aad)) << "cut";
  // Input too short to hold a tag gives an empty result, not the exception that a wrong key size
  // gives.
  EXPECT_FALSE(aesGcmOpen(v.key, v.nonce, v.sealed.left(15), v.aad)) << "shorter than a tag";
}

TEST(AesGcm, EmptyPlaintextStillAuthenticates) {
  const GcmVector v;
  const QByteArray sealed = aesGcmSeal(v.key, v.nonce, {}, "header");
  EXPECT_EQ(sealed.size(), kAesGcmTagBytes);
  // Success with no text must stay distinct from refusal: this is a present but empty byte array,
  // while the next line expects no value.
  EXPECT_EQ(aesGcmOpen(v.key, v.nonce, sealed, "header"), QByteArray());
  EXPECT_FALSE(aesGcmOpen(v.key, v.nonce, sealed, "other"));
}

TEST(AesGcm, RefusesWrongKeyAndNonceSizes) {
  const GcmVector v;
  // Sixteen bytes would suit AES-128, but the interface refuses them instead of switching to
  // another key size.
  EXPECT_THROW(aesGcmSeal(v.key.left(16), v.nonce, "x"), ArgumentError);
  EXPECT_THROW(aesGcmSeal(v.key, v.nonce.left(8), "x"), ArgumentError);
  EXPECT_THROW(aesGcmOpen(v.key, QByteArray(16, '\0'), v.sealed), ArgumentError);
}

TEST(SecureRandom, GivesFreshBytesAndVersion4Uuids) {
  EXPECT_EQ(secureRandomBytes(0).size(), 0);
  const QByteArray a = secureRandomBytes(32);
  const QByteArray b = secureRandomBytes(32);
  EXPECT_EQ(a.size(), 32);
  // Two honest 32-byte draws are equal with a chance of 1 in 2^256, so a failure here points to
  // the generator.
  EXPECT_NE(a, b);
  EXPECT_THROW(secureRandomBytes(-1), ArgumentError);

  // The third group starts with the version digit 4, and the fourth with 8, 9, a or b because its
  // top two bits are 10. The \A and \z anchors also rule out a trailing newline, which $ would let
  // through.
  static const QRegularExpression shape(
      QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\z"));
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString id = uuidV4();
    EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200);
}

TEST(CryptoInBackground, GivesTheSameResults) {
  const GcmVector v;
  EXPECT_EQ(testing::runTask(hexSha256InBackground("abc")), hexSha256("abc"));
  EXPECT_EQ(testing::runTask(aesGcmSealInBackground(v.key, v.nonce, v.plain, v.aad)), v.sealed);
  EXPECT_EQ(testing::runTask(aesGcmOpenInBackground(v.key, v.nonce, v.sealed, v.aad)), v.plain);
  EXPECT_FALSE(testing::runTask(aesGcmOpenInBackground(v.key, v.nonce, v.sealed, "x")));
  // The expectation spans both the call and the run, so it holds whichever of the two raises the
  // error.
  EXPECT_THROW(testing::runTask(aesGcmSealInBackground("short", v.nonce, v.plain, {})),
               ArgumentError);
}

}  // namespace
}  // namespace talvo
