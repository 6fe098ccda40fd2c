/*
 * Turns the sync journal into JSON bytes and back, bound to one object scope. The coordinator
 * encodes before each journal write and decodes once on opening. Decoding checks size, schema,
 * scope and head in turn, then any pending commit against that head, and reports a fault in any of
 * them with one message.
 */
#include "segmented_sync_coordinator/segmented_journal.h"

#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <string_view>

namespace quillary_vexa {

namespace {

constexpr std::string_view kSchema = "quillary-object-sync-1";

[[noreturn]] void unreadable() {
  throw talvo::FormatException(QStringLiteral("Cannot read annotation reference sync history"));
}

const talvo::Json& member(const talvo::Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) unreadable();
  return *found;
}

QuillaryObjectCommit pendingOf(const talvo::Json& pending, const QuillarySegmentedHead& head) {
  if (!pending.is_object()) unreadable();
  QuillaryObjectCommit commit;
  commit.root = QuillaryObjectRef::fromJson(member(pending, "root"));
  commit.root.validate(true);
  commit.base = QuillarySegmentedHead::fromJson(member(pending, "base"));
  const talvo::Json& operation = member(pending, "operation");
  if (!operation.is_string()) unreadable();
  commit.operation = QString::fromStdString(operation.get<std::string>());
  // A pending commit must build on the journal's own head. The coordinator later expects a receipt
  // one revision above the commit's base, so with a base at revision 7 only 8 settles it.
  if (!isQuillaryOperationId(commit.operation) || !commit.base.same(head)) unreadable();
  return commit;
}

}  // namespace

QByteArray encodeSegmentedJournal(const QuillarySegmentedJournal& journal,
                                  const QuillaryObjectScope& scope) {
  talvo::Json json = talvo::Json::object();
  json["schema"] = kSchema;
  json["scope"] = scope.toJson();
  json["head"] = journal.head.toJson();
  if (journal.pending) {
    talvo::Json pending = talvo::Json::object();
    pending["base"] = journal.pending->base.toJson();
    pending["root"] = journal.pending->root.toJson();
    pending["operation"] = journal.pending->operation.toStdString();
    json["pending"] = std::move(pending);
  } else {
    json["pending"] = nullptr;
  }
  QByteArray bytes = talvo::writeJsonBytes(json);
  // Exactly 8192 bytes pass and 8193 throw. The coordinator encodes before it writes, so an
  // oversized journal leaves both the stored and the in-memory one untouched.
  if (bytes.size() > kSegmentedJournalLimit)
    throw talvo::FormatException(QStringLiteral("Invalid annotation reference journal size"));
  return bytes;
}

QuillarySegmentedJournal decodeSegmentedJournal(QByteArrayView bytes,
                                                const QuillaryObjectScope& scope) {
  if (bytes.size() > kSegmentedJournalLimit) unreadable();
  try {
    const talvo::Json json =
        talvo::parseJson(std::string_view(bytes.data(), size_t(bytes.size())));
    if (!json.is_object()) unreadable();
    const talvo::Json& schema = member(json, "schema");
    if (!schema.is_string() || schema.get<std::string>() != kSchema) unreadable();
    // Keeps a journal written for another scope from supplying the head and commit used here.
    if (!scope.matches(member(json, "scope"))) unreadable();
    QuillarySegmentedJournal journal;
    journal.head = QuillarySegmentedHead::fromJson(member(json, "head"));
    // A missing "pending" reads as null, as a map lookup gives it.
    const auto pending = json.find("pending");
    if (pending != json.end() && !pending->is_null())
      journal.pending = pendingOf(*pending, journal.head);
    return journal;
  } catch (const talvo::Exception&) {
    // Parser and field errors end up here, as does unreadable() itself when called inside the try,
    // so callers see the same message.
    unreadable();
  } catch (const std::exception&) {
    unreadable();
  }
}

}  // namespace quillary_vexa
