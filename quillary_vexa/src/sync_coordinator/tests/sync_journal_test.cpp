// The "quillary-sync-1" journal, the archive check and the head rules, as tables.

#include "sync_coordinator/sync_coordinator.h"

#include "testing/sync_archive.h"
#include "utils/base64.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillary_vexa {
namespace {

using testing_support::repeatedHash;
using testing_support::syncArchive;

// Lower-case hex of full hash length, as the head rules demand; the tables derive their bad values
// from it by upper-casing or shortening.
const QString kSource = repeatedHash('a');
const QString kLegacy = repeatedHash('b');

// Gives "ok" when the returned hash is the SHA-256 of the whole archive, "hash" when it is another
// one, and the message when the archive is refused. Other exception types pass through and fail
// the test.
std::string archiveOutcome(const QByteArray& archive, const QString& source = kSource) {
  try {
    return quillary_sync::snapshotHash(archive, source) == talvo::hexSha256(archive) ? "ok" : "hash";
  } catch (const talvo::FormatException& error) {
    return error.message().toStdString();
  }
}

// Most refused rows break a single rule and keep the rest valid, so a failing row points at the
// check that changed.
TEST(SyncArchiveTest, MagicVersionSizeSourceAndTrailerAreChecked) {
  QByteArray wrongTrailer = syncArchive(kSource);
  // Swaps the last digit for another valid hex digit, so the trailer keeps its form and only its
  // value is wrong.
  wrongTrailer[wrongTrailer.size() - 1] = wrongTrailer.back() == '0' ? '1' : '0';
  // 0xD9 is 'Y' (0x59) with the top bit set. A comparison that dropped that bit would take this
  // for the real magic.
  QByteArray highByteMagic = syncArchive(kSource, 'a', 200, "QUILLAR\xD9");
  QByteArray upperTrailer = syncArchive(kSource);
  // The last 64 bytes are the hash in hex. Upper case spells the same value, so its refusal shows
  // that the trailer is compared as exact text.
  upperTrailer.replace(upperTrailer.size() - 64, 64, upperTrailer.right(64).toUpper());
  struct Case {
    const char* name;
    QByteArray archive;
    bool accepted;
  };
  // The rows sit on both sides of each boundary: session versions 1 and 25 pass while 0 and 26
  // fail, and 144 bytes pass while 143 fail. The QLRYANNO kind has its own limits, with version 2
  // and 148 bytes accepted but version 3 or 147 bytes refused.
  const Case cases[] = {
      {"session version 1", syncArchive(kSource, 'a', 200, "QUILLARY", 1), true},
      {"session version 25", syncArchive(kSource, 'a', 200, "QUILLARY", 25), true},
      {"session version 26", syncArchive(kSource, 'a', 200, "QUILLARY", 26), false},
      {"session version 0", syncArchive(kSource, 'a', 200, "QUILLARY", 0), false},
      {"snapshot version 2", syncArchive(kSource, 'a', 148, "QLRYANNO", 2), true},
      {"snapshot version 3", syncArchive(kSource, 'a', 200, "QLRYANNO", 3), false},
      {"snapshot of 147 bytes", syncArchive(kSource, 'a', 147, "QLRYANNO", 1), false},
      {"session of 144 bytes", syncArchive(kSource, 'a', 144), true},
      {"session of 143 bytes", syncArchive(kSource, 'a', 143), false},
      {"another magic", syncArchive(kSource, 'a', 200, "QUILLARZ"), false},
      {"a byte above 127 in the magic", highByteMagic, false},
      {"wrong trailer", wrongTrailer, false},
      {"upper-case trailer", upperTrailer, false},
      {"another source", syncArchive(repeatedHash('c')), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(archiveOutcome(c.archive), c.accepted ? "ok" : "Invalid annotation archive");
  }
  // Here the archive is good and the expected source is upper-cased, so the source comparison is
  // case-sensitive too.
  EXPECT_EQ(archiveOutcome(syncArchive(kSource), kSource.toUpper()), "Invalid annotation archive");
  // The size limit is inclusive: exactly the limit passes and one byte more is refused.
  QByteArray limit = syncArchive(kSource, 'a', kQuillarySyncArchiveLimit);
  EXPECT_EQ(archiveOutcome(limit), "ok");
  EXPECT_EQ(archiveOutcome(syncArchive(kSource, 'a', kQuillarySyncArchiveLimit + 1)),
            "Invalid annotation archive");
}

// Revision 0 and a missing snapshot belong together: either one without the other is refused.
TEST(SyncHeadTest, HeadRules) {
  const QString snapshot = repeatedHash('c');
  struct Case {
    const char* name;
    QuillarySyncHead head;
    bool valid;
  };
  // The largest revision, 2147483646, is one below the signed 32-bit maximum, so adding 1 to any
  // valid revision still fits that type.
  const Case cases[] = {
      {"empty head", {0, kSource, kLegacy, std::nullopt}, true},
      {"revision 0 with a snapshot", {0, kSource, kLegacy, snapshot}, false},
      {"revision 3 without a snapshot", {3, kSource, kLegacy, std::nullopt}, false},
      {"largest revision", {2147483646, kSource, kLegacy, snapshot}, true},
      {"revision 2147483647", {2147483647, kSource, kLegacy, snapshot}, false},
      {"negative revision", {-1, kSource, kLegacy, std::nullopt}, false},
      {"upper-case source", {1, kSource.toUpper(), kLegacy, snapshot}, false},
      {"short legacy", {1, kSource, kLegacy.left(63), snapshot}, false},
      {"upper-case snapshot", {1, kSource, kLegacy, snapshot.toUpper()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.valid) {
      EXPECT_NO_THROW(quillary_sync::validateHead(c.head));
    } else {
      try {
        quillary_sync::validateHead(c.head);
        // Reached only when nothing was thrown; without it an accepted bad head would pass
        // unnoticed.
        ADD_FAILURE() << "accepted";
      } catch (const talvo::FormatException& error) {
        // Every broken rule gives the same message, so only the row's name tells them apart.
        EXPECT_EQ(error.message(), "Invalid annotation sync head");
      }
    }
  }
}

// Builds journal text by hand, so that encode and decode are checked against an independent
// spelling of the format and not just against each other.
class SyncJournalTest : public ::testing::Test {
 protected:
  const QByteArray archive = syncArchive(kSource, 'p');
  // Its snapshot is unrelated to the archive below "pending": the head names what the server
  // holds, the upload what should replace it.
  const QuillarySyncHead head{2, kSource, kLegacy, repeatedHash('c')};
  const QString hash = talvo::hexSha256(archive);

  // A missing snapshot is written as a bare null, without quotes. Field order matters because the
  // encoder's output is compared byte for byte.
  QByteArray headText(const QuillarySyncHead& h) const {
    return "{\"revision\":" + QByteArray::number(h.revision) + ",\"source\":\"" +
           h.source.toLatin1() + "\",\"legacy\":\"" + h.legacy.toLatin1() + "\",\"snapshot\":" +
           (h.snapshot ? "\"" + h.snapshot->toLatin1() + "\"" : QByteArray("null")) + "}";
  }
  // A journal with a pending upload, pieces replaceable.
  QByteArray journal(const QByteArray& operation, const QByteArray& snapshot,
                     const QByteArray& pendingHash, const QByteArray& base) const {
    // The pieces are inserted without escaping, which works because ids, hashes and base64 contain
    // no quotes or backslashes.
    return "{\"schema\":\"quillary-sync-1\",\"head\":" + headText(head) + ",\"pending\":{\"base\":" +
           base + ",\"operation\":\"" + operation + "\",\"snapshot\":\"" + snapshot +
           "\",\"hash\":\"" + pendingHash + "\"}}";
  }
  // The valid starting point: the hash belongs to the archive and the pending base repeats the
  // head exactly.
  QByteArray goodJournal() const {
    return journal("0123abcd-0000-1000-0000-00000000beef", talvo::encodeBase64(archive),
                   hash.toLatin1(), headText(head));
  }
};

TEST_F(SyncJournalTest, EncodesInOrderAndDecodesBack) {
  const QuillarySyncUpload upload{head, QStringLiteral("0123abcd-0000-1000-0000-00000000beef"), hash,
                                  archive};
  // The raw archive goes in and must come out as base64 in the text; decoding below has to restore
  // the same bytes.
  const QByteArray encoded = quillary_sync::encode({head, upload});
  // Any lower-case id of the UUID shape is read, not only version 4.
  EXPECT_EQ(encoded, goodJournal());
  const quillary_sync::Record record = quillary_sync::decode(encoded);
  EXPECT_TRUE(record.head.same(head));
  ASSERT_TRUE(record.pending);
  EXPECT_EQ(record.pending->snapshot, archive);
  EXPECT_EQ(record.pending->operation, upload.operation);
  EXPECT_EQ(record.pending->hash, hash);
  // A missing "pending" reads as none, as does null.
  const QByteArray bare = "{\"schema\":\"quillary-sync-1\",\"head\":" + headText(head) + "}";
  EXPECT_FALSE(quillary_sync::decode(bare).pending);
}

TEST_F(SyncJournalTest, MalformedJournalsAreUnreadable) {
  // A valid head in itself, so its row fails only because it differs from the journal's head.
  const QuillarySyncHead otherBase{1, kSource, kLegacy, repeatedHash('d')};
  const QByteArray b64 = talvo::encodeBase64(archive);
  // Padding with spaces keeps the JSON valid, since trailing whitespace is allowed. The two
  // journals differ by one byte around 25165824 (24 * 1024 * 1024), so only the size can decide.
  QByteArray oversized = goodJournal();
  oversized.append(QByteArray(25165824 - oversized.size() + 1, ' '));
  QByteArray atLimit = goodJournal();
  atLimit.append(QByteArray(25165824 - atLimit.size(), ' '));
  const QByteArray id = "0123abcd-0000-1000-0000-00000000beef";
  struct Case {
    const char* name;
    QByteArray bytes;
    bool readable;
  };
  // In the "pending archive invalid" row the hash really is that of the 150 bytes, so the hash
  // check passes and the archive check must refuse it. The 2.0 row equals 2 in value, yet a
  // revision must be written as an integer.
  const Case cases[] = {
      {"journal at 24 MiB", atLimit, true},
      {"journal over 24 MiB", oversized, false},
      {"pending hash of another archive", journal(id, b64, repeatedHash('e').toLatin1(), headText(head)), false},
      {"pending base is not the head", journal(id, b64, hash.toLatin1(), headText(otherBase)), false},
      {"upper-case operation", journal(id.toUpper(), b64, hash.toLatin1(), headText(head)), false},
      {"operation of another shape", journal("0123abcd", b64, hash.toLatin1(), headText(head)), false},
      {"snapshot not base64", journal(id, b64 + "*", hash.toLatin1(), headText(head)), false},
      {"pending archive invalid", journal(id, talvo::encodeBase64(QByteArray(150, 'a')),
                                          talvo::hexSha256(QByteArray(150, 'a')).toLatin1(), headText(head)), false},
      {"another schema", "{\"schema\":\"quillary-sync-2\",\"head\":" + headText(head) + ",\"pending\":null}", false},
      {"revision as a double", "{\"schema\":\"quillary-sync-1\",\"head\":{\"revision\":2.0,\"source\":\"" +
                                   kSource.toLatin1() + "\",\"legacy\":\"" + kLegacy.toLatin1() +
                                   "\",\"snapshot\":\"" + repeatedHash('c').toLatin1() + "\"},\"pending\":null}", false},
      {"head breaks the head rules", "{\"schema\":\"quillary-sync-1\",\"head\":" +
                                         headText({0, kSource, kLegacy, repeatedHash('c')}) + ",\"pending\":null}", false},
      {"pending is a list", "{\"schema\":\"quillary-sync-1\",\"head\":" + headText(head) + ",\"pending\":[]}", false},
      {"malformed UTF-8", "{\"schema\":\"quillary-sync-1\xff\"}", false},
      {"not JSON", "quillary-sync-1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.readable) {
      EXPECT_NO_THROW(quillary_sync::decode(c.bytes));
      continue;
    }
    try {
      quillary_sync::decode(c.bytes);
      ADD_FAILURE() << "read";
    } catch (const talvo::FormatException& error) {
      // Hash, head, archive and JSON errors all surface as this one message, so callers handle a
      // single kind of unreadable journal.
      EXPECT_EQ(error.message(), "Cannot read annotation sync history");
    }
  }
}

}  // namespace
}  // namespace quillary_vexa
