/*
 * Sorts an XFDF text into empty, snapshot or commands, counts its annotations by kind and collects
 * codes for content it does not expect. inspect checks the length and passes the text to _inspect
 * in the background, which limits the byte size, hashes the bytes, refuses entity declarations,
 * streams the XML once to enforce structural limits and only then builds the tree that Inspection
 * walks. Problems end in two ways: broken limits and unreadable input throw QuillaryXfdfError,
 * while readable but unexpected content adds an issue code and still yields an inventory.
 */
#include "xfdf/xfdf_inventory.h"

#include "reader_errors/quillary_errors.h"
#include "utils/background.h"
#include "utils/crypto.h"
#include "xfdf/xfdf_numbers.h"
#include "xfdf/xfdf_xml.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <set>

namespace quillary_vexa {

using talvo::QuillaryXfdfError;

QString toString(QuillaryXfdfKind kind) {
  switch (kind) {
    case QuillaryXfdfKind::empty: return QStringLiteral("QuillaryXfdfKind.empty");
    case QuillaryXfdfKind::snapshot: return QStringLiteral("QuillaryXfdfKind.snapshot");
    case QuillaryXfdfKind::commands: return QStringLiteral("QuillaryXfdfKind.commands");
  }
  // Reached only for a value outside the enumerators, and gives a null string.
  return {};
}

QuillaryXfdfInventory::QuillaryXfdfInventory(QString xfdf, QString digest, QuillaryXfdfKind kind,
                                             Counts counts, bool unsupported, QStringList issues,
                                             bool plainCoordinates)
    : xfdf_(std::move(xfdf)),
      digest_(std::move(digest)),
      kind_(kind),
      counts_(std::move(counts)),
      unsupported_(unsupported),
      issues_(std::move(issues)),
      plainCoordinates_(plainCoordinates) {}

std::int64_t QuillaryXfdfInventory::annotationCount() const {
  std::int64_t total = 0;
  for (const auto& entry : counts_) total += entry.second;
  return total;
}

// A blank text qualifies too, since its kind is empty and it has no counts or issues. A command
// document does not, even when it holds no annotations.
bool QuillaryXfdfInventory::isEmptySnapshot() const {
  return kind_ != QuillaryXfdfKind::commands && annotationCount() == 0 && !unsupported_ &&
         issues_.isEmpty();
}

// A kind that did not occur gives 0. Kinds from a foreign namespace are stored as "{uri}name" and
// have to be asked for in that form.
std::int64_t QuillaryXfdfInventory::count(const QString& kindName) const {
  for (const auto& entry : counts_)
    if (entry.first == kindName) return entry.second;
  return 0;
}

namespace {

// Being noreturn, it can end a switch case without a break and end _inspect without a return
// value.
[[noreturn]] void fail(const char* code) { throw QuillaryXfdfError(QString::fromLatin1(code)); }

// Without trimming a copy of a text that may be 16 MiB.
bool isBlank(const QString& text) {
  for (QChar c : text)
    if (!c.isSpace()) return false;
  return true;
}

bool isWordCharacter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

// "<!", optional white space, then DOCTYPE or ENTITY in any case as a whole word: anywhere,
// comments included, so nothing that declares entities ever reaches the parser.
bool declaresEntities(const QString& text) {
  static const QString kWords[] = {QStringLiteral("DOCTYPE"), QStringLiteral("ENTITY")};
  const qsizetype n = text.size();
  for (qsizetype at = text.indexOf(QLatin1String("<!")); at >= 0;
       at = text.indexOf(QLatin1String("<!"), at + 2)) {
    qsizetype i = at + 2;
    while (i < n && text[i].isSpace()) ++i;
    for (const QString& word : kWords) {
      // Keeps sliced within the text, as it requires. The loop goes on because ENTITY is shorter
      // than DOCTYPE and may still fit.
      if (i + word.size() > n) continue;
      if (QStringView(text).sliced(i, word.size()).compare(word, Qt::CaseInsensitive) != 0) continue;
      const qsizetype after = i + word.size();
      // The word has to end here: "<! doctype x" matches, while "<!DOCTYPES" does not because S
      // continues the word.
      if (after == n || !isWordCharacter(text[after])) return true;
    }
  }
  return false;
}

// Runs before the tree is built, so a document over the limits is refused first. The depth limit
// also bounds the recursion in uniqueAttributes. The callback stops the parse by throwing.
void streamPass(const QByteArray& utf8) {
  std::int64_t events = 0;
  int depth = 0;
  auto onEvent = [&events, &depth](const XfdfXmlEvent& event) {
    // Text, comments and end tags count as well as elements. Exactly kMaxEvents events still pass.
    if (++events > QuillaryXfdfInventory::kMaxEvents) fail("too_many_nodes");
    switch (event.kind) {
      case XfdfXmlEvent::Kind::documentType: fail("document_entities_not_allowed");
      case XfdfXmlEvent::Kind::startElement:
        // depth + 1 is the level of the element being opened, so a self-closing element one level
        // too deep is refused even though it never raises depth.
        if (depth + 1 > QuillaryXfdfInventory::kMaxDepth ||
            event.attributeCount > QuillaryXfdfInventory::kMaxAttributes)
          fail("structure_limit");
        // A self-closing element sends no end event. Counting it would leave depth at 2 instead of
        // 0 after <r><e/><e/></r>.
        if (!event.selfClosing) ++depth;
        break;
      case XfdfXmlEvent::Kind::endElement: --depth; break;
      default: break;
    }
  };
  streamXfdfXml(utf8, onEvent);
}

// Compares attributes both by their spelling and by namespace plus local name, since two prefixes
// can stand for the same namespace. Each element starts with fresh sets.
void uniqueAttributes(const XfdfXmlNode& element) {
  QSet<QString> qualified;
  QSet<QString> expanded;
  for (const XfdfXmlAttribute& attribute : element.attributes) {
    // XML text cannot contain a NUL, so it separates the two parts without ambiguity: "a" with
    // "bc" and "ab" with "c" stay different.
    const QString expandedName =
        attribute.isNamespaceDeclaration
            ? QStringLiteral("xmlns") + QChar(u'\0') + attribute.qualifiedName
            : attribute.namespaceUri + QChar(u'\0') + attribute.localName;
    if (qualified.contains(attribute.qualifiedName) || expanded.contains(expandedName))
      fail("duplicate_attribute");
    qualified.insert(attribute.qualifiedName);
    expanded.insert(expandedName);
  }
  for (const XfdfXmlNode& child : element.children)
    if (child.isElement()) uniqueAttributes(child);
}

bool namespaceOrSpace(const XfdfXmlAttribute& attribute) {
  return attribute.isNamespaceDeclaration || attribute.qualifiedName == QLatin1String("xml:space");
}

// Compares the name as written, so a prefixed p:page does not pass for page. An empty list allows
// nothing beyond namespace declarations and xml:space.
bool unknownAttributes(const XfdfXmlNode& element, std::initializer_list<const char*> allowed) {
  for (const XfdfXmlAttribute& attribute : element.attributes) {
    if (namespaceOrSpace(attribute)) continue;
    bool known = false;
    for (const char* name : allowed) known = known || attribute.qualifiedName == QLatin1String(name);
    if (!known) return true;
  }
  return false;
}

// An element without a namespace counts as XFDF. A false result therefore means namespaceUri has a
// value, which countAnnotations relies on when it dereferences it.
bool inXfdfNamespace(const XfdfXmlNode& element) {
  return !element.namespaceUri || *element.namespaceUri == kXfdfNamespace;
}

// The text is not trimmed, so white space alone counts as content, unlike in the hasNonBlankText
// checks.
bool hasContent(const XfdfXmlNode& element) {
  return element.hasElementChildren() || !element.textContent().isEmpty();
}

bool validMatrix(const XfdfXmlAttribute* attribute) {
  return parseXfdfMatrix(attribute == nullptr ? QString() : attribute->value).has_value();
}

// Gathers the findings of one walk over one document. The counters are not reset, so each document
// needs its own instance, and the caller's issue list has to outlive it.
class Inspection {
 public:
  explicit Inspection(QStringList& issues) : issues_(issues) {}

  QuillaryXfdfInventory::Counts counts;
  bool unsupported = false;
  // Holds until a pages element or an import-version attribute on pdf-info turns up.
  bool plainCoordinates = true;
  bool commands = false;
  int annotationLists = 0;

  void walkRoot(const XfdfXmlNode& root) {
    if (unknownAttributes(root, {})) issues_ << QStringLiteral("unknown_root_attribute");
    for (const XfdfXmlNode& child : root.children) {
      if (child.isElement()) container(child);
    }
    // These checks need the totals from all children, so they follow the loop; an add element may
    // come before or after annots.
    if (annotationLists > 1) issues_ << QStringLiteral("multiple_annotation_lists");
    if (commands && annotationLists > 0) issues_ << QStringLiteral("mixed_snapshot_and_commands");
    if (root.hasNonBlankText()) issues_ << QStringLiteral("unexpected_root_text");
  }

 private:
  QStringList& issues_;
  // Shared by annots, add, modify and delete, so the limit applies to the whole document and not
  // to each list.
  std::int64_t annotations_ = 0;

  void container(const XfdfXmlNode& element) {
    const QString& name = element.localName;
    // Tested before the general namespace check, because pdf-info has a namespace of its own and
    // would otherwise be reported as unknown_root_namespace.
    if (name == QLatin1String("pdf-info") && element.namespaceUri == kXfdfPdfInfoNamespace) {
      if (element.attribute(QStringLiteral("import-version")) != nullptr) plainCoordinates = false;
      if (unknownAttributes(element, {"version", "import-version"}))
        issues_ << QStringLiteral("unknown_metadata_attribute");
      if (hasContent(element)) issues_ << QStringLiteral("unexpected_metadata_content");
      return;
    }
    if (!inXfdfNamespace(element)) {
      issues_ << QStringLiteral("unknown_root_namespace");
      return;
    }
    // Elements other than f and ids may carry no attributes of their own. An unknown element with
    // an attribute gets two issues, one here and one for its name.
    const bool extra = name == QLatin1String("f")     ? unknownAttributes(element, {"href"})
                       : name == QLatin1String("ids") ? unknownAttributes(element, {"original", "modified"})
                                                      : unknownAttributes(element, {});
    if (extra) issues_ << QStringLiteral("unknown_container_attribute");
    if (name == QLatin1String("annots")) {
      countAnnotations(element);
      ++annotationLists;
    } else if (name == QLatin1String("add") || name == QLatin1String("modify") ||
               name == QLatin1String("delete")) {
      countAnnotations(element);
      commands = true;
    } else if (name == QLatin1String("fields")) {
      // Filled fields set a flag instead of adding an issue, which is enough to make
      // isEmptySnapshot false. An empty fields element has no effect.
      if (hasContent(element)) unsupported = true;
    } else if (name == QLatin1String("f") || name == QLatin1String("ids")) {
      if (hasContent(element)) issues_ << QStringLiteral("unexpected_metadata_content");
    } else if (name == QLatin1String("pages")) {
      plainCoordinates = false;
      pages(element);
    } else {
      issues_ << QStringLiteral("unknown_root_element");
    }
  }

  void countAnnotations(const XfdfXmlNode& element) {
    for (const XfdfXmlNode& child : element.children) {
      if (!child.isElement()) continue;
      // Throws instead of adding an issue, so the walk ends here. Exactly kMaxAnnotations are
      // accepted.
      if (++annotations_ > QuillaryXfdfInventory::kMaxAnnotations) fail("too_many_annotations");
      const QString kindName = inXfdfNamespace(child)
                                   ? child.localName
                                   : u'{' + *child.namespaceUri + u'}' + child.localName;
      bool found = false;
      // Kinds keep the order in which they first appear: square, highlight, square gives square 2,
      // then highlight 1.
      for (auto& entry : counts) {
        if (entry.first == kindName) {
          ++entry.second;
          found = true;
          break;
        }
      }
      if (!found) counts.emplace_back(kindName, 1);
    }
    if (element.hasNonBlankText()) issues_ << QStringLiteral("unexpected_annotation_text");
  }

  void pages(const XfdfXmlNode& element) {
    if (element.hasNonBlankText()) issues_ << QStringLiteral("unexpected_page_metadata");
    int defaults = 0;
    std::set<std::int64_t> seenPages;
    for (const XfdfXmlNode& child : element.children) {
      if (!child.isElement()) continue;
      const bool isDefault = child.localName == QLatin1String("defmtx");
      const bool isPage = child.localName == QLatin1String("pgmtx");
      // The allowed attributes depend on the element: page is accepted on pgmtx but makes a defmtx
      // unknown.
      const bool known =
          inXfdfNamespace(child) && (isDefault || isPage) &&
          !(isPage ? unknownAttributes(child, {"matrix", "page"}) : unknownAttributes(child, {"matrix"})) &&
          !hasContent(child);
      if (!known) {
        issues_ << QStringLiteral("unknown_page_metadata");
        // An unknown entry gets this one issue, and neither its matrix nor its page number is
        // looked at.
        continue;
      }
      // The counter moves only for defmtx because && stops early. The first is accepted, and each
      // later one adds an issue.
      if (isDefault && ++defaults > 1) issues_ << QStringLiteral("duplicate_page_matrix");
      if (isPage) {
        const XfdfXmlAttribute* page = child.attribute(QStringLiteral("page"));
        const std::optional<std::int64_t> number =
            page == nullptr ? std::nullopt : parseXfdfInteger(page->value);
        // The missing number is tested first, so the later dereferences have a value. Pages 0 to
        // 9999 are valid, once each. Numbers are compared after parsing, so "9" and "0009" are the
        // same page.
        if (!number || *number < 0 || *number > 9999 || seenPages.count(*number) > 0)
          issues_ << QStringLiteral("invalid_page_matrix");
        else
          seenPages.insert(*number);
      }
      // Checked separately from the page number, so one element can add invalid_page_matrix twice.
      if (!validMatrix(child.attribute(QStringLiteral("matrix"))))
        issues_ << QStringLiteral("invalid_page_matrix");
    }
  }
};

}  // namespace

QuillaryXfdfInventory QuillaryXfdfInventory::_inspect(const QString& xfdf) {
  const QByteArray utf8 = xfdf.toUtf8();
  // This limit is in bytes, while inspect limits UTF-16 units. A euro sign is one unit but three
  // bytes, so a text can pass there and fail here.
  if (utf8.size() > kMaxUtf8Bytes) fail("too_large");
  const QString digest = talvo::hexSha256(utf8);
  // Decided before parsing, because the parser rejects an empty document as invalid. The result
  // still carries the digest of the exact bytes.
  if (isBlank(xfdf))
    return QuillaryXfdfInventory(xfdf, digest, QuillaryXfdfKind::empty, {}, false, {}, true);
  if (declaresEntities(xfdf)) fail("document_entities_not_allowed");

  try {
    streamPass(utf8);
    const XfdfXmlNode root = parseXfdfXmlTree(utf8);
    uniqueAttributes(root);
    // A root without a namespace is accepted; one with a different namespace is not.
    if (root.localName != QLatin1String("xfdf") ||
        (root.namespaceUri && *root.namespaceUri != kXfdfNamespace))
      fail("not_xfdf");
    QStringList issues;
    Inspection inspection(issues);
    inspection.walkRoot(root);
    const QuillaryXfdfKind kind =
        inspection.commands ? QuillaryXfdfKind::commands : QuillaryXfdfKind::snapshot;
    // The walk is over, so counts and issues can be moved out, although inspection still refers to
    // the list.
    return QuillaryXfdfInventory(xfdf, digest, kind, std::move(inspection.counts),
                                 inspection.unsupported, std::move(issues),
                                 inspection.plainCoordinates);
  } catch (const QuillaryXfdfError&) {
    // Has to come before the catch-all, which would turn codes such as structure_limit or not_xfdf
    // into invalid_xml.
    throw;
  } catch (const XfdfXmlFailure& failure) {
    fail(failure.kind() == XfdfXmlFailure::Kind::duplicateAttribute ? "duplicate_attribute"
                                                                    : "invalid_xml");
  } catch (...) {
    fail("invalid_xml");
  }
}

// The text is taken by value so that it lives in the coroutine's own frame. The length check comes
// before any background work is started.
QCoro::Task<QuillaryXfdfInventory> QuillaryXfdfInventory::inspect(QString xfdf) {
  if (xfdf.size() > kMaxCharacters) fail("too_large");
  QCoro::Task<QuillaryXfdfInventory> job =
      talvo::runInBackground(&QuillaryXfdfInventory::_inspect, std::move(xfdf));
  co_return co_await std::move(job);
}

}  // namespace quillary_vexa
