// Snapshot save and the revision history, against the fake backend over HTTPS and, for the
// page rules, on replies built here.

#include "platform/quillary/quillary_repository.h"

#include "reader_backend_fixture.h"
#include "testing/qt_test_support.h"
#include "testing/sync_archive.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace talvo {
namespace {

using fake_backend::ScriptedFailure;
using quillary_vexa::testing_support::repeatedHash;
using quillary_vexa::testing_support::syncArchive;
using testing::runTask;

// These keys serve both to script a reply and, through requestsTo, to count the requests that
// reached a route.
constexpr const char* kSaveRoute = "PUT /api/v2/quillary/books/{id}/snapshot";
constexpr const char* kPageRoute = "GET /api/v2/quillary/books/{id}/revisions";
constexpr const char* kOneRoute = "GET /api/v2/quillary/books/{id}/revisions/{revision}";
// A well-formed UUID that names one save. The tests use it on different documents, so their saves
// do not replay one another's receipts.
const QString kOperation = QStringLiteral("6f1c1e0a-3b7d-4c55-9a0e-2d4b8c9e1f70");

// Reduces a call to one string, so that a table can compare results: "ok", the error code, or the
// full text of another Exception. The text form is what shows a bad argument, such as "Invalid
// argument (before): 0". The task's value is dropped.
template <typename T>
std::string outcome(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
    return "ok";
  } catch (const QuillaryAccessException& error) {
    return error.code().toStdString();
  } catch (const Exception& error) {
    return error.toString().toStdString();
  }
}

// Wraps the data in the envelope the client expects and answers 200, so a wrong value is caught by
// the check of the content and not by the status.
ScriptedFailure replyBody(const Json& data) {
  ScriptedFailure reply;
  reply.status = 200;
  reply.body = writeJson(Json{{"data", data}});
  return reply;
}

class QuillaryRevisionsTest : public testing::ReaderBackendTest {
 protected:
  // The hashes of '1' and '2' must match the source and legacy hashes of the document the page is
  // read for. The snapshot hash may repeat within a page; the full page of 20 uses the same one
  // throughout.
  Json pageEntry(int64_t revision) const {
    return Json{{"revision", revision},
                {"source_sha256", repeatedHash('1').toStdString()},
                {"legacy_sha256", repeatedHash('2').toStdString()},
                {"snapshot_sha256", repeatedHash('3').toStdString()}};
  }
};

TEST_F(QuillaryRevisionsTest, SavedArchivesAreListedAndComeBackByteForByte) {
  QuillaryRemoteDocument opened = document(0);
  // The last argument varies the content, so 'f' and 's' give archives with different hashes for
  // the same source.
  const QByteArray first = syncArchive(opened.sourceSha256, 'f');
  const int64_t revision = runTask(books_->save(opened, kOperation, first));
  EXPECT_EQ(revision, opened.revision + 1);
  // The same operation again replays its receipt.
  EXPECT_EQ(runTask(books_->save(opened, kOperation, first)), revision);
  // The next save must build on the revision just stored. The replay above still passed the old
  // base, which is fine for a repeated operation but would be a conflict for a new one.
  opened.revision = revision;
  // Replacing the 6 makes this a new operation. Upper case alone would leave the same UUID, whose
  // receipt already exists.
  const QByteArray second = syncArchive(opened.sourceSha256, 's');
  // Upper-case ids are accepted.
  EXPECT_EQ(runTask(books_->save(opened, kOperation.toUpper().replace('6', '7'), second)),
            revision + 1);

  // The list is newest first: entry 0 is the second save and entry 1 the first.
  const QuillaryRevisionPage page = runTask(books_->revisions(opened));
  ASSERT_GE(page.revisions.size(), 2);
  EXPECT_EQ(page.revisions[0].revision, revision + 1);
  EXPECT_EQ(page.revisions[0].snapshotSha256, hexSha256(second));
  // These revisions were saved as whole archives, so they have no object root.
  EXPECT_FALSE(page.revisions[0].objectRoot);
  // A next value belongs to a page of 20 entries, which this short history does not fill.
  EXPECT_FALSE(page.nextBeforeRevision);
  EXPECT_EQ(runTask(books_->revision(opened, page.revisions[1])), first);
  // The bound is exclusive, so asking for what lies before revision + 1 starts at revision.
  const QuillaryRevisionPage older = runTask(books_->revisions(opened, revision + 1));
  EXPECT_EQ(older.revisions.first().revision, revision);
}

TEST_F(QuillaryRevisionsTest, SaveRefusesBadRequestsBeforeAnyRequestAndChecksTheReceipt) {
  const QuillaryRemoteDocument opened = document(1);
  // The snapshot names another source hash than the document while its legacy hash agrees, so a
  // single mismatch is enough to need reconciliation.
  QuillaryRemoteDocument reconciling = opened;
  reconciling.snapshot = QByteArray("x");
  reconciling.snapshotSourceSha256 = repeatedHash('9');
  reconciling.snapshotLegacySha256 = opened.legacySha256;
  ASSERT_TRUE(reconciling.needsReconciliation());
  const QByteArray archive = syncArchive(opened.sourceSha256);
  struct Case {
    const char* name;
    QuillaryRemoteDocument document;
    QString operation;
    QByteArray archive;
  };
  // The size limit is 16 * 1024 * 1024 = 16777216 bytes, and the second case has one more. The
  // last id is one digit short: 11 in its final group where a UUID has 12.
  const Case refused[] = {
      {"empty archive", opened, kOperation, QByteArray()},
      {"16 MiB + 1", opened, kOperation, QByteArray(16777217, 'a')},
      {"needs reconciliation", reconciling, kOperation, archive},
      {"not a UUID", opened, QStringLiteral("6f1c1e0a-3b7d-4c55-9a0e-2d4b8c9e1f7"), archive},
  };
  // Makes the count below cover nothing but the refused saves.
  backend().clearRequestLog();
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(books_->save(c.document, c.operation, c.archive)), "invalid_snapshot_request");
  }
  EXPECT_EQ(requestsTo(kSaveRoute), 0);

  const std::string hash = hexSha256(archive).toStdString();
  // Each receipt is wrong in one way: the revision did not advance, the hash belongs to other
  // bytes, or the right revision is written as a floating-point number. The last shows that the
  // number's JSON type is checked as well as its value.
  const Json receipts[] = {
      Json{{"snapshot_sha256", hash}, {"revision", opened.revision}},
      Json{{"snapshot_sha256", repeatedHash('e').toStdString()}, {"revision", opened.revision + 1}},
      Json{{"snapshot_sha256", hash}, {"revision", double(opened.revision + 1)}},
  };
  for (const Json& receipt : receipts) {
    SCOPED_TRACE(receipt.dump());
    backend().scriptFailure(kSaveRoute, replyBody(receipt));
    EXPECT_EQ(outcome(books_->save(opened, kOperation, archive)), "invalid_save_receipt");
  }
  // Cut off in the middle of the JSON. The caller must still get the receipt error and not a
  // parser exception.
  ScriptedFailure malformed = replyBody(Json::object());
  malformed.body = "{\"data\":";
  backend().scriptFailure(kSaveRoute, malformed);
  EXPECT_EQ(outcome(books_->save(opened, kOperation, archive)), "invalid_save_receipt");
  // The scripted replies would otherwise answer the real saves too. They stored nothing, so the
  // server is still at opened.revision and the next save gives that plus one.
  backend().clearFailures();
  // A base the server left behind.
  QuillaryRemoteDocument stale = opened;
  // Both ids from here on are new, so neither save can be answered from an earlier receipt.
  EXPECT_EQ(runTask(books_->save(opened, QStringLiteral("0a1c1e0a-3b7d-4c55-9a0e-2d4b8c9e1f70"),
                                 archive)),
            opened.revision + 1);
  // The save above moved the server on by one, while this copy still names the old base.
  EXPECT_EQ(outcome(books_->save(stale, QStringLiteral("1a1c1e0a-3b7d-4c55-9a0e-2d4b8c9e1f70"),
                                 syncArchive(opened.sourceSha256, 'z'))),
            "revision_conflict");
}

TEST_F(QuillaryRevisionsTest, ArchivePagesKeepThePageRules) {
  QuillaryRemoteDocument opened = document(2);
  // Gives the document the hashes that pageEntry writes. The table below is parsed locally, so
  // they need not match the server's.
  opened.sourceSha256 = repeatedHash('1');
  opened.legacySha256 = repeatedHash('2');
  // Revisions count down from first: page(50, 3, ...) lists 50, 49 and 48. Without a next value
  // the field is still written, as null.
  const auto page = [&](int first, int count, std::optional<int64_t> next) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(pageEntry(first - i));
    Json data{{"document_id", opened.documentId().toStdString()},
              {"member_id", opened.memberId.toStdString()},
              {"source_sha256", opened.sourceSha256.toStdString()},
              {"legacy_sha256", opened.legacySha256.toStdString()},
              {"revisions", list}};
    data["next_before_revision"] = next ? Json(*next) : Json(nullptr);
    return writeJsonBytes(Json{{"data", data}});
  };
  const auto read = [&](const QByteArray& reply, std::optional<int64_t> before) {
    try {
      parseQuillaryRevisionPage(reply, opened, before);
      return std::string("ok");
    } catch (const QuillaryAccessException& error) {
      return error.code().toStdString();
    }
  };
  // The altered replies start from a valid page and change one thing, so that change alone
  // explains the refusal.
  Json movedData = parseJson(page(50, 3, std::nullopt))["data"];
  movedData["source_sha256"] = repeatedHash('7').toStdString();
  Json otherMember = parseJson(page(50, 3, std::nullopt))["data"];
  otherMember["member_id"] = "8";
  // The list becomes 50, 49, 51: valid entries in a wrong order.
  Json rising = parseJson(page(50, 2, std::nullopt))["data"];
  rising["revisions"].push_back(pageEntry(51));
  Json upperHash = parseJson(page(50, 1, std::nullopt))["data"];
  upperHash["revisions"][0]["snapshot_sha256"] = repeatedHash('a').toUpper().toStdString();
  struct Case {
    const char* name;
    QByteArray reply;
    std::optional<int64_t> before;
    const char* result;
  };
  // A full page has 20 entries and its next value repeats the last of them: from 50 down, 50 - 19
  // = 31, so 30 is refused. Nineteen entries end at 32, so there the next value matches and the
  // count is what fails. page(2, 3, ...) runs 2, 1, 0 and breaks the rule that revisions start at
  // 1. A moved source alone is a conflict, because the reply is well formed but belongs to another
  // state of the book.
  const Case cases[] = {
      {"full page with its next", page(50, 20, 31), std::nullopt, "ok"},
      {"last page", page(19, 19, std::nullopt), std::nullopt, "ok"},
      {"19 entries with a next", page(50, 19, 32), std::nullopt, "invalid_revision_history"},
      {"20 entries, another next", page(50, 20, 30), std::nullopt, "invalid_revision_history"},
      {"21 entries", page(50, 21, std::nullopt), std::nullopt, "invalid_revision_history"},
      {"first entry at before", page(40, 3, std::nullopt), 40, "invalid_revision_history"},
      {"first entry below before", page(39, 3, std::nullopt), 40, "ok"},
      {"numbers rise", writeJsonBytes(Json{{"data", rising}}), std::nullopt, "invalid_revision_history"},
      {"revision 0", page(2, 3, std::nullopt), std::nullopt, "invalid_revision_history"},
      {"upper-case hash", writeJsonBytes(Json{{"data", upperHash}}), std::nullopt, "invalid_revision_history"},
      {"another member", writeJsonBytes(Json{{"data", otherMember}}), std::nullopt, "invalid_revision_history"},
      {"moved source", writeJsonBytes(Json{{"data", movedData}}), std::nullopt, "revision_conflict"},
      {"not JSON", "{", std::nullopt, "invalid_revision_history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.reply, c.before), c.result);
  }

  backend().clearRequestLog();
  // The bounds just outside the range: 0, and 2147483648, one above the largest signed 32-bit
  // number. Both are refused as arguments before a request goes out.
  for (const int64_t before : {int64_t(0), int64_t(2147483648)}) {
    EXPECT_EQ(outcome(books_->revisions(opened, before)),
              "Invalid argument (before): " + std::to_string(before));
  }
  EXPECT_EQ(requestsTo(kPageRoute), 0);
  // Over the wire, a moved source is the same conflict.
  QuillaryRemoteDocument real = document(2);
  real.sourceSha256 = repeatedHash('7');
  EXPECT_EQ(outcome(books_->revisions(real)), "revision_conflict");
}

TEST_F(QuillaryRevisionsTest, OneArchiveIsCheckedAgainstTheRevisionAskedFor) {
  QuillaryRemoteDocument opened = document(3);
  const QByteArray archive = syncArchive(opened.sourceSha256, 'o');
  opened.revision = runTask(books_->save(opened, kOperation, archive));
  // Describes the archive just saved. The cases below start from this valid value and change one
  // part.
  const QuillaryRemoteRevision stored{opened.revision, opened.sourceSha256, opened.legacySha256,
                                      hexSha256(archive), std::nullopt};
  backend().clearRequestLog();
  // A revision whose legacy hash is not the document's, or whose number is 0, can be refused
  // without asking the server, as the count of requests confirms.
  QuillaryRemoteRevision otherLegacy = stored;
  otherLegacy.legacySha256 = repeatedHash('4');
  EXPECT_EQ(outcome(books_->revision(opened, otherLegacy)), "revision_conflict");
  QuillaryRemoteRevision zero = stored;
  zero.revision = 0;
  EXPECT_EQ(outcome(books_->revision(opened, zero)), "revision_conflict");
  EXPECT_EQ(requestsTo(kOneRoute), 0);

  // The snapshot hash stays that of the stored archive whatever bytes are passed, so other bytes
  // no longer match the hash sent with them.
  const auto data = [&](const QByteArray& bytes, int64_t revision) {
    return Json{{"document_id", opened.documentId().toStdString()},
                {"member_id", opened.memberId.toStdString()},
                {"revision", revision},
                {"source_sha256", stored.sourceSha256.toStdString()},
                {"legacy_sha256", stored.legacySha256.toStdString()},
                {"snapshot_sha256", stored.snapshotSha256.toStdString()},
                {"snapshot_base64", QString::fromLatin1(bytes.toBase64()).toStdString()}};
  };
  struct Case {
    const char* name;
    Json reply;
  };
  // In the second case the archive and its hash are right, yet the reply is refused because it
  // answers for another revision.
  const Case cases[] = {
      {"other bytes", data(syncArchive(opened.sourceSha256, 'x'), stored.revision)},
      {"another revision", data(archive, stored.revision + 1)},
      {"empty archive", data(QByteArray(), stored.revision)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend().scriptFailure(kOneRoute, replyBody(c.reply));
    EXPECT_EQ(outcome(books_->revision(opened, stored)), "invalid_revision_snapshot");
  }
  // The same builder with the right values is accepted, so the refusals above came from the
  // changed values.
  backend().scriptFailure(kOneRoute, replyBody(data(archive, stored.revision)));
  EXPECT_EQ(runTask(books_->revision(opened, stored)), archive);
  const auto log = backend().rawRequests();
  ASSERT_FALSE(log.empty());
  // The source hash travels as a quoted entity tag, the legacy hash unquoted in a header of its
  // own.
  EXPECT_EQ(log.back().header("If-Match"), "\"" + opened.sourceSha256.toStdString() + "\"");
  EXPECT_EQ(log.back().header("X-Quillary-Legacy-SHA256"), opened.legacySha256.toStdString());
}

TEST(ObjectRevisionPageTest, FormatAndRootMustAgreeAndPagesKeepTheirRules) {
  TalvoPdfObjectCapabilities capabilities;
  // The second and third hashes are the source and legacy hashes that the pages and entries below
  // repeat.
  capabilities.scope = {repeatedHash('d'), repeatedHash('1'), repeatedHash('2')};
  const Json root{{"kind", 3}, {"bytes", 300}, {"sha256", repeatedHash('5').toStdString()}};
  // Root and format are chosen separately, so that entries can be built in which they contradict
  // each other.
  const auto entry = [&](int64_t revision, bool withRoot, const char* format) {
    return Json{{"revision", revision},
                {"snapshot_sha256", repeatedHash('5').toStdString()},
                {"root", withRoot ? root : Json(nullptr)},
                {"source_sha256", repeatedHash('1').toStdString()},
                {"legacy_sha256", repeatedHash('2').toStdString()},
                {"format", format}};
  };
  // Leaves next_before_revision out when there is none, where the archive pages above write null.
  const auto page = [&](std::vector<Json> entries, std::optional<int64_t> next) {
    Json data{{"source_sha256", repeatedHash('1').toStdString()},
              {"legacy_sha256", repeatedHash('2').toStdString()},
              {"revisions", Json(entries)}};
    if (next) data["next_before_revision"] = *next;
    return data;
  };
  std::vector<Json> twenty;
  // Runs from 40 down to 21, so 21 is the one right next value. The extra entry of twentyOne
  // continues with 20.
  for (int i = 0; i < 20; ++i) twenty.push_back(entry(40 - i, true, "quillary-objects-v1"));
  std::vector<Json> twentyOne = twenty;
  twentyOne.push_back(entry(20, true, "quillary-objects-v1"));
  // Ends at 22. With 22 as next the value fits the last entry, and the count of 19 is what gets
  // the page refused.
  std::vector<Json> nineteen(twenty.begin(), twenty.end() - 1);
  struct Case {
    const char* name;
    Json data;
    std::optional<int64_t> before;
    bool accepted;
  };
  // quillary-objects-v1 goes with a root and quillary-document-v1 without one; both kinds may
  // share a page. As in the archive pages, before is exclusive, so a first entry of 5 is refused
  // when before is 5.
  const Case cases[] = {
      {"objects and an archive", page({entry(5, true, "quillary-objects-v1"),
                                       entry(4, false, "quillary-document-v1")}, std::nullopt),
       std::nullopt, true},
      {"archive format with a root", page({entry(5, true, "quillary-document-v1")}, std::nullopt),
       std::nullopt, false},
      {"object format without a root", page({entry(5, false, "quillary-objects-v1")}, std::nullopt),
       std::nullopt, false},
      {"unknown format", page({entry(5, true, "quillary-objects-v2")}, std::nullopt), std::nullopt, false},
      {"full page", page(twenty, 21), std::nullopt, true},
      {"full page, another next", page(twenty, 22), std::nullopt, false},
      {"19 entries with a next", page(nineteen, 22), std::nullopt, false},
      {"21 entries", page(twentyOne, std::nullopt), std::nullopt, false},
      {"first entry at before", page({entry(5, true, "quillary-objects-v1")}, std::nullopt), 5, false},
      {"another scope", [&] {
         // Has no entries, so the differing legacy hash is the page's own and not one inside an
         // entry.
         Json data = page({}, std::nullopt);
         data["legacy_sha256"] = repeatedHash('9').toStdString();
         return data;
       }(), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const TalvoPdfObjectRevisionPage parsed = parseObjectRevisionPage(capabilities, c.data, c.before);
      // Reached when parsing did not throw, so it fails for a case that should have been refused.
      // The handler below covers the opposite.
      EXPECT_TRUE(c.accepted);
      // Of the two valid kinds, the object revision can be downloaded and the archive revision
      // cannot.
      if (std::string(c.name) == "objects and an archive") {
        EXPECT_TRUE(parsed.revisions[0].canDownload());
        EXPECT_FALSE(parsed.revisions[1].canDownload());
      }
    } catch (const QuillaryAccessException& error) {
      EXPECT_FALSE(c.accepted);
      EXPECT_EQ(error.code(), "invalid_manifest");
    }
  }
  try {
    // The same entry inside a page came out as invalid_manifest. Parsed alone it raises a
    // FormatException, so callers of this function have to catch another type than callers of the
    // page parser.
    TalvoPdfObjectRevision::parse(capabilities, entry(5, false, "quillary-objects-v1"));
    ADD_FAILURE() << "parsed";
  } catch (const FormatException& error) {
    EXPECT_EQ(error.message(), "Invalid annotation revision");
  }
}

}  // namespace
}  // namespace talvo
