// The object-sync journal's bytes: the exact written form, its size limit on both sides, and
// every stored journal that must not be read.

#include "segmented_sync_coordinator/segmented_journal.h"

#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillary_vexa {
namespace {

// Checks the journal writer and reader against JSON put together by hand, so neither is tested
// merely against the other. The constants describe one document, head and commit; the text helpers
// spell the same values as JSON, and their defaults give a journal the reader accepts. The limit
// and refusal tests then alter a part or the length and turn the outcome into a string to compare.
// The constants are initialized in the order written, so one built from another must stay below
// it.
const QString kDocument(64, u'd');
const QString kSource(64, u'5');
const QString kLegacy(64, u'1');
const QuillaryObjectScope kScope{kDocument, kSource, kLegacy};
// This root and its replacement below share kind 3 but differ in size and hash, so mixing them up
// shows. The replacement with kind 2 is refused as a pending root.
const QuillaryObjectRef kRoot{3, 400, QString(64, u'a')};
const QuillaryObjectRef kNewRoot{3, 500, QString(64, u'b')};
const QuillarySegmentedHead kHead{4, kRoot.sha256, kRoot};
// Counted from zero, characters 14 and 19 are 4 and 8, the UUID's version and variant digits,
// which the refusal cases change.
const QString kOperation = QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");

// Only a FormatException becomes text. Another exception type escapes and fails the test, so a
// wrong kind of error cannot pass as a refusal.
std::string refusal(const std::function<void()>& action) {
  try {
    action();
  } catch (const talvo::FormatException& error) {
    return error.message().toStdString();
  }
  return "(accepted)";
}

std::string scopeText(const QString& document = kDocument, const QString& source = kSource,
                      const QString& legacy = kLegacy) {
  return "{\"document\":\"" + document.toStdString() + "\",\"source\":\"" + source.toStdString() +
         "\",\"legacy\":\"" + legacy.toStdString() + "\"}";
}

std::string refText(const QuillaryObjectRef& reference) {
  return "{\"kind\":" + std::to_string(reference.kind) + ",\"bytes\":" +
         std::to_string(reference.bytes) + ",\"sha256\":\"" + reference.sha256.toStdString() + "\"}";
}

const std::string kHeadText = "{\"revision\":4,\"hash\":\"" + kRoot.sha256.toStdString() +
                              "\",\"root\":" + refText(kRoot) + "}";

// The default base is the same text as the journal's default head, because a pending commit is
// readable only on that head.
std::string pendingText(const std::string& operation = kOperation.toStdString(),
                        const std::string& base = kHeadText, const std::string& root = refText(kNewRoot)) {
  return "{\"base\":" + base + ",\"root\":" + root + ",\"operation\":\"" + operation + "\"}";
}

std::string journalText(const std::string& pending = "null", const std::string& scope = scopeText(),
                        const std::string& schema = "quillary-object-sync-1",
                        const std::string& head = kHeadText) {
  return "{\"schema\":\"" + schema + "\",\"scope\":" + scope + ",\"head\":" + head +
         ",\"pending\":" + pending + "}";
}

// The same journal with a member the reader ignores, grown to exactly `size` bytes.
std::string paddedTo(qsizetype size) {
  const std::string plain = journalText();
  const std::string opening = "{\"pad\":\"";
  const std::string closing = "\",";
  // The opening takes 8 bytes, the closing 2, and the plain journal loses its first brace, so a
  // journal of n bytes gets size - n - 9 letters. A size below n + 9 would wrap this unsigned
  // count to a huge one.
  std::string padded = opening + std::string(size - plain.size() - opening.size() - closing.size() + 1, 'x') +
                       closing + plain.substr(1);
  return padded;
}

TEST(QuillarySegmentedJournalTest, WritesCompactMembersInOrder) {
  EXPECT_EQ(encodeSegmentedJournal({kHead, std::nullopt}, kScope).toStdString(), journalText());
  const QuillarySegmentedJournal pending{kHead, QuillaryObjectCommit{kHead, kNewRoot, kOperation}};
  const QByteArray bytes = encodeSegmentedJournal(pending, kScope);
  // Comparing text also catches added spaces or reordered members, which a comparison of parsed
  // JSON could miss.
  EXPECT_EQ(bytes.toStdString(), journalText(pendingText()));

  const QuillarySegmentedJournal read = decodeSegmentedJournal(bytes, kScope);
  EXPECT_TRUE(read.head.same(kHead));
  ASSERT_TRUE(read.pending);
  EXPECT_TRUE(read.pending->base.same(kHead));
  EXPECT_EQ(read.pending->root, kNewRoot);
  EXPECT_EQ(read.pending->operation, kOperation);
}

TEST(QuillarySegmentedJournalTest, WritingStopsAtTheSizeLimit) {
  // The head's hash is the one part that grows; the writer checks size, not content.
  const auto sized = [](qsizetype hashLength) {
    return QuillarySegmentedJournal{{1, QString(hashLength, u'a'), std::nullopt}, std::nullopt};
  };
  // An empty hash measures the fixed part. Each ASCII letter then adds one byte, so limit - base
  // letters land exactly on the limit.
  const qsizetype base = encodeSegmentedJournal(sized(0), kScope).size();
  // The literal pins the limit's value; the arithmetic alone would hold for another limit too.
  EXPECT_EQ(encodeSegmentedJournal(sized(kSegmentedJournalLimit - base), kScope).size(), 8192);
  EXPECT_EQ(refusal([&] { (void)encodeSegmentedJournal(sized(kSegmentedJournalLimit - base + 1), kScope); }),
            "Invalid annotation reference journal size");
}

TEST(QuillarySegmentedJournalTest, StoredJournalsThatAreNotThisDocumentsAreRefused) {
  QString version3 = kOperation;
  version3[14] = u'3';
  QString variant = kOperation;
  // The variant digit of a standard UUID is 8, 9, a or b, so c falls just outside.
  variant[19] = u'c';
  const std::string otherHead = "{\"revision\":3,\"hash\":\"" + std::string(64, 'c') +
                                "\",\"root\":" + refText({3, 400, QString(64, u'c')}) + "}";
  const struct {
    const char* name;
    std::string text;
    bool readable;
  } cases[] = {
      {"no pending commit", journalText(), true},
      {"a pending commit", journalText(pendingText()), true},
      {"8192 bytes", paddedTo(8192), true},
      {"8193 bytes", paddedTo(8193), false},
      {"another document", journalText("null", scopeText(QString(64, u'e'))), false},
      {"another source", journalText("null", scopeText(kDocument, QString(64, u'e'))), false},
      {"another legacy", journalText("null", scopeText(kDocument, kSource, QString(64, u'e'))), false},
      {"another schema", journalText("null", scopeText(), "quillary-object-sync-2"), false},
      {"an operation of version 3", journalText(pendingText(version3.toStdString())), false},
      {"an operation of another variant", journalText(pendingText(variant.toStdString())), false},
      {"an upper-case operation", journalText(pendingText(kOperation.toUpper().toStdString())), false},
      {"a pending base that is not the head", journalText(pendingText(kOperation.toStdString(), otherHead)), false},
      {"a pending inner object as root",
       journalText(pendingText(kOperation.toStdString(), kHeadText, refText({2, 500, QString(64, u'b')}))),
       false},
      {"a head with a fractional revision",
       journalText("null", scopeText(), "quillary-object-sync-1",
                   "{\"revision\":4.0,\"hash\":\"" + kRoot.sha256.toStdString() + "\",\"root\":" +
                       refText(kRoot) + "}"),
       false},
      {"no pending member", journalText().substr(0, journalText().rfind(",\"pending\"")) + "}", true},
      {"no scope member", "{\"schema\":\"quillary-object-sync-1\",\"head\":" + kHeadText + ",\"pending\":null}",
       false},
      {"a list", "[]", false},
      {"malformed UTF-8", journalText().replace(3, 1, "\xff"), false},
      {"not JSON", "quillary-object-sync-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = QByteArray::fromStdString(c.text);
    // The refusals share one message, so a case cannot show which check stopped it. A new refused
    // case should therefore differ from a readable journal in a single point, and its trace name
    // is what identifies a failure.
    EXPECT_EQ(refusal([&] { (void)decodeSegmentedJournal(bytes, kScope); }),
              c.readable ? "(accepted)" : "Cannot read annotation reference sync history");
  }
}

}  // namespace
}  // namespace quillary_vexa
