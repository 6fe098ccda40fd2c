/*
 * Converts the engine's search and notes replies into checked structs. The small readers fold a
 * missing key and a value of the wrong type into one empty result, and the two factories decide
 * which empties are errors. Both are all or nothing: one bad element throws and the results
 * gathered so far are discarded.
 */
#include "controller/search_results.h"

#include "controller/codec_values.h"
#include "model/color_values.h"
#include "utils/exceptions.h"
#include "vexa/encodable_value.h"

#include <QRegularExpression>

#include <string>

namespace quillary_vexa {
namespace {

constexpr int64_t kMaxPage = 10000;

// Points into the map, so the result is valid only while the map lives.
const vexa::EncodableValue* stringEntry(const vexa::EncodableMap& map, const char* key) {
  const auto* value = entryOf(map, key);
  return value && std::holds_alternative<std::string>(*value) ? value : nullptr;
}

std::optional<QString> textOf(const vexa::EncodableMap& map, const char* key) {
  const auto* value = stringEntry(map, key);
  if (!value) return std::nullopt;
  return QString::fromStdString(std::get<std::string>(*value));
}

std::optional<int64_t> integerEntry(const vexa::EncodableMap& map, const char* key) {
  const auto* value = entryOf(map, key);
  return value ? codecInteger(*value) : std::nullopt;
}

std::optional<bool> boolEntry(const vexa::EncodableMap& map, const char* key) {
  const auto* value = entryOf(map, key);
  if (!value) return std::nullopt;
  const auto* flag = std::get_if<bool>(value);
  return flag ? std::optional<bool>(*flag) : std::nullopt;
}

bool isResultToken(const std::optional<QString>& token) {
  return token && !token->isEmpty() && codeUnits(*token) <= 128;
}

// Upper-case digits do not match. The pattern is static, so it is built once and not per entry.
bool isHexIdentity(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
  return pattern.match(text).hasMatch();
}

bool isPage(const std::optional<int64_t>& page) { return page && *page >= 1 && *page <= kMaxPage; }

}  // namespace

QuillarySearchResults QuillarySearchResults::fromReply(const vexa::EncodableValue& reply) {
  // Built up front because two checks below throw the same error.
  const talvo::StateError missing(QStringLiteral("Missing search response"));
  const auto* map = std::get_if<vexa::EncodableMap>(&reply);
  if (!map) throw missing;
  const auto token = textOf(*map, "token");
  const auto* matches = entryOf(*map, "matches");
  const auto* list = matches ? std::get_if<vexa::EncodableList>(matches) : nullptr;
  // The size is checked before anything is reserved or read: 1000 matches pass, 1001 throw.
  if (!isResultToken(token) || !list || list->size() > 1000) throw missing;
  QuillarySearchResults results;
  results.token = *token;
  // A missing flag reads as false here, whereas the notes reply must carry one.
  results.truncated = boolEntry(*map, "truncated").value_or(false);
  results.matches.reserve(list->size());
  for (const auto& element : *list) {
    const auto* match = std::get_if<vexa::EncodableMap>(&element);
    // An element that is not a map leaves page and excerpt empty and so ends in the same throw as
    // a bad field.
    const auto page = match ? integerEntry(*match, "page") : std::nullopt;
    const auto excerpt = match ? textOf(*match, "excerpt") : std::nullopt;
    if (!isPage(page) || !excerpt || codeUnits(*excerpt) > 256) {
      throw talvo::StateError(QStringLiteral("Invalid search match"));
    }
    results.matches.push_back({*page});
  }
  return results;
}

// The epoch comes from the caller and is copied through unchecked; it is not read from the reply.
QuillaryAnnotationResults QuillaryAnnotationResults::fromMap(const vexa::EncodableValue& reply,
                                                             int64_t pageRemovalEpoch) {
  const auto* map = std::get_if<vexa::EncodableMap>(&reply);
  // Each read is guarded by the map pointer, so a reply that is not a map reaches the single check
  // below with everything empty.
  const auto token = map ? textOf(*map, "token") : std::nullopt;
  const auto revision = map ? integerEntry(*map, "revision") : std::nullopt;
  const auto total = map ? integerEntry(*map, "total") : std::nullopt;
  const auto truncated = map ? boolEntry(*map, "truncated") : std::nullopt;
  const auto* entriesValue = map ? entryOf(*map, "entries") : nullptr;
  const auto* entries = entriesValue ? std::get_if<vexa::EncodableList>(entriesValue) : nullptr;
  if (!isResultToken(token) || !revision || *revision < 0 || !total || *total < 0 ||
      !truncated || !entries || entries->size() > 2000) {
    throw talvo::StateError(QStringLiteral("Invalid notes response"));
  }
  QuillaryAnnotationResults results;
  results.token = *token;
  results.revision = *revision;
  results.pageRemovalEpoch = pageRemovalEpoch;
  results.total = *total;
  results.truncated = *truncated;
  results.entries.reserve(entries->size());
  for (const auto& element : *entries) {
    const talvo::StateError invalid(QStringLiteral("Invalid note"));
    const auto* entry = std::get_if<vexa::EncodableMap>(&element);
    if (!entry) throw invalid;
    const auto pageId = textOf(*entry, "pageId");
    const auto* objectValue = entryOf(*entry, "objectId");
    // An explicit null counts as no object. The raw value is kept beside the parsed text so that a
    // wrong type is not mistaken for absence: an objectId of integer 7 gives a value but no text,
    // and the note is refused.
    if (objectValue && objectValue->IsNull()) objectValue = nullptr;
    const auto objectId = textOf(*entry, "objectId");
    const auto page = integerEntry(*entry, "page");
    const auto excerpt = textOf(*entry, "excerpt");
    const auto locked = boolEntry(*entry, "locked");
    if (!pageId || !isHexIdentity(*pageId) || (objectValue && !(objectId && isHexIdentity(*objectId))) ||
        !isPage(page) || !excerpt || codeUnits(*excerpt) > 384 ||
        excerpt->contains(QChar(u'\0')) || !locked) {
      throw invalid;
    }
    const auto kindName = textOf(*entry, "kind");
    const auto kind = kindName ? quillaryFromName<QuillaryAnnotationKind>(kindName->toStdString())
                               : std::nullopt;
    // Both sides must agree: a bookmark without an object passes, while a bookmark with one, or
    // another kind without one, throws. An unknown kind name throws here too.
    if (!kind || (*kind == QuillaryAnnotationKind::bookmark) != !objectValue) {
      throw talvo::StateError(QStringLiteral("Invalid note identity"));
    }
    results.entries.push_back({*pageId, objectId, *page, *kind, *excerpt, *locked});
  }
  const auto count = static_cast<int64_t>(results.entries.size());
  // The flag must match the numbers. With 3 entries, a total of 5 needs truncated true, a total of
  // 3 needs false, and a total of 2 throws either way.
  if (results.total < count || results.truncated != (count < results.total)) {
    throw talvo::StateError(QStringLiteral("Invalid notes count"));
  }
  return results;
}

}  // namespace quillary_vexa
