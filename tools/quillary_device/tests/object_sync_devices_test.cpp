// Sync end to end: device programs with the real engine, the reader repository, the object
// transport and the reader's sync adapters against the fake backend. What reaches the server
// and in which order, two devices drawing from one head in object and whole-archive mode, the
// history and its downloads, and devices killed mid-upload.

#include "device_fixture.h"

#include "fake_backend/reader_objects.h"
#include "fake_backend/reader_state.h"
#include "fake_backend/scripted_failure.h"

#include <map>
#include <set>

namespace quillary_device::testing {
namespace {

using talvo::Json;
using talvo::fake_backend::ObjectRef;

constexpr int kMember = talvo::fake_backend::demo::kMemberId;

std::string putRoute(int) { return "PUT /api/v3/quillary/books/{id}/uploads/{lease}/objects/{sha256}"; }
const std::string kCommitRoute = "POST /api/v3/quillary/books/{id}/uploads/{lease}/commit";
const std::string kBeginRoute = "POST /api/v3/quillary/books/{id}/uploads";
const std::string kContainsRoute = "POST /api/v3/quillary/books/{id}/uploads/{lease}/contains";
const std::string kFetchRoute = "GET /api/v3/quillary/books/{id}/objects/{sha256}";

class ObjectSyncDevicesTest : public DeviceTest {
 protected:
  // The server's copy of the book: its stored objects and revisions.
  struct ServerBook {
    std::map<std::string, std::string> objects;
    std::vector<talvo::fake_backend::ArchiveRevision> revisions;
    talvo::fake_backend::ObjectScope scope;
  };

  ServerBook server(int book) {
    ServerBook out;
    backend().withState([&](talvo::fake_backend::BackendState& s) {
      const auto& overrides = s.reader.overrides[{"book", book, kMember}];
      out.objects = overrides.objects;
      out.revisions = overrides.revisions;
    });
    return out;
  }

  // Routes and bodies of the requests the server answered since the last clear, in order.
  std::vector<talvo::fake_backend::LoggedRequest> log() const { return backend().requestLog(); }

  static std::vector<std::string> putAddresses(const std::vector<talvo::fake_backend::LoggedRequest>& log) {
    std::vector<std::string> out;
    for (const auto& entry : log) {
      if (entry.method == "PUT") out.push_back(entry.path.substr(entry.path.rfind('/') + 1));
    }
    return out;
  }

  static std::size_t countRoute(const std::vector<talvo::fake_backend::LoggedRequest>& log,
                                const std::string& route) {
    std::size_t n = 0;
    for (const auto& entry : log) n += entry.route == route ? 1 : 0;
    return n;
  }

  static std::string operationOf(const talvo::fake_backend::LoggedRequest& entry) {
    return talvo::parseJson(entry.body).value("operation_id", std::string());
  }

  static std::optional<std::string> lastOperation(const std::vector<talvo::fake_backend::LoggedRequest>& log,
                                                  const std::string& route) {
    std::optional<std::string> out;
    for (const auto& entry : log) {
      if (entry.route == route) out = operationOf(entry);
    }
    return out;
  }

  // The children of one stored object.
  static std::vector<std::string> childrenOf(const ServerBook& book, const std::string& sha) {
    std::vector<std::string> out;
    const std::string& bytes = book.objects.at(sha);
    // The child count at 205 (at most 128), then 69-byte records from 213: kind, length, digest.
    const uint32_t children = uint32_t(uint8_t(bytes[205])) | uint32_t(uint8_t(bytes[206])) << 8;
    for (uint32_t i = 0; i < children; ++i) out.push_back(bytes.substr(213 + 69 * i + 5, 64));
    return out;
  }

  // Whether the server holds the whole tree under `root`.
  static bool complete(const ServerBook& book, const Json& root) {
    std::set<std::string> seen;
    std::function<bool(const std::string&)> walk = [&](const std::string& sha) {
      if (!seen.insert(sha).second) return true;
      if (!book.objects.count(sha)) return false;
      for (const std::string& child : childrenOf(book, sha)) {
        if (!walk(child)) return false;
      }
      return true;
    };
    return walk(root["sha256"].get<std::string>());
  }

  static void expectOk(const Json& reply) { EXPECT_TRUE(reply.value("ok", false)) << reply.dump(); }

  std::unique_ptr<DeviceProcess> started(const QString& name, int book) {
    auto made = device(name, book);
    EXPECT_TRUE(made->start());
    return made;
  }

  // A device that drew a stroke and was killed during its sync, after the server had applied
  // `route` but before its reply went out (`applied` tells when the server got that far).
  std::unique_ptr<DeviceProcess> killedAfterApplied(int book, const std::string& route,
                                                    const std::function<bool()>& applied) {
    auto tablet = started("tablet", book);
    expectOk(tablet->send("open"));
    expectOk(tablet->send("stroke 0.3"));
    backend().clearRequestLog();
    talvo::fake_backend::ScriptedFailure withheld;
    withheld.applyThenStall = true;
    withheld.times = 1;
    backend().scriptFailure(route, withheld);
    tablet->post("sync");
    EXPECT_TRUE(talvo::testing::pumpUntil(applied, std::chrono::seconds(60)));
    tablet->kill();
    backend().clearFailures();
    return tablet;
  }
};

TEST_F(ObjectSyncDevicesTest, ATreeReachesTheServerChildrenFirstAndThenOnlyWhatIsNew) {
  const int book = objectBook();
  auto tablet = started("tablet", book);
  expectOk(tablet->send("open"));
  expectOk(tablet->send("stroke 0.2"));
  backend().clearRequestLog();
  const Json first = tablet->send("sync");
  expectOk(first);
  const auto firstLog = log();
  const ServerBook afterFirst = server(book);
  ASSERT_EQ(afterFirst.revisions.size(), 1u);
  EXPECT_EQ(afterFirst.revisions.back().root->sha256, first["root"]["sha256"]);

  // Every object put after its children; the root last, then the commit.
  const std::vector<std::string> puts = putAddresses(firstLog);
  ASSERT_FALSE(puts.empty());
  EXPECT_EQ(puts.back(), first["root"]["sha256"].get<std::string>());
  std::set<std::string> stored;
  for (const std::string& sha : puts) {
    for (const std::string& child : childrenOf(afterFirst, sha)) EXPECT_TRUE(stored.count(child)) << sha;
    EXPECT_TRUE(stored.insert(sha).second) << "put twice: " << sha;
  }
  EXPECT_EQ(stored.size(), afterFirst.objects.size());
  EXPECT_EQ(firstLog.back().route, kCommitRoute);
  EXPECT_EQ(countRoute(firstLog, kBeginRoute), 1u);

  // One more stroke: only new objects are put, and an untouched child the server took in the
  // last sync is not asked about again.
  expectOk(tablet->send("stroke 0.6"));
  backend().clearRequestLog();
  const Json second = tablet->send("sync");
  expectOk(second);
  const auto secondLog = log();
  const ServerBook afterSecond = server(book);
  ASSERT_EQ(afterSecond.revisions.size(), 2u);
  const std::vector<std::string> newPuts = putAddresses(secondLog);
  ASSERT_FALSE(newPuts.empty());
  EXPECT_EQ(newPuts.back(), second["root"]["sha256"].get<std::string>());
  std::set<std::string> untouched;
  for (const std::string& sha : newPuts) {
    EXPECT_FALSE(stored.count(sha)) << "put again: " << sha;
    for (const std::string& child : childrenOf(afterSecond, sha)) {
      if (stored.count(child)) untouched.insert(child);
    }
  }
  EXPECT_FALSE(untouched.empty());
  // One contains per new object, once however many parents name it: the root and each new
  // child; untouched children and their own children are never asked about.
  std::map<std::string, int> asked;
  for (const auto& entry : secondLog) {
    if (entry.route == kContainsRoute) ++asked[talvo::parseJson(entry.body)["reference"]["sha256"]];
  }
  std::map<std::string, int> expected{{second["root"]["sha256"].get<std::string>(), 1}};
  for (const std::string& sha : std::set<std::string>(newPuts.begin(), newPuts.end())) {
    for (const std::string& child : childrenOf(afterSecond, sha))
      if (!stored.count(child)) expected[child] = 1;
  }
  EXPECT_EQ(asked, expected);
  for (const std::string& sha : untouched) EXPECT_EQ(asked.count(sha), 0u) << sha;
  // Nothing new: nothing is sent beyond the head.
  backend().clearRequestLog();
  expectOk(tablet->send("sync"));
  EXPECT_TRUE(putAddresses(log()).empty());
  EXPECT_EQ(countRoute(log(), kBeginRoute), 0u);
  ASSERT_TRUE(tablet->quit());
}

TEST_F(ObjectSyncDevicesTest, TwoDevicesFromOneHeadMeetTheConflictInTurn) {
  const int book = objectBook();
  auto tablet = started("tablet", book);
  auto laptop = started("laptop", book);
  expectOk(tablet->send("open"));
  expectOk(laptop->send("open"));
  expectOk(tablet->send("stroke 0.2"));
  expectOk(laptop->send("stroke 0.7"));

  const Json tabletSync = tablet->send("sync");
  expectOk(tabletSync);
  const Json conflict = laptop->send("sync");
  EXPECT_FALSE(conflict.value("ok", true));
  EXPECT_EQ(conflict.value("error", std::string()), "QuillarySyncConflict");
  const Json reviewed = laptop->send("review");
  expectOk(reviewed);
  EXPECT_EQ(reviewed["head"]["revision"], 1);
  EXPECT_EQ(reviewed["head"]["snapshot"], tabletSync["root"]["sha256"]);
  backend().clearRequestLog();
  const Json kept = laptop->send("keepLocal");
  expectOk(kept);
  // The reviewed tree came down into the laptop's store before its own went up.
  EXPECT_GT(countRoute(log(), kFetchRoute), 0u);

  const ServerBook both = server(book);
  ASSERT_EQ(both.revisions.size(), 2u);
  EXPECT_EQ(both.revisions.back().root->sha256, kept["root"]["sha256"]);
  EXPECT_TRUE(complete(both, tabletSync["root"]));
  EXPECT_TRUE(complete(both, kept["root"]));

  // The first device meets the conflict in turn.
  expectOk(tablet->send("stroke 0.4"));
  const Json turn = tablet->send("sync");
  EXPECT_EQ(turn.value("error", std::string()), "QuillarySyncConflict");
  const Json theirs = tablet->send("review");
  EXPECT_EQ(theirs["head"]["snapshot"], kept["root"]["sha256"]);
  EXPECT_EQ(server(book).revisions.size(), 2u);

  // The tablet's revision stays listed, and its tree downloads on a third device through a
  // transport pinned at it; the engine validates it there.
  const Json listed = laptop->send("history");
  expectOk(listed);
  ASSERT_EQ(listed["revisions"].size(), 2u);
  EXPECT_EQ(listed["revisions"][1]["revision"], 1);
  EXPECT_EQ(listed["revisions"][1]["root"], tabletSync["root"]);
  auto desk = started("desk", book);
  const Json deskOpen = desk->send("open");
  expectOk(deskOpen);
  // Its empty store is not the server's tree: object sync opens in conflict.
  EXPECT_TRUE(deskOpen.value("conflict", false));
  EXPECT_EQ(desk->send("sync").value("error", std::string()), "QuillarySyncConflict");
  // A server object shorter than its reference fails in the transport's own check.
  talvo::fake_backend::ScriptedFailure cut;
  cut.status = 200;
  cut.body = "QLRYOBJ1";
  cut.times = 1;
  backend().scriptFailure(kFetchRoute, cut);
  EXPECT_EQ(desk->send("fetchRevision 1").value("error", std::string()),
            "FormatException: Annotation object address mismatch");
  backend().clearFailures();
  backend().clearRequestLog();
  const Json fetched = desk->send("fetchRevision 1");
  expectOk(fetched);
  EXPECT_EQ(fetched["root"], tabletSync["root"]);
  EXPECT_GT(countRoute(log(), kFetchRoute), 0u);
  backend().clearRequestLog();
  expectOk(desk->send("fetchRevision 1"));
  EXPECT_EQ(countRoute(log(), kFetchRoute), 0u);
  ASSERT_TRUE(tablet->quit());
  ASSERT_TRUE(laptop->quit());
  ASSERT_TRUE(desk->quit());
}

TEST_F(ObjectSyncDevicesTest, AKillDuringAnObjectUploadIsFinishedUnderTheSameOperation) {
  const int book = objectBook();
  auto tablet = started("tablet", book);
  expectOk(tablet->send("open"));
  expectOk(tablet->send("stroke 0.3"));
  const Json checkpoint = tablet->send("checkpoint");
  expectOk(checkpoint);
  backend().clearRequestLog();
  talvo::fake_backend::ScriptedFailure stall;
  stall.stallAfterBytes = 0;
  stall.times = 1;
  backend().scriptFailure(putRoute(book), stall);
  tablet->post("sync");
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return !putAddresses(log()).empty(); }, std::chrono::seconds(60)));
  tablet->kill();
  backend().clearFailures();
  const auto before = log();
  const auto operation = lastOperation(before, kBeginRoute);
  ASSERT_TRUE(operation);
  EXPECT_EQ(countRoute(before, kCommitRoute), 0u);
  EXPECT_TRUE(server(book).revisions.empty());

  ASSERT_TRUE(tablet->start());
  backend().clearRequestLog();
  expectOk(tablet->send("open"));
  const Json synced = tablet->send("sync");
  expectOk(synced);
  EXPECT_EQ(synced["root"], checkpoint["root"]);
  EXPECT_EQ(lastOperation(log(), kCommitRoute), operation);
  const ServerBook after = server(book);
  ASSERT_EQ(after.revisions.size(), 1u);
  EXPECT_TRUE(complete(after, checkpoint["root"]));
  ASSERT_TRUE(tablet->quit());
}

TEST_F(ObjectSyncDevicesTest, AKillAfterTheServerCommittedAdoptsTheReplayedReceipt) {
  const int book = objectBook();
  auto tablet = killedAfterApplied(book, kCommitRoute, [&] { return countRoute(log(), kCommitRoute) == 1; });
  const auto operation = lastOperation(log(), kCommitRoute);
  ASSERT_EQ(server(book).revisions.size(), 1u);

  ASSERT_TRUE(tablet->start());
  backend().clearRequestLog();
  expectOk(tablet->send("open"));
  const Json synced = tablet->send("sync");
  expectOk(synced);
  EXPECT_EQ(lastOperation(log(), kCommitRoute), operation);
  EXPECT_EQ(server(book).revisions.size(), 1u);
  // The journal now stands on that head: a new stroke commits on top without a conflict.
  expectOk(tablet->send("stroke 0.6"));
  expectOk(tablet->send("sync"));
  EXPECT_EQ(server(book).revisions.size(), 2u);
  ASSERT_TRUE(tablet->quit());
}

// Whole-archive books: a backend of their own, so no book was moved to objects before.
class WholeArchiveDevicesTest : public ObjectSyncDevicesTest {
 protected:
  int archiveBook() { return openable_.at(nextBook_++ % openable_.size()); }
  // The operation ids of the snapshot saves received, in order (the log redacts their bodies).
  static std::vector<std::string> saveOperations() {
    std::vector<std::string> out;
    const std::string suffix = "/snapshot";
    for (const auto& request : backend().rawRequests()) {
      if (request.method == "PUT" && request.path.size() > suffix.size() &&
          request.path.compare(request.path.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(talvo::parseJson(request.body).value("operation_id", std::string()));
    }
    return out;
  }
};

TEST_F(WholeArchiveDevicesTest, WholeArchiveDevicesMeetTheConflictAndNothingIsLost) {
  const int book = archiveBook();
  auto tablet = started("tablet", book);
  auto laptop = started("laptop", book);
  const Json opened = tablet->send("open");
  expectOk(opened);
  EXPECT_EQ(opened["mode"], "archive");
  expectOk(laptop->send("open"));
  expectOk(tablet->send("stroke 0.2"));
  expectOk(laptop->send("stroke 0.7"));

  const Json tabletSync = tablet->send("sync");
  expectOk(tabletSync);
  ASSERT_TRUE(tabletSync["archiveSha256"].is_string());
  EXPECT_EQ(laptop->send("sync").value("error", std::string()), "QuillarySyncConflict");
  const Json reviewed = laptop->send("review");
  expectOk(reviewed);
  EXPECT_EQ(reviewed["head"]["revision"], 1);
  EXPECT_EQ(reviewed["head"]["snapshot"], tabletSync["archiveSha256"]);
  const std::size_t savesBefore = saveOperations().size();
  const Json kept = laptop->send("keepLocal");
  expectOk(kept);
  EXPECT_EQ(saveOperations().size(), savesBefore + 1);
  const ServerBook after = server(book);
  ASSERT_EQ(after.revisions.size(), 2u);
  EXPECT_EQ(after.revisions.back().snapshotSha256, kept["archiveSha256"]);

  // The tablet's archive is still there, byte for byte.
  const Json history = laptop->send("history");
  expectOk(history);
  ASSERT_EQ(history["revisions"].size(), 2u);
  EXPECT_TRUE(history["revisions"][1]["root"].is_null());
  const Json first = laptop->send("revision 1");
  expectOk(first);
  EXPECT_EQ(first["archiveSha256"], tabletSync["archiveSha256"]);
  EXPECT_EQ(talvo::fake_backend::sha256Hex(after.revisions.front().archive),
            tabletSync["archiveSha256"].get<std::string>());
  // The tablet meets the laptop's head in turn.
  expectOk(tablet->send("stroke 0.5"));
  EXPECT_EQ(tablet->send("sync").value("error", std::string()), "QuillarySyncConflict");
  ASSERT_TRUE(tablet->quit());
  ASSERT_TRUE(laptop->quit());
}

TEST_F(WholeArchiveDevicesTest, AKillAfterTheServerStoredASaveResendsItAndAdoptsTheReceipt) {
  const int book = archiveBook();
  auto tablet = killedAfterApplied(book, "PUT /api/v2/quillary/books/{id}/snapshot",
                                   [&] { return server(book).revisions.size() == 1; });
  const std::vector<std::string> sent = saveOperations();
  ASSERT_EQ(sent.size(), 1u);

  ASSERT_TRUE(tablet->start());
  expectOk(tablet->send("open"));
  const Json synced = tablet->send("sync");
  expectOk(synced);
  // The same operation again, and the server's replayed receipt adopted: no new revision.
  const std::vector<std::string> resent = saveOperations();
  ASSERT_EQ(resent.size(), 2u);
  EXPECT_EQ(resent[1], sent[0]);
  EXPECT_EQ(server(book).revisions.size(), 1u);
  EXPECT_EQ(server(book).revisions.back().snapshotSha256, synced["archiveSha256"]);
  expectOk(tablet->send("stroke 0.6"));
  expectOk(tablet->send("sync"));
  EXPECT_EQ(server(book).revisions.size(), 2u);
  ASSERT_TRUE(tablet->quit());
}

// A book synced as whole archives moves to objects: the device's next open promotes it. The
// acknowledged archive is fetched (it was not just flushed), the engine retains it, and the
// object journal starts at its revision, so the next sync commits a tree on top of it.
TEST_F(WholeArchiveDevicesTest, AnArchiveBookMovedToObjectsIsPromotedAtItsRevision) {
  const int book = archiveBook();
  auto tablet = started("tablet", book);
  expectOk(tablet->send("open"));
  expectOk(tablet->send("stroke 0.3"));
  const Json archived = tablet->send("sync");
  expectOk(archived);
  ASSERT_TRUE(tablet->quit());

  backend().moveReaderToObjects("book", book, kMember);
  ASSERT_TRUE(tablet->start());
  backend().clearRequestLog();
  const Json promoted = tablet->send("open");
  expectOk(promoted);
  EXPECT_EQ(promoted["mode"], "objects");
  EXPECT_FALSE(promoted.value("conflict", true));
  // The engine still held the whole-archive notes from before object mode.
  EXPECT_TRUE(promoted.value("legacyRecovery", false));
  EXPECT_EQ(countRoute(log(), "GET /api/v2/quillary/books/{id}/revisions/{revision}"), 1u);
  expectOk(tablet->send("stroke 0.6"));
  const Json synced = tablet->send("sync");
  expectOk(synced);
  const ServerBook after = server(book);
  ASSERT_EQ(after.revisions.size(), 2u);
  EXPECT_EQ(after.revisions.front().snapshotSha256, archived["archiveSha256"]);
  ASSERT_TRUE(after.revisions.back().root);
  EXPECT_EQ(after.revisions.back().root->sha256, synced["root"]["sha256"]);
  EXPECT_TRUE(complete(after, synced["root"]));
  // Opened again, the object journal decides: no second promotion, nothing downloaded.
  ASSERT_TRUE(tablet->quit());
  ASSERT_TRUE(tablet->start());
  backend().clearRequestLog();
  const Json again = tablet->send("open");
  expectOk(again);
  EXPECT_FALSE(again.value("conflict", true));
  // The promotion handed that archive to the object store as retained recovery.
  EXPECT_FALSE(again.value("legacyRecovery", true));
  EXPECT_EQ(countRoute(log(), "GET /api/v2/quillary/books/{id}/revisions/{revision}"), 0u);
  ASSERT_TRUE(tablet->quit());
}

}  // namespace
}  // namespace quillary_device::testing
