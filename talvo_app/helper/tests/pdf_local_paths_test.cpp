#include "helper/pdf_local_paths.h"
#include "testing/qt_test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TALVO_QT_TEST_APPLICATION(QCoreApplication);

namespace talvo {
namespace {

struct PathCase {
  const char* path;
  bool unsafe;
};

TEST(PdfUnsafeWindowsPath, WindowsStyleRefusesSharesDevicesStreamsAndTrimmedNames) {
  const PathCase cases[] = {
      {R"(\\server\share\book.pdf)", true},
      {"//server/share/book.pdf", true},
      {R"(\/server\share\book.pdf)", true},
      {R"(\\?\C:\books\a.pdf)", true},
      {R"(\\.\C:\books\a.pdf)", true},
      {R"(\??\C:\books\a.pdf)", true},
      {R"(\??\c:\books\a.pdf)", true},
      {"C:books\\a.pdf", true},
      {"C:", true},
      {R"(C:\books\a.pdf.)", true},
      {R"(C:\books\a.pdf )", true},
      {R"(C:\books\.\a.pdf)", true},
      {R"(C:\books\..\a.pdf)", true},
      {R"(C:\books\a.pdf:hidden)", true},
      {R"(C:\books\nul.pdf)", true},
      {R"(C:\books\NUL)", true},
      {R"(C:\books\Com1.tar.gz)", true},
      {R"(C:\lpt9\a.pdf)", true},
      {R"(C:\aux\a.pdf)", true},
      {R"(C:\books\a.pdf)", false},
      {"C:/books/a.pdf", false},
      {R"(C:\books\com10.pdf)", false},
      {R"(C:\books\com0.pdf)", false},
      {R"(C:\books\console.pdf)", false},
      {R"(C:\books\null.pdf)", false},
      {R"(C:\books\.hidden\a.pdf)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isUnsafeWindowsPath(QString::fromUtf8(c.path), PdfPathStyle::Windows), c.unsafe)
        << c.path;
  }
}

TEST(PdfUnsafeWindowsPath, PosixStyleRefusesBackslashesDrivesAndDoubleSeparators) {
  const PathCase cases[] = {
      {"//server/share/book.pdf", true},
      {R"(\\server\share)", true},
      {R"(\??\C:\a.pdf)", true},
      {"C:/books/a.pdf", true},
      {R"(/books/a\b.pdf)", true},
      {"/books/a.pdf", false},
      {"/books/nul.pdf", false},
      {"/books/a.pdf.", false},
      {"/books/a:b.pdf", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isUnsafeWindowsPath(QString::fromUtf8(c.path), PdfPathStyle::Posix), c.unsafe)
        << c.path;
  }
}

struct RootCase {
  const char* path;
  bool inside;
};

TEST(PdfApprovedRoots, PosixPathMustLieStrictlyInsideAnApprovedRoot) {
  const QStringList roots{QString(), QStringLiteral("relative/root"),
                          QStringLiteral("/data/app/local_pdfs/")};
  const RootCase cases[] = {
      {"/data/app/local_pdfs/book.pdf", true},
      {"/data/app/local_pdfs/sub/../book.pdf", true},
      {"/data/app/local_pdfs//book.pdf", true},
      {"/data/app/local_pdfs", false},
      {"/data/app/local_pdfs/", false},
      {"/data/app/local_pdfs/../secret.pdf", false},
      {"/data/app/local_pdfs_other/book.pdf", false},
      {"/data/app/book.pdf", false},
      {"relative/root/book.pdf", false},
      {"local_pdfs/book.pdf", false},
      {" /data/app/local_pdfs/book.pdf", false},
      {"/data/app/local_pdfs/book.pdf ", false},
      {"", false},
      {"/data/app/local_pdfs/a\\b.pdf", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPdfLocalPathWithinApprovedRoots(roots, QString::fromUtf8(c.path),
                                                PdfPathStyle::Posix),
              c.inside)
        << c.path;
  }
  QString withNul = QStringLiteral("/data/app/local_pdfs/book.pdf");
  withNul.insert(25, QChar(0));
  EXPECT_FALSE(isPdfLocalPathWithinApprovedRoots(roots, withNul, PdfPathStyle::Posix));
  EXPECT_TRUE(isPdfLocalPathWithinApprovedRoots({QStringLiteral("/")}, QStringLiteral("/a.pdf"),
                                                PdfPathStyle::Posix));
}

TEST(PdfApprovedRoots, WindowsPathsCompareCaseInsensitivelyAfterNormalising) {
  const QStringList roots{QStringLiteral("books"), QStringLiteral("C:/Users/Ana/AppData/local_pdfs")};
  const RootCase cases[] = {
      {R"(C:\Users\Ana\AppData\local_pdfs\Book.pdf)", true},
      {R"(c:\users\ana\appdata\LOCAL_PDFS\book.pdf)", true},
      {"C:/Users/Ana/AppData/local_pdfs/sub/book.pdf", true},
      {R"(C:\Users\Ana\AppData\local_pdfs)", false},
      {R"(C:\Users\Ana\AppData\local_pdfs\..\x.pdf)", false},
      {R"(C:\Users\Ana\AppData\local_pdfs\nul.pdf)", false},
      {R"(C:\Users\Ana\AppData\local_pdfs\a.pdf:ads)", false},
      {R"(\\?\C:\Users\Ana\AppData\local_pdfs\a.pdf)", false},
      {R"(D:\Users\Ana\AppData\local_pdfs\a.pdf)", false},
      {R"(books\a.pdf)", false},
      {R"(\Users\Ana\AppData\local_pdfs\a.pdf)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPdfLocalPathWithinApprovedRoots(roots, QString::fromUtf8(c.path),
                                                PdfPathStyle::Windows),
              c.inside)
        << c.path;
  }
}

}  // namespace
}  // namespace talvo
