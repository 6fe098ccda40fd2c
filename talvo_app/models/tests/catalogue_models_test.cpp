/*
 * Checks the JSON forms of books, subjects, modules, notes and banners. Books and subjects have a
 * server reader and a local one, and the tests pin down where the two differ: in the transport and
 * ownership given to books. Subjects, modules and banners are read strictly, whereas notes convert
 * or default odd values instead of throwing. Written text is compared with its key order, and
 * several models are read back to show that nothing is lost.
 */
#include "models/banner_model.h"
#include "models/books.h"
#include "models/module_model.h"
#include "models/note_model.h"
#include "utils/exceptions.h"

#include "model_test_support.h"

#include <QTimeZone>

namespace talvo {
namespace {

// Shared by several tests. It carries the subject under "subjects_id" and has no transport or
// ownership keys, so those two values must come from the reader.
const char* kServerBook = R"({"id": 11, "name": "Anatomy", "cover_image": "c.png",
    "description": "Dr. X", "price": "150 EGP", "created_at": "c", "updated_at": "u",
    "can_open": true, "pdf_file": "files/a.pdf", "subjects_id": 3, "pdf_data": "<xfdf/>"})";

TEST(BooksTest, ReadsServerBookAndWritesKeysInOrder) {
  const Books book = Books::fromJson(js(kServerBook));
  EXPECT_EQ(book.id, 11);
  EXPECT_EQ(book.price, QStringLiteral("150 EGP"));
  EXPECT_EQ(book.subjectId, 3);
  EXPECT_EQ(book.pdfTransport, BookPdfTransport::remote);
  EXPECT_EQ(book.annotationOwnership, BookAnnotationOwnership::remote);
  // The output differs from the input in more than order: the subject id moves to "subject_id",
  // and the transport and ownership are added.
  EXPECT_EQ(written(book.toJson()),
            R"({"id":11,"name":"Anatomy","cover_image":"c.png","description":"Dr. X",)"
            R"("can_open":true,"pdf_file":"files/a.pdf","price":"150 EGP","created_at":"c",)"
            R"("updated_at":"u","subject_id":3,"pdf_data":"<xfdf/>","pdf_transport":"remote",)"
            R"("annotation_ownership":"remote"})");
  // A copy with no arguments must change nothing.
  EXPECT_EQ(book.copyWith(), book);
}

TEST(BooksTest, DefaultsSubjectIdAndFallbacks) {
  struct Case {
    const char* json;
    qint64 subjectId;
    QString coverImage;
    bool canOpen;
  };
  // The rows settle which key wins. With both ids present "subjects_id" gives 3; when it is null
  // the reader goes on to "subject_id" and gets 4; with neither the result is -1. The last row
  // shows that a snake-case key wins by being present, even when its value is false and the
  // camel-case one is true.
  const Case cases[] = {
      {R"({"id": 1, "name": "n", "can_open": true, "subjects_id": 3, "subject_id": 4})", 3, "",
       true},
      {R"({"id": 1, "name": "n", "can_open": false, "subject_id": 4})", 4, "", false},
      {R"({"id": 1, "name": "n", "can_open": false, "subjects_id": null, "subject_id": 4})", 4, "",
       false},
      {R"({"id": 1, "name": "n", "can_open": false})", -1, "", false},
      // camel-case field names are read when the snake-case key is absent
      {R"({"id": 1, "name": "n", "canOpen": true, "subjectId": 8, "coverImage": "k.png"})", 8,
       "k.png", true},
      {R"({"id": 1, "name": "n", "can_open": false, "canOpen": true,
           "cover_image": "s.png", "coverImage": "k.png"})",
       -1, "s.png", false},
  };
  // The row's JSON is printed on failure, since the loop would otherwise not tell which case
  // broke.
  for (const auto& c : cases) {
    const Books book = Books::fromJson(js(c.json));
    EXPECT_EQ(book.subjectId, c.subjectId) << c.json;
    EXPECT_EQ(book.coverImage, c.coverImage) << c.json;
    EXPECT_EQ(book.canOpen, c.canOpen) << c.json;
  }
  const Books sparse = Books::fromJson(js(R"({"id": 1, "name": "n", "can_open": true,
      "description": null, "price": null, "pdf_data": null})"));
  // A null text must read as empty. QString compares null and empty strings as equal, so these
  // checks do not tell the two apart.
  EXPECT_EQ(sparse.description, QString());
  EXPECT_EQ(sparse.price, QString());
  EXPECT_EQ(sparse.pdfData, QString());
  // read from "subjects_id", written as "subject_id"
  EXPECT_EQ(Books::fromJson(js(kServerBook)).toJson().count("subjects_id"), 0u);
}

TEST(BooksTest, WrongTypesAndMissingRequiredKeysFail) {
  // Each row spoils one thing in a minimal valid book, either by a wrong type or by leaving out a
  // required key. The final row shows that the camel-case fallback is type-checked as well: "yes"
  // is not taken as a flag.
  for (const char* input : {
           R"({"id": 1, "name": "n", "can_open": true, "price": 150})",  // price is text
           R"({"id": 1, "name": "n"})",                                  // no can_open
           R"({"id": 1, "name": "n", "can_open": null})",
           R"({"id": 1.0, "name": "n", "can_open": true})",
           R"({"id": "1", "name": "n", "can_open": true})",
           R"({"name": "n", "can_open": true})",
           R"({"id": 1, "can_open": true})",
           R"({"id": 1, "name": "n", "can_open": 1})",
           R"({"id": 1, "name": "n", "can_open": true, "subjects_id": "3"})",
           R"({"id": 1, "name": "n", "can_open": true, "subject_id": 3.0})",
           R"({"id": 1, "name": "n", "can_open": true, "cover_image": 5})",
           R"({"id": 1, "name": "n", "canOpen": "yes"})",
       }) {
    EXPECT_THROW(Books::fromJson(js(input)), TypeError) << input;
  }
}

TEST(BooksTest, LocalBooksTakeTransportAndOwnershipFromTheirKeys) {
  const Books server = Books::fromJson(js(kServerBook));
  // This holds because toJson writes both "remote" values; were they left out, the local reader
  // would fall back to local and the books would differ.
  EXPECT_EQ(Books::fromLocalJson(server.toJson()), server);

  const Books bare = Books::fromLocalJson(js(R"({"id": 0, "name": "x", "can_open": true})"));
  EXPECT_EQ(bare.pdfTransport, BookPdfTransport::local);
  EXPECT_EQ(bare.annotationOwnership, BookAnnotationOwnership::local);

  // The two keys are decided separately and matched by case: "remote" is recognised, while
  // "Remote" falls back to local.
  const Books mixed = Books::fromLocalJson(js(R"({"id": 0, "name": "x", "can_open": true,
      "pdf_transport": "remote", "annotation_ownership": "Remote"})"));
  EXPECT_EQ(mixed.pdfTransport, BookPdfTransport::remote);
  EXPECT_EQ(mixed.annotationOwnership, BookAnnotationOwnership::local);

  // These texts include the type name, so they are not the short values such as "remote" that the
  // JSON holds.
  EXPECT_EQ(toString(BookAnnotationOwnership::remote),
            QStringLiteral("BookAnnotationOwnership.remote"));
  EXPECT_EQ(toString(BookPdfTransport::local), QStringLiteral("BookPdfTransport.local"));
  EXPECT_EQ(toString(HomeDataKeys::modules), QStringLiteral("HomeDataKeys.modules"));
}

// Has no books, price, count or description, which lets the tests see the defaults for them.
const char* kSubject = R"({"id": 40, "name": "S", "cover_image": "s.png", "created_at": "c",
    "updated_at": "u", "module_id": 12})";

TEST(SubjectsTest, DefaultsAndKeyOrder) {
  const Subjects subject = Subjects::fromJson(js(kSubject));
  EXPECT_EQ(subject.onlinePrice, QStringLiteral("0"));
  EXPECT_TRUE(subject.books.isEmpty());
  // An unknown count stays unset and is written as null, although the book list itself is empty
  // and is written as [].
  EXPECT_FALSE(subject.booksCount);
  EXPECT_EQ(subject.description, QString());
  EXPECT_FALSE(subject.isLocal);
  EXPECT_EQ(written(subject.toJson()),
            R"({"id":40,"name":"S","cover_image":"s.png","created_at":"c","online_price":"0",)"
            R"("updated_at":"u","module_id":12,"books":[],"books_count":null,"description":"",)"
            R"("is_local":false})");

  Json missingModule = js(kSubject);
  missingModule.erase("module_id");
  EXPECT_THROW(Subjects::fromJson(missingModule), TypeError);
  // Leaving "books" out is allowed, but an object in place of the list is an error. The count
  // likewise may be absent but may not be the double 2.0.
  Json badBooks = js(kSubject);
  badBooks["books"] = js(R"({"id": 1})");
  EXPECT_THROW(Subjects::fromJson(badBooks), TypeError);
  Json badCount = js(kSubject);
  badCount["books_count"] = 2.0;
  EXPECT_THROW(Subjects::fromJson(badCount), TypeError);
}

TEST(SubjectsTest, ServerAndLocalReadersDifferOnlyInTheirBooks) {
  Json folder = js(kSubject);
  folder["is_local"] = true;
  // The book names no transport, so the same folder shows what each reader assumes: local for one,
  // remote for the other.
  folder["books"] = Json::array({js(R"({"id": 0, "name": "mine", "can_open": true,
                                        "pdf_file": "/home/u/mine.pdf"})")});
  const Subjects local = Subjects::fromLocalJson(folder);
  const Subjects server = Subjects::fromJson(folder);
  EXPECT_TRUE(local.isLocal);
  EXPECT_EQ(local.books.at(0).pdfTransport, BookPdfTransport::local);
  EXPECT_EQ(server.books.at(0).pdfTransport, BookPdfTransport::remote);
  // The nested book must still be local after writing and reading, which the transport written
  // with it ensures.
  EXPECT_EQ(Subjects::fromLocalJson(local.toJson()), local);

  // Fields not named in the initializer keep their old values, so the books carry over. Putting
  // the old name and time back must restore an equal subject.
  const Subjects renamed =
      local.copyWith({.name = QStringLiteral("R"), .updatedAt = QStringLiteral("later")});
  EXPECT_EQ(renamed.name, QStringLiteral("R"));
  EXPECT_EQ(renamed.updatedAt, QStringLiteral("later"));
  EXPECT_EQ(renamed.books, local.books);
  EXPECT_EQ(renamed.copyWith({.name = local.name, .updatedAt = local.updatedAt}), local);
  // A given but empty list replaces the books, unlike a list that was not given.
  EXPECT_TRUE(local.copyWith({.books = QList<Books>()}).books.isEmpty());
}

TEST(ModuleModelTest, ReadsSubjectsAsServerSubjects) {
  Json json = js(R"({"id": 12, "name": "M", "cover_image": "m.png", "created_at": "c",
                     "updated_at": "u"})");
  const ModuleModel empty = ModuleModel::fromJson(json);
  EXPECT_TRUE(empty.subjects.isEmpty());
  json["subjects"] = Json::array({js(kSubject)});
  const ModuleModel module = ModuleModel::fromJson(json);
  ASSERT_EQ(module.subjects.size(), 1);
  // The first 80 characters cover the module's own leading keys and stop inside "subjects"; the
  // round trip below covers the rest.
  EXPECT_EQ(written(module.toJson()).substr(0, 80),
            R"({"id":12,"name":"M","cover_image":"m.png","created_at":"c","updated_at":"u","sub)");
  EXPECT_EQ(ModuleModel::fromJson(module.toJson()), module);
  // This changes the shared json object, so it has to come after the checks that need a valid
  // module.
  json.erase("cover_image");
  EXPECT_THROW(ModuleModel::fromJson(json), TypeError);
}

TEST(NoteModelTest, ReadsLeniently) {
  struct Case {
    const char* json;
    qint64 id;
    bool pinned;
    const char* createdAt;
  };
  // Ids convert from integer text, so "5" gives 5, but "abc", null and the double 5.0 give 0. For
  // the pin, true, 1 and "1" count as set, while the text "true" does not. The creation time
  // prefers "created_at_iso" and turns to "created_at" when the first is null or absent.
  const Case cases[] = {
      {R"({"id": 5, "is_pinned": true})", 5, true, ""},
      {R"({"id": "5", "is_pinned": 1})", 5, true, ""},
      {R"({"id": "abc", "is_pinned": "1"})", 0, true, ""},
      {R"({"id": 5.0, "is_pinned": "true"})", 0, false, ""},
      {R"({"is_pinned": 0})", 0, false, ""},
      {R"({"id": null, "is_pinned": null, "created_at": "c"})", 0, false, "c"},
      {R"({"id": 2, "created_at_iso": null, "created_at": "c"})", 2, false, "c"},
      {R"({"id": 2, "created_at_iso": "iso", "created_at": "c"})", 2, false, "iso"},
  };
  for (const auto& c : cases) {
    const NoteModel note = NoteModel::fromJson(js(c.json));
    EXPECT_EQ(note.id, c.id) << c.json;
    EXPECT_EQ(note.isPinned, c.pinned) << c.json;
    EXPECT_EQ(note.createdAt, QString::fromUtf8(c.createdAt)) << c.json;
  }
  const NoteModel note = NoteModel::fromJson(
      js(R"({"id": 3, "pdf_file": 7, "title": null, "cover_image": "c", "updated_at": "u"})"));
  // A number in a text field is kept as its text, and a null title becomes empty; neither throws.
  EXPECT_EQ(note.pdfFile, QStringLiteral("7"));
  EXPECT_EQ(note.title, QString());
  EXPECT_EQ(written(note.toJson()),
            R"({"id":3,"pdf_file":"7","cover_image":"c","created_at":"","updated_at":"u",)"
            R"("title":"","is_pinned":false})");
}

TEST(NoteModelTest, EditedAtPrefersUpdateTimeAndSkipsNonIsoTexts) {
  NoteModel note;
  note.createdAt = QStringLiteral("2024-05-01T10:00:00Z");
  note.updatedAt = QString();
  // The update time is empty, so the creation time is used.
  EXPECT_EQ(note.editedAt(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
  // Text that is not an ISO time is skipped as if it were empty, and the creation time is used
  // again.
  note.updatedAt = QStringLiteral("yesterday");
  EXPECT_EQ(note.editedAt(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
  // A readable update time wins over the creation time. The offset counts: 08:30 at +02:00 is
  // 06:30 UTC.
  note.updatedAt = QStringLiteral("2024-05-02T08:30:00+02:00");
  EXPECT_EQ(note.editedAt(), QDateTime(QDate(2024, 5, 2), QTime(6, 30), Qt::UTC));
  note.updatedAt.clear();
  // With one time empty and the other not in ISO form, there is no edit time at all.
  note.createdAt = QStringLiteral("01/05/2024");
  EXPECT_FALSE(note.editedAt());
}

TEST(BannerModelTest, AllThreeKeysAreRequiredWithTheirTypes) {
  const BannerModel banner =
      BannerModel::fromJson(js(R"({"order": 2, "image": "b.png", "id": 1})"));
  EXPECT_EQ(written(banner.toJson()), R"({"id":1,"image":"b.png","order":2})");
  // The rows leave out one key at a time, then try a null image, a double order and a text id.
  for (const char* input : {
           R"({"image": "b.png", "order": 2})",
           R"({"id": 1, "order": 2})",
           R"({"id": 1, "image": "b.png"})",
           R"({"id": 1, "image": null, "order": 2})",
           R"({"id": 1, "image": "b.png", "order": 2.0})",
           R"({"id": "1", "image": "b.png", "order": 2})",
       }) {
    EXPECT_THROW(BannerModel::fromJson(js(input)), TypeError) << input;
  }
}

}  // namespace
}  // namespace talvo
