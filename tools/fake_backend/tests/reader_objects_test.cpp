/*
 * Builds QLRYOBJ1 objects by hand and sends them through the version 3 routes, then tests the
 * layout reader objectChildren on its own. An upload is begun with a commit body and answers with
 * a lease; objects are put under that lease, children before parents, and the commit makes the
 * root the new head. Every object carries the three scope hashes, which the fixture reads from the
 * head route so that they match the book. Revisions count from 0, the state before the first
 * commit.
 */
#include "backend_client.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/reader_objects.h"

namespace talvo::fake_backend::testing {
namespace {

// Writes the lowest byte first. For example 278, which is 0x116, becomes the bytes 16 01 00 00 in
// hexadecimal.
std::string u32(uint32_t v) {
  return {char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255), char(v >> 24)};
}

// A QLRYOBJ1 object laid out byte by byte: magic, version, kind, the three scope runs,
// child count, payload length, the children, the payload and the SHA-256 trailer.
struct Built {
  std::string bytes;
  ObjectRef ref;
  Json json() const { return objectRefJson(ref); }
};

// The fixed part takes 8 + 4 + 1 + 3 * 64 + 4 + 4 = 213 bytes, provided each scope hash has its 64
// characters. Every child adds 1 + 4 + 64 = 69, followed by the payload and 64 characters of
// trailer.
Built object(int kind, const ObjectScope& scope, const std::vector<ObjectRef>& children,
             const std::string& payload) {
  std::string b = "QLRYOBJ1" + u32(1) + std::string(1, char(kind)) + scope.document +
                  scope.source + scope.legacy + u32(uint32_t(children.size())) +
                  u32(uint32_t(payload.size()));
  for (const ObjectRef& c : children) b += std::string(1, char(c.kind)) + u32(uint32_t(c.bytes)) + c.sha256;
  b += payload;
  // The trailer covers everything before it. The hash in the reference is taken afterwards and
  // covers the trailer as well, so the two always describe different bytes.
  b += sha256Hex(b);
  return {b, ObjectRef{kind, int64_t(b.size()), sha256Hex(b)}};
}

class ReaderObjectsTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    signIn();
    // Only a book that has been moved answers the version 3 routes, so this must come before the
    // head is read.
    backend->moveReaderToObjects("book", 1, demo::kMemberId);
    Json head = client->get(std::string(kV3) + "/head").json()["data"];
    scope = {head["namespace"]["document"], head["namespace"]["source"],
             head["namespace"]["legacy"]};
  }

  // Beginning an upload and committing it take the same body, so both calls can be built from the
  // same base, root and operation id.
  Json commitBody(const Json& base, const Built& root, const std::string& operation) {
    return Json{{"base", base},
                {"root", root.json()},
                {"operation_id", operation},
                {"source_sha256", scope.source},
                {"legacy_sha256", scope.legacy}};
  }
  // Sends the object's real kind unless kindHeader is given; 0 stands for not given. A different
  // value lets the header contradict the bytes.
  ClientReply put(const std::string& lease, const Built& o, int kindHeader = 0) {
    return client->send("PUT", std::string(kV3) + "/uploads/" + lease + "/objects/" + o.ref.sha256,
                        o.bytes,
                        {{"Content-Type", "application/octet-stream"},
                         {"X-Quillary-Object-Kind", std::to_string(kindHeader ? kindHeader : o.ref.kind)},
                         {"X-Quillary-Object-Bytes", std::to_string(o.bytes.size())}});
  }
  bool contains(const std::string& lease, const Built& o) {
    return client->post(std::string(kV3) + "/uploads/" + lease + "/contains",
                        Json{{"reference", o.json()}})
        .json()["data"]["present"];
  }

  static constexpr const char* kV3 = "/api/v3/quillary/books/1";
  static constexpr const char* kOp = "0f0e0d0c-0b0a-4908-8706-050403020100";
  // The head of a document without commits, used both as the expected answer and as the base of a
  // first commit.
  const Json empty = Json{{"revision", 0}, {"hash", nullptr}, {"root", nullptr}};
  ObjectScope scope;
};

TEST_F(ReaderObjectsTest, ObjectDocumentsAnswerVersionThreeInTheirNamespace) {
  EXPECT_EQ(client->get("/api/v3/quillary/books/4").status, 404);  // not moved
  Json manifest = client->get(kV3).json()["data"];
  EXPECT_EQ(manifest["format"], "quillary-objects-v1");
  EXPECT_EQ(scope.document, documentNamespace("book", demo::kMemberId, 1));
  // The source hash is sent in two places and has to be the same in both.
  EXPECT_EQ(manifest["namespace"]["source"], manifest["source_sha256"]);
  Json head = client->get(std::string(kV3) + "/head").json()["data"];
  EXPECT_EQ(head["head"], empty);
  EXPECT_TRUE(head["snapshot_source_sha256"].is_null());
}

TEST_F(ReaderObjectsTest, UploadsCheckEveryObjectAndCommitTheWholeTree) {
  const Built leaf = object(1, scope, {}, "leaf payload");
  // The root refers to the leaf by kind, size and hash, which is why the leaf must exist first and
  // why the order of the puts matters below.
  const Built root = object(3, scope, {leaf.ref}, "root");
  ClientReply begun = client->post(std::string(kV3) + "/uploads", commitBody(empty, root, kOp));
  ASSERT_EQ(begun.status, 200) << begun.body;
  const std::string lease = begun.json()["data"]["lease"];
  EXPECT_TRUE(isOperationId(lease, true)) << lease;

  // Only the document hash differs and the object is otherwise well formed, so its refusal comes
  // from the namespace.
  ObjectScope foreign = scope;
  foreign.document = std::string(64, 'c');
  EXPECT_FALSE(contains(lease, leaf));
  EXPECT_EQ(put(lease, root).status, 422);               // its child is not there yet
  EXPECT_EQ(put(lease, leaf, 2).status, 422);            // kind header disagrees
  EXPECT_EQ(put(lease, object(1, foreign, {}, "x")).status, 422);  // another namespace
  EXPECT_EQ(client->post(std::string(kV3) + "/uploads/" + lease + "/commit",
                         commitBody(empty, root, kOp)).status, 422);  // tree incomplete
  // The same leaf that was refused with a wrong kind header is accepted now, so a failed put does
  // not block a later one.
  ClientReply stored = put(lease, leaf);
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.json()["data"]["reference"], leaf.json());
  EXPECT_TRUE(contains(lease, leaf));
  ASSERT_EQ(put(lease, root).status, 200);

  // The hash of a revision is the hash of its root object.
  const Json committed = Json{{"revision", 1}, {"hash", root.ref.sha256}, {"root", root.json()}};
  ClientReply done = client->post(std::string(kV3) + "/uploads/" + lease + "/commit",
                                  commitBody(empty, root, kOp));
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.json()["data"]["head"], committed);

  // A resend after a crash: begin again and commit get the first receipt, nothing new.
  const std::string again =
      client->post(std::string(kV3) + "/uploads", commitBody(empty, root, kOp)).json()["data"]["lease"];
  EXPECT_EQ(client->post(std::string(kV3) + "/uploads/" + again + "/commit",
                         commitBody(empty, root, kOp)).json()["data"]["head"],
            committed);
  EXPECT_EQ(client->post(std::string(kV3) + "/uploads",
                         commitBody(empty, object(3, scope, {}, "other"), kOp)).status,
            409);  // the id with other content
  // The operation id is new, but the base still says revision 0 while the head is at 1.
  EXPECT_EQ(client->post(std::string(kV3) + "/uploads",
                         commitBody(empty, root, "1f0e0d0c-0b0a-4908-8706-050403020100")).status,
            409);  // a stale base
  // After the repeat and the two conflicts, an unchanged head and a history of one entry show that
  // none of them added a revision.
  EXPECT_EQ(client->get(std::string(kV3) + "/head").json()["data"]["head"], committed);
  Json history = client->get(std::string(kV3) + "/revisions").json()["data"]["revisions"];
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["format"], "quillary-objects-v1");
}

TEST_F(ReaderObjectsTest, FetchServesOnlyObjectsOfThatRevisionsTree) {
  const Built leaf = object(1, scope, {}, "kept");
  const Built root = object(3, scope, {leaf.ref}, "");
  const Built orphan = object(1, scope, {}, "never linked");
  const std::string lease =
      client->post(std::string(kV3) + "/uploads", commitBody(empty, root, kOp)).json()["data"]["lease"];
  // The leaf has to come before the root that names it. The orphan is stored under the same lease,
  // but nothing refers to it.
  for (const Built* o : {&leaf, &orphan, &root}) ASSERT_EQ(put(lease, *o).status, 200);
  ASSERT_EQ(client->post(std::string(kV3) + "/uploads/" + lease + "/commit",
                         commitBody(empty, root, kOp)).status, 200);
  // A fetch has to name the source and legacy hashes the client works with. If-Match carries the
  // source hash in quotes, as HTTP entity tags are written.
  const std::vector<std::pair<std::string, std::string>> current{
      {"Accept", "application/octet-stream"},
      {"If-Match", "\"" + scope.source + "\""},
      {"X-Quillary-Legacy-SHA256", scope.legacy}};
  auto fetch = [&](const Built& o, const std::string& revision) {
    return client->send("GET", std::string(kV3) + "/objects/" + o.ref.sha256 + "?revision=" + revision,
                        "", current);
  };
  EXPECT_EQ(fetch(leaf, "1").body, leaf.bytes);
  // The orphan was uploaded successfully, yet it is not reachable from the root of revision 1.
  EXPECT_EQ(fetch(orphan, "1").status, 404);
  EXPECT_EQ(fetch(leaf, "2").status, 404);
  // This is the leaf fetched successfully above, now without the two hash headers.
  EXPECT_EQ(client->get(std::string(kV3) + "/objects/" + leaf.ref.sha256 + "?revision=1").status,
            412);
}

TEST(ReaderObjectLayout, ChildrenComeBackAndEveryFieldIsChecked) {
  const ObjectScope scope{std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')};
  const Built leaf = object(1, scope, {}, "p");
  const Built inner = object(2, scope, {leaf.ref}, "");
  auto children = objectChildren(inner.bytes, inner.ref, scope);
  ASSERT_TRUE(children);
  EXPECT_EQ(*children, std::vector<ObjectRef>{leaf.ref});
  // The sum is 213 bytes of fixed part, 1 of payload and 64 of trailer.
  EXPECT_EQ(leaf.bytes.size(), 278u);
  // Changes one bit and makes a new reference for the changed bytes, so size and outer hash agree
  // and the refusal has to come from inside the object. The trailer stays as it was built.
  auto flip = [&](size_t at) {
    std::string b = inner.bytes;
    b[at] ^= 1;
    ObjectRef ref{2, int64_t(b.size()), sha256Hex(b)};
    return objectChildren(b, ref, scope).has_value();
  };
  // The offsets are the starts of magic, version, kind, document, source, legacy, child count,
  // payload length and first child, then the last byte of the trailer.
  for (size_t at : {size_t(0), size_t(8), size_t(12), size_t(13), size_t(77), size_t(141),
                    size_t(205), size_t(209), size_t(213), inner.bytes.size() - 1})
    EXPECT_FALSE(flip(at)) << at;
  EXPECT_FALSE(objectChildren(object(1, scope, {leaf.ref}, "").bytes,
                              object(1, scope, {leaf.ref}, "").ref, scope));  // a leaf with a child
  // An object of kind 3 is a root and may not be the child of another object, even when all its
  // hashes are right.
  const Built rootChild = object(2, scope, {object(3, scope, {}, "").ref}, "");
  EXPECT_FALSE(objectChildren(rootChild.bytes, rootChild.ref, scope));
}

}  // namespace
}  // namespace talvo::fake_backend::testing
