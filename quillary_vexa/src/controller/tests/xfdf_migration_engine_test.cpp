// Older XFDF notes migrated and imported by the real reader engine through the controller's
// "prepareLegacyInk": what the engine takes arrives as drawings, the rest stays behind.

#include "controller/controller.h"
#include "controller/xfdf_expanded_migration.h"
#include "controller/xfdf_ink_migration.h"
#include "testing/engine_host.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"
#include "xfdf_test_documents.h"
#include "xfdf/xfdf_vector_appearance.h"
#include "xfdf/xfdf_xml.h"

#include <gtest/gtest.h>

namespace quillary_vexa {
namespace {

using V = vexa::EncodableValue;

QString engineDocument(const QString& annotations) {
  return testing_support::xfdfDocument(annotations);
}

// Every kind this migration draws, on a book of two 612 x 792 pages.
const QString kImportable = QStringLiteral(
    "<ink page=\"0\" width=\"2\" color=\"#FF0000\" rect=\"100,100,300,300\" title=\"Ana\"><inklist>"
    "<gesture>110,110;200,200;290,150</gesture><gesture>120,280;280,120</gesture></inklist></ink>"
    "<line page=\"1\" color=\"#0000FF\" rect=\"50,50,400,400\" start=\"60,60\" end=\"390,300\"/>"
    "<square page=\"0\" width=\"3\" rect=\"320,320,500,450\" color=\"#00AA00\" interior-color=\"#FFFF00\"/>"
    "<circle page=\"1\" rect=\"100,500,300,700\"/>"
    "<highlight page=\"0\" color=\"#FFFF00\" rect=\"50,600,400,640\" coords=\"60,630,390,630,60,610,390,610\"/>"
    "<polygon page=\"0\" rect=\"400,100,600,300\" vertices=\"410,110,590,110,500,290\" color=\"#123456\"/>"
    "<polyline page=\"1\" rect=\"400,100,600,300\" vertices=\"410,110,590,110,500,290\"/>"
    "<ink page=\"1\" width=\"8\" IT=\"InkHighlight\" opacity=\"0.4\" color=\"#FFFF00\" rect=\"50,720,500,780\">"
    "<inklist><gesture>60,750;490,750</gesture></inklist></ink>"
    "<ink page=\"0\" rotation=\"0\" rect=\"20,20,90,90\"><inklist><gesture>30,30;80,80</gesture>"
    "<gesture>30,80;80,30</gesture></inklist></ink>"
    "<square page=\"1\" rect=\"300,300,400,400\" fringe=\"5,5,5,5\"/>");

// Looks the engine cannot take: an image of translucent strokes, a dashed line, and a contents
// comment (whose polygon is importable).
const QString kLeftOut = QStringLiteral(
    "<ink page=\"0\" width=\"4\" opacity=\"0.5\" rect=\"100,400,300,500\" rotation=\"0\"><inklist>"
    "<gesture>110,410;290,490</gesture><gesture>110,490;290,410</gesture></inklist></ink>"
    "<line page=\"1\" rect=\"50,50,400,400\" start=\"60,390\" end=\"390,60\" dashes=\"6,3\"/>"
    "<polygon page=\"1\" rect=\"450,450,600,600\" vertices=\"460,460,590,460,520,590\">"
    "<contents>Read this again</contents></polygon>");

// Text and markup: of these only the upright highlight and the strikeout over horizontal
// text (two lines) are drawings; the free text's border would be one too, but not alone.
QString textAndMarkup() {
  const QString png = QString::fromLatin1(legacySolidPng({0.2, 0.4, 0.6}).toBase64());
  return QStringLiteral(
             "<freetext page=\"0\" rect=\"100,100,300,200\" width=\"1\" color=\"#FFFFCC\">"
             "<contents>Remember</contents></freetext>"
             "<text page=\"0\" rect=\"50,50,70,70\"><contents>Note</contents></text>"
             "<highlight page=\"0\" rect=\"50,600,400,640\" coords=\"60,630,390,630,60,610,390,610\"/>"
             "<highlight page=\"0\" rect=\"50,500,400,560\" coords=\"65,550,395,550,60,510,390,510\"/>"
             "<strikeout page=\"1\" rect=\"50,600,400,700\" "
             "coords=\"60,690,390,690,60,650,390,650,60,640,390,640,60,610,390,610\"/>"
             "<strikeout page=\"1\" rect=\"450,100,500,400\" coords=\"460,110,460,390,480,110,480,390\"/>"
             "<squiggly page=\"0\" rect=\"50,300,400,340\" coords=\"60,330,390,330,60,310,390,310\"/>"
             "<stamp page=\"1\" rect=\"100,100,200,200\"><imagedata>data:image/png;base64,") +
         png + QStringLiteral("</imagedata></stamp>");
}

class XfdfMigrationEngineTest : public ::testing::Test {
 protected:
  testing::QuillaryEngineHost host;
  const QByteArray pdf = testing::QuillaryEngineHost::makePdf(2);

  // The archive the engine prepares, opened in a second editor: its drawing count.
  int64_t importedDrawings(const QuillaryXfdfInkMigration& migration) {
    const int64_t preparing = host.createEditor();
    QuillaryController controller(host.messenger(), preparing);
    const QByteArray archive = talvo::testing::runTask(controller.prepareLegacyInk(migration, pdf),
                                                       std::chrono::seconds(60));
    controller.dispose();
    host.destroyEditor(preparing);
    const int64_t reading = host.createEditor();
    // A book of its own each time: a reopened one would read its notes kept on the device.
    V arguments =
        testing::QuillaryEngineHost::openArguments(pdf, "legacy-book-" + std::to_string(++books_));
    std::get<vexa::EncodableMap>(arguments)[V("initialSnapshot")] =
        V(std::vector<uint8_t>(archive.begin(), archive.end()));
    const V opened = host.call(reading, "open", arguments);
    const V& strokes = std::get<vexa::EncodableMap>(opened).at(V("strokes"));
    host.call(reading, "close");
    host.destroyEditor(reading);
    return std::holds_alternative<int32_t>(strokes) ? std::get<int32_t>(strokes) : std::get<int64_t>(strokes);
  }

  int books_ = 0;

  std::string engineRefusal(const QuillaryXfdfInkMigration& migration) {
    const int64_t editor = host.createEditor();
    QuillaryController controller(host.messenger(), editor);
    try {
      talvo::testing::runTask(controller.prepareLegacyInk(migration, pdf), std::chrono::seconds(60));
      return {};
    } catch (const talvo::Exception& error) {
      return error.message().toStdString();
    }
  }
};

TEST_F(XfdfMigrationEngineTest, ImportsThePlainRecordsAndLeavesTheRestOut) {
  const QString text = engineDocument(kImportable + kLeftOut);
  const QuillaryXfdfInkMigration migration = talvo::testing::runTask(QuillaryXfdfInkMigration::prepare(text));
  EXPECT_TRUE(migration.partial());
  // Two strokes, line, rectangle, ellipse, highlight, polygon, polyline, marker, two strokes,
  // rectangle; then the commented polygon.
  ASSERT_EQ(migration.strokes().size(), 13u);
  EXPECT_EQ(migration.strokes().back().kind(), QStringLiteral("polygon"));
  EXPECT_EQ(importedDrawings(migration), 13);

  // Sent whole, the same notes are refused by the engine and nothing is imported: the image
  // records carry a key it does not take, the comment a kind it does not draw.
  const QuillaryXfdfInkMigration full = _prepareExpandedSupported(*migration.inventory());
  EXPECT_EQ(full.strokes().size(), 16u);
  EXPECT_EQ(engineRefusal(full), "Unsupported legacy record field");
  std::vector<QuillaryLegacyInk> comments;
  for (const QuillaryLegacyInk& record : full.strokes())
    if (record.kind() == QStringLiteral("comment"))
      comments.emplace_back(record.page(), record.annotationIndex(), record.width(), record.alpha(), record.color(),
                            record.points(), record.id(), record.legacyMetadata(),
                            QuillaryLegacyInkOptions{.kind = QStringLiteral("comment")});
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(engineRefusal(QuillaryXfdfInkMigration(std::nullopt, comments, false)),
            "Unsupported legacy appearance; original notes retained");
}

TEST_F(XfdfMigrationEngineTest, OnlyImportableNotesAreNotPartial) {
  const QuillaryXfdfInkMigration migration =
      talvo::testing::runTask(QuillaryXfdfInkMigration::prepare(engineDocument(kImportable)));
  EXPECT_FALSE(migration.partial());
  ASSERT_EQ(migration.strokes().size(), 12u);
  EXPECT_EQ(importedDrawings(migration), 12);
}

TEST_F(XfdfMigrationEngineTest, TextAndMarkupImportTheirDrawingsAndLeaveTheRestOut) {
  const QuillaryXfdfInkMigration migration =
      talvo::testing::runTask(QuillaryXfdfInkMigration::prepare(engineDocument(textAndMarkup())));
  EXPECT_TRUE(migration.partial());
  std::vector<std::pair<int64_t, QString>> kept;
  for (const QuillaryLegacyInk& record : migration.strokes())
    kept.emplace_back(record.annotationIndex(), record.effectiveKind().value_or("-"));
  EXPECT_EQ(kept, (std::vector<std::pair<int64_t, QString>>{{2, "highlight"}, {4, "line"}, {4, "line"}}));
  EXPECT_EQ(importedDrawings(migration), 3);

  // The full output holds every record, the free text's border among them.
  const QuillaryXfdfInkMigration full = _prepareExpandedSupported(*migration.inventory());
  EXPECT_FALSE(full.partial());
  std::vector<QString> kinds;
  for (const QuillaryLegacyInk& record : full.strokes()) kinds.push_back(record.effectiveKind().value_or("-"));
  EXPECT_EQ(kinds, (std::vector<QString>{"image", "rectangle", "richText", "comment", "highlight", "multiplyImage",
                                         "line", "line", "image", "image", "image"}));
}

// Ink notes on page 0, one annotation of `gestures` gestures of `points` points each.
QString inkNotes(int annotations, int gestures = 1, int points = 2) {
  QString text;
  for (int a = 0; a < annotations; ++a) {
    text += QStringLiteral("<ink page=\"0\" width=\"1\" rect=\"10,10,600,780\"><inklist>");
    for (int g = 0; g < gestures; ++g) {
      QStringList gesture;
      for (int p = 0; p < points; ++p)
        gesture << QStringLiteral("%1,%2").arg(20 + (a + g) % 500).arg(20 + (p * 7) % 700);
      text += QStringLiteral("<gesture>") + gesture.join(u';') + QStringLiteral("</gesture>");
    }
    text += QStringLiteral("</inklist></ink>");
  }
  return text;
}

// The study reader opens a book under its editing budget: older notes beyond it stay in the
// original file, and the book opens with those that fit.
TEST_F(XfdfMigrationEngineTest, OlderNotesBeyondTheEditingBudgetOpenAsFarAsTheyFit) {
  struct Case {
    const char* name;
    QString notes;
    std::size_t records;
    std::size_t kept;
  };
  const Case cases[] = {
      {"2,001 strokes", inkNotes(2001), 2001, 2000},
      {"exactly the budget", inkNotes(2000), 2000, 2000},
      {"an annotation across the edge goes whole", inkNotes(1999) + inkNotes(1, 2), 2001, 1999},
      {"points beyond the budget", inkNotes(26, 1, 8000), 26, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QuillaryXfdfInkMigration migration = talvo::testing::runTask(
        QuillaryXfdfInkMigration::prepare(engineDocument(c.notes)), std::chrono::seconds(60));
    ASSERT_EQ(migration.strokes().size(), c.records);
    const QuillaryXfdfInkMigration fitting = migration.withinEditingBudget();
    EXPECT_EQ(fitting.partial(), c.kept != c.records);
    ASSERT_EQ(fitting.strokes().size(), c.kept);
    EXPECT_EQ(importedDrawings(fitting), int64_t(c.kept));
  }
}

// A page matrix that shrinks a rectangle below its stroke or shears a highlight makes records
// the engine refuses: they are left out, and the notes beside them are imported.
TEST_F(XfdfMigrationEngineTest, ARecordThePageMatrixSpoilsIsLeftOutAlone) {
  const QString text =
      QStringLiteral("<xfdf xmlns=\"") + kXfdfNamespace +
      QStringLiteral(
          "\"><pages><pgmtx page=\"0\" matrix=\"0.5 0 0 0.5 0 0\"/>"
          "<pgmtx page=\"1\" matrix=\"1 0 0.5 1 0 0\"/></pages><annots>"
          "<square page=\"0\" width=\"15\" rect=\"100,100,120,120\"/>"
          "<ink page=\"0\" width=\"2\" rect=\"100,100,300,300\"><inklist>"
          "<gesture>110,110;200,200</gesture></inklist></ink>"
          "<highlight page=\"1\" rect=\"50,600,400,640\" "
          "coords=\"60,630,390,630,60,610,390,610\"/>"
          "<line page=\"1\" rect=\"50,50,400,400\" start=\"60,60\" end=\"390,300\"/>"
          "</annots></xfdf>");
  const QuillaryXfdfInkMigration migration =
      talvo::testing::runTask(QuillaryXfdfInkMigration::prepare(text));
  EXPECT_TRUE(migration.partial());
  std::vector<QString> kinds;
  for (const QuillaryLegacyInk& record : migration.strokes())
    kinds.push_back(record.effectiveKind().value_or("-"));
  EXPECT_EQ(kinds, (std::vector<QString>{"ink", "line"}));
  EXPECT_EQ(importedDrawings(migration), 2);
}

}  // namespace
}  // namespace quillary_vexa
