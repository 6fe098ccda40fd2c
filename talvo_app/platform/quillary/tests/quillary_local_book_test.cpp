/*
 * Checks how a local book file is read in chunks and how the identity of its notes is derived.
 * Files made in a temporary directory go through readLocalBookSource, whose callback plays the
 * identity check after a chunk and can also alter the file there. codeOf folds success and refusal
 * into one string, so a table row can name either outcome. The identity tests need no file: they
 * compare document ids, digests and the fields of a scope with fixed or recomputed values.
 */
#include "platform/quillary/quillary_local_book.h"

#include "reader_errors/quillary_errors.h"
#include "testing/qt_test_support.h"
#include "utils/crypto.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::runTask;

// Only a QuillaryAccessException becomes a code. Another exception passes through and fails the
// test, so it cannot be mistaken for an expected refusal.
std::string codeOf(QCoro::Task<QByteArray> task) {
  try {
    runTask(std::move(task));
    return "read";
  } catch (const QuillaryAccessException& error) {
    return error.code().toStdString();
  }
}

class LocalBookSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApp(); }

  // A sparse file of `size` bytes: the size costs no disk.
  QString sparseFile(qint64 size) {
    const QString path = dir_.filePath(QStringLiteral("book-%1.pdf").arg(size));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The extended range reads back as zero bytes, which the count of '\0' in the size test relies
    // on.
    EXPECT_TRUE(file.resize(size));
    return path;
  }

  QTemporaryDir dir_;
};

TEST_F(LocalBookSourceTest, SizeLimitsAreInclusive) {
  struct Case {
    qint64 size;
    std::string outcome;
  };
  // Both ends use the same code: 4 bytes and one byte over the maximum give source_too_large,
  // while 5 bytes and exactly the maximum are read.
  const Case cases[] = {{4, "source_too_large"},
                        {5, "read"},
                        {kLocalBookMaxBytes, "read"},
                        {kLocalBookMaxBytes + 1, "source_too_large"}};
  for (const Case& c : cases) {
    const QString path = sparseFile(c.size);
    // The callback's answer is true on each call, so it only counts. The expected count is the
    // size divided by the chunk size, rounded up: one byte past a full chunk costs one more check.
    int checks = 0;
    EXPECT_EQ(codeOf(readLocalBookSource(path, [&] { return ++checks > 0; })), c.outcome) << c.size;
    if (c.outcome == "read") {
      // A second read with its own callback fetches the bytes, leaving `checks` at the count of
      // the first read.
      const QByteArray bytes = runTask(readLocalBookSource(path, [] { return true; }));
      EXPECT_EQ(bytes.size(), c.size);
      EXPECT_EQ(bytes.count('\0'), c.size);
      // The identity is asked after every chunk.
      EXPECT_EQ(checks, (c.size + kLocalBookChunkBytes - 1) / kLocalBookChunkBytes) << c.size;
    } else {
      EXPECT_EQ(checks, 0) << "nothing is read when the length is refused";
    }
    QFile::remove(path);
  }
}

TEST_F(LocalBookSourceTest, ReadsTheFileAsItIs) {
  const QString path = dir_.filePath(QStringLiteral("book.pdf"));
  // The content is 5 + chunk + 3 bytes, so 8 bytes fall into a second chunk. The 'y' is the first
  // of them, and a chunk lost, repeated or shifted at the boundary would show.
  QByteArray content = QByteArray("%PDF-") + QByteArray(kLocalBookChunkBytes + 3, 'x');
  content[kLocalBookChunkBytes] = 'y';
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
  // Closing flushes what QFile still buffers; without it the reader could see a shorter file.
  file.close();
  EXPECT_EQ(runTask(readLocalBookSource(path, [] { return true; })), content);
}

TEST_F(LocalBookSourceTest, FileChangingOrIdentityLostBetweenChunksFails) {
  struct Case {
    const char* name;
    std::function<bool(const QString& path)> afterFirstChunk;  // the identity answer
    std::string outcome;
  };
  const auto grow = [](const QString& path) {
    QFile file(path);
    file.open(QIODevice::Append);
    file.write("more");
    return true;
  };
  // One byte is left beyond the first chunk, so the next read comes up short. The local QFile
  // closes on return, before reading goes on.
  const auto shrink = [](const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.resize(kLocalBookChunkBytes + 1);
    return true;
  };
  const Case cases[] = {{"grows", grow, "source_changed"},
                        {"shrinks", shrink, "source_changed"},
                        {"signed out", [](const QString&) { return false; }, "authentication_changed"}};
  for (const Case& c : cases) {
    // Three chunks, the last of 10 bytes, so a change after the first still has two chunks ahead
    // of it in which to be noticed.
    const QString path = sparseFile(2 * kLocalBookChunkBytes + 10);
    int chunks = 0;
    // Only the first call acts. Later calls answer true, so for the first two cases the failure
    // can come only from the file.
    EXPECT_EQ(codeOf(readLocalBookSource(path, [&] { return ++chunks == 1 ? c.afterFirstChunk(path) : true; })),
              c.outcome)
        << c.name;
    // The failure came from the chunk after the change, or at once for a lost identity.
    EXPECT_LE(chunks, 3) << c.name;
    QFile::remove(path);
  }
}

TEST(LocalBookIdentityTest, DocumentIdsAndScopeDigests) {
  Books imported;
  imported.id = 0;
  imported.pdfFile = QStringLiteral("/home/s/.local/share/Talvo/local_pdfs/1700000000000_Chemistry.pdf");
  Books numbered = imported;
  // The file name stays set here, which shows that a nonzero id wins over it. With id 0 the name
  // is used, without its directories.
  numbered.id = 17;
  EXPECT_EQ(localBookDocumentId(imported), "local-book:1700000000000_Chemistry.pdf");
  imported.pdfFile = QStringLiteral("folder/Chemistry.pdf");
  EXPECT_EQ(localBookDocumentId(imported), "local-book:Chemistry.pdf");
  EXPECT_EQ(localBookDocumentId(numbered), "local-book:17");

  struct Case {
    const char* member;
    const char* document;
    const char* digest;
  };
  // The first two rows differ only in the member, the first and third only in the document, and
  // each has its own digest.
  const Case goldens[] = {
      {"5", "local-book:17", "2e169946f7b339d88b98a5ff4a58bcf0f7e478070b2322721441429f0ef67e98"},
      {"6", "local-book:17", "9c94228eb974c39747740e54db8b05dba9861e478c3ad00651f0d903a6c9bf2b"},
      {"5", "local-book:Chemistry.pdf",
       "9922de0fecc5d7a44a4172c1addfa3e213fcd3b3f689dca6b41f3b6d1db99122"},
  };
  for (const Case& c : goldens) {
    EXPECT_EQ(localBookDocumentDigest(QString::fromLatin1(c.member), QString::fromLatin1(c.document)),
              c.digest)
        << c.member << " " << c.document;
  }
}

TEST(LocalBookIdentityTest, ScopeHashesTheFileAndTheOlderNotes) {
  testing::ensureApp();
  const QByteArray pdf("%PDF-1.7 body");
  const quillary_vexa::QuillaryObjectScope plain =
      runTask(localBookScope(QStringLiteral("5"), QStringLiteral("local-book:17"), pdf, QString()));
  EXPECT_EQ(plain.document, localBookDocumentDigest(QStringLiteral("5"), QStringLiteral("local-book:17")));
  EXPECT_EQ(plain.source, hexSha256(pdf));
  EXPECT_EQ(plain.legacy, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const quillary_vexa::QuillaryObjectScope older = runTask(
      localBookScope(QStringLiteral("5"), QStringLiteral("local-book:17"), pdf, QStringLiteral("<xfdf/>")));
  EXPECT_EQ(older.legacy, hexSha256(QByteArrayLiteral("<xfdf/>")));
  EXPECT_NO_THROW(older.validate());
}

}  // namespace
}  // namespace talvo
