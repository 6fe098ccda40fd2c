#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quillary_vexa {

// The namespaces older XFDF uses.
extern const QString kXfdfNamespace;
extern const QString kXmlNamespace;
extern const QString kXfdfPdfInfoNamespace;

// Why a parse of the XML layer failed: an attribute repeated within one element, or any
// other fault of the text.
class XfdfXmlFailure : public std::runtime_error {
 public:
  enum class Kind { duplicateAttribute, invalid };
  explicit XfdfXmlFailure(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// One node of the streaming pass. An XML declaration is one event of its own; a
// self-closing element is one start event with no end.
struct XfdfXmlEvent {
  enum class Kind {
    declaration,
    startElement,
    endElement,
    text,
    whitespace,
    cdata,
    comment,
    processingInstruction,
    documentType,
  };
  Kind kind = Kind::text;
  bool selfClosing = false;
  int attributeCount = 0;  // namespace declarations included
};

// Streams UTF-8 XML, calling `onEvent` for each event in document order; an exception of
// `onEvent` stops the pass and passes out unchanged. Throws XfdfXmlFailure on a parse fault.
// Never loads a DTD or anything from outside, never substitutes entities, and reads the
// bytes as UTF-8 whatever the declaration says.
void streamXfdfXml(const QByteArray& utf8, const std::function<void(const XfdfXmlEvent&)>& onEvent);

struct XfdfXmlAttribute {
  QString qualifiedName;
  QString prefix;  // empty when unprefixed
  QString localName;
  // Empty when unprefixed; the XML namespace for "xml"; the declared one for another prefix,
  // or "unbound:" + prefix when none is declared. Namespace declarations keep it empty.
  QString namespaceUri;
  QString value;
  bool isNamespaceDeclaration = false;  // "xmlns" or "xmlns:" + prefix
};

struct XfdfXmlNode {
  enum class Kind { element, text, cdata, comment, processingInstruction };
  Kind kind = Kind::element;
  // Elements: names as written; the namespace in scope (none when unprefixed with no default
  // declaration in scope; "unbound:" + prefix for an undeclared prefix).
  QString qualifiedName;
  QString prefix;
  QString localName;
  std::optional<QString> namespaceUri;
  std::vector<XfdfXmlAttribute> attributes;  // declarations first, then the others, in order
  std::vector<XfdfXmlNode> children;
  // Text, CDATA and comments: their content; processing instructions: their data.
  QString value;

  bool isElement() const { return kind == Kind::element; }
  bool isText() const { return kind == Kind::text || kind == Kind::cdata; }
  const XfdfXmlAttribute* attribute(const QString& qualified) const;
  // All descendant text and CDATA joined, then trimmed.
  QString textContent() const;
  // A direct text or CDATA child that is not empty once trimmed.
  bool hasNonBlankText() const;
  bool hasElementChildren() const;
};

// Parses UTF-8 XML into a tree of the root element; the same options as the streaming pass.
// Throws XfdfXmlFailure.
XfdfXmlNode parseXfdfXmlTree(const QByteArray& utf8);

}  // namespace quillary_vexa
