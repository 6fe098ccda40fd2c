/*
 * Drives the backend's home, subject, media, note and annotation routes through a signed-in client
 * and checks status codes and JSON shapes. The fixture signs in before every test, so a test that
 * wants the signed-out answer has to clear the token itself. One helper holds the field types that
 * home and the subject lists share for a book. Expected counts, names and ids come from the demo
 * data, so a change to that data has to be carried into these numbers. Tests that write read the
 * value back from a later reply.
 */
#include "backend_client.h"
#include "fake_backend/demo_data.h"

namespace talvo::fake_backend::testing {
namespace {

class CatalogueRoutesTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    signIn();
  }
};

// EXPECT is used for every field, so one wrong type does not hide the next. Prices travel as text
// while ids are integers.
void expectBookShape(const Json& b) {
  EXPECT_TRUE(b["id"].is_number_integer());
  EXPECT_TRUE(b["name"].is_string());
  // The key is streamed because the failing line is the same for all seven fields.
  for (const char* key :
       {"cover_image", "description", "price", "created_at", "updated_at", "pdf_file", "pdf_data"})
    EXPECT_TRUE(b[key].is_string()) << key;
  EXPECT_TRUE(b["can_open"].is_boolean());
  EXPECT_TRUE(b["subjects_id"].is_number_integer());
}

TEST_F(CatalogueRoutesTest, HomeHoldsBannersAndTheModulesOfTheYear) {
  auto reply = client->get("/api/v2/home?facility_id=1&academic_year=1");
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json data = reply.json()["data"];
  ASSERT_EQ(data["banner"].size(), 2u);
  for (const auto& b : data["banner"]) {
    EXPECT_TRUE(b["id"].is_number_integer());
    EXPECT_TRUE(b["image"].is_string());
    EXPECT_TRUE(b["order"].is_number_integer());
  }
  ASSERT_EQ(data["modules"].size(), 2u);
  for (const auto& m : data["modules"]) {
    for (const char* key : {"name", "cover_image", "created_at", "updated_at"})
      EXPECT_TRUE(m[key].is_string());
    for (const auto& s : m["subjects"]) {
      // A subject is nested in its module and also repeats the module's id; the two must agree.
      EXPECT_EQ(s["module_id"], m["id"]);
      EXPECT_TRUE(s["online_price"].is_string());
      EXPECT_TRUE(s["books_count"].is_number_integer());
      // The count is sent beside the list itself, so it has to equal the number of books embedded.
      EXPECT_EQ(s["books_count"].get<size_t>(), s["books"].size());
      for (const auto& b : s["books"]) expectBookShape(b);
    }
  }
  // Another facility and year select another set of modules, which shows that the query is really
  // used.
  auto other = client->get("/api/v2/home?facility_id=2&academic_year=3").json()["data"]["modules"];
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0]["name"], "Anatomy");
}

TEST_F(CatalogueRoutesTest, HomeRefusesMissingTextAndMismatchedQueryValues) {
  // In order: no query at all, the year missing, the word null as a value, year 3 with facility 1
  // although it answers for facility 2 above, and facility 7.
  for (const char* query : {"", "?facility_id=1", "?facility_id=null&academic_year=null",
                            "?facility_id=1&academic_year=3", "?facility_id=7&academic_year=1"}) {
    auto reply = client->get(std::string("/api/v2/home") + query);
    EXPECT_EQ(reply.status, 422) << query;
    EXPECT_TRUE(reply.json()["errors"].is_object()) << query;
  }
}

TEST_F(CatalogueRoutesTest, SubjectBooksTellWhichBooksTheMemberMayOpen) {
  auto reply = client->get("/api/v2/subjects/1/books");
  ASSERT_EQ(reply.status, 200);
  Json books = reply.json()["data"]["books"];
  ASSERT_EQ(books.size(), 2u);
  for (const auto& b : books) expectBookShape(b);
  EXPECT_EQ(books[0]["price"], "0");
  EXPECT_EQ(books[1]["price"], "120 EGP");  // a price names its currency, as the shop's does
  EXPECT_EQ(books[0]["can_open"], true);  // free
  EXPECT_EQ(books[1]["can_open"], true);  // bought in the delivered demo order
  // A book the member may not open is still listed; only can_open tells the difference.
  auto locked = client->get("/api/v2/subjects/2/books").json()["data"]["books"];
  EXPECT_EQ(locked[0]["can_open"], false);
  EXPECT_EQ(client->get("/api/v2/subjects/99/books").status, 404);
}

TEST_F(CatalogueRoutesTest, CoversAndPdfsAreServedWithAccessChecks) {
  auto cover = client->get("/media/covers/book-1.png");
  ASSERT_EQ(cover.status, 200);
  // These eight bytes are the PNG signature. None of them is zero, so comparing with a C string
  // literal covers them all.
  EXPECT_EQ(cover.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(client->get("/media/covers/book-99.png").status, 404);

  auto pdf = client->get("/media/books/1.pdf");
  ASSERT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
  EXPECT_EQ(pdf.body.substr(0, 8), "%PDF-1.4");
  EXPECT_EQ(client->get("/media/books/3.pdf").status, 403);  // not bought
  EXPECT_EQ(client->get("/media/notes/1.pdf").status, 200);
  // With the token cleared, the book served a moment ago answers 401. The 403 above is for a
  // member who is signed in but has not bought the book.
  client->setToken("");
  EXPECT_EQ(client->get("/media/books/1.pdf").status, 401);
}

TEST_F(CatalogueRoutesTest, NotesListPinnedFirstAndOpenById) {
  auto list = client->get("/api/v1/notes");
  ASSERT_EQ(list.status, 200);
  Json notes = list.json()["data"]["notes"];
  ASSERT_EQ(notes.size(), 2u);
  // The flag is sent as the number 1 or 0, although the metadata route takes a boolean.
  EXPECT_EQ(notes[0]["is_pinned"], 1);
  for (const auto& n : notes)
    for (const char* key : {"title", "pdf_file", "cover_image", "created_at", "updated_at"})
      EXPECT_TRUE(n[key].is_string()) << key;

  auto open = client->get("/api/v1/notes/open?id=2");
  ASSERT_EQ(open.status, 200);
  EXPECT_EQ(open.json()["data"]["title"], "Lab notes");
  // A missing id is a validation error, 422. An id that is present but not a number is answered
  // like an unknown note, 404.
  EXPECT_EQ(client->get("/api/v1/notes/open").status, 422);
  EXPECT_EQ(client->get("/api/v1/notes/open?id=99").status, 404);
  EXPECT_EQ(client->get("/api/v1/notes/open?id=abc").status, 404);
}

// The steps build on each other: the title set first must survive the later change of the pin.
TEST_F(CatalogueRoutesTest, NoteMetadataChangesOnlyWhatIsSent) {
  auto renamed = client->post("/api/v1/notes/2/metadata", Json{{"title", "Lab notes, week 2"}});
  ASSERT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.json()["data"]["title"], "Lab notes, week 2");
  EXPECT_EQ(renamed.json()["data"]["is_pinned"], 0);

  auto pinned = client->post("/api/v1/notes/2/metadata", Json{{"is_pinned", true}});
  EXPECT_EQ(pinned.json()["data"]["is_pinned"], 1);
  EXPECT_EQ(pinned.json()["data"]["title"], "Lab notes, week 2");

  // An empty object is accepted as a change of nothing, so updated_at keeps the value it had after
  // pinning.
  auto same = client->post("/api/v1/notes/2/metadata", Json::object());
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.json()["data"]["updated_at"], pinned.json()["data"]["updated_at"]);

  // The flag must be a boolean, not text, and a title of spaces alone counts as empty.
  EXPECT_EQ(client->post("/api/v1/notes/2/metadata", Json{{"is_pinned", "yes"}}).status, 422);
  EXPECT_EQ(client->post("/api/v1/notes/2/metadata", Json{{"title", "  "}}).status, 422);
  EXPECT_EQ(client->post("/api/v1/notes/99/metadata", Json{{"title", "x"}}).status, 404);
  // Notebook bodies are personal: redacted in the log.
  EXPECT_EQ(backend->requestLog()[1].body, "<redacted>");
}

TEST_F(CatalogueRoutesTest, AnnotationUploadSavesTheXfdfOfAnOpenableBook) {
  // The order of the parts matters here: the variants below reach member_id, book_id and is_note
  // by the positions 1, 2 and 3.
  std::vector<TextPart> form = {{"pdf_data", "<xfdf/>", "", ""},
                                {"member_id", std::to_string(demo::kMemberId), "", ""},
                                {"book_id", "1", "", ""},
                                {"is_note", "0", "", ""}};
  auto saved = client->postForm("/api/v1/books/update", form);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json()["data"]["pdf_data"], "<xfdf/>");
  // Reading the book list again shows that the upload was stored and not merely echoed.
  EXPECT_EQ(client->get("/api/v2/subjects/1/books").json()["data"]["books"][0]["pdf_data"],
            "<xfdf/>");

  // Each variant copies the accepted form and alters one part, so the refusal can only come from
  // that part: another member's id, a book that is not open to this member, or no is_note.
  auto other = form;
  other[1].content = "2";
  EXPECT_EQ(client->postForm("/api/v1/books/update", other).status, 403);
  auto locked = form;
  locked[2].content = "3";
  EXPECT_EQ(client->postForm("/api/v1/books/update", locked).status, 403);
  auto missing = form;
  missing.erase(missing.begin() + 3);
  auto refused = client->postForm("/api/v1/books/update", missing);
  EXPECT_EQ(refused.status, 422);
  EXPECT_TRUE(refused.json()["errors"].contains("is_note"));
}

}  // namespace
}  // namespace talvo::fake_backend::testing
