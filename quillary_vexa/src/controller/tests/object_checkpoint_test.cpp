// Object references, heads, QLRYREF1 checkpoint references and the QLRYOBJ1 object check,
// against byte strings written here from the layout.

#include "controller/object_checkpoint.h"
#include "object_test_support.h"
#include "testing/qt_test_support.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillary_vexa {
namespace {

using talvo::Json;
using talvo::testing::runTask;

const QString kA(64, u'a');
const QString kB(64, u'b');
const QString kC(64, u'c');
const QuillaryObjectScope kScope = object_testing::kObjectScope;

// Turns a check into a string, so accepted and refused cases fit one table. Only FormatException
// is caught; an exception of another type escapes and fails the test.
QString messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const talvo::FormatException& error) {
    return error.message();
  }
  return QStringLiteral("(accepted)");
}

using object_testing::addressOf;
using object_testing::appendU32;
using object_testing::ObjectLayout;
using object_testing::objectBytes;

// The body follows the eight magic bytes directly, with no length or trailer in between.
QByteArray referenceBytes(const Json& body) { return "QLRYREF1" + talvo::writeJsonBytes(body); }

// The defaults make a valid reference, generation 1 with no initial digest, so a test can spoil
// one member at a time.
Json referenceJson(Json generation = 1, Json initial = nullptr) {
  Json json = Json::object();
  json["scope"] = kScope.toJson();
  json["root"] = QuillaryObjectRef{3, 300, kA}.toJson();
  json["generation"] = std::move(generation);
  json["initial_archive_sha256"] = std::move(initial);
  return json;
}

TEST(QuillaryObjectRefTest, BoundsKindsAndDigests) {
  // Sizes run from 277 to 262144 bytes with both ends allowed, and kinds from 1 to 3. With `root`
  // set only kind 3 passes, so {2, 300} is fine as a plain reference but not as a root. Digests
  // are 64 lower-case hex digits.
  struct Case {
    QuillaryObjectRef reference;
    bool root;
    bool valid;
  } cases[] = {
      {{1, 277, kA}, false, true},      {{2, 262144, kA}, false, true},
      {{1, 276, kA}, false, false},     {{1, 262145, kA}, false, false},
      {{0, 300, kA}, false, false},     {{4, 300, kA}, false, false},
      {{2, 300, kA}, true, false},      {{3, 300, kA}, true, true},
      {{1, 300, QString(64, u'A')}, false, false},
      {{1, 300, QString(63, u'a')}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messageOf([&] { c.reference.validate(c.root); }),
              c.valid ? "(accepted)" : "Invalid annotation object reference")
        << c.reference.kind << " " << c.reference.bytes;
  }
  const Json good = Json::parse(R"({"kind":2,"bytes":300,"sha256":")" + kA.toStdString() + "\"}");
  EXPECT_EQ(QuillaryObjectRef::fromJson(good), (QuillaryObjectRef{2, 300, kA}));
  EXPECT_EQ(talvo::writeJson(QuillaryObjectRef::fromJson(good).toJson()), talvo::writeJson(good));
  // Wrong JSON types, a missing digest and a body that is not an object give the same message as a
  // value out of range, so callers have one error to handle.
  for (const char* bad : {R"({"kind":2.0,"bytes":300,"sha256":"x"})", R"({"kind":2,"bytes":"300"})",
                          R"([2,300])", R"({"kind":2,"bytes":300,"sha256":null})"}) {
    EXPECT_EQ(messageOf([&] { QuillaryObjectRef::fromJson(talvo::parseJson(bad)); }),
              "Invalid annotation object reference")
        << bad;
  }
}

TEST(QuillaryObjectScopeTest, ValidatesInOrderAndMatchesMapsWithExtraMembers) {
  EXPECT_EQ(messageOf([] { QuillaryObjectScope{kA, QString(64, u'B'), kC}.validate(); }),
            "Invalid annotation object scope");
  Json extra = kScope.toJson();
  // An unknown member does not disturb the match, but the changed legacy digest below does.
  extra["more"] = 1;
  EXPECT_TRUE(kScope.matches(extra));
  extra["legacy"] = kA.toStdString();
  EXPECT_FALSE(kScope.matches(extra));
  EXPECT_FALSE(kScope.matches(Json::array()));
  // Compared as text, which also fixes the order of the members: document, source, legacy.
  EXPECT_EQ(talvo::writeJson(kScope.toJson()),
            "{\"document\":\"" + kA.toStdString() + "\",\"source\":\"" + kB.toStdString() +
                "\",\"legacy\":\"" + kC.toStdString() + "\"}");
}

TEST(QuillarySegmentedHeadTest, HeadRules) {
  // Revision 0 has neither hash nor root, while a later revision needs a hash. A root must carry
  // that same digest, so hash kB beside a root of kA is refused. The root of kind 2 fails in the
  // reference's own check, hence its different message.
  struct Case {
    QuillarySegmentedHead head;
    const char* message;
  } cases[] = {
      {{0, std::nullopt, std::nullopt}, "(accepted)"},
      {{0, kA, std::nullopt}, "Invalid annotation cloud head"},
      {{0, kA, QuillaryObjectRef{3, 300, kA}}, "Invalid annotation cloud head"},
      {{5, kA, std::nullopt}, "(accepted)"},
      {{5, std::nullopt, std::nullopt}, "Invalid annotation cloud head"},
      {{5, kA, QuillaryObjectRef{3, 300, kA}}, "(accepted)"},
      {{5, kA, QuillaryObjectRef{2, 300, kA}}, "Invalid annotation object reference"},
      {{5, kB, QuillaryObjectRef{3, 300, kA}}, "Invalid annotation cloud head"},
      {{5, std::nullopt, QuillaryObjectRef{3, 300, kA}}, "Invalid annotation cloud head"},
      {{-1, std::nullopt, std::nullopt}, "Invalid annotation cloud head"},
      {{5, QString(64, u'F'), std::nullopt}, "Invalid annotation cloud head"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messageOf([&] { c.head.validate(); }), c.message) << c.head.revision;
  }
  const QuillarySegmentedHead head{5, kA, QuillaryObjectRef{3, 300, kA}};
  // The trip through JSON must keep the root as well, since same() tells a head with a root from
  // one without, as the next check shows.
  EXPECT_TRUE(QuillarySegmentedHead::fromJson(head.toJson()).same(head));
  EXPECT_FALSE(head.same({5, kA, std::nullopt}));
  // A missing hash reads as none, which revision 0 allows; a missing revision has no such default
  // and is refused below.
  EXPECT_TRUE(QuillarySegmentedHead::fromJson(talvo::parseJson(R"({"revision":0})"))
                  .same({0, std::nullopt, std::nullopt}));
  for (const char* bad : {R"({"revision":1.0,"hash":null})", R"({"revision":0,"hash":5})",
                          R"({"hash":null})"}) {
    EXPECT_EQ(messageOf([&] { QuillarySegmentedHead::fromJson(talvo::parseJson(bad)); }),
              "Invalid annotation cloud head")
        << bad;
  }
}

TEST(QuillaryObjectCheckpointTest, DecodesReferencesAndTellsArchivesApart) {
  // These do not begin with QLRYREF, so they give no value instead of an error: the bytes may be
  // an ordinary archive, and the caller can go on to treat them as one.
  EXPECT_FALSE(QuillaryObjectCheckpoint::decode(QByteArray("QLRYRE")));
  EXPECT_FALSE(QuillaryObjectCheckpoint::decode(QByteArray("QLRYANNO....")));
  EXPECT_FALSE(QuillaryObjectCheckpoint::decode(QByteArray()));

  const auto decoded = QuillaryObjectCheckpoint::decode(referenceBytes(referenceJson(1, kB.toStdString())));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->scope, kScope);
  EXPECT_EQ(decoded->root, (QuillaryObjectRef{3, 300, kA}));
  EXPECT_EQ(decoded->initialArchiveSha256, kB);
  // The initial digest is optional, and a later generation such as 7 decodes without it.
  EXPECT_FALSE(QuillaryObjectCheckpoint::decode(referenceBytes(referenceJson(7)))
                   ->initialArchiveSha256);

  Json fifth = referenceJson();
  fifth["extra"] = true;
  // A member left out is not the same as null: the default body has a null initial digest and
  // decodes, while this one must fail.
  Json missing = referenceJson();
  missing.erase("initial_archive_sha256");
  // Stricter than matches(), which ignores extra members: inside a checkpoint the scope has to
  // hold exactly its own.
  Json scopeExtra = referenceJson();
  scopeExtra["scope"]["more"] = kA.toStdString();
  Json innerRoot = referenceJson();
  innerRoot["root"]["kind"] = 2;
  Json upperInitial = referenceJson(1, QString(64, u'B').toStdString());
  QByteArray longReference = referenceBytes(referenceJson());
  // Trailing spaces are legal JSON, so the size of 4097 bytes is the only thing wrong here.
  longReference.append(QByteArray(4097 - longReference.size(), ' '));
  QByteArray otherVersion = referenceBytes(referenceJson());
  // Index 7 is the last byte of the magic, the '1' after QLRYREF.
  otherVersion[7] = '2';
  // Once the bytes start with QLRYREF they claim to be a reference, so a fault raises an error and
  // never falls back to "not a reference". That holds for the bare seven bytes too. An initial
  // digest goes with generation 1 alone, so generation 2 with kB is refused although either part
  // is fine without the other. Generation 0 and a generation written as 1.0 are refused as well.
  const QByteArray cases[] = {
      QByteArray("QLRYREF"),
      otherVersion,
      longReference,
      referenceBytes(referenceJson(2, kB.toStdString())),
      referenceBytes(referenceJson(0)),
      "QLRYREF1" + QByteArray(R"({"scope":1,"root":1,"generation":1.0,"initial_archive_sha256":null})"),
      referenceBytes(referenceJson(talvo::parseJson("1.0"))),
      referenceBytes(fifth),
      referenceBytes(missing),
      referenceBytes(scopeExtra),
      referenceBytes(innerRoot),
      referenceBytes(upperInitial),
      "QLRYREF1{\"scope\":\"\xff\"}",
      "QLRYREF1" + talvo::writeJsonBytes(referenceJson()).chopped(1),
  };
  for (const QByteArray& bytes : cases) {
    EXPECT_EQ(messageOf([&] { QuillaryObjectCheckpoint::decode(bytes); }),
              "Invalid native annotation checkpoint reference")
        << bytes.left(120).toStdString();
  }
  // 4096 bytes in all is still a reference.
  QByteArray longest = referenceBytes(referenceJson());
  // Padded the same way to one byte less than the refused case, which fixes the limit from both
  // sides.
  longest.append(QByteArray(4096 - longest.size(), ' '));
  EXPECT_TRUE(QuillaryObjectCheckpoint::decode(longest));
}

TEST(QuillaryCheckpointTest, SeedComparisons) {
  talvo::testing::ensureApp();
  const QByteArray seed("QLRYANNO seed archive");
  // A checkpoint that is itself an archive matches when its bytes equal the seed.
  EXPECT_TRUE(runTask((QuillaryCheckpoint{seed, 3}.matchesSeed(seed))));
  EXPECT_FALSE(runTask((QuillaryCheckpoint{seed, 3}.matchesSeed(seed + "x"))));
  EXPECT_FALSE((QuillaryCheckpoint{seed, 3}.objectCheckpoint()));

  const QuillaryCheckpoint fromSeed{
      referenceBytes(referenceJson(1, talvo::hexSha256(seed).toStdString())), 4};
  EXPECT_TRUE(runTask(fromSeed.matchesSeed(seed)));
  EXPECT_FALSE(runTask(fromSeed.matchesSeed(seed + "x")));

  // Without an initial digest the answer is ready at once: nothing is hashed.
  const QuillaryCheckpoint later{referenceBytes(referenceJson(2)), 9};
  QCoro::Task<bool> answer = later.matchesSeed(seed);
  // Checked before runTask, because running the task would finish it either way and hide whether
  // it had to wait.
  EXPECT_TRUE(answer.isReady());
  EXPECT_FALSE(runTask(std::move(answer)));

  // The magic is right but the members are missing, so asking for the object checkpoint raises the
  // error instead of answering that there is none.
  const QuillaryCheckpoint broken{QByteArray("QLRYREF1{}"), 1};
  EXPECT_EQ(messageOf([&] { (void)broken.objectCheckpoint(); }),
            "Invalid native annotation checkpoint reference");
}

TEST(QuillaryObjectChildrenTest, AcceptsAWellFormedObjectAndListsItsChildren) {
  const QByteArray leaf = objectBytes({});
  const QuillaryObjectRef leafRef = addressOf(leaf, 1);
  EXPECT_TRUE(quillaryObjectChildren(leaf, leafRef, kScope).isEmpty());

  // No object with this address exists in the test: the check lists children from their entries
  // and does not load them.
  const QuillaryObjectRef inner{2, 400, kB};
  const QByteArray root = objectBytes({.kind = 3, .children = {leafRef, inner}});
  const QList<QuillaryObjectRef> children = quillaryObjectChildren(root, addressOf(root, 3), kScope);
  ASSERT_EQ(children.size(), 2);
  EXPECT_EQ(children[0], leafRef);
  EXPECT_EQ(children[1], inner);

  // The smallest object is 277 bytes; 128 children still fit.
  const QByteArray empty = objectBytes({.payload = {}});
  EXPECT_EQ(empty.size(), 277);
  EXPECT_TRUE(quillaryObjectChildren(empty, addressOf(empty, 1), kScope).isEmpty());
  // A child entry takes 69 bytes: 1 for the kind, 4 for the size and 64 for the digest. So 128 of
  // them add 8832 bytes, and the object stays far below the size limit; the limit on children is a
  // rule of its own.
  const QByteArray wide = objectBytes({.kind = 2, .children = QList<QuillaryObjectRef>(128, leafRef)});
  EXPECT_EQ(quillaryObjectChildren(wide, addressOf(wide, 2), kScope).size(), 128);
}

TEST(QuillaryObjectChildrenTest, RefusesEachBrokenRule) {
  const QByteArray leaf = objectBytes({});
  const QuillaryObjectRef leafRef = addressOf(leaf, 1);

  // The last 64 bytes are the trailer and the 7 before them the payload, so size minus 70 is the
  // payload's second byte. The case keeps the reference of the unchanged leaf, so the address no
  // longer fits.
  QByteArray flipped = leaf;
  flipped[leaf.size() - 70] = flipped[leaf.size() - 70] ^ 1;
  // Swaps the last digit for another valid hex digit. The reference is computed from the changed
  // bytes, so the address fits and only the trailer is wrong.
  QByteArray badTrailer = leaf;
  badTrailer[badTrailer.size() - 1] = badTrailer.back() == 'a' ? 'b' : 'a';
  QByteArray highByteTrailer = leaf;
  // 0xe1 is the letter 'a' with its high bit set, so a comparison that dropped that bit could take
  // it for a hex digit.
  highByteTrailer[highByteTrailer.size() - 1] = char(0xe1);
  QByteArray badMagic = objectBytes({});
  badMagic[0] = 'X';
  // Cuts off the old 64-byte trailer and appends one for the changed bytes, so the magic is the
  // only fault left to find.
  auto resealed = [](QByteArray bytes) {
    bytes.chop(64);
    return bytes + talvo::hexSha256(bytes).toLatin1();
  };
  badMagic = resealed(badMagic);

  // The messages show which check refuses first: the address, then integrity and scope, then
  // lengths, then the children. "Count beyond the bytes" claims one child, which needs 69 bytes,
  // where only the 7 payload bytes follow. A child of kind 3 is a valid reference, but a root may
  // not be a dependency, so it has its own message.
  struct Case {
    const char* name;
    QByteArray bytes;
    std::optional<QuillaryObjectRef> reference;  // the object's own address when none
    QuillaryObjectScope scope = kScope;
    const char* message;
  } cases[] = {
      {"flipped payload byte", flipped, leafRef, kScope, "Annotation object address mismatch"},
      {"one byte short", leaf.chopped(1), leafRef, kScope, "Annotation object address mismatch"},
      {"wrong trailer", badTrailer, std::nullopt, kScope,
       "Annotation object integrity or scope mismatch"},
      {"trailer byte above 127", highByteTrailer, std::nullopt, kScope,
       "Annotation object integrity or scope mismatch"},
      {"magic", badMagic, std::nullopt, kScope, "Annotation object integrity or scope mismatch"},
      {"version 2", objectBytes({.version = 2}), std::nullopt, kScope,
       "Annotation object integrity or scope mismatch"},
      {"another document", objectBytes({.scope = {kB, kB, kC}}), std::nullopt, kScope,
       "Annotation object integrity or scope mismatch"},
      {"kind other than the reference's", objectBytes({.kind = 2}), addressOf(objectBytes({.kind = 2}), 1),
       kScope, "Annotation object integrity or scope mismatch"},
      {"leaf with a child", objectBytes({.children = {leafRef}}), std::nullopt, kScope,
       "Invalid annotation object lengths"},
      {"129 children", objectBytes({.kind = 2, .children = QList<QuillaryObjectRef>(129, leafRef)}),
       std::nullopt, kScope, "Invalid annotation object lengths"},
      {"count beyond the bytes", objectBytes({.kind = 2, .childCount = 1}), std::nullopt, kScope,
       "Invalid annotation object lengths"},
      {"root child", objectBytes({.kind = 2, .children = {{3, 300, kA}}}), std::nullopt, kScope,
       "Invalid annotation root dependency"},
      {"child of kind 4", objectBytes({.kind = 2, .children = {{4, 300, kA}}}), std::nullopt,
       kScope, "Invalid annotation object reference"},
      {"child of 276 bytes", objectBytes({.kind = 2, .children = {{1, 276, kA}}}), std::nullopt,
       kScope, "Invalid annotation object reference"},
      {"upper-case child digest", objectBytes({.kind = 2, .children = {{1, 300, QString(64, u'A')}}}),
       std::nullopt, kScope, "Invalid annotation object reference"},
      {"upper-case reference", leaf, QuillaryObjectRef{1, leaf.size(), talvo::hexSha256(leaf).toUpper()},
       kScope, "Invalid annotation object reference"},
      {"invalid scope", leaf, leafRef, {kA, kB, QString(64, u'C')}, "Invalid annotation object scope"},
  };
  for (const Case& c : cases) {
    // Byte 12 is the kind, after 8 bytes of magic and 4 of version. Taking it from the object
    // makes the reference agree with it, so a case fails for its named fault and not for a kind
    // mismatch.
    const QuillaryObjectRef reference =
        c.reference ? *c.reference
                    : addressOf(c.bytes, c.bytes.size() > 12 ? int(uint8_t(c.bytes[12])) : 1);
    EXPECT_EQ(messageOf([&] { quillaryObjectChildren(c.bytes, reference, c.scope); }), c.message)
        << c.name;
  }
}

}  // namespace
}  // namespace quillary_vexa
