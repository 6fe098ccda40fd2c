// The sealed offline file format: layout, key derivation and what fails authentication.

#include "platform/quillary/talvo_offline_exception.h"
#include "platform/quillary/talvo_offline_files.h"

#include "utils/exceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvo {
namespace {

// Seals byte arrays into files in a temporary folder, reads them back, and damages or relocates
// them to see which check refuses them. Helpers build a key and a predictable plaintext, and
// failureOf turns a refusal into a string the tests compare. Two refusals must stay distinct: a
// file with a bad layout gives the code invalid_download, while one with a good layout but the
// wrong key, data or chunk order gives the authentication message. The name tests hold scope,
// namespace and derived key to literal values, because files already on disk depend on them.
constexpr qint64 kMiB = 1048576;
const QString kScope = QStringLiteral(R"(["talvo-offline-v1","https://reader.test/api/v2/","7"])");

// Bytes count up from `first`: storeKey() holds 0 to 31 and storeKey(9) holds 9 to 40, so
// different arguments give different keys.
QByteArray storeKey(char first = 0) {
  QByteArray key(32, Qt::Uninitialized);
  for (int i = 0; i < 32; ++i) key[i] = char(first + i);
  return key;
}

// 131 is odd, so the pattern runs through 256 different bytes (7, 138, 13, ...) and then repeats.
// A MiB is a multiple of 256, so full chunks of one array have identical plaintext.
QByteArray patterned(qint64 length) {
  QByteArray bytes(length, Qt::Uninitialized);
  for (qint64 i = 0; i < length; ++i) bytes[i] = char((i * 131 + 7) & 0xFF);
  return bytes;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// A failed ASSERT leaves only this helper, not the test that called it.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// The code of a TalvoOfflineException, the message of a FormatException, else a marker.
template <typename F>
QString failureOf(F&& action) {
  try {
    action();
  } catch (const TalvoOfflineException& error) {
    return error.code();
  } catch (const FormatException& error) {
    return error.message();
  }
  // Reached only when the action threw nothing, so a file that was wrongly accepted shows up as
  // "(read)" in the failed comparison.
  return QStringLiteral("(read)");
}

const QString kAuthentication = QStringLiteral("Offline file failed authentication");

class OfflineFilesTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

TEST(OfflineFileNames, ScopeNamespaceAndFileKeyArePinned) {
  // kScope is spelled out as a literal, so a change in quoting, order or version text shows here
  // instead of moving both sides together.
  EXPECT_EQ(offlineScope(QStringLiteral("https://reader.test/api/v2/"), QStringLiteral("7")), kScope);
  EXPECT_EQ(offlineNamespace(kScope),
            QStringLiteral("a6a849d440f50eb46e8439dcf93ac4d0760d795070e09cd039938e8072470b59"));
  EXPECT_EQ(QString::fromLatin1(kOfflineFileKeyLabel).size(), 20);
  // Changing the label would make every sealed file unreadable.
  EXPECT_EQ(offlineFileKey(storeKey(), offlineRecordData(kScope, 42)).toHex(),
            QByteArray("b637269a7630874ddb8fcf76241ecc2e8e7ba09e3ce63058d9d076d4301975a5"));
  // The hash is part of the authenticated data, so a sealed source is tied to its account, its
  // book and its content. Seed data carries a second value and its own suffix, which keeps the two
  // kinds from standing in for each other.
  EXPECT_EQ(offlineSourceData(kScope, 42, QStringLiteral("ab")), kScope + QStringLiteral("|book-42|ab|source"));
  EXPECT_EQ(offlineSeedData(kScope, 42, QStringLiteral("ab"), QStringLiteral("cd")),
            kScope + QStringLiteral("|book-42|ab|cd|seed"));
}

TEST_F(OfflineFilesTest, ChunksOfOneMebibyteRoundTrip) {
  // A file is a 16-byte header, the plaintext length, and 28 bytes for each chunk begun. One byte
  // gives 16 + 1 + 28 = 45; exactly 1 MiB still needs one chunk; one byte more starts a second,
  // hence 56.
  const struct {
    qint64 length;
    qint64 fileSize;
  } cases[] = {{1, 16 + 1 + 28}, {kMiB, 16 + kMiB + 28}, {kMiB + 1, 16 + kMiB + 1 + 56}};
  for (const auto& c : cases) {
    const QByteArray plain = patterned(c.length);
    const QString file = path(QStringLiteral("f"));
    writeOfflineSealed(file, plain, storeKey(), QStringLiteral("data"));
    const QByteArray sealed = readAll(file);
    EXPECT_EQ(sealed.size(), c.fileSize) << c.length;
    EXPECT_EQ(offlineSealedSize(c.length), c.fileSize);
    EXPECT_EQ(sealed.left(8), QByteArray("TVOFF001"));
    // The header holds the plaintext length as eight big-endian bytes: 1 MiB reads as
    // 0000000000100000 in hex.
    EXPECT_EQ(sealed.mid(8, 8).toHex(), QByteArray::number(c.length, 16).rightJustified(16, '0'));
    EXPECT_EQ(readOfflineSealed(file, storeKey(), QStringLiteral("data"), kOfflineSourceLimit), plain);
  }
}

TEST_F(OfflineFilesTest, BadLayoutIsRefusedBeforeAnyDecryption) {
  // Read under another key: a layout that passed would fail authentication instead.
  const QByteArray wrongKey = storeKey(9);
  const QString good = path(QStringLiteral("good"));
  writeOfflineSealed(good, patterned(100), storeKey(), QStringLiteral("data"));
  const QByteArray sealed = readAll(good);
  // The baseline for the cases below: with an intact layout this key does reach decryption and
  // gives the other failure.
  EXPECT_EQ(failureOf([&] { readOfflineSealed(good, wrongKey, QStringLiteral("data"), 1000); }),
            kAuthentication);

  // Overwrites bytes 8 to 15 of its own copy, highest byte first. For 131073, which is 0x020001,
  // the last three become 02 00 01. The input must already have 16 bytes.
  auto withLength = [](QByteArray bytes, quint64 length) {
    for (int i = 0; i < 8; ++i) bytes[8 + i] = char((length >> (56 - 8 * i)) & 0xFF);
    return bytes;
  };
  const struct {
    const char* name;
    QByteArray bytes;
    qint64 largest;
  } cases[] = {
      {"one byte longer", sealed + 'x', 1000},
      {"one byte shorter", sealed.chopped(1), 1000},
      {"short header", sealed.left(10), 1000},
      {"foreign magic", QByteArray("TVOFF002") + sealed.mid(8), 1000},
      {"length zero", withLength(QByteArray("TVOFF001") + QByteArray(8, 0), 0), 1000},
      // A record header of 131073 bytes with a file that fits the size rule.
      {"record over its limit",
       withLength(QByteArray("TVOFF001") + QByteArray(8, 0), 131073) +
           QByteArray(131073 + 28 * 2, 'z'),
       kOfflineRecordLimit},
  };
  for (const auto& c : cases) {
    const QString file = path(QString::fromLatin1(c.name));
    writeAll(file, c.bytes);
    EXPECT_EQ(failureOf([&] { readOfflineSealed(file, wrongKey, QStringLiteral("data"), c.largest); }),
              QStringLiteral("invalid_download"))
        << c.name;
  }

  // From here the key and data are the right ones and the link's target is readable, so only the
  // kind of path can cause the refusal.
  const QString link = path(QStringLiteral("link"));
  ASSERT_TRUE(QFile::link(good, link));
  EXPECT_EQ(failureOf([&] { readOfflineSealed(link, storeKey(), QStringLiteral("data"), 1000); }),
            QStringLiteral("invalid_download"));
  EXPECT_EQ(failureOf([&] { readOfflineSealed(dir_.path(), storeKey(), QStringLiteral("data"), 1000); }),
            QStringLiteral("invalid_download"));
  // A file that does not exist gives the same code as one with a bad layout, not a code of its
  // own.
  EXPECT_EQ(failureOf([&] { readOfflineSealed(path(QStringLiteral("absent")), storeKey(),
                                              QStringLiteral("data"), 1000); }),
            QStringLiteral("invalid_download"));
}

TEST_F(OfflineFilesTest, MovedSplicedOrRelabelledChunksFailAuthentication) {
  const qint64 length = 3 * kMiB;  // three full chunks of one size, so they can trade places
  // The size of a full chunk on disk, used below to cut the files at chunk borders.
  const qint64 chunk = kMiB + 28;
  const QString first = path(QStringLiteral("first"));
  const QString second = path(QStringLiteral("second"));
  writeOfflineSealed(first, patterned(length), storeKey(), QStringLiteral("data"));
  // Another file of the same key and data differs in length, which every chunk is bound to.
  writeOfflineSealed(second, patterned(length + 1), storeKey(), QStringLiteral("data"));
  const QByteArray a = readAll(first);
  const QByteArray b = readAll(second);

  const QString swapped = path(QStringLiteral("swapped"));
  // Second chunk, first chunk, third chunk under the old header. The size is unchanged and the
  // chunks' plaintexts are equal, so only the binding of a chunk to its position can reveal the
  // swap.
  writeAll(swapped, a.left(16) + a.mid(16 + chunk, chunk) + a.mid(16, chunk) + a.mid(16 + 2 * chunk));
  const QString spliced = path(QStringLiteral("spliced"));
  // The middle chunk comes from the same position in the other file, with the same size and
  // plaintext. What differs is the total length it was sealed under.
  writeAll(spliced, a.left(16 + chunk) + b.mid(16 + chunk, chunk) + a.mid(16 + 2 * chunk));
  const QString flipped = path(QStringLiteral("flipped"));
  QByteArray bit = a;
  // Flips the lowest bit of one byte inside the first chunk, at file offset 33, and leaves the
  // header and size alone.
  bit[16 + 12 + 5] = char(bit[16 + 12 + 5] ^ 1);
  writeAll(flipped, bit);
  // The donor file reads correctly by itself, so the spliced chunk was sound before it was moved.
  // The limit equals the length, which shows that the limit is inclusive.
  ASSERT_EQ(readOfflineSealed(second, storeKey(), QStringLiteral("data"), length + 1).size(), length + 1);
  for (const QString& file : {swapped, spliced, flipped}) {
    EXPECT_EQ(failureOf([&] { readOfflineSealed(file, storeKey(), QStringLiteral("data"), length); }),
              kAuthentication)
        << file.toStdString();
  }
  // The same file under another book's, another account's or another source's data.
  const QString source = path(QStringLiteral("source"));
  writeOfflineSealed(source, patterned(100), storeKey(),
                     offlineSourceData(kScope, 42, QString(64, QLatin1Char('a'))));
  const QString otherScope = offlineScope(QStringLiteral("https://reader.test/api/v2/"), QStringLiteral("8"));
  // Each entry changes one part of the data the file was sealed with: the book, then the account,
  // then the source hash.
  for (const QString& data : {offlineSourceData(kScope, 43, QString(64, QLatin1Char('a'))),
                              offlineSourceData(otherScope, 42, QString(64, QLatin1Char('a'))),
                              offlineSourceData(kScope, 42, QString(64, QLatin1Char('b')))}) {
    EXPECT_EQ(failureOf([&] { readOfflineSealed(source, storeKey(), data, 1000); }), kAuthentication);
  }
}

}  // namespace
}  // namespace talvo
