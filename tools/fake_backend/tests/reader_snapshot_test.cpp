#include "backend_client.h"
#include "fake_backend/reader_state.h"

namespace talvo::fake_backend::testing {
namespace {

// An annotation archive laid out by hand: magic, version, the source hash, a body, and the
// SHA-256 trailer of everything before it.
std::string archiveOn(const std::string& sourceSha, const std::string& body,
                      const std::string& magic = "QLRYANNO") {
  std::string archive = magic + std::string("\x02\x00\x00\x00", 4) + sourceSha + body;
  if (archive.size() < 84) archive += std::string(84 - archive.size(), '\0');
  return archive + sha256Hex(archive);
}

class ReaderSnapshotTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    signIn();
    Json data = client->get(kBook).json()["data"];
    source = data["source_sha256"];
    legacy = data["legacy_sha256"];
  }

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
    char id[37];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", n);
    return id;
  }

  static constexpr const char* kBook = "/api/v2/quillary/books/1";
  std::string source, legacy;
};

TEST(ReaderBase64, RoundTripsAndRefusesLooseForms) {
  for (const std::string& bytes : std::vector<std::string>{"", "a", "ab", "abc", std::string("\xff\x00\x10", 3)})
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
  for (const char* bad : {"YQ", "Y===", "YQ=a", "YQ==YQ==", "Y Q=", "YQ-_"})
    EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST_F(ReaderSnapshotTest, SavesOnTheHeadOnlyAndAnswersAResendWithItsReceipt) {
  const std::string first = archiveOn(source, "first notes");
  ClientReply saved = save(0, operation(1), first);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json()["data"], (Json{{"snapshot_sha256", sha256Hex(first)}, {"revision", 1}}));

  Json manifest = client->get(kBook).json()["data"];
  EXPECT_EQ(manifest["revision"], 1);
  EXPECT_EQ(base64Decode(manifest["snapshot_base64"]), first);
  EXPECT_EQ(manifest["snapshot_source_sha256"], source);
  EXPECT_EQ(client->get(std::string(kBook) + "/head").json()["data"]["snapshot_sha256"],
            sha256Hex(first));

  EXPECT_EQ(save(0, operation(1), first).body, saved.body);         // a resend
  EXPECT_EQ(save(0, operation(1), archiveOn(source, "x")).status, 409);  // the id reused
  EXPECT_EQ(save(0, operation(2), archiveOn(source, "late")).status, 409);  // stale base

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
    EXPECT_EQ(save(1, operation(3), archive, c.sourceSha).status, c.status) << c.name;
  }
  std::string broken = archiveOn(source, "trailer");
  broken.back() = broken.back() == '0' ? '1' : '0';
  EXPECT_EQ(save(1, operation(4), broken).status, 422);
  EXPECT_EQ(client->get(kBook).json()["data"]["revision"], 1);
}

TEST_F(ReaderSnapshotTest, HistoryPagesByTwentyAndOneRevisionNeedsTheCurrentHashes) {
  for (int n = 0; n < 22; ++n)
    ASSERT_EQ(save(n, operation(100 + n), archiveOn(source, "v" + std::to_string(n))).status, 200);
  Json page = client->get(std::string(kBook) + "/revisions").json()["data"];
  ASSERT_EQ(page["revisions"].size(), 20u);
  EXPECT_EQ(page["revisions"][0]["revision"], 22);
  EXPECT_EQ(page["revisions"][19]["revision"], 3);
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
  EXPECT_EQ(client->send("GET", path, "", {{"If-Match", "\"" + source + "\""}}).status, 412);
  EXPECT_EQ(client->send("GET", std::string(kBook) + "/revisions/99", "", current).status, 404);
}

}  // namespace
}  // namespace talvo::fake_backend::testing
