#include "helper/pdf_errors.h"
#include "helper/secure_pdf_storage.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::runTask;

const QByteArray kPdf = QByteArrayLiteral("%PDF-1.7\n%%EOF\n");

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A storage over a temporary application-support folder whose downloader writes `body` and
// counts its calls.
class StorageFixture : public ::testing::Test {
 protected:
  StorageFixture() : support(temp.filePath(QStringLiteral("support"))) {
    SecurePdfStorageSettings settings;
    settings.applicationSupportFolder = [this]() -> QCoro::Task<QString> {
      return [](QString path) -> QCoro::Task<QString> { co_return path; }(support);
    };
    settings.downloader = [this](QUrl uri, QString partial) -> QCoro::Task<QUrl> {
      downloads += 1;
      partialExistedAtDownload = QFile::exists(partial);
      writeBytes(partial, body);
      return [](QUrl answer) -> QCoro::Task<QUrl> { co_return answer; }(
          finalUri.isEmpty() ? uri : finalUri);
    };
    settings.deleteCacheFile = [this](const QString& path) {
      if (refuseDeletes) {
        throw PdfFileSystemException(QStringLiteral("refused"));
      }
      QFile::remove(path);
    };
    storage = std::make_unique<SecurePdfStorage>(std::move(settings));
  }

  QString cacheFolder() const { return support + QStringLiteral("/secure_pdfs"); }
  QString localRoot() const { return support + QStringLiteral("/local_pdfs"); }

  QString copyRemote(const QString& id = QStringLiteral("book-1"),
                     const QString& url = QStringLiteral("https://files.example.org/a.pdf")) {
    return runTask(storage->copyToSecureStorage(id, PdfSource::remote(url)));
  }

  QString failureOf(const QString& id, const PdfSource& source) {
    try {
      runTask(storage->copyToSecureStorage(id, source));
      return QStringLiteral("<no error>");
    } catch (const Exception& error) {
      return error.message();
    }
  }

  QStringList cacheEntries() const {
    return QDir(cacheFolder()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
  }

  QTemporaryDir temp;
  QString support;
  QByteArray body = kPdf;
  QUrl finalUri;
  int downloads = 0;
  bool partialExistedAtDownload = false;
  bool refuseDeletes = false;
  std::unique_ptr<SecurePdfStorage> storage;
};

TEST_F(StorageFixture, HoldersShareOneCopyAndTheLastReleaseDeletesIt) {
  const QString first = copyRemote();
  const QString second = copyRemote();
  EXPECT_EQ(first, second);
  EXPECT_EQ(downloads, 1);
  EXPECT_TRUE(first.startsWith(QDir(cacheFolder()).canonicalPath() + QLatin1Char('/')));
  EXPECT_TRUE(first.endsWith(QStringLiteral(".pdf")));
  EXPECT_EQ(QFileInfo(first).fileName().size(), 64 + 4);

  runTask(storage->deleteSecurePdf(first));
  EXPECT_TRUE(QFile::exists(first));
  runTask(storage->deleteSecurePdf(first));
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_EQ(storage->leaseCount(), 0u);
}

TEST_F(StorageFixture, AFailedReleaseKeepsTheHolderForTheNextRelease) {
  const QString path = copyRemote();
  refuseDeletes = true;
  EXPECT_THROW(runTask(storage->deleteSecurePdf(path)), PdfFileSystemException);
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(storage->leaseCount(), 1u);
  refuseDeletes = false;
  runTask(storage->deleteSecurePdf(path));
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(storage->leaseCount(), 0u);
}

TEST_F(StorageFixture, DocumentIdAndSourceKindEachGetTheirOwnCopy) {
  const QString url = QStringLiteral("https://files.example.org/a.pdf");
  const QString a = copyRemote(QStringLiteral("book-1"), url);
  const QString b = copyRemote(QStringLiteral("book-2"), url);
  QDir().mkpath(localRoot());
  writeBytes(localRoot() + QStringLiteral("/a.pdf"), kPdf);
  const QString c = runTask(storage->copyToSecureStorage(
      QStringLiteral("book-1"), PdfSource::local(localRoot() + QStringLiteral("/a.pdf"))));
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(readBytes(c), kPdf);
}

TEST_F(StorageFixture, AnInvalidCachedCopyIsFetchedAgainAndAValidOneReused) {
  const QString path = copyRemote();
  const struct {
    const char* name;
    QByteArray content;
    qint64 size;
    bool refetched;
  } cases[] = {
      {"valid", kPdf, -1, false},
      {"four bytes", QByteArrayLiteral("%PDF"), -1, true},
      {"wrong signature", QByteArrayLiteral("<html>%PDF-"), -1, true},
      {"one byte over the limit", kPdf, kPdfMaxBytes + 1, true},
  };
  for (const auto& c : cases) {
    writeBytes(path, c.content);
    if (c.size >= 0) {
      ASSERT_TRUE(QFile(path).resize(c.size));
    }
    const int before = downloads;
    EXPECT_EQ(copyRemote(), path) << c.name;
    EXPECT_EQ(downloads - before, c.refetched ? 1 : 0) << c.name;
    EXPECT_EQ(readBytes(path).left(5), QByteArrayLiteral("%PDF-")) << c.name;
  }
  const QString sized = copyRemote(QStringLiteral("exact"));
  writeBytes(sized, kPdf);
  ASSERT_TRUE(QFile(sized).resize(kPdfMaxBytes));
  const int before = downloads;
  copyRemote(QStringLiteral("exact"));
  EXPECT_EQ(downloads, before);
}

TEST_F(StorageFixture, LeftoverPartialIsDeletedAndLinksStopTheCopy) {
  const QString path = copyRemote();
  runTask(storage->deleteSecurePdf(path));
  writeBytes(path + QStringLiteral(".partial"), QByteArrayLiteral("half"));
  copyRemote();
  EXPECT_FALSE(partialExistedAtDownload);
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".partial")));
  runTask(storage->deleteSecurePdf(path));

  const QString outside = temp.filePath(QStringLiteral("outside.pdf"));
  writeBytes(outside, kPdf);
  const PdfSource source = PdfSource::remote(QStringLiteral("https://files.example.org/a.pdf"));
  ASSERT_TRUE(QFile::link(outside, path + QStringLiteral(".partial")));
  EXPECT_EQ(failureOf(QStringLiteral("book-1"), source),
            QStringLiteral("PDF cache partial must not be a symbolic link."));
  QFile::remove(path + QStringLiteral(".partial"));
  ASSERT_TRUE(QFile::link(outside, path));
  EXPECT_EQ(failureOf(QStringLiteral("book-1"), source),
            QStringLiteral("PDF cache destination must not be a symbolic link."));
  EXPECT_EQ(readBytes(outside), kPdf);
  QFile::remove(path);
  ASSERT_TRUE(QDir().mkpath(path));
  EXPECT_EQ(failureOf(QStringLiteral("book-1"), source),
            QStringLiteral("PDF cache destination is not a file."));
  EXPECT_EQ(storage->leaseCount(), 0u);
}

TEST_F(StorageFixture, FailedFillsLeaveNoPartialAndAddNoHolder) {
  const PdfSource source = PdfSource::remote(QStringLiteral("https://files.example.org/a.pdf"));
  body = QByteArrayLiteral("not a pdf");
  EXPECT_EQ(failureOf(QStringLiteral("book-1"), source),
            QStringLiteral("PDF file is empty or has an invalid signature."));
  body = kPdf;
  finalUri = QUrl(QStringLiteral("http://files.example.org/a.pdf"));
  EXPECT_EQ(failureOf(QStringLiteral("book-1"), source),
            QStringLiteral("PDF remote sources must use HTTPS."));
  finalUri = QUrl();
  EXPECT_EQ(failureOf(QStringLiteral("book-1"),
                      PdfSource::remote(QStringLiteral(" https://files.example.org/a.pdf"))),
            QStringLiteral("PDF remote source is invalid."));
  EXPECT_EQ(failureOf(QStringLiteral("book-1"),
                      PdfSource::remote(QStringLiteral("https://127.0.0.1/a.pdf"))),
            QStringLiteral("PDF remote host is not allowed."));
  EXPECT_EQ(downloads, 2);
  EXPECT_TRUE(cacheEntries().isEmpty()) << cacheEntries().join(u',').toStdString();
  EXPECT_EQ(storage->leaseCount(), 0u);
}

TEST_F(StorageFixture, EmptyRequestsAreRefusedBeforeAnyFolderExists) {
  EXPECT_EQ(failureOf(QStringLiteral(" "), PdfSource::remote(QStringLiteral(" "))),
            QStringLiteral("PDF source is empty."));
  EXPECT_EQ(failureOf(QStringLiteral("  "),
                      PdfSource::remote(QStringLiteral("https://files.example.org/a.pdf"))),
            QStringLiteral("PDF document ID is empty."));
  EXPECT_FALSE(QFileInfo::exists(support));
}

TEST_F(StorageFixture, LocalSourcesComeOnlyFromApprovedFoldersWithoutLinks) {
  const QString root = localRoot();
  const QString outsideFolder = temp.filePath(QStringLiteral("elsewhere"));
  QDir().mkpath(outsideFolder);
  writeBytes(outsideFolder + QStringLiteral("/b.pdf"), kPdf);
  EXPECT_EQ(failureOf(QStringLiteral("id"), PdfSource::local(root + QStringLiteral("/a.pdf"))),
            QStringLiteral("Approved PDF local roots must be regular directories."));
  QDir().mkpath(root);
  writeBytes(root + QStringLiteral("/a.pdf"), kPdf);
  QFile::link(outsideFolder + QStringLiteral("/b.pdf"), root + QStringLiteral("/link.pdf"));
  QFile::link(outsideFolder, root + QStringLiteral("/linked_folder"));

  const struct {
    QString path;
    const char* failure;
  } cases[] = {
      {QStringLiteral(" ") + root + QStringLiteral("/a.pdf"), "PDF local source is ambiguous."},
      {QStringLiteral("file://") + root + QStringLiteral("/a.pdf"),
       "A remote PDF cannot use local source provenance."},
      {root, "PDF local source is outside approved storage."},
      {outsideFolder + QStringLiteral("/b.pdf"), "PDF local source is outside approved storage."},
      {root + QStringLiteral("/../elsewhere/b.pdf"),
       "PDF local source is outside approved storage."},
      {root + QStringLiteral("/a\\b.pdf"), "PDF local source is outside approved storage."},
      {QStringLiteral("local_pdfs/a.pdf"), "PDF local source is outside approved storage."},
      {root + QStringLiteral("/link.pdf"), "PDF local source must not be a symbolic link."},
      {root + QStringLiteral("/missing.pdf"), "Source PDF was not found."},
      {root + QStringLiteral("/linked_folder/b.pdf"), "PDF local source escaped approved storage."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf(QStringLiteral("id"), PdfSource::local(c.path)),
              QString::fromUtf8(c.failure))
        << c.path.toStdString();
  }
  EXPECT_TRUE(cacheEntries().isEmpty());

  const QString copied = runTask(
      storage->copyToSecureStorage(QStringLiteral("id"), PdfSource::local(root + "/a.pdf")));
  EXPECT_EQ(readBytes(copied), kPdf);
}

TEST_F(StorageFixture, ApprovedRootThatIsALinkOrNoRootsAtAllIsRefused) {
  const QString real = temp.filePath(QStringLiteral("real_root"));
  QDir().mkpath(real);
  writeBytes(real + QStringLiteral("/a.pdf"), kPdf);
  const QString linked = temp.filePath(QStringLiteral("linked_root"));
  QFile::link(real, linked);
  for (const auto& [roots, failure] :
       std::vector<std::pair<QStringList, QString>>{
           {{linked}, QStringLiteral("Approved PDF local roots must be regular directories.")},
           {{}, QStringLiteral("No approved PDF local roots exist.")}}) {
    SecurePdfStorageSettings settings;
    settings.applicationSupportFolder = [this]() -> QCoro::Task<QString> {
      return [](QString path) -> QCoro::Task<QString> { co_return path; }(support);
    };
    settings.approvedLocalRoots = [roots = roots]() -> QCoro::Task<QStringList> {
      return [](QStringList list) -> QCoro::Task<QStringList> { co_return list; }(roots);
    };
    SecurePdfStorage local(std::move(settings));
    try {
      runTask(local.copyToSecureStorage(QStringLiteral("id"),
                                        PdfSource::local(linked + QStringLiteral("/a.pdf"))));
      ADD_FAILURE() << failure.toStdString();
    } catch (const PdfFileSystemException& error) {
      EXPECT_EQ(error.message(), failure);
    }
  }
}

TEST_F(StorageFixture, ReleasingAPathOutsideTheCacheIsRefused) {
  copyRemote();
  const QString outside = temp.filePath(QStringLiteral("outside.pdf"));
  writeBytes(outside, kPdf);
  for (const QString& path : {outside, cacheFolder() + QStringLiteral("/../outside.pdf"),
                              cacheFolder()}) {
    try {
      runTask(storage->deleteSecurePdf(path));
      ADD_FAILURE() << path.toStdString();
    } catch (const PdfFileSystemException& error) {
      EXPECT_EQ(error.message(), QStringLiteral("PDF cache path escaped secure storage."));
    }
  }
  EXPECT_TRUE(QFile::exists(outside));
}

}  // namespace
}  // namespace talvo
