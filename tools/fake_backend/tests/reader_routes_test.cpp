/*
 * Drives the fake backend's reader routes over HTTPS: manifest, head, source download, notes,
 * failure reports and the restore control. The fixture tests sign in first, then read or change
 * the same server state over HTTP through `client` or directly through `backend`, and compare the
 * two views. The tests of scripted replies use their own httplib clients with a one-second read
 * limit, because there it matters which bytes arrive and whether the exchange finished. The macro
 * has to be set before httplib.h is included, since that header declares SSLClient only with it.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include "backend_client.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/reader_state.h"

namespace talvo::fake_backend::testing {
namespace {

using ReaderRoutesTest = BackendTest;

constexpr const char* kBook1 = "/api/v2/quillary/books/1";

// If-Match carries a quoted entity tag, so the digest is wrapped in double quotes here; the source
// route answers 412 to the bare digest.
std::vector<std::pair<std::string, std::string>> ifMatch(const std::string& sha) {
  return {{"If-Match", "\"" + sha + "\""}};
}

TEST(ReaderNamespace, DigestMatchesTheGolden) {
  // Pins the result for one fixed input to a literal, so a change in how the three parts are
  // combined or hashed fails here even if the rest of the program still agrees with itself.
  EXPECT_EQ(documentNamespace("book", 7, 42),
            "523498e016dcd7cbad50c7d7684574241c54a262a32ce240670cc8d04d7f7fa8");
}

TEST_F(ReaderRoutesTest, ManifestAndHeadDescribeTheMembersDocument) {
  signIn();
  Json data = client->get(kBook1).json()["data"];
  // The member id travels as a decimal string while the revision is a number, hence the conversion
  // before comparing.
  EXPECT_EQ(data["member_id"], std::to_string(demo::kMemberId));
  EXPECT_EQ(data["document_id"], "book:1");
  EXPECT_EQ(data["revision"], 0);
  EXPECT_EQ(data["legacy_xfdf"], demoLegacyXfdf());
  EXPECT_EQ(data["legacy_sha256"], sha256Hex(demoLegacyXfdf()));
  // The download depends on the manifest: its digest opens the route, and the bytes that come back
  // must then have that digest and the announced length.
  ClientReply source = client->send("GET", std::string(kBook1) + "/source", "",
                                    ifMatch(data["source_sha256"]));
  ASSERT_EQ(source.status, 200);
  EXPECT_EQ(source.header("Content-Type"), "application/pdf");
  EXPECT_EQ(sha256Hex(source.body), data["source_sha256"]);
  EXPECT_EQ(data["source_bytes"], source.body.size());

  Json head = client->get(std::string(kBook1) + "/head").json()["data"];
  // Compared with the manifest rather than with literals, so the two routes cannot drift apart on
  // a shared field.
  for (const char* key : {"document_id", "member_id", "source_sha256", "legacy_sha256",
                          "source_bytes", "revision"})
    EXPECT_EQ(head[key], data[key]) << key;
  // Nothing has been saved at revision 0, so there is no snapshot to give a digest of.
  EXPECT_TRUE(head["snapshot_sha256"].is_null());

  // The member's own book annotations replace the shipped ones.
  backend->withState([](BackendState& s) { s.members[demo::kMemberId].bookAnnotations[1] = "<x/>"; });
  // The state was edited behind the routes, so this also shows that the manifest takes its digest
  // from the current state at each request.
  EXPECT_EQ(client->get(kBook1).json()["data"]["legacy_sha256"], sha256Hex("<x/>"));
}

TEST_F(ReaderRoutesTest, RefusesLockedMissingAndNonObjectDocuments) {
  signIn();
  // Zero stands for "none found yet": the loop keeps the first locked book it meets and passes
  // over later ones. The assertion after it stops the test if the demo data has no locked book,
  // since the paths below would then name book 0.
  int locked = 0;
  backend->withState([&locked](BackendState& s) {
    for (const auto& [id, book] : s.books)
      if (!locked && !s.canOpen(s.members[demo::kMemberId], book)) locked = id;
  });
  ASSERT_NE(locked, 0);
  const std::string lockedPath = "/quillary/books/" + std::to_string(locked);
  // A book that exists but is locked answers 403 on each of these routes, while an id that does
  // not exist answers 404, so a client can tell the two apart.
  EXPECT_EQ(client->get("/api/v2" + lockedPath).status, 403);
  EXPECT_EQ(client->get("/api/v2" + lockedPath + "/head").status, 403);
  EXPECT_EQ(client->get("/api/v2" + lockedPath + "/source").status, 403);
  EXPECT_EQ(client->get("/api/v3" + lockedPath).status, 403);
  EXPECT_EQ(client->get("/api/v2/quillary/books/999").status, 404);
  EXPECT_EQ(client->get("/api/v2/quillary/notes/999").status, 404);
  // Book 1 exists and opens on version 2, yet version 3 answers 404 under this fixture. The server
  // that CurrentServerTest starts with keepsObjects set does serve it there.
  EXPECT_EQ(client->get("/api/v3/quillary/books/1").status, 404);
  EXPECT_EQ(client->get("/api/v3/quillary/books/1/head").status, 404);
  // Comes last, because the checks above need the session.
  client->setToken("");
  EXPECT_EQ(client->get(kBook1).status, 401);
}

TEST_F(ReaderRoutesTest, SourceNeedsTheCurrentHashInIfMatch) {
  signIn();
  const std::string sha = client->get(kBook1).json()["data"]["source_sha256"];
  const std::string path = std::string(kBook1) + "/source";
  // Leaving the header out is refused like a wrong digest; the route does not fall back to sending
  // the file unconditionally.
  EXPECT_EQ(client->get(path).status, 412);
  EXPECT_EQ(client->send("GET", path, "", {{"If-Match", sha}}).status, 412);  // unquoted
  const ClientReply whole = client->send("GET", path, "", ifMatch(sha));
  ASSERT_EQ(whole.status, 200);
  // The cases below cut the body at offsets up to 10, so a shorter file would make their expected
  // values meaningless or make substr throw.
  ASSERT_GT(whole.body.size(), 20u);
  const std::string size = std::to_string(whole.body.size());
  // Range ends are inclusive, so the last offset is the size minus one. For a file of 1000 bytes,
  // "bytes=10-" would give "bytes 10-999/1000" and 990 bytes.
  const std::string last = std::to_string(whole.body.size() - 1);
  // One range, as an interrupted download asks for the rest; other forms get the whole file.
  const struct {
    // An end beyond the file is cut to the last byte. A start equal to the size leaves nothing to
    // send and gives 416 with the size alone. Several ranges, or a suffix such as "bytes=-5", are
    // ignored and give the whole file with 200 and no Content-Range.
    std::string range;
    int status;
    std::string body;
    std::string contentRange;
  } cases[] = {
      {"bytes=10-", 206, whole.body.substr(10), "bytes 10-" + last + "/" + size},
      {"bytes=0-9", 206, whole.body.substr(0, 10), "bytes 0-9/" + size},
      {"bytes=5-" + std::to_string(whole.body.size() + 50), 206, whole.body.substr(5),
       "bytes 5-" + last + "/" + size},
      {"bytes=" + size + "-", 416, "", "bytes */" + size},
      {"bytes=0-3,8-9", 200, whole.body, ""},
      {"bytes=-5", 200, whole.body, ""},
  };
  for (const auto& c : cases) {
    auto headers = ifMatch(sha);
    headers.emplace_back("Range", c.range);
    const ClientReply reply = client->send("GET", path, "", headers);
    EXPECT_EQ(reply.status, c.status) << c.range;
    // The body of a 416 is left unchecked, so the empty string in that row is not an expectation.
    if (c.status != 416) EXPECT_EQ(reply.body, c.body) << c.range;
    EXPECT_EQ(reply.header("Content-Range"), c.contentRange) << c.range;
  }
  // A range of a file that changed is refused as the whole file is.
  auto stale = ifMatch(std::string(64, 'a'));
  // The range itself would be fine; the 412 shows that the digest is judged before the range, so a
  // resumed download cannot join pieces of two different files.
  stale.emplace_back("Range", "bytes=10-");
  EXPECT_EQ(client->send("GET", path, "", stale).status, 412);

  // Swaps the file under the same document. The digest read at the start stops working at once,
  // and only the digest of the new bytes opens the route.
  backend->replaceReaderSource("book", 1, demo::kMemberId, "%PDF-1.4 moved");
  EXPECT_EQ(backend->readerState("book", 1, demo::kMemberId)["source_sha256"],
            sha256Hex("%PDF-1.4 moved"));
  EXPECT_EQ(client->send("GET", path, "", ifMatch(sha)).status, 412);
  EXPECT_EQ(client->send("GET", path, "", ifMatch(sha256Hex("%PDF-1.4 moved"))).body,
            "%PDF-1.4 moved");
}

TEST_F(ReaderRoutesTest, TheRestoreControlPutsNotesBackOnlyToARevisionTheyHad) {
  signIn();
  // Document id and member stay fixed, so the status depends only on the kind and the revision
  // passed in.
  const auto restore = [this](const std::string& kind, int revision) {
    return client->post("/__control/reader/restore",
                        Json{{"kind", kind}, {"id", 1}, {"member_id", demo::kMemberId}, {"revision", revision}})
        .status;
  };
  // A revision the document never reached is 404 and an unknown kind is 422. Revision 0 can be
  // restored although nothing was saved, because it is where each document starts.
  EXPECT_EQ(restore("book", 1000), 404);
  EXPECT_EQ(restore("shelf", 0), 422);
  EXPECT_EQ(restore("book", 0), 200);
  EXPECT_EQ(backend->readerState("book", 1, demo::kMemberId)["revision"], 0);
}

TEST_F(ReaderRoutesTest, CreatedNotesAreDocumentsAndReportsAreKept) {
  signIn();
  ClientReply created = client->post("/api/v2/quillary/notes", Json::object());
  ASSERT_EQ(created.status, 200);
  Json note = created.json()["data"];
  EXPECT_EQ(note["member_id"], std::to_string(demo::kMemberId));
  // The server chooses the id, so the path of the new document is built from the reply.
  const int id = note["id"];
  EXPECT_EQ(client->get("/api/v2/quillary/notes/" + std::to_string(id)).json()["data"]["document_id"],
            "note:" + std::to_string(id));
  // Untitled, as the app's own record of it is: the app gives it one name everywhere.
  backend->withState([id](BackendState& s) { EXPECT_EQ(s.notes.at(id).title, ""); });

  // A report without a reason must leave nothing behind: of the two posts only the second is
  // stored, hence exactly one report below.
  EXPECT_EQ(client->post("/api/v2/quillary/failures", Json::object()).status, 422);
  EXPECT_EQ(client->post("/api/v2/quillary/failures", Json{{"reason", "x"}}).status, 200);
  backend->withState(
      [](BackendState& s) { EXPECT_EQ(s.reader.failureReports.size(), 1u); });
}

// A renamed notebook keeps its file: the reader checks the file's digest and would take a new
// one for a changed book.
TEST_F(ReaderRoutesTest, ARenamedNotebookKeepsItsFile) {
  signIn();
  const int id = client->post("/api/v2/quillary/notes", Json::object()).json()["data"]["id"];
  const std::string manifest = "/api/v2/quillary/notes/" + std::to_string(id);
  const std::string pdf = "/media/notes/" + std::to_string(id) + ".pdf";
  // Captured once, before the first rename. Both rounds compare with this state and not with the
  // previous round, so a change in either rename shows.
  const Json before = client->get(manifest).json()["data"];
  const std::string file = client->get(pdf).body;
  // Two titles, because the first rename starts from an untitled notebook and the second from one
  // that has a title.
  for (const char* title : {"Organic revision", "Second name"}) {
    ClientReply renamed = client->post("/api/v1/notes/" + std::to_string(id) + "/metadata",
                                       Json{{"title", title}});
    ASSERT_EQ(renamed.status, 200);
    EXPECT_EQ(renamed.json()["data"]["title"], title);
    const Json after = client->get(manifest).json()["data"];
    EXPECT_EQ(after["source_sha256"], before["source_sha256"]) << title;
    EXPECT_EQ(after["source_bytes"], before["source_bytes"]) << title;
    EXPECT_EQ(client->get(pdf).body, file) << title;
  }
}

// A client with short limits, to see exactly what bytes arrive.
struct Received {
  // Stays -1 if the connection ends before any response headers arrive.
  int status = -1;
  std::string body;
  std::string contentLength;
  std::string transferEncoding;
  // Says whether httplib saw the exchange finish; `body` can hold bytes even when this is false.
  bool complete = false;
};

// Collects headers and body in callbacks as they arrive, so they survive a transfer that ends in
// an error.
Received fetch(const FakeBackend& backend, const std::string& token, const std::string& path) {
  httplib::SSLClient client("127.0.0.1", backend.port());
  client.set_ca_cert_path(FakeBackend::testCaFile().c_str());
  client.enable_server_certificate_verification(true);
  // In seconds. A stalled reply ends the call after this wait instead of holding up the test.
  client.set_read_timeout(1);
  // Together with "identity" below, this keeps the body at the bytes sent, so lengths can be
  // compared exactly.
  client.set_decompress(false);
  Received out;
  httplib::Headers headers{{"Authorization", "Bearer " + token}, {"Accept-Encoding", "identity"}};
  auto result = client.Get(
      path.c_str(), headers,
      [&out](const httplib::Response& response) {
        out.status = response.status;
        out.contentLength = response.get_header_value("Content-Length");
        out.transferEncoding = response.get_header_value("Transfer-Encoding");
        // Returning false here or in the receiver below would cancel the transfer and look like a
        // failure of the server.
        return true;
      },
      [&out](const char* data, size_t length) {
        out.body.append(data, length);
        return true;
      });
  out.complete = bool(result);
  return out;
}

TEST_F(ReaderRoutesTest, ScriptsShapeHowTheReplyBytesGoOut) {
  const std::string token = signIn();
  const std::string route = "GET /api/v2/quillary/books/{id}/head";
  const std::string path = std::string(kBook1) + "/head";
  const std::string body(40000, 'b');
  // Starts each time from a fresh 200 script with the long body, applies one change, installs it
  // and fetches once. The newest script for a route takes the place of the one before, so nothing
  // is cleared in between.
  auto script = [&](auto change) {
    ScriptedFailure f;
    f.status = 200;
    f.body = body;
    change(f);
    backend->scriptFailure(route, f);
    return fetch(*backend, token, path);
  };

  // A chunked reply carries no Content-Length; its closing chunk marks the end, so the client can
  // still tell that it is complete.
  Received chunked = script([](ScriptedFailure& f) { f.chunked = true; });
  EXPECT_TRUE(chunked.complete);
  EXPECT_EQ(chunked.transferEncoding, "chunked");
  EXPECT_EQ(chunked.contentLength, "");
  EXPECT_EQ(chunked.body, body);

  // Announces 10000 bytes more than the body has, so all 40000 arrive and the client still counts
  // the transfer as unfinished.
  Received announced = script([](ScriptedFailure& f) { f.contentLength = 50000; });
  EXPECT_EQ(announced.contentLength, "50000");
  EXPECT_FALSE(announced.complete);
  EXPECT_EQ(announced.body, body);

  // The headers describe the full 40000 bytes, but the connection ends after the first 100.
  Received dropped = script([](ScriptedFailure& f) { f.dropAfterBytes = 100; });
  EXPECT_EQ(dropped.status, 200);
  EXPECT_EQ(dropped.contentLength, "40000");
  EXPECT_FALSE(dropped.complete);
  EXPECT_EQ(dropped.body, body.substr(0, 100));

  // Zero means that the headers go out and then no byte of the body; the read limit in fetch()
  // ends the wait.
  Received stalled = script([](ScriptedFailure& f) { f.stallAfterBytes = 0; });
  EXPECT_EQ(stalled.status, 200);
  EXPECT_FALSE(stalled.complete);
  EXPECT_TRUE(stalled.body.empty());

  // From the third matching request on.
  backend->clearFailures();
  // Counting starts when the script is installed, so the fetches above do not matter: requests 1
  // and 2 get the normal answer, 3 and 4 get 503.
  ScriptedFailure later;
  later.status = 503;
  later.fromRequest = 3;
  backend->scriptFailure(route, later);
  EXPECT_EQ(client->get(path).status, 200);
  EXPECT_EQ(client->get(path).status, 200);
  EXPECT_EQ(client->get(path).status, 503);
  EXPECT_EQ(client->get(path).status, 503);
}

TEST_F(ReaderRoutesTest, ApplyThenStallKeepsTheWriteAndWithholdsTheReply) {
  const std::string token = signIn();
  ScriptedFailure withheld;
  // The note is created as usual and only the reply is held back.
  withheld.applyThenStall = true;
  withheld.times = 1;
  backend->scriptFailure("POST /api/v2/quillary/notes", withheld);
  // Only the difference counts, so the test does not depend on how many notes the demo data holds.
  size_t before = 0;
  backend->withState([&before](BackendState& s) { before = s.notes.size(); });
  // A separate client with a one-second limit, since no reply will come.
  httplib::SSLClient raw("127.0.0.1", backend->port());
  raw.set_ca_cert_path(FakeBackend::testCaFile().c_str());
  raw.enable_server_certificate_verification(true);
  raw.set_read_timeout(1);
  auto result = raw.Post("/api/v2/quillary/notes", {{"Authorization", "Bearer " + token}}, "{}",
                         "application/json");
  // The client sees a failure although the write took effect, which is the case a client has to
  // allow for before it sends a write again.
  EXPECT_FALSE(result);
  backend->withState([before](BackendState& s) { EXPECT_EQ(s.notes.size(), before + 1); });
}

TEST(ReaderScripts, ReadAndWriteTheirJsonForm) {
  auto script = ScriptedFailure::fromJson(
      Json{{"chunked", true}, {"content_length", 9}, {"stall_after_bytes", 3},
           {"drop_after_bytes", 4}, {"from_request", 2}, {"apply_then_stall", true}});
  ASSERT_TRUE(script);
  // Compares the JSON forms, so a field that is lost or altered on the way back in shows up here.
  EXPECT_EQ(ScriptedFailure::fromJson(script->toJson())->toJson(), script->toJson());
  EXPECT_EQ(script->contentLength, 9);
  EXPECT_EQ(script->fromRequest, 2);
  // Requests are counted from 1, so 0 names none, and a byte count cannot be negative. fromJson
  // answers both with a result that tests false and does not throw.
  EXPECT_FALSE(ScriptedFailure::fromJson(Json{{"stall_after_bytes", -1}}));
  EXPECT_FALSE(ScriptedFailure::fromJson(Json{{"from_request", 0}}));
}

}  // namespace
}  // namespace talvo::fake_backend::testing
