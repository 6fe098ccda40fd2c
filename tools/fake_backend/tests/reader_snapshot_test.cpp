/*
 * Checks how annotation snapshots are encoded, saved, listed and carried over from whole archives
 * on version 2 to objects on version 3. archiveOn() builds the bytes, and save() wraps them with
 * the base revision, an operation id and the two hashes that SetUp() read from the manifest. The
 * tests then compare status codes and what later manifests, heads and revision lists return.
 * CurrentServerTest runs against a server started with keepsObjects, where a document's road
 * decides whether version 3 answers for it.
 */
#include "backend_client.h"
#include "fake_backend/reader_state.h"

namespace talvo::fake_backend::testing {
namespace {

// An annotation archive laid out by hand: magic, version, the source hash, a body, and the
// SHA-256 trailer of everything before it.
std::string archiveOn(const std::string& sourceSha, const std::string& body,
                      const std::string& magic = "QLRYANNO") {
  // The explicit length 4 matters: the version holds zero bytes, and a string built from the bare
  // literal would stop after the first byte. Magic, version and hash come to 8 + 4 + 64 = 76
  // bytes.
  std::string archive = magic + std::string("\x02\x00\x00\x00", 4) + sourceSha + body;
  // Pads short archives to 84 bytes before the trailer. With an empty body, 76 bytes gain 8 zeros,
  // and the 64-digit trailer brings the total to 148; "first notes" has 11 bytes and needs no
  // padding.
  if (archive.size() < 84) archive += std::string(84 - archive.size(), '\0');
  return archive + sha256Hex(archive);
}

class ReaderSnapshotTest : public BackendTest {
 protected:
  void SetUp() override {
    // Signing in and reading the manifest need the backend and the client, so the base set-up goes
    // first.
    BackendTest::SetUp();
    signIn();
    Json data = client->get(kBook).json()["data"];
    source = data["source_sha256"];
    legacy = data["legacy_sha256"];
  }

  // An empty sourceSha means the book's current digest. The digest claimed in the request is
  // separate from the one inside the archive, so a test can make the two disagree.
  ClientReply save(int base, const std::string& operation, const std::string& archive,
                   const std::string& sourceSha = "") {
    Json body{{"base_revision", base},
              {"operation_id", operation},
              {"source_sha256", sourceSha.empty() ? source : sourceSha},
              {"legacy_sha256", legacy},
              {"format", "quillary-document-v1"},
              {"snapshot_base64", base64Encode(archive)}};
    return client->send("PUT", std::string(kBook) + "/snapshot", body.dump(), {});
  }
  static std::string operation(int n) {
    // Room for 36 characters and the terminator: 8 hex digits plus the fixed 28. operation(100)
    // starts with 00000064, and the same number gives the same id again, which is what a resend
    // needs.
    char id[37];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", n);
    return id;
  }

  static constexpr const char* kBook = "/api/v2/quillary/books/1";
  // Read once in SetUp(), so they hold only as long as a test leaves the book's file and its older
  // annotations alone.
  std::string source, legacy;
};

TEST(ReaderBase64, RoundTripsAndRefusesLooseForms) {
  // Lengths 0 to 3 cover each padding case. The last sample holds a zero byte and a byte above
  // 127, so its length is given explicitly.
  for (const std::string& bytes : std::vector<std::string>{"", "a", "ab", "abc", std::string("\xff\x00\x10", 3)})
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
  // In order: padding left out, too much padding, data after padding, two encodings joined, a
  // space inside, and the URL alphabet.
  for (const char* bad : {"YQ", "Y===", "YQ=a", "YQ==YQ==", "Y Q=", "YQ-_"})
    EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST_F(ReaderSnapshotTest, SavesOnTheHeadOnlyAndAnswersAResendWithItsReceipt) {
  const std::string first = archiveOn(source, "first notes");
  ClientReply saved = save(0, operation(1), first);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Compares the whole object, so an additional field in the receipt would fail too.
  EXPECT_EQ(saved.json()["data"], (Json{{"snapshot_sha256", sha256Hex(first)}, {"revision", 1}}));

  Json manifest = client->get(kBook).json()["data"];
  EXPECT_EQ(manifest["revision"], 1);
  // The manifest returns the archive byte for byte, while the head below gives only its digest.
  EXPECT_EQ(base64Decode(manifest["snapshot_base64"]), first);
  EXPECT_EQ(manifest["snapshot_source_sha256"], source);
  EXPECT_EQ(client->get(std::string(kBook) + "/head").json()["data"]["snapshot_sha256"],
            sha256Hex(first));

  // By now the head is at revision 1, so base 0 is stale in all three calls. The first still
  // succeeds, because a known operation id with the same content gets its earlier receipt before
  // the base is judged.
  EXPECT_EQ(save(0, operation(1), first).body, saved.body);         // a resend
  EXPECT_EQ(save(0, operation(1), archiveOn(source, "x")).status, 409);  // the id reused
  EXPECT_EQ(save(0, operation(2), archiveOn(source, "late")).status, 409);  // stale base

  // In the first case claim and archive agree on a digest that is not the current one, which is
  // 412. The others claim the right source but send an unacceptable archive, which is 422; "short"
  // cuts 148 bytes to 100.
  struct Case {
    const char* name;
    std::string archive;
    std::string sourceSha;
    int status;
  } cases[] = {
      {"moved source", archiveOn(std::string(64, 'a'), "n"), std::string(64, 'a'), 412},
      {"bad magic", archiveOn(source, "n", "QLRYXXXX"), "", 422},
      {"archive on another source", archiveOn(std::string(64, 'b'), "n"), "", 422},
      {"short", archiveOn(source, "").substr(0, 100), "", 422},
  };
  for (const Case& c : cases) {
    std::string archive = c.archive;
    // Base 1 is the current revision, so none of these refusals can come from a stale base.
    EXPECT_EQ(save(1, operation(3), archive, c.sourceSha).status, c.status) << c.name;
  }
  std::string broken = archiveOn(source, "trailer");
  // Changes one digit of the trailer to one that is sure to differ, so the checksum is the only
  // thing wrong.
  broken.back() = broken.back() == '0' ? '1' : '0';
  EXPECT_EQ(save(1, operation(4), broken).status, 422);
  // None of the refused saves moved the head.
  EXPECT_EQ(client->get(kBook).json()["data"]["revision"], 1);
}

TEST_F(ReaderSnapshotTest, HistoryPagesByTwentyAndOneRevisionNeedsTheCurrentHashes) {
  // Save n goes on base n and creates revision n + 1, so revision 5 holds "v4". 22 saves fill one
  // page of 20 and leave 2 for the next.
  for (int n = 0; n < 22; ++n)
    ASSERT_EQ(save(n, operation(100 + n), archiveOn(source, "v" + std::to_string(n))).status, 200);
  Json page = client->get(std::string(kBook) + "/revisions").json()["data"];
  ASSERT_EQ(page["revisions"].size(), 20u);
  EXPECT_EQ(page["revisions"][0]["revision"], 22);
  EXPECT_EQ(page["revisions"][19]["revision"], 3);
  // The cursor is the last revision already shown and the bound excludes it: revisions 22 to 3
  // come first, then before_revision=3 gives 2 and 1. A null cursor ends the paging.
  EXPECT_EQ(page["next_before_revision"], 3);
  Json last = client->get(std::string(kBook) + "/revisions?before_revision=3").json()["data"];
  ASSERT_EQ(last["revisions"].size(), 2u);
  EXPECT_EQ(last["revisions"][1]["revision"], 1);
  EXPECT_TRUE(last["next_before_revision"].is_null());

  const std::string path = std::string(kBook) + "/revisions/5";
  std::vector<std::pair<std::string, std::string>> current{
      {"If-Match", "\"" + source + "\""}, {"X-Quillary-Legacy-SHA256", legacy}};
  Json one = client->send("GET", path, "", current).json()["data"];
  EXPECT_EQ(one["revision"], 5);
  EXPECT_EQ(base64Decode(one["snapshot_base64"]), archiveOn(source, "v4"));
  // Without the legacy hash the request is refused, even though the source hash is right.
  EXPECT_EQ(client->send("GET", path, "", {{"If-Match", "\"" + source + "\""}}).status, 412);
  // With both hashes right, a revision that was never made is 404.
  EXPECT_EQ(client->send("GET", std::string(kBook) + "/revisions/99", "", current).status, 404);
}

// The demo server as the program runs it: it keeps objects, and each demo book is on the road
// the demo data gives it.
class CurrentServerTest : public BackendTest {
 protected:
  void SetUp() override {
    // Builds its own server instead of calling BackendTest::SetUp(), because the options are
    // handed over at construction. The inherited `backend` and `client` are filled, so signIn()
    // works as in the other fixtures.
    FakeBackend::Options options;
    options.keepsObjects = true;
    backend = std::make_unique<FakeBackend>(options);
    backend->start();
    client = std::make_unique<BackendClient>(*backend);
    signIn();
  }
  static std::string v3(const std::string& what) { return "/api/v3/quillary/" + what; }
  static std::string v2(const std::string& what) { return "/api/v2/quillary/" + what; }
};

TEST_F(CurrentServerTest, BooksAndNotebooksAreServedOnTheirRoads) {
  struct Case {
    const char* document;
    bool objects;
  };
  // The free book and every notebook keep objects; the atlas stays on an older server; the
  // workbook keeps whole archives until its member saved one.
  for (const Case& c : {Case{"books/1", true}, Case{"notes/1", true}, Case{"notes/2", true},
                        Case{"books/4", true}, Case{"books/7", false}, Case{"books/2", false}}) {
    ClientReply manifest = client->get(v3(c.document));
    ClientReply head = client->get(v3(c.document) + "/head");
    // 404 here means that the document is not on the object road, not that it is missing: version
    // 2 serves each one below.
    EXPECT_EQ(manifest.status, c.objects ? 200 : 404) << c.document;
    EXPECT_EQ(head.status, c.objects ? 200 : 404) << c.document;
    if (c.objects) {
      EXPECT_EQ(manifest.json()["data"]["format"], "quillary-objects-v1") << c.document;
      EXPECT_TRUE(manifest.json()["data"]["object_root"].is_null()) << c.document;
    }
    // Older clients still read every document on version 2.
    EXPECT_EQ(client->get(v2(c.document)).status, 200) << c.document;
  }
}

TEST_F(CurrentServerTest, AWorkbookWrittenAsWholeArchivesOffersItsArchiveOnTheNextObjectOpening) {
  Json data = client->get(v2("books/2")).json()["data"];
  const std::string source = data["source_sha256"];
  const std::string archive = archiveOn(source, "written before the server kept objects");
  // Kept as a variable because the atlas save further down reuses it with new hashes, archive and
  // operation id.
  Json body{{"base_revision", 0},
            {"operation_id", "00000001-0000-4000-8000-000000000000"},
            {"source_sha256", source},
            {"legacy_sha256", data["legacy_sha256"]},
            {"format", "quillary-document-v1"},
            {"snapshot_base64", base64Encode(archive)}};
  ASSERT_EQ(client->send("PUT", v2("books/2/snapshot"), body.dump(), {}).status, 200);
  // The head a session polls stays on whole archives until the book is opened again.
  EXPECT_EQ(client->get(v3("books/2/head")).status, 404);

  // This read changes the server: opening the manifest moves the book to the object road. The head
  // therefore has to be checked before it for the 404 and after it for the new form.
  ClientReply manifest = client->get(v3("books/2"));
  ASSERT_EQ(manifest.status, 200) << manifest.body;
  Json promoted = manifest.json()["data"];
  EXPECT_EQ(promoted["format"], "quillary-objects-v1");
  EXPECT_EQ(promoted["revision"], 1);
  // The revision number carries on, and the old archive comes in place of an object root, so the
  // notes saved earlier can still be read.
  EXPECT_EQ(base64Decode(promoted["snapshot_base64"]), archive);
  EXPECT_FALSE(promoted.contains("object_root"));
  Json head = client->get(v3("books/2/head")).json()["data"];
  EXPECT_EQ(head["head"]["revision"], 1);
  // No objects have been saved yet, so the head has a revision but no root.
  EXPECT_TRUE(head["head"]["root"].is_null());
  // The book on an older server never moves.
  Json atlas = client->get(v2("books/7")).json()["data"];
  // base_revision stays 0, which fits because the atlas has no saves either. Its save succeeds
  // just as the workbook's did, yet version 3 still answers 404 afterwards.
  body["source_sha256"] = atlas["source_sha256"];
  body["legacy_sha256"] = atlas["legacy_sha256"];
  body["snapshot_base64"] = base64Encode(archiveOn(atlas["source_sha256"], "atlas"));
  body["operation_id"] = "00000002-0000-4000-8000-000000000000";
  ASSERT_EQ(client->send("PUT", v2("books/7/snapshot"), body.dump(), {}).status, 200);
  EXPECT_EQ(client->get(v3("books/7")).status, 404);
}

}  // namespace
}  // namespace talvo::fake_backend::testing
