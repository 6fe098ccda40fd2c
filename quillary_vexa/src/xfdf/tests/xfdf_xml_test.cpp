/*
 * Checks the two number parsers and the two ways of reading XML, as a stream of events and as a
 * tree. The number tests are tables that pair a text with its expected result, where nullopt means
 * the text is refused. The XML tests pin down details that other code builds on: how namespaces
 * resolve, which events an element sends, and which kind of failure malformed input raises from
 * either entry point.
 */
#include "xfdf/xfdf_numbers.h"
#include "xfdf/xfdf_xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillary_vexa {
namespace {

// The whole text has to match the grammar, so a space at either end, a hex prefix or a decimal
// comma is refused. Well-formed text that is out of range still parses: "1e999" gives infinity and
// "1e-999" gives 0. A zero mantissa stays 0 even with an exponent too long for a 64-bit integer.
TEST(XfdfNumbers, DecimalGrammar) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"0", 0.0},        {"-12", -12.0},    {"+3.25", 3.25},   {".5", 0.5},
      {"5.", 5.0},       {"-.5e1", -5.0},   {"1E+2", 100.0},   {"2e-3", 0.002},
      {"007.10", 7.1},   {"1e999", inf},    {"-1e999", -inf},  {"1e-999", 0.0},
      {"0e99999999999999999999", 0.0},      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"", std::nullopt},     {".", std::nullopt},    {"+", std::nullopt},    {"1e", std::nullopt},
      {"1e+", std::nullopt},  {" 1", std::nullopt},   {"1 ", std::nullopt},   {"0x10", std::nullopt},
      {"NaN", std::nullopt},  {"Infinity", std::nullopt}, {"inf", std::nullopt}, {"1,5", std::nullopt},
      {"--1", std::nullopt},  {"1.2.3", std::nullopt}, {"e5", std::nullopt},   {"\xd9\xa1", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> parsed = parseXfdfDecimal(QString::fromUtf8(c.text));
    // The comparison is exact, with no tolerance, so "007.10" has to give the same double as the
    // literal 7.1.
    EXPECT_EQ(parsed, c.value) << c.text;
  }
}

// Both ends of the 64-bit range parse, and one past the maximum is refused instead of wrapping.
// Leading zeros do not mean octal: "0009" is 9.
TEST(XfdfNumbers, IntegerGrammar) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"+42", 42},
      {"-9999", -9999},
      {"0009", 9},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {" 1", std::nullopt},
      {"0x1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseXfdfInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(XfdfXml, TreeKeepsNamesNamespacesAndTextAndReadsUtf8WhateverTheDeclarationSays) {
  // The bytes are UTF-8 in each round and only the declared encoding changes. If the reader
  // believed the declaration, the non-ASCII value of p:a would come out differently.
  for (const char* encoding : {"UTF-8", "ISO-8859-1", "UTF-16"}) {
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>"
                                        "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:a=\"\u00e9\u20ac\" xml:lang=\"en\" u:b=\"1\">"
                                        "one<![CDATA[<two>]]><p:c/><q:d/><e xmlns=\"\">&amp;x</e><!--c--><?pi data?></r>")
                             .arg(QLatin1String(encoding));
    const XfdfXmlNode root = parseXfdfXmlTree(text.toUtf8());
    EXPECT_EQ(root.localName, "r");
    EXPECT_EQ(root.namespaceUri, QStringLiteral("urn:d"));
    // Namespace declarations stay in the attribute list, in document order: two of them plus p:a,
    // xml:lang and u:b make 5.
    ASSERT_EQ(root.attributes.size(), 5u) << encoding;
    EXPECT_TRUE(root.attributes[0].isNamespaceDeclaration);
    EXPECT_EQ(root.attributes[0].qualifiedName, "xmlns");
    EXPECT_EQ(root.attributes[1].qualifiedName, "xmlns:p");
    const XfdfXmlAttribute* a = root.attribute(QStringLiteral("p:a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value, QString::fromUtf8("\u00e9\u20ac")) << encoding;
    EXPECT_EQ(a->namespaceUri, "urn:p");
    EXPECT_EQ(a->localName, "a");
    EXPECT_EQ(root.attribute(QStringLiteral("xml:lang"))->namespaceUri, kXmlNamespace);
    // The prefix u is never declared. Instead of failing, the tree gives such names a namespace
    // made of "unbound:" and the prefix, for elements such as q:d as well.
    EXPECT_EQ(root.attribute(QStringLiteral("u:b"))->namespaceUri, "unbound:u");
    ASSERT_EQ(root.children.size(), 7u);
    EXPECT_EQ(root.children[0].kind, XfdfXmlNode::Kind::text);
    EXPECT_EQ(root.children[1].kind, XfdfXmlNode::Kind::cdata);
    EXPECT_EQ(root.children[1].value, "<two>");
    EXPECT_EQ(root.children[2].namespaceUri, QStringLiteral("urn:p"));
    EXPECT_EQ(root.children[2].qualifiedName, "p:c");
    EXPECT_EQ(root.children[3].namespaceUri, QStringLiteral("unbound:q"));
    EXPECT_EQ(root.children[3].localName, "d");
    // xmlns="" cancels the inherited default namespace, which shows as nullopt and not as an empty
    // string.
    EXPECT_EQ(root.children[4].namespaceUri, std::nullopt);
    EXPECT_EQ(root.children[4].textContent(), "&x");
    EXPECT_EQ(root.children[5].kind, XfdfXmlNode::Kind::comment);
    EXPECT_EQ(root.children[6].kind, XfdfXmlNode::Kind::processingInstruction);
    // Text and CDATA are joined through nested elements, while the comment and the processing
    // instruction add nothing: "one", "<two>" and "&x".
    EXPECT_EQ(root.textContent(), "one<two>&x");
  }
}

TEST(XfdfXml, StreamEventsAndFailures) {
  std::vector<XfdfXmlEvent::Kind> kinds;
  std::vector<bool> selfClosing;
  streamXfdfXml(QByteArrayLiteral("<?xml version=\"1.0\"?><r a=\"1\" xmlns=\"urn:x\">t<e/><![CDATA[c]]></r>"),
                [&](const XfdfXmlEvent& event) {
                  kinds.push_back(event.kind);
                  if (event.kind == XfdfXmlEvent::Kind::startElement) {
                    selfClosing.push_back(event.selfClosing);
                    if (!event.selfClosing) {
                      // The count includes the xmlns declaration, so a and xmlns make 2.
                      EXPECT_EQ(event.attributeCount, 2);
                    }
                  }
                });
  using K = XfdfXmlEvent::Kind;
  // The self-closing e sends a start event but no end event; the single endElement belongs to r.
  // Code that tracks depth has to allow for this.
  EXPECT_EQ(kinds, (std::vector<K>{K::declaration, K::startElement, K::text, K::startElement, K::cdata,
                                    K::endElement}));
  EXPECT_EQ(selfClosing, (std::vector<bool>{false, true}));

  struct Case {
    QByteArray text;
    XfdfXmlFailure::Kind kind;
  };
  // In the second case p and q are bound to the same URI, so p:a and q:a are one attribute despite
  // their different spelling.
  const Case cases[] = {
      {"<r a=\"1\" a=\"2\"/>", XfdfXmlFailure::Kind::duplicateAttribute},
      {"<r xmlns:p=\"u\" xmlns:q=\"u\" p:a=\"1\" q:a=\"2\"/>", XfdfXmlFailure::Kind::duplicateAttribute},
      {"<r>", XfdfXmlFailure::Kind::invalid},
      {"<r/><r/>", XfdfXmlFailure::Kind::invalid},
      {"<r>&nope;</r>", XfdfXmlFailure::Kind::invalid},
      {"<r>\xff</r>", XfdfXmlFailure::Kind::invalid},
      {"", XfdfXmlFailure::Kind::invalid},
  };
  for (const Case& c : cases) {
    // Pass 0 streams the input and pass 1 builds the tree, and both have to report the same kind
    // of failure.
    for (int pass = 0; pass < 2; ++pass) {
      testing::internal::CaptureStderr();
      try {
        if (pass == 0)
          streamXfdfXml(c.text, [](const XfdfXmlEvent&) {});
        else
          parseXfdfXmlTree(c.text);
        ADD_FAILURE() << c.text.toStdString() << " parsed";
      } catch (const XfdfXmlFailure& failure) {
        EXPECT_EQ(failure.kind(), c.kind) << c.text.toStdString() << " pass " << pass;
      }
      // The parser reports through its handler and prints nothing.
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.text.toStdString();
    }
  }
}

}  // namespace
}  // namespace quillary_vexa
