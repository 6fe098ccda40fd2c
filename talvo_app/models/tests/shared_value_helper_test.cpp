/*
 * Exercises the lists of local books and folders that SharedValueHelper keeps in preferences,
 * using in-memory stores. The helper's state is static, so the fixture calls init before each test
 * and reset after it, and the last test covers the calls made without init. Tests plant raw text
 * in the same preferences object the helper uses, which lets them check both what it writes and
 * how it treats malformed content.
 */
#include "models/shared_value_helper.h"
#include "storage/preferences.h"
#include "utils/exceptions.h"

#include "model_test_support.h"

namespace talvo {
namespace {

// The name is derived from the id alone, so two books with the same id differ only in their file.
Books localBook(qint64 id, const QString& file) {
  Books book;
  book.id = id;
  book.name = QStringLiteral("Book %1").arg(id);
  book.canOpen = true;
  book.pdfFile = file;
  book.pdfTransport = BookPdfTransport::local;
  book.annotationOwnership = BookAnnotationOwnership::local;
  return book;
}

class SharedValueHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    preferences = std::make_shared<MemoryPreferencesStore>();
    SharedValueHelper::init(preferences, std::make_shared<MemorySecureStorage>());
  }
  void TearDown() override { SharedValueHelper::reset(); }
  std::shared_ptr<MemoryPreferencesStore> preferences;
};

TEST_F(SharedValueHelperTest, LocalBooksAppendPerSubject) {
  EXPECT_EQ(SharedValueHelper::booksKey(12, 40), QStringLiteral("books_12_40"));
  // Nothing stored gives an empty optional here, while getLocalSubjects gives an empty list for
  // the same state.
  EXPECT_FALSE(SharedValueHelper::getBooks(12, 40));
  preferences->setString(QStringLiteral("books_12_40"), QString());
  EXPECT_FALSE(SharedValueHelper::getBooks(12, 40));  // empty means none

  const Books first = localBook(0, QStringLiteral("/home/u/a.pdf"));
  EXPECT_TRUE(SharedValueHelper::saveBooks(12, 40, first));
  EXPECT_EQ(SharedValueHelper::getBooks(12, 40), QList<Books>{first});
  // Even a single book is stored as a JSON array, which is what lets later saves append to it.
  EXPECT_EQ(preferences->stored().at("books_12_40").get<std::string>(),
            "[" + writeJson(first.toJson()) + "]");

  const Books second = localBook(5, QStringLiteral("/home/u/b.pdf"));
  SharedValueHelper::saveBooks(12, 40, second);
  SharedValueHelper::saveBooks(12, 40, second);  // never de-duplicated
  SharedValueHelper::saveBooks(12, 41, first);
  EXPECT_EQ(SharedValueHelper::getBooks(12, 40), (QList<Books>{first, second, second}));
  EXPECT_EQ(SharedValueHelper::getBooks(12, 41), QList<Books>{first});
  // The key is built from both numbers, so 13 with 40 does not see the books saved under 12 with
  // 40.
  EXPECT_FALSE(SharedValueHelper::getBooks(13, 40));
}

TEST_F(SharedValueHelperTest, MemoryHoldsTheListWhenStorageRefusesTheWrite) {
  preferences->setRefuseWrites(true);
  const Books book = localBook(3, QStringLiteral("x.pdf"));
  // The false result reports the refused write only. The book can still be read back, so a caller
  // must not take false to mean that the list is unchanged.
  EXPECT_FALSE(SharedValueHelper::saveBooks(1, 2, book));
  EXPECT_EQ(SharedValueHelper::getBooks(1, 2), QList<Books>{book});
}

TEST_F(SharedValueHelperTest, MalformedLocalBooksFail) {
  for (const char* stored : {"not json", "{\"id\": 1}", "[1, 2]", "[[]]"}) {
    preferences->setString(QStringLiteral("books_1_2"), QString::fromLatin1(stored));
    EXPECT_THROW(SharedValueHelper::getBooks(1, 2), FormatException) << stored;
    // Saving extends the list already stored, so it fails on the same malformed text instead of
    // replacing it.
    EXPECT_THROW(SharedValueHelper::saveBooks(1, 2, localBook(1, QString())), FormatException)
        << stored;
  }
  // Here the shape is right, a list of objects, and only a field has the wrong type; that gives
  // TypeError, not FormatException.
  preferences->setString(QStringLiteral("books_1_2"), QStringLiteral("[{\"id\": \"x\"}]"));
  EXPECT_THROW(SharedValueHelper::getBooks(1, 2), TypeError);
}

TEST_F(SharedValueHelperTest, LocalFoldersRoundTripWithTheirBooks) {
  EXPECT_EQ(SharedValueHelper::localSubjectsKey(12), QStringLiteral("local_subjects_12"));
  EXPECT_TRUE(SharedValueHelper::getLocalSubjects(12).isEmpty());
  Subjects folder;
  folder.id = 1715000000000;
  folder.name = QStringLiteral("Mine");
  folder.moduleId = 12;
  folder.isLocal = true;
  folder.books = {localBook(0, QStringLiteral("/home/u/a.pdf"))};
  Subjects other = folder;
  // The differing id makes the two folders unequal, so the comparison below would also notice a
  // swapped order.
  other.id += 1;
  EXPECT_TRUE(SharedValueHelper::saveLocalSubjects(12, {folder, other}));
  EXPECT_EQ(SharedValueHelper::getLocalSubjects(12), (QList<Subjects>{folder, other}));
  EXPECT_TRUE(SharedValueHelper::getLocalSubjects(13).isEmpty());
  preferences->setString(QStringLiteral("local_subjects_12"), QStringLiteral("{}"));
  EXPECT_THROW(SharedValueHelper::getLocalSubjects(12), FormatException);
}

// An id of 0 means the book is identified by the part of its path after the last slash, so "dir/"
// gives an empty string. A nonzero id, negative ones included, is used as text and the path is
// ignored.
TEST_F(SharedValueHelperTest, LocalBookIdentifier) {
  EXPECT_EQ(
      SharedValueHelper::getLocalBookIdentifier(localBook(0, QStringLiteral("files/a/b.pdf"))),
      QStringLiteral("b.pdf"));
  EXPECT_EQ(SharedValueHelper::getLocalBookIdentifier(localBook(0, QStringLiteral("b.pdf"))),
            QStringLiteral("b.pdf"));
  EXPECT_EQ(SharedValueHelper::getLocalBookIdentifier(localBook(0, QStringLiteral("dir/"))),
            QString());
  EXPECT_EQ(
      SharedValueHelper::getLocalBookIdentifier(localBook(7, QStringLiteral("files/a/b.pdf"))),
      QStringLiteral("7"));
  EXPECT_EQ(SharedValueHelper::getLocalBookIdentifier(localBook(-3, QString())),
            QStringLiteral("-3"));
}

TEST(SharedValueHelperBeforeInitTest, LocalStoresFailWithNullValueError) {
  // Uses no fixture, since its SetUp would call init; the reset makes the state independent of the
  // tests run before.
  SharedValueHelper::reset();
  EXPECT_FALSE(SharedValueHelper::preferences());
  EXPECT_THROW(SharedValueHelper::getBooks(1, 2), NullValueError);
  EXPECT_THROW(SharedValueHelper::saveBooks(1, 2, Books()), NullValueError);
  EXPECT_THROW(SharedValueHelper::getLocalSubjects(1), NullValueError);
}

}  // namespace
}  // namespace talvo
