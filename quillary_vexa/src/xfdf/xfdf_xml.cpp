/*
 * Reads XML through libxml2 in two ways. streamXfdfXml hands one small event per node to a
 * callback and builds no tree of its own, while parseXfdfXmlTree lets libxml2 build a document and
 * copies it into XfdfXmlNode values that outlive it. Both use the same options, size check,
 * silencing and error collector, so a fault surfaces as XfdfXmlFailure either way. A streaming
 * caller may already have received events when that exception comes.
 */
#include "xfdf/xfdf_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <memory>
#include <mutex>

namespace quillary_vexa {

const QString kXfdfNamespace = QStringLiteral("http://ns.adobe.com/xfdf/");
const QString kXmlNamespace = QStringLiteral("http://www.w3.org/XML/1998/namespace");
const QString kXfdfPdfInfoNamespace = QStringLiteral("http://www.pdftron.com/pdfinfo");

XfdfXmlFailure::XfdfXmlFailure(Kind kind)
    : std::runtime_error(kind == Kind::duplicateAttribute ? "duplicate XML attribute"
                                                          : "invalid XML"),
      kind_(kind) {}

namespace {

// Network off; no DTD loading, DTD attributes, validation or entity substitution (none of
// those options are set); huge text nodes allowed because the callers bound the input; the
// declared encoding ignored, the caller always hands UTF-8. Errors go to the per-parse
// handler only.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC;

// The flag makes concurrent first parses wait until the library is set up.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// The first error of a parse that counts as a failure. An unbound prefix is not one: such a
// name keeps its prefix and is read as "unbound:" + prefix.
struct ErrorCollector {
  std::optional<XfdfXmlFailure::Kind> failure;

  // Keeps the first error, since later ones may merely follow from it, and ignores warnings.
  void record(const xmlError* error) {
    if (error == nullptr || failure || error->level < XML_ERR_ERROR) return;
    if (error->code == XML_NS_ERR_UNDEFINED_NAMESPACE) return;
    failure = (error->code == XML_ERR_ATTRIBUTE_REDEFINED ||
               error->code == XML_NS_ERR_ATTRIBUTE_REDEFINED)
                  ? XfdfXmlFailure::Kind::duplicateAttribute
                  : XfdfXmlFailure::Kind::invalid;
  }
  // Errors are stored by the callbacks and thrown from here, after libxml2 has returned, because
  // an exception should not unwind through its C code.
  void throwIfFailed() const {
    if (failure) throw XfdfXmlFailure(*failure);
  }
};

void collectReaderError(void* collector, xmlErrorPtr error) {
  static_cast<ErrorCollector*>(collector)->record(error);
}

// For a tree parse the user data is the parser context, so the collector is reached through
// _private, which parseXfdfXmlTree sets before it starts.
void collectTreeError(void* userData, xmlErrorPtr error) {
  auto* context = static_cast<xmlParserCtxtPtr>(userData);
  if (context != nullptr && context->_private != nullptr)
    static_cast<ErrorCollector*>(context->_private)->record(error);
}

void silentGenericError(void*, const char*, ...) {}

// Whatever libxml2 reports outside the per-parse handler stays silent on this thread for the
// duration of one parse.
class SilentGenericErrors {
 public:
  SilentGenericErrors() : previous_(xmlGenericError), previousContext_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, silentGenericError);
  }
  // Puts the thread's earlier handler back, also when the parse leaves by an exception. Copying is
  // disabled because a second destructor would restore it again at the wrong time.
  ~SilentGenericErrors() { xmlSetGenericErrorFunc(previousContext_, previous_); }
  SilentGenericErrors(const SilentGenericErrors&) = delete;
  SilentGenericErrors& operator=(const SilentGenericErrors&) = delete;

 private:
  xmlGenericErrorFunc previous_;
  void* previousContext_;
};

// libxml2 takes the length as an int, so a larger array is refused rather than having its size cut
// down by the cast.
int checkedSize(const QByteArray& utf8) {
  if (utf8.size() > INT_MAX) throw XfdfXmlFailure(XfdfXmlFailure::Kind::invalid);
  return static_cast<int>(utf8.size());
}

// The reader reports no node for the XML declaration, so it is found in the text: it can
// only stand at the very start, after an optional byte order mark.
bool startsWithDeclaration(const QByteArray& utf8) {
  QByteArrayView text(utf8);
  if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
  // The size test protects text[5]. The character there matters because "<?xml-stylesheet" starts
  // the same way but is an ordinary processing instruction.
  if (!text.startsWith("<?xml") || text.size() < 6) return false;
  const char next = text[5];
  return next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

QString fromXml(const xmlChar* text) {
  return text == nullptr ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(text));
}

struct ReaderDeleter {
  void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};
struct ContextDeleter {
  void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};
struct DocumentDeleter {
  void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
};

// Node types without a case of their own, such as plain text and unsubstituted entity references,
// count as text.
XfdfXmlEvent::Kind eventKind(int nodeType) {
  switch (nodeType) {
    case XML_READER_TYPE_ELEMENT: return XfdfXmlEvent::Kind::startElement;
    case XML_READER_TYPE_END_ELEMENT: return XfdfXmlEvent::Kind::endElement;
    case XML_READER_TYPE_CDATA: return XfdfXmlEvent::Kind::cdata;
    case XML_READER_TYPE_COMMENT: return XfdfXmlEvent::Kind::comment;
    case XML_READER_TYPE_PROCESSING_INSTRUCTION: return XfdfXmlEvent::Kind::processingInstruction;
    case XML_READER_TYPE_DOCUMENT_TYPE: return XfdfXmlEvent::Kind::documentType;
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: return XfdfXmlEvent::Kind::whitespace;
    default: return XfdfXmlEvent::Kind::text;
  }
}

// Splits at the first colon: "a:b:c" gives prefix "a" and local name "b:c".
void splitName(const QString& qualified, QString& prefix, QString& local) {
  const qsizetype colon = qualified.indexOf(u':');
  if (colon < 0) {
    prefix.clear();
    local = qualified;
  } else {
    prefix = qualified.left(colon);
    local = qualified.mid(colon + 1);
  }
}

// An attribute value may be spread over several nodes. Only text nodes count, so an entity
// reference left unsubstituted adds nothing.
QString joinedText(xmlNodePtr first) {
  QString text;
  for (xmlNodePtr node = first; node != nullptr; node = node->next)
    if (node->type == XML_TEXT_NODE) text += fromXml(node->content);
  return text;
}

// Copies one element and, by recursion, everything below it. All strings are converted to QString,
// so nothing in the result points into the libxml2 document.
XfdfXmlNode convertElement(xmlNodePtr element) {
  XfdfXmlNode out;
  out.kind = XfdfXmlNode::Kind::element;
  const QString name = fromXml(element->name);
  if (element->ns != nullptr) {
    out.prefix = fromXml(element->ns->prefix);
    out.localName = name;
    out.qualifiedName = out.prefix.isEmpty() ? name : out.prefix + u':' + name;
    out.namespaceUri = fromXml(element->ns->href);
  } else {
    // No namespace was bound. An undeclared prefix is still part of the name here: "foo:bar"
    // becomes prefix "foo", local name "bar" and namespace "unbound:foo".
    out.qualifiedName = name;
    splitName(name, out.prefix, out.localName);
    if (!out.prefix.isEmpty()) out.namespaceUri = QStringLiteral("unbound:") + out.prefix;
  }
  // libxml2 keeps namespace declarations apart from the other attributes. They are put first in
  // the list, so their written position among the attributes is lost. A default declaration is
  // named "xmlns" with no prefix; one for p has prefix "xmlns" and local name "p".
  for (xmlNsPtr declaration = element->nsDef; declaration != nullptr;
       declaration = declaration->next) {
    XfdfXmlAttribute attribute;
    attribute.isNamespaceDeclaration = true;
    const QString declared = fromXml(declaration->prefix);
    attribute.prefix = declared.isEmpty() ? QString() : QStringLiteral("xmlns");
    attribute.localName = declared.isEmpty() ? QStringLiteral("xmlns") : declared;
    attribute.qualifiedName =
        declared.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + declared;
    attribute.value = fromXml(declaration->href);
    out.attributes.push_back(std::move(attribute));
  }
  for (xmlAttrPtr property = element->properties; property != nullptr;
       property = property->next) {
    XfdfXmlAttribute attribute;
    const QString attributeName = fromXml(property->name);
    if (property->ns != nullptr) {
      attribute.prefix = fromXml(property->ns->prefix);
      attribute.localName = attributeName;
      attribute.qualifiedName =
          attribute.prefix.isEmpty() ? attributeName : attribute.prefix + u':' + attributeName;
      attribute.namespaceUri = fromXml(property->ns->href);
    } else {
      attribute.qualifiedName = attributeName;
      splitName(attributeName, attribute.prefix, attribute.localName);
      // The xml prefix is bound without any declaration, so it must not end up as unbound.
      if (attribute.prefix == QLatin1String("xml"))
        attribute.namespaceUri = kXmlNamespace;
      else if (!attribute.prefix.isEmpty())
        attribute.namespaceUri = QStringLiteral("unbound:") + attribute.prefix;
    }
    attribute.value = joinedText(property->children);
    out.attributes.push_back(std::move(attribute));
  }
  // Counting first lets the vector be reserved, so finished subtrees are not moved as it grows.
  // Skipped node types are counted too, which makes this an upper bound.
  std::size_t childCount = 0;
  for (xmlNodePtr child = element->children; child != nullptr; child = child->next) ++childCount;
  out.children.reserve(childCount);
  for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
    switch (child->type) {
      case XML_ELEMENT_NODE: out.children.push_back(convertElement(child)); break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE: {
        XfdfXmlNode leaf;
        leaf.kind = child->type == XML_TEXT_NODE          ? XfdfXmlNode::Kind::text
                    : child->type == XML_CDATA_SECTION_NODE ? XfdfXmlNode::Kind::cdata
                    : child->type == XML_COMMENT_NODE       ? XfdfXmlNode::Kind::comment
                                                            : XfdfXmlNode::Kind::processingInstruction;
        // A processing instruction carries its target as the name and the rest as the value.
        if (leaf.kind == XfdfXmlNode::Kind::processingInstruction)
          leaf.qualifiedName = leaf.localName = fromXml(child->name);
        leaf.value = fromXml(child->content);
        out.children.push_back(std::move(leaf));
        break;
      }
      // Other node types, entity references among them, leave no child behind.
      default: break;
    }
  }
  return out;
}

// Goes depth first, so the pieces are joined in document order; children that are neither text nor
// elements are passed over.
void appendText(const XfdfXmlNode& node, QString& text) {
  for (const XfdfXmlNode& child : node.children) {
    if (child.isText())
      text += child.value;
    else if (child.isElement())
      appendText(child, text);
  }
}

}  // namespace

// Compares the name as written, prefix included, and skips namespace declarations, so asking for
// "xmlns" finds nothing. The pointer refers into this node's own list and lasts only as long as
// that list is unchanged; it is null when the name is absent.
const XfdfXmlAttribute* XfdfXmlNode::attribute(const QString& qualified) const {
  for (const XfdfXmlAttribute& candidate : attributes)
    if (!candidate.isNamespaceDeclaration && candidate.qualifiedName == qualified) return &candidate;
  return nullptr;
}

QString XfdfXmlNode::textContent() const {
  QString text;
  appendText(*this, text);
  // Trimmed once at the end, so blanks between inner pieces survive: " x ", "y" and " " give "x
  // y".
  return text.trimmed();
}

// Looks at direct children only, unlike textContent, which descends into nested elements.
bool XfdfXmlNode::hasNonBlankText() const {
  for (const XfdfXmlNode& child : children)
    if (child.isText() && !child.value.trimmed().isEmpty()) return true;
  return false;
}

bool XfdfXmlNode::hasElementChildren() const {
  for (const XfdfXmlNode& child : children)
    if (child.isElement()) return true;
  return false;
}

void streamXfdfXml(const QByteArray& utf8, const std::function<void(const XfdfXmlEvent&)>& onEvent) {
  initialiseOnce();
  const int size = checkedSize(utf8);
  // Sent before the parser is even created, so a caller can receive it for text that then fails.
  if (startsWithDeclaration(utf8)) onEvent(XfdfXmlEvent{XfdfXmlEvent::Kind::declaration});
  SilentGenericErrors silent;
  // Declared before the reader, and so destroyed after it, because the reader holds a pointer to
  // it. The reader is freed even if onEvent throws.
  ErrorCollector errors;
  std::unique_ptr<xmlTextReader, ReaderDeleter> reader(
      xmlReaderForMemory(utf8.constData(), size, nullptr, "UTF-8", kParseOptions));
  if (!reader) throw XfdfXmlFailure(XfdfXmlFailure::Kind::invalid);
  xmlTextReaderSetStructuredErrorHandler(reader.get(), collectReaderError, &errors);
  for (;;) {
    const int status = xmlTextReaderRead(reader.get());
    // Tested before the status, so that a duplicate attribute is reported as such and not as the
    // general invalid kind.
    errors.throwIfFailed();
    if (status == 0) break;
    if (status < 0) throw XfdfXmlFailure(XfdfXmlFailure::Kind::invalid);
    XfdfXmlEvent event;
    event.kind = eventKind(xmlTextReaderNodeType(reader.get()));
    if (event.kind == XfdfXmlEvent::Kind::startElement) {
      // libxml2 reports no end element for <a/>, so a caller tracking depth needs this flag to
      // know that the element is already closed.
      event.selfClosing = xmlTextReaderIsEmptyElement(reader.get()) == 1;
      // The library answers -1 on failure, which is reported as no attributes.
      event.attributeCount = std::max(0, xmlTextReaderAttributeCount(reader.get()));
    }
    onEvent(event);
  }
}

XfdfXmlNode parseXfdfXmlTree(const QByteArray& utf8) {
  initialiseOnce();
  const int size = checkedSize(utf8);
  SilentGenericErrors silent;
  ErrorCollector errors;
  std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
  if (!context || context->sax == nullptr) throw XfdfXmlFailure(XfdfXmlFailure::Kind::invalid);
  // Both fields must be set before the read below, since the handler finds its collector through
  // the context.
  context->sax->serror = collectTreeError;
  context->_private = &errors;
  std::unique_ptr<xmlDoc, DocumentDeleter> document(
      xmlCtxtReadMemory(context.get(), utf8.constData(), size, nullptr, "UTF-8", kParseOptions));
  errors.throwIfFailed();
  // An unbound prefix affects libxml2's separate namespace flag, not wellFormed, so such text
  // still passes.
  if (!document || !context->wellFormed) throw XfdfXmlFailure(XfdfXmlFailure::Kind::invalid);
  xmlNodePtr root = xmlDocGetRootElement(document.get());
  if (root == nullptr) throw XfdfXmlFailure(XfdfXmlFailure::Kind::invalid);
  // The copy is complete before the document and the context are freed on return.
  return convertElement(root);
}

}  // namespace quillary_vexa
