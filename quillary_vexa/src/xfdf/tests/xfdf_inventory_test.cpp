/*
 * Pins down what the inventory of an XFDF text accepts, refuses and reports. There are two kinds
 * of bad outcome: a refusal throws QuillaryXfdfError with a code, which refusal() turns into a
 * value to compare, while an issue is a string in the list of an inventory that was still made.
 * The first tests cover refusals, from size and structure limits to malformed text and a wrong
 * root; the later ones cover issues, page matrices, counts and the snapshot or commands kind. Most
 * texts are built by document(), which puts a body inside an XFDF root.
 */
#include "xfdf/xfdf_inventory.h"

#include "reader_errors/quillary_errors.h"
#include "testing/qt_test_support.h"
#include "utils/crypto.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillary_vexa {
namespace {

using talvo::QuillaryXfdfError;

const QString kOpen = QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\">");
const QString kClose = QStringLiteral("</xfdf>");

// The root added here counts against the limits under test: it is one level of depth, two events
// and, through its namespace declaration, one attribute.
QString document(const QString& body) { return kOpen + body + kClose; }

// The code of the refusal, or nothing when the text was inspected.
std::optional<QString> refusal(const QString& text) {
  // Only QuillaryXfdfError is turned into a code. An exception of another type leaves this helper
  // and fails the test that called it.
  try {
    QuillaryXfdfInventory::_inspect(text);
    return std::nullopt;
  } catch (const QuillaryXfdfError& error) {
    return error.code();
  }
}

QString repeated(const QString& piece, int times) {
  QString out;
  out.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The depth leaves out the root that document() adds, so nested(63, {}) in a document is 64
// levels.
QString nested(int depth, const QString& innermost) {
  return repeated(QStringLiteral("<a>"), depth) + innermost + repeated(QStringLiteral("</a>"), depth);
}

// The names run a0, a1, a2 and so on, all different, so a large count meets the attribute limit
// and not the check for repeated attributes.
QString withAttributes(int count) {
  QString element = QStringLiteral("<annots");
  for (int i = 0; i < count; ++i) element += QStringLiteral(" a%1=\"\"").arg(i);
  return element + QStringLiteral("/>");
}

// A null string and one of white space alone are no XML document, yet both must come back as an
// inventory instead of an invalid_xml refusal. The digest and xfdf() keep the text as given, so
// trimming it before hashing would break the second case.
TEST(XfdfInventory, BlankTextIsAnEmptySnapshotWithTheDigestOfTheUntrimmedText) {
  for (const QString& text : {QString(), QStringLiteral(" \n\t ")}) {
    const QuillaryXfdfInventory inventory = QuillaryXfdfInventory::_inspect(text);
    EXPECT_EQ(inventory.kind(), QuillaryXfdfKind::empty);
    EXPECT_TRUE(inventory.isEmptySnapshot());
    EXPECT_TRUE(inventory.plainCoordinates());
    EXPECT_EQ(inventory.digest(), talvo::hexSha256(text.toUtf8()));
    EXPECT_EQ(inventory.xfdf(), text);
  }
  EXPECT_EQ(toString(QuillaryXfdfKind::empty), "QuillaryXfdfKind.empty");
  EXPECT_EQ(toString(QuillaryXfdfKind::commands), "QuillaryXfdfKind.commands");
}

TEST(XfdfInventory, SizeLimitsInCharactersAtOnceAndInBytesOnTheWorker) {
  const QString shell = document(QString());
  // White space after the root is legal XML, so the padding changes the length and nothing else.
  // The text is ASCII, so it is also 16,777,216 bytes and shows that this many bytes still pass.
  const QString atLimit = shell + QString(QuillaryXfdfInventory::kMaxCharacters - shell.size(), u' ');
  ASSERT_EQ(atLimit.size(), 16'777'216);
  const QuillaryXfdfInventory inventory = talvo::testing::runTask(QuillaryXfdfInventory::inspect(atLimit));
  EXPECT_EQ(inventory.kind(), QuillaryXfdfKind::snapshot);
  EXPECT_EQ(inventory.digest(), talvo::hexSha256(atLimit.toUtf8()));

  // Refused before any worker starts: the task has already failed when inspect returns.
  QCoro::Task<QuillaryXfdfInventory> overLimit = QuillaryXfdfInventory::inspect(atLimit + u' ');
  // The refusal is held in the task and is thrown when the task is run, which is why the readiness
  // check comes first and the try block after it.
  EXPECT_TRUE(overLimit.isReady());
  try {
    talvo::testing::runTask(std::move(overLimit));
    ADD_FAILURE() << "inspected";
  } catch (const QuillaryXfdfError& error) {
    EXPECT_EQ(error.code(), "too_large");
  }

  // Fewer characters than the limit, more UTF-8 bytes: refused by the inspection itself.
  const QString wide = document(QStringLiteral("<!--") + QString(8'388'700, QChar(0xE9)) +
                                QStringLiteral("-->"));
  // Each of the 8,388,700 characters takes two bytes in UTF-8, 16,777,400 in all. That is past
  // 16,777,216 bytes with little more than half that number of characters, so a limit on
  // characters alone would let it through.
  ASSERT_LT(wide.size(), QuillaryXfdfInventory::kMaxCharacters);
  try {
    talvo::testing::runTask(QuillaryXfdfInventory::inspect(wide));
    ADD_FAILURE() << "inspected";
  } catch (const QuillaryXfdfError& error) {
    EXPECT_EQ(error.code(), "too_large");
  }
}

// The declarations are looked for in the raw text, so position does not matter: a comment is
// enough. Letter case is ignored and white space may stand between the opening and the word, as
// the last case shows. Both internal and external entities are refused, whatever they would expand
// to.
TEST(XfdfInventory, EntityDeclarationsAreRefusedBeforeAnyParse) {
  const QString cases[] = {
      // Inside a comment, in lower case, where no parser would see a declaration.
      document(QStringLiteral("<!-- <!doctype x> -->")),
      QStringLiteral("<!DOCTYPE xfdf [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">"
                     "<!ENTITY c \"&b;&b;&b;&b;&b;\">]>") +
          document(QStringLiteral("<annots>&c;</annots>")),
      QStringLiteral("<!DOCTYPE xfdf [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>") +
          document(QStringLiteral("<annots>&x;</annots>")),
      document(QStringLiteral("<!--<! \n EnTiTy-->")),
  };
  for (const QString& text : cases) EXPECT_EQ(refusal(text), "document_entities_not_allowed") << text.toStdString();
  // Not a declaration: the word goes on.
  EXPECT_EQ(refusal(document(QStringLiteral("<!--<!DOCTYPEs-->"))), std::nullopt);
}

// The limits are 64 levels of elements and 128 attributes on one element. Each is tested on both
// sides, so an off-by-one in either direction shows up.
TEST(XfdfInventory, StructureLimits) {
  struct Case {
    const char* name;
    QString text;
    std::optional<QString> code;
  };
  // A self-closing element takes up a level although it has no content: the root, 63 nested
  // elements and the innermost one make 65. For the root case, mid(7) drops the leading tag name
  // and chopped(2) the closing slash and bracket, leaving 128 bare attributes that join the
  // namespace declaration to make 129. The last case would also exceed the event limit, but the
  // depth limit must be met first, since its code is the one expected.
  const Case cases[] = {
      {"64 nested elements", document(nested(63, {})), std::nullopt},
      {"self-closing inside 64", document(nested(63, QStringLiteral("<b/>"))), QStringLiteral("structure_limit")},
      {"128 attributes", document(withAttributes(128)), std::nullopt},
      {"129 attributes", document(withAttributes(129)), QStringLiteral("structure_limit")},
      // The root's namespace declaration is one of its attributes.
      {"129 on the root", QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"") +
                              withAttributes(128).mid(7).chopped(2) + QStringLiteral("/>"),
       QStringLiteral("structure_limit")},
      {"100,000 deep", document(nested(100'000, {})), QStringLiteral("structure_limit")},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.code) << c.name;
}

TEST(XfdfInventory, EventLimitCountsEveryNodeOnceAndSelfClosingElementsWithoutAnEnd) {
  // The declaration, the root's start and end, text, CDATA, a processing instruction, white
  // space and a self-closing element: 8 events, then comments up to the limit.
  auto text = [](int comments) {
    // Text and the CDATA section right after it count as two events, and the single space before
    // the self-closing element is an event of its own. A parser that merges neighbouring text
    // would count fewer and move the limit.
    return QStringLiteral("<?xml version=\"1.0\"?>") + kOpen +
           QStringLiteral("text<![CDATA[c]]><?pi data?> <f/>") +
           repeated(QStringLiteral("<!---->"), comments) + kClose;
  };
  // 99,992 comments and the 8 other events make exactly 100,000, which passes; one more comment
  // makes 100,001.
  EXPECT_EQ(refusal(text(100'000 - 8)), std::nullopt);
  EXPECT_EQ(refusal(text(100'000 - 7)), "too_many_nodes");
}

// The limit is 10,000 annotations. 10,001 self-closing elements are far below the 100,000 events
// allowed, so the code can only come from the annotation count.
TEST(XfdfInventory, AnnotationLimitIsDocumentWide) {
  const QString ink = QStringLiteral("<ink/>");
  const QuillaryXfdfInventory inventory = QuillaryXfdfInventory::_inspect(
      document(QStringLiteral("<annots>") + repeated(ink, 10'000) + QStringLiteral("</annots>")));
  EXPECT_EQ(inventory.count(QStringLiteral("ink")), 10'000);
  EXPECT_EQ(inventory.annotationCount(), 10'000);
  EXPECT_EQ(refusal(document(QStringLiteral("<annots>") + repeated(ink, 10'001) +
                             QStringLiteral("</annots>"))),
            "too_many_annotations");
  // Neither list is over the limit by itself; 5,000 and 5,001 are refused because the count runs
  // on from one command list to the next.
  EXPECT_EQ(refusal(document(QStringLiteral("<add>") + repeated(ink, 5'000) +
                             QStringLiteral("</add><delete>") + repeated(ink, 5'001) +
                             QStringLiteral("</delete>"))),
            "too_many_annotations");
}

// In order: an element left open, a second root, text after the root, an entity that was not
// declared, no root at all, a prefix bound to an empty name and the reserved xml prefix bound to
// another name. The undeclared entity belongs here because the entity refusal is about
// declarations, not references. The last two are well-formed as plain XML and break only the
// namespace rules.
TEST(XfdfInventory, MalformedTextIsInvalidXml) {
  const QString cases[] = {
      document(QStringLiteral("<annots>")),
      kOpen + kClose + kOpen + kClose,
      kOpen + kClose + QStringLiteral("after"),
      document(QStringLiteral("<annots>&undefined;</annots>")),
      QStringLiteral("<!-- only a comment -->"),
      QStringLiteral("<xfdf xmlns:p=\"\"/>"),
      QStringLiteral("<xfdf xmlns:xml=\"urn:other\"/>"),
  };
  for (const QString& text : cases) EXPECT_EQ(refusal(text), "invalid_xml") << text.toStdString();
}

// Repeats are found in two ways: by the name as written, which also catches an unbound prefix and
// a repeated namespace declaration, and by namespace plus local name, which catches p:a and q:a
// when both prefixes mean urn:n. They have their own code, although a repeated attribute also
// makes the XML malformed, so this check has to win over invalid_xml.
TEST(XfdfInventory, RepeatedAttributesByQualifiedAndByExpandedName) {
  const QString cases[] = {
      document(QStringLiteral("<annots><ink a=\"1\" a=\"2\"/></annots>")),
      document(QStringLiteral("<annots><ink xmlns:p=\"urn:n\" xmlns:q=\"urn:n\" p:a=\"1\" q:a=\"2\"/></annots>")),
      document(QStringLiteral("<annots><ink u:a=\"1\" u:a=\"2\"/></annots>")),
      QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xmlns=\"http://ns.adobe.com/xfdf/\"/>"),
  };
  for (const QString& text : cases) EXPECT_EQ(refusal(text), "duplicate_attribute") << text.toStdString();
  // The same local name in two namespaces, or with and without a namespace, is no repeat.
  EXPECT_EQ(refusal(document(QStringLiteral(
                "<annots><ink xmlns:p=\"urn:n\" xmlns:q=\"urn:m\" a=\"0\" p:a=\"1\" q:a=\"2\"/></annots>"))),
            std::nullopt);
}

// A root without a namespace is accepted, and so is a prefixed one bound to the XFDF namespace.
// What counts is the resolved namespace and the exact local name, not the prefix.
TEST(XfdfInventory, RootMustBeAnXfdfElement) {
  struct Case {
    QString text;
    bool accepted;
  };
  const Case cases[] = {
      {QStringLiteral("<xfdf/>"), true},
      {QStringLiteral("<x:xfdf xmlns:x=\"http://ns.adobe.com/xfdf/\"/>"), true},
      {QStringLiteral("<xfdf xmlns=\"urn:other\"/>"), false},
      {QStringLiteral("<x:xfdf xmlns:x=\"urn:other\"/>"), false},
      {QStringLiteral("<x:xfdf/>"), false},  // an unbound prefix is no XFDF namespace
      {QStringLiteral("<xfdf2 xmlns=\"http://ns.adobe.com/xfdf/\"/>"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal(c.text), c.accepted ? std::nullopt : std::optional<QString>("not_xfdf"))
        << c.text.toStdString();
}

// These texts are well-formed and within the limits, so each must yield an inventory whose issue
// list equals the expected one, in content and order. The first row is the control: xml:space and
// an extra namespace declaration on the root raise no issue.
TEST(XfdfInventory, EachIssueFromItsOwnFile) {
  const QString pdfInfo = QStringLiteral("xmlns:pi=\"http://www.pdftron.com/pdfinfo\"");
  struct Case {
    QString text;
    QStringList issues;
  };
  const Case cases[] = {
      {QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\" xmlns:q=\"urn:q\"/>"), {}},
      {QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" version=\"1\"/>"), {"unknown_root_attribute"}},
      {QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" u:version=\"1\"/>"), {"unknown_root_attribute"}},
      {QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" ") + pdfInfo +
           QStringLiteral("><pi:pdf-info version=\"2\" extra=\"1\"/></xfdf>"),
       {"unknown_metadata_attribute"}},
      {QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" ") + pdfInfo +
           QStringLiteral("><pi:pdf-info>x</pi:pdf-info></xfdf>"),
       {"unexpected_metadata_content"}},
      {document(QStringLiteral("<f href=\"a.pdf\"><x/></f>")), {"unexpected_metadata_content"}},
      {document(QStringLiteral("<ids original=\"1\" modified=\"2\"> 3 </ids>")), {"unexpected_metadata_content"}},
      {document(QStringLiteral("<o:annots xmlns:o=\"urn:o\"/>")), {"unknown_root_namespace"}},
      {document(QStringLiteral("<f href=\"a\" target=\"b\"/>")), {"unknown_container_attribute"}},
      {document(QStringLiteral("<annots page=\"0\"/>")), {"unknown_container_attribute"}},
      {document(QStringLiteral("<widgets/>")), {"unknown_root_element"}},
      {document(QStringLiteral("<pages>text</pages>")), {"unexpected_page_metadata"}},
      {document(QStringLiteral("<pages><mtx matrix=\"1 0 0 1 0 0\"/></pages>")), {"unknown_page_metadata"}},
      {document(QStringLiteral("<pages><defmtx matrix=\"1 0 0 1 0 0\" page=\"1\"/></pages>")), {"unknown_page_metadata"}},
      {document(QStringLiteral("<pages><pgmtx page=\"1\" matrix=\"1 0 0 1 0 0\">x</pgmtx></pages>")), {"unknown_page_metadata"}},
      {document(QStringLiteral("<pages><defmtx matrix=\"1 0 0 1 0 0\"/><defmtx matrix=\"2 0 0 2 0 0\"/></pages>")),
       {"duplicate_page_matrix"}},
      {document(QStringLiteral("<annots>note</annots>")), {"unexpected_annotation_text"}},
      {document(QStringLiteral("<annots/><annots/>")), {"multiple_annotation_lists"}},
      {document(QStringLiteral("<annots/><add/>")), {"mixed_snapshot_and_commands"}},
      {document(QStringLiteral("<![CDATA[ stray ]]>")), {"unexpected_root_text"}},
  };
  for (const Case& c : cases) {
    // A refusal is caught for each row, so that one wrongly refused text is reported with its
    // error and the remaining rows still run.
    try {
      EXPECT_EQ(QuillaryXfdfInventory::_inspect(c.text).issues(), c.issues) << c.text.toStdString();
    } catch (const QuillaryXfdfError& error) {
      ADD_FAILURE() << c.text.toStdString() << ": " << error.what();
    }
  }
}

// A matrix is six finite numbers, none beyond 1e9 in size in these cases, with a determinant other
// than zero; a page is a plain number from 0 to 9999. The issue is recorded once for each fault,
// so a bad page together with a bad matrix on one element gives two entries.
TEST(XfdfInventory, PageMatrices) {
  struct Case {
    QString pages;
    QStringList issues;
  };
  // The first row holds the accepted extremes. Commas and white space may mix between numbers,
  // though a comma before the first is refused further down. The determinants are 1 x 1 - 0 x 0 =
  // 1, 0 x 0 - 1 x -1 = 1 and 1e9 x 1e-9 = 1, so a very small entry does not make a matrix
  // singular by itself.
  const Case cases[] = {
      {QStringLiteral("<defmtx matrix=\" 1,0 0 ,1 10 20 \"/><pgmtx page=\"0\" matrix=\"0 1 -1 0 0 0\"/>"
                      "<pgmtx page=\"9999\" matrix=\"1e9 0 0 1e-9 0 0\"/>"),
       {}},
      {QStringLiteral("<pgmtx page=\"1\" matrix=\"1 0 0 0 0 0\"/>"), {"invalid_page_matrix"}},  // determinant 0
      {QStringLiteral("<pgmtx page=\"1\" matrix=\"1 0 0 1 0\"/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx page=\"1\" matrix=\"1 0 0 1 0 0 0\"/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx page=\"1\" matrix=\"1 0 0 1 0 1.1e9\"/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx page=\"1\" matrix=\"1 0 0 1 0 NaN\"/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx page=\"1\" matrix=\",1 0 0 1 0 0\"/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx page=\"1\"/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<defmtx/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx matrix=\"1 0 0 1 0 0\"/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx page=\"10000\" matrix=\"1 0 0 1 0 0\"/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx page=\"-1\" matrix=\"1 0 0 1 0 0\"/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx page=\" 1\" matrix=\"1 0 0 1 0 0\"/>"), {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx page=\"2\" matrix=\"1 0 0 1 0 0\"/><pgmtx page=\"2\" matrix=\"1 0 0 1 0 0\"/>"),
       {"invalid_page_matrix"}},
      {QStringLiteral("<pgmtx page=\"x\" matrix=\"0\"/>"), {"invalid_page_matrix", "invalid_page_matrix"}},
  };
  for (const Case& c : cases) {
    const QuillaryXfdfInventory inventory =
        QuillaryXfdfInventory::_inspect(document(QStringLiteral("<pages>") + c.pages + QStringLiteral("</pages>")));
    EXPECT_EQ(inventory.issues(), c.issues) << c.pages.toStdString();
    // A matrix rules out plain coordinates even when it is invalid, so a matrix that cannot be
    // read is not taken for no matrix.
    EXPECT_FALSE(inventory.plainCoordinates()) << c.pages.toStdString();
  }
}

// Coordinates stop being plain when pdf-info is in its own namespace and carries import-version.
// That alone is no issue, and the snapshot still counts as empty, since pdf-info is metadata and
// not an annotation.
TEST(XfdfInventory, PdfInfoNamespaceDecidesPlainCoordinates) {
  const QuillaryXfdfInventory known = QuillaryXfdfInventory::_inspect(
      QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><pdf-info "
                     "xmlns=\"http://www.pdftron.com/pdfinfo\" version=\"2\" import-version=\"4\"/></xfdf>"));
  EXPECT_FALSE(known.plainCoordinates());
  EXPECT_TRUE(known.issues().isEmpty());
  EXPECT_TRUE(known.isEmptySnapshot());

  const QuillaryXfdfInventory versionOnly = QuillaryXfdfInventory::_inspect(
      QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><pdf-info "
                     "xmlns=\"http://www.pdftron.com/pdfinfo\" version=\"2\"/></xfdf>"));
  EXPECT_TRUE(versionOnly.plainCoordinates());

  // With any of these namespaces the element is not the known pdf-info, so import-version has no
  // effect on the coordinates. The first differs from the real one by a trailing slash only, so
  // names are compared exactly.
  for (const QString& ns : {QStringLiteral("http://www.pdftron.com/pdfinfo/"), QStringLiteral("urn:pdfinfo"),
                            QStringLiteral("http://ns.adobe.com/xfdf/")}) {
    const QuillaryXfdfInventory other = QuillaryXfdfInventory::_inspect(
        QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><pi:pdf-info xmlns:pi=\"") + ns +
        QStringLiteral("\" import-version=\"4\"/></xfdf>"));
    EXPECT_TRUE(other.plainCoordinates()) << ns.toStdString();
    // In the XFDF namespace the element is judged as an unknown root child, which reports its
    // attribute and then the element; in a foreign namespace a single issue covers it.
    const QStringList expected = ns == QLatin1String("http://ns.adobe.com/xfdf/")
                                     ? QStringList{"unknown_container_attribute", "unknown_root_element"}
                                     : QStringList{"unknown_root_namespace"};
    EXPECT_EQ(other.issues(), expected) << ns.toStdString();
  }
}

// A kind in the XFDF namespace or in none goes by its bare local name, whatever its prefix, so
// x:ink adds to ink. A foreign one carries its namespace in braces, and an unbound prefix is
// marked as such.
TEST(XfdfInventory, CountsKindsInFirstSeenOrderAndNamesForeignOnes) {
  const QuillaryXfdfInventory inventory = QuillaryXfdfInventory::_inspect(document(QStringLiteral(
      "<annots xmlns:n=\"urn:n\"> <ink/><square/><n:foo/><ink/>text-free<!--c--><foo/>"
      "<x:ink xmlns:x=\"http://ns.adobe.com/xfdf/\"/><b:ink/><plain xmlns=\"\"/></annots>")));
  // The counts add up to 3 + 1 + 1 + 1 + 1 + 1 = 8, the annotation count checked below. The
  // comment and the white space in the list add nothing, while the loose text adds an issue and no
  // count.
  const QuillaryXfdfInventory::Counts expected = {
      {"ink", 3}, {"square", 1}, {"{urn:n}foo", 1}, {"foo", 1}, {"{unbound:b}ink", 1}, {"plain", 1}};
  EXPECT_EQ(inventory.counts(), expected);
  EXPECT_EQ(inventory.annotationCount(), 8);
  EXPECT_EQ(inventory.issues(), QStringList{"unexpected_annotation_text"});
  EXPECT_EQ(inventory.kind(), QuillaryXfdfKind::snapshot);
  EXPECT_FALSE(inventory.isEmptySnapshot());
}

TEST(XfdfInventory, KindsFieldsAndEmptySnapshots) {
  // Children of add, modify and delete are all counted by name, so the id inside delete is a kind
  // like the others.
  const QuillaryXfdfInventory commands = QuillaryXfdfInventory::_inspect(
      document(QStringLiteral("<add><ink/><ink/></add><modify><circle/></modify><delete><id>1</id></delete>")));
  EXPECT_EQ(commands.kind(), QuillaryXfdfKind::commands);
  EXPECT_EQ(commands.counts(), (QuillaryXfdfInventory::Counts{{"ink", 2}, {"circle", 1}, {"id", 1}}));
  EXPECT_FALSE(commands.isEmptySnapshot());

  // An empty command list still makes the text commands, and commands are never an empty snapshot,
  // even with nothing to count.
  const QuillaryXfdfInventory emptyCommands = QuillaryXfdfInventory::_inspect(document(QStringLiteral("<add/>")));
  EXPECT_EQ(emptyCommands.kind(), QuillaryXfdfKind::commands);
  EXPECT_FALSE(emptyCommands.isEmptySnapshot());

  // A field element or text inside fields makes the inventory unsupported, whereas white space
  // there leaves the snapshot empty, as the two lines below show.
  const QuillaryXfdfInventory withField = QuillaryXfdfInventory::_inspect(
      document(QStringLiteral("<fields><field name=\"a\"/></fields><annots/>")));
  EXPECT_TRUE(withField.unsupported());
  EXPECT_FALSE(withField.isEmptySnapshot());
  EXPECT_TRUE(QuillaryXfdfInventory::_inspect(document(QStringLiteral("<fields>\n</fields>"))).isEmptySnapshot());
  EXPECT_TRUE(QuillaryXfdfInventory::_inspect(document(QStringLiteral("<fields>v</fields>"))).unsupported());

  // The XML declaration, line breaks between elements and the f and ids metadata with their known
  // attributes leave a snapshot both empty and plain.
  const QuillaryXfdfInventory plain = QuillaryXfdfInventory::_inspect(
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + document(QStringLiteral("\n <annots/>\n <f href=\"x.pdf\"/><ids original=\"a\" modified=\"b\"/>\n")));
  EXPECT_EQ(plain.kind(), QuillaryXfdfKind::snapshot);
  EXPECT_TRUE(plain.isEmptySnapshot());
  EXPECT_TRUE(plain.plainCoordinates());
}

}  // namespace
}  // namespace quillary_vexa
