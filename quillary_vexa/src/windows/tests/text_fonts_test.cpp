// Private fonts against the engine double: one request per face key, registration by digest
// under a private family, the reply's limits, and layout with the registered files.

#include "text_editing_test_support.h"

#include "controller/native_command.h"
#include "testing/fake_editor.h"
#include "utils/crypto.h"
#include "vexa/app_channel.h"
#include "vexa/message_hub.h"
#include "windows/paragraph_layout.h"
#include "windows/text_fonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QRawFont>

#include <functional>

// Covers the path from a face key to a font that layout can use. WindowsTextFonts asks for the
// face over the method channel, checks the reply, and hands the bytes to a WindowsFontStore, which
// registers them under a family named after their SHA-256 digest. A fixture test sets the reply
// with answer(), resolves a face, then compares the outcome text with the counts of requests and
// loads. Requests are held per WindowsTextFonts while registered files are shared through the
// store, so the two counts can differ. The closing part feeds a hand-built font collection and
// damaged files straight to the loader.
TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;

// The value arrives as a V, so a row can pass a double, an int32 or an infinity and reach the
// value checks.
V axis(const char* tag, V value) {
  EncodableMap entry;
  entry[V("tag")] = V(tag);
  entry[V("value")] = std::move(value);
  return V(std::move(entry));
}

class TextFontsTest : public ::testing::Test {
 protected:
  static constexpr int64_t kEditor = 7;
  TextFontsTest() : engine(hub) {
    engine.serveEditor(kEditor);
    channel = std::make_shared<vexa::AppMethodChannel>(
        hub.appMessenger(), testing::FakeQuillaryEngine::editorChannel(kEditor),
        &vexa::appMethodCodec());
  }

  // The closure holds its own copy of the shared pointer, so the command keeps the channel alive
  // without referring to the fixture.
  QuillaryNativeCommand command() {
    auto shared = channel;
    return [shared](std::string method, V argument) {
      return sendOver(shared, std::move(method), std::move(argument));
    };
  }

  // The reply stays in force until the next answer(): one call serves the 128 requests of the face
  // key limit test.
  void answer(V reply) {
    engine.answerValue(testing::FakeQuillaryEngine::editorChannel(kEditor), "desktopTextFont",
                       std::move(reply));
  }
  // Counts what reached the engine, so a face answered from a held request adds nothing.
  std::size_t asked() const { return engine.callsTo("desktopTextFont").size(); }

  WindowsResolvedTextFont resolve(WindowsTextFonts& fonts, WindowsFaceKey key) {
    return talvo::testing::runTask(fonts.resolve(key));
  }
  // A failed task throws out of resolve(), and outcome() turns that into "Type: message", or "ok"
  // when nothing was thrown.
  std::string resolveOutcome(WindowsTextFonts& fonts, WindowsFaceKey key) {
    return outcome([&] { resolve(fonts, key); });
  }

  // Members are built in this order: the engine is constructed from the hub, and the store's
  // loader counts into loads.
  vexa::MessageHub hub;
  testing::FakeQuillaryEngine engine;
  std::shared_ptr<vexa::AppMethodChannel> channel;
  int loads = 0;
  // The real loader runs behind a counter, so loads tells how often the store went to it, while
  // the fonts are still registered for layout.
  WindowsFontStore store{[this](const QString& family, const QByteArray& bytes) {
    ++loads;
    windowsLoadPrivateFont(family, bytes);
  }};
  QByteArray regular = fontFile("DejaVuSans.ttf");
  QByteArray bold = fontFile("DejaVuSans-Bold.ttf");
};

WindowsFaceKey face(const char* family, bool bold = false) {
  return WindowsFaceKey{bold, QString(), QString::fromLatin1(family), false};
}

TEST_F(TextFontsTest, TwoRunsOfOneFaceAskOnce) {
  ASSERT_FALSE(regular.isEmpty());
  answer(fontReply(regular));
  ArchiveParagraph paragraph;
  paragraph.runs = {ArchiveRun{}, ArchiveRun{}};
  // Two paragraphs of two default runs give four runs with one face key, which must lead to a
  // single request.
  const QByteArray archive = ArchiveWriter::write({paragraph, paragraph});
  WindowsTextFonts fonts(command(), store);
  const WindowsResolvedFontsPtr resolved = talvo::testing::runTask(
      fonts.prepareArchive(V(std::vector<uint8_t>(archive.begin(), archive.end()))));
  EXPECT_EQ(asked(), 1u);
  ASSERT_EQ(resolved->size(), 1u);
  const WindowsResolvedTextFont& font = resolved->begin()->second;
  // The family comes from the file's bytes, not from the name that was asked for.
  EXPECT_EQ(font.family, QStringLiteral("QuillaryPrivate_") + talvo::hexSha256(regular));
  EXPECT_EQ(font.unitsPerEm, 2048);
  EXPECT_EQ(font.ascent, 1901);
  EXPECT_EQ(asked(), 1u);
  // The argument is copied first, so the reference below stays valid whatever becomes of the list
  // that callsTo() returned.
  const auto call = engine.callsTo("desktopTextFont").at(0).argument;
  const auto& sent = std::get<EncodableMap>(call);
  EXPECT_EQ(sent.at(V("fontFamily")), V("DejaVu Sans"));
  EXPECT_EQ(sent.count(V("fontFace")), 0u);  // an empty face is not sent
  EXPECT_TRUE(engine.schemaViolations().empty());
}

TEST_F(TextFontsTest, DigestMismatchFailsAndIsAskedAgain) {
  answer(fontReply(regular, [](EncodableMap& reply) {
    // 64 lower-case letters have the form of a digest, so the reply passes the form check and
    // fails only when compared with the bytes.
    reply[V("digest")] = V(std::string(64, 'a'));
  }));
  WindowsTextFonts fonts(command(), store);
  EXPECT_EQ(resolveOutcome(fonts, face("DejaVu Sans")),
            "FormatException: Private font digest mismatch");
  // A failed request is not held. If it were, the second resolve would repeat the old failure
  // instead of asking again.
  EXPECT_EQ(fonts.requestCount(), 0);
  answer(fontReply(regular));
  EXPECT_EQ(resolveOutcome(fonts, face("DejaVu Sans")), "ok");
  EXPECT_EQ(asked(), 2u);
  // One load for two replies: the mismatch was found before the loader was called.
  EXPECT_EQ(loads, 1);
}

TEST_F(TextFontsTest, The129thFaceKeyFails) {
  answer(fontReply(regular));
  WindowsTextFonts fonts(command(), store);
  // "Face 0" to "Face 127" are 128 different keys, exactly the limit.
  for (int k = 0; k < 128; ++k) {
    ASSERT_EQ(resolveOutcome(fonts, face(qPrintable(QStringLiteral("Face %1").arg(k)))), "ok") << k;
  }
  EXPECT_EQ(resolveOutcome(fonts, face("One more")),
            "StateError: Private font request count exceeds limit");
  // The refused key was turned away before anything was sent, so the count stays at 128.
  EXPECT_EQ(asked(), 128u);
  EXPECT_EQ(resolveOutcome(fonts, face("Face 3")), "ok");  // held requests still answer
  // The replies all carried the same bytes, so 128 keys share one digest and one registration.
  EXPECT_EQ(loads, 1);
}

TEST_F(TextFontsTest, ASecondViewReusesTheRegisteredFile) {
  answer(fontReply(regular));
  // Each object has its own table of requests; the store is what they share.
  WindowsTextFonts first(command(), store);
  WindowsTextFonts second(command(), store);
  const QString a = resolve(first, face("DejaVu Sans")).family;
  // A different name still ends at the same family, because the engine answers with the same file.
  const QString b = resolve(second, face("Another name for it")).family;
  EXPECT_EQ(a, b);
  EXPECT_EQ(asked(), 2u);
  EXPECT_EQ(loads, 1);
  // The shared file is charged once, not once per view.
  EXPECT_EQ(store.registeredBytes(), regular.size());
}

TEST_F(TextFontsTest, ReplyLimitsFailWithTheirMessages) {
  // Each row alters a valid reply in place, so the expected message belongs to the check that the
  // change should trip.
  struct Row {
    const char* name;
    std::function<void(EncodableMap&)> change;
    const char* expected;
  };
  // The line gap rows raise the ascent to 65535, so ascent plus gap stays positive at the limit
  // (65535 - 32768 = 32767) and the gap's own range decides: -32768 passes, -32769 does not.
  const std::vector<Row> rows = {
      {"line gap -32768", [](EncodableMap& r) { r[V("ascent")] = V(int32_t(65535)); r[V("lineGap")] = V(int32_t(-32768)); }, "ok"},
      {"line gap -32769", [](EncodableMap& r) { r[V("ascent")] = V(int32_t(65535)); r[V("lineGap")] = V(int32_t(-32769)); },
       "FormatException: Invalid resolved font metric"},
      {"no natural height", [](EncodableMap& r) { r[V("ascent")] = V(int32_t(0)); r[V("descent")] = V(int32_t(0)); },
       "FormatException: Invalid resolved natural font height"},
      {"units per em 0", [](EncodableMap& r) { r[V("unitsPerEm")] = V(int32_t(0)); }, "FormatException: Invalid resolved font metric"},
      {"ascent as a double", [](EncodableMap& r) { r[V("ascent")] = V(1901.0); }, "FormatException: Invalid resolved font metric"},
      {"trait as a number", [](EncodableMap& r) { r[V("simulatedBold")] = V(int32_t(0)); }, "FormatException: Invalid resolved font trait"},
      {"missing trait", [](EncodableMap& r) { r.erase(V("fallback")); }, "FormatException: Invalid resolved font trait"},
      {"name not a string", [](EncodableMap& r) { r[V("fullName")] = V(int32_t(1)); }, "FormatException: Invalid resolved font name"},
      {"name too long", [](EncodableMap& r) { r[V("postScriptName")] = V(std::string(4097, 'p')); }, "FormatException: Invalid resolved font name"},
      {"empty family", [](EncodableMap& r) { r[V("family")] = V(""); }, "FormatException: Resolved font family unavailable"},
      {"no bytes", [](EncodableMap& r) { r.erase(V("bytes")); }, "FormatException: Missing private font bytes"},
      {"upper-case digest", [](EncodableMap& r) {
         // The same digest in capitals is reported as a malformed payload, not as a mismatch.
         r[V("digest")] = V(QString::fromStdString(std::get<std::string>(r[V("digest")])).toUpper().toStdString());
       }, "FormatException: Invalid private font payload"},
      {"four-letter axes", [](EncodableMap& r) { r[V("axes")] = V(EncodableList{axis("wght", V(700.0)), axis("wdth", V(int32_t(100)))}); }, "ok"},
      {"five-letter tag", [](EncodableMap& r) { r[V("axes")] = V(EncodableList{axis("wghtx", V(700.0))}); }, "FormatException: Invalid resolved font axis"},
      {"repeated tag", [](EncodableMap& r) { r[V("axes")] = V(EncodableList{axis("wght", V(400.0)), axis("wght", V(700.0))}); }, "FormatException: Invalid resolved font axis"},
      {"control in tag", [](EncodableMap& r) { r[V("axes")] = V(EncodableList{axis("wg\x01t", V(400.0))}); }, "FormatException: Invalid resolved font axis"},
      {"infinite value", [](EncodableMap& r) { r[V("axes")] = V(EncodableList{axis("wght", V(HUGE_VAL))}); }, "FormatException: Invalid resolved font axis"},
      {"33 axes", [](EncodableMap& r) { r[V("axes")] = V(EncodableList(33, axis("wght", V(1.0)))); }, "FormatException: Invalid resolved font axes"},
  };
  for (const Row& row : rows) {
    answer(fontReply(regular, row.change));
    // A new object per row: one that already held this face would answer from its table and not
    // see the new reply.
    WindowsTextFonts fonts(command(), store);
    EXPECT_EQ(resolveOutcome(fonts, face("DejaVu Sans")), row.expected) << row.name;
  }
  answer(V("not a map"));
  WindowsTextFonts fonts(command(), store);
  EXPECT_EQ(resolveOutcome(fonts, face("DejaVu Sans")), "FormatException: Invalid private font response");
  answer(fontReply(regular, [](EncodableMap& r) {
    r[V("axes")] = V(EncodableList{axis("wght", V(650.0))});
  }));
  WindowsTextFonts kept(command(), store);
  const WindowsResolvedTextFont font = resolve(kept, face("DejaVu Sans"));
  ASSERT_EQ(font.variations.size(), 1u);
  // An accepted axis comes out as a tag and value pair, with the value unchanged.
  EXPECT_EQ(font.variations[0], std::make_pair(QStringLiteral("wght"), 650.0));
}

TEST_F(TextFontsTest, SceneArchivesAreCheckedBeforeAnyRequest) {
  WindowsTextFonts fonts(command(), store);
  EncodableMap scene;
  EXPECT_EQ(taskOutcome(fonts.prepareScene(V("scene"))), "FormatException: Invalid desktop font scene");
  // A scene without text boxes is valid and resolves to no fonts.
  EXPECT_EQ(talvo::testing::runTask(fonts.prepareScene(V(scene)))->size(), 0u);
  scene[V("textBoxes")] = V(EncodableList(2001, V(EncodableMap{})));
  EXPECT_EQ(taskOutcome(fonts.prepareScene(V(scene))), "FormatException: Invalid desktop font text placements");
  EncodableMap big;
  // 8388608 bytes are 8 MiB, so the three placements below carry 24 MiB between them.
  big[V("archive")] = V(std::vector<uint8_t>(8388608, 0));
  scene[V("textBoxes")] = V(EncodableList{V(big), V(big), V(big)});
  EXPECT_EQ(taskOutcome(fonts.prepareScene(V(scene))), "FormatException: Invalid desktop font scene archive");
  EXPECT_EQ(taskOutcome(fonts.prepareArchive(V("x"))), "FormatException: Invalid desktop font archive");
  // No reply was set up in this test; the checks must refuse the input before the engine is asked.
  EXPECT_EQ(asked(), 0u);
}

TEST_F(TextFontsTest, StoreBudgetCountsFilesOnce) {
  int loaded = 0;
  // This loader accepts anything, so the short strings "0" to "127" can stand as 128 different
  // files.
  WindowsFontStore counting([&](const QString&, const QByteArray&) { ++loaded; });
  for (int k = 0; k < 128; ++k) {
    const QByteArray bytes = QByteArray::number(k);
    ASSERT_EQ(taskOutcome(counting.registerFont(talvo::hexSha256(bytes), bytes)), "ok") << k;
  }
  const QByteArray extra("extra");
  EXPECT_EQ(taskOutcome(counting.registerFont(talvo::hexSha256(extra), extra)),
            "StateError: Private font registration budget exceeded");
  // "5" is registered already, so it passes although the budget is used up.
  const QByteArray again = QByteArray::number(5);
  EXPECT_EQ(taskOutcome(counting.registerFont(talvo::hexSha256(again), again)), "ok");
  // Neither the refused file nor the repeated one reached the loader.
  EXPECT_EQ(loaded, 128);
  // With the budget full, empty bytes still give the payload message, so that check comes before
  // the budget.
  EXPECT_EQ(taskOutcome(counting.registerFont(QString(64, QLatin1Char('0')), QByteArray())),
            "FormatException: Invalid private font payload");
}

TEST_F(TextFontsTest, FailedLoadStaysChargedAndIsTriedAgain) {
  int attempts = 0;
  WindowsFontStore refusing([&](const QString& family, const QByteArray& bytes) {
    ++attempts;
    windowsLoadPrivateFont(family, bytes);
  });
  const QByteArray junk("not a font file at all");
  const QString digest = talvo::hexSha256(junk);
  EXPECT_EQ(taskOutcome(refusing.registerFont(digest, junk)),
            "FormatException: Private font could not be loaded");
  EXPECT_EQ(taskOutcome(refusing.registerFont(digest, junk)),
            "FormatException: Private font could not be loaded");
  // The store calls the loader again for the same digest: a failure is not kept as the answer.
  EXPECT_EQ(attempts, 2);
  // The 22 bytes are charged at the first attempt and stay charged, but the second attempt does
  // not make them 44.
  EXPECT_EQ(refusing.registeredBytes(), junk.size());
  EXPECT_EQ(refusing.recordedFiles(), 1);
}

TEST_F(TextFontsTest, OneFamilyRegistersUnderTwoPrivateFamilies) {
  ASSERT_FALSE(bold.isEmpty());
  // Both files name the same family inside, so only the private names can tell them apart.
  EXPECT_EQ(QRawFont(regular, 20).familyName(), QRawFont(bold, 20).familyName());
  WindowsTextFonts fonts(command(), store);
  answer(fontReply(regular));
  const QString regularFamily = resolve(fonts, face("DejaVu Sans")).family;
  // The bold key differs from the regular one, so it is asked anew and meets this second reply.
  answer(fontReply(bold));
  const QString boldFamily = resolve(fonts, face("DejaVu Sans", true)).family;
  EXPECT_NE(regularFamily, boldFamily);
  EXPECT_EQ(boldFamily, QStringLiteral("QuillaryPrivate_") + talvo::hexSha256(bold));

  const QString text = QStringLiteral("mmmm");
  // The run asks for weight 400 in both cases, so a wider result for the bold family must come
  // from its file. A layout width of 10000 keeps the four letters on one line.
  auto measured = [&](const QString& family) {
    WindowsParagraphStyle style;
    style.family = family;
    style.size = 20;
    WindowsParagraphBuilder builder(style);
    WindowsRunStyle run;
    run.family = family;
    run.size = 20;
    run.weight = 400;
    builder.addText(text, run);
    auto paragraph = builder.build();
    paragraph->layout(10000);
    return paragraph->maxIntrinsicWidth();
  };
  // The reference width bypasses the paragraph code: glyph advances are read from the file itself,
  // without hinting so that they are not rounded to whole pixels.
  auto advances = [&](const QByteArray& file) {
    QRawFont raw(file, 20, QFont::PreferNoHinting);
    double sum = 0;
    for (QPointF advance : raw.advancesForGlyphIndexes(raw.glyphIndexesForString(text))) {
      sum += advance.x();
    }
    return sum;
  };
  EXPECT_NEAR(measured(boldFamily), advances(bold), 0.5);
  EXPECT_NEAR(measured(regularFamily), advances(regular), 0.5);
  // The files differ by more than 2.0, while the two tolerances add up to 1.0, so a width from the
  // wrong file cannot pass.
  EXPECT_GT(advances(bold) - advances(regular), 2.0);
}

}  // namespace
}  // namespace quillary_vexa::testing_support

namespace quillary_vexa::testing_support {
namespace {

// Each byte goes through uint8_t first, because a signed char of 0x80 or above would spread its
// sign over the higher bits. Bytes 00 01 02 03 give 0x00010203.
uint32_t be32(const QByteArray& bytes, qsizetype at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}
// Writes the highest byte first, with shifts of 24, 16, 8 and 0. The four bytes must already exist
// in the array.
void putBe32(QByteArray& bytes, qsizetype at, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = char((value >> (24 - 8 * k)) & 0xFF);
}

// A font collection of the given files: the "ttcf" header, then each file with its table
// offsets moved to where the file now starts.
QByteArray collectionOf(const std::vector<QByteArray>& fonts) {
  // Tag, version and count take 12 bytes and each face offset four more, so with two fonts the
  // first one starts at byte 20.
  QByteArray out("ttcf", 4);
  out += QByteArray::fromHex("00010000");
  QByteArray count(4, '\0');
  putBe32(count, 0, uint32_t(fonts.size()));
  out += count;
  // The offsets are reserved as zeros here and filled in by the loop, once each font's position is
  // known.
  out += QByteArray(qsizetype(4 * fonts.size()), '\0');
  for (std::size_t k = 0; k < fonts.size(); ++k) {
    while (out.size() % 4) out.append('\0');
    const qsizetype base = out.size();
    putBe32(out, 12 + qsizetype(4 * k), uint32_t(base));
    QByteArray font = fonts[k];
    // The table count is a big-endian 16-bit number at bytes 4 and 5 of the font.
    const int tables = (uint8_t(font[4]) << 8) | uint8_t(font[5]);
    for (int t = 0; t < tables; ++t) {
      // Table entries start at byte 12 and take 16 bytes each, with the offset 8 bytes in: byte 20
      // for table 0, byte 36 for table 1.
      const qsizetype entry = 12 + 16 * t + 8;
      // Offsets in a collection count from the start of the whole file. With a base of 20, a table
      // at 300 is now found at 320.
      putBe32(font, entry, be32(font, entry) + uint32_t(base));
    }
    out += font;
  }
  return out;
}

TEST(PrivateFontFileTest, EveryFaceOfACollectionTakesThePrivateFamily) {
  // This test has no fixture, and the font database needs the application object, so it is created
  // first.
  talvo::testing::ensureApp<QGuiApplication>();
  const QByteArray regular = fontFile("DejaVuSans.ttf");
  const QByteArray bold = fontFile("DejaVuSans-Bold.ttf");
  ASSERT_FALSE(regular.isEmpty() || bold.isEmpty());
  const QByteArray collection = collectionOf({regular, bold});
  const QString family = QStringLiteral("QuillaryPrivate_collection_test");
  ASSERT_EQ(outcome([&] { windowsLoadPrivateFont(family, collection); }), "ok");
  EXPECT_GE(QFontDatabase::styles(family).size(), 2);
  // The order of the styles is not assumed: the bold one may be at either end of the list.
  EXPECT_TRUE(QFontDatabase::bold(family, QFontDatabase::styles(family).last()) ||
              QFontDatabase::bold(family, QFontDatabase::styles(family).first()));

  // bytes the renamer cannot read are a load failure, not a crash
  for (qsizetype size : {qsizetype(12), qsizetype(40), qsizetype(300)}) {
    // 12 bytes stop before the face offsets, and 40 stop 20 bytes into the first font, inside its
    // table directory.
    EXPECT_EQ(outcome([&] { windowsLoadPrivateFont(family, collection.left(size)); }),
              "FormatException: Private font could not be loaded") << size;
  }
  QByteArray lying = regular;
  // The upper half sets the table count to 65535, whose directory alone would take 12 + 65535 * 16
  // = 1048572 bytes.
  putBe32(lying, 4, 0xFFFF0000u);  // more tables than the file holds
  EXPECT_EQ(outcome([&] { windowsLoadPrivateFont(family, lying); }),
            "FormatException: Private font could not be loaded");
}

}  // namespace
}  // namespace quillary_vexa::testing_support
