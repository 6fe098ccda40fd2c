/*
 * Reduces an engine error to two words from fixed lists, so that the text of a message is only
 * ever used as a lookup key. An error enters through classify, which unwraps an exception pointer
 * if need be and passes a PlatformException on to classifyPlatformError; anything else becomes
 * "none" twice. There the code is checked against the known codes and the diagnostic comes from
 * the code itself or from an exact match of the message. The same tables back isKnownDiagnostic,
 * messageTable and allowsTag, so a word added to a table is at once accepted as a tag value.
 */
#include "monitoring/reader_failure_diagnostics.h"

#include "native_failure/native_failure_context.h"
#include "reader_errors/quillary_transport_diagnostic.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QHash>
#include <QSet>

#include <array>
#include <utility>

namespace talvo {

using quillary_vexa::QuillaryNativeFailureContext;
namespace {

using Table = std::initializer_list<std::pair<const char*, const char*>>;

// The array size must follow the list. With fewer entries than the size, the rest would be null
// pointers, which compare equal to an empty code.
constexpr std::array<const char*, 8> kKnownCodes = {
    "quillary_error",   "quillary",       "native_editor_state", "unavailable",
    "journal_conflict", "journal_failed", "thumbnail_busy",      "thumbnail_stale"};

// Codes that settle the diagnostic alone, whatever the message says. A code absent here needs a
// message table or ends as "unknown".
constexpr Table kByCode = {
    {"unavailable", "native_unavailable"},  {"journal_conflict", "journal_conflict"},
    {"journal_failed", "journal_failed"},   {"thumbnail_busy", "thumbnail_busy"},
    {"thumbnail_stale", "thumbnail_stale"},
};

// The engine's exact texts under "quillary_error".
constexpr Table kEngineMessages = {
    {"Clipboard does not contain text", "clipboard_empty"},
    {"Document is not open.", "document_not_open"},
    {"Editor was disposed.", "editor_disposed"},
    {"Finish text editing before changing annotations.", "text_edit_active"},
    {"Finish text composition before changing text history.", "text_edit_active"},
    {"Finish the current edit first.", "edit_active"},
    {"Finish the current interaction first.", "interaction_active"},
    {"Finish the current interaction before pasting.", "interaction_active"},
    {"Finish the current gesture first.", "gesture_active"},
    {"A save is already pending. Please wait.", "save_pending"},
    {"Annotation sync is busy. Retry after the pending request.", "sync_busy"},
    {"Local save failed.", "local_save_failed"},
    {"Cannot prepare annotation checkpoint.", "checkpoint_failed"},
    {"Cannot change drawing history.", "history_failed"},
    {"Page text editing requires iOS 17.", "text_edit_unavailable"},
    {"Reauthorize this document before editing.", "authorization_required"},
    {"The editor is closing.", "editor_closing"},
    {"Revision previews are read-only.", "read_only"},
};

// The editor's exact texts under "native_editor_state".
constexpr Table kEditorStateMessages = {
    {"Could not save encrypted notes. Keep the document open and retry.", "local_save_failed"},
    {"Could not save locally. Keep this document open and retry.", "local_save_failed"},
    {"Cannot render the saved ink.", "ink_render_failed"},
    {"Cannot display an image. Saved annotations are retained.", "image_render_failed"},
    {"Drawing could not be committed", "drawing_commit_failed"},
    {"Stroke point limit reached; lift your finger", "stroke_point_limit"},
    {"Cannot render PDF page", "pdf_render_failed"},
    {"Cannot allocate PDF raster", "raster_allocation_failed"},
    {"Raster limit exceeded", "raster_limit"},
    {"Document access suspended", "authorization_required"},
    {"Selection preview failed. Cancel the gesture and retry.", "selection_preview_failed"},
    {"The last gesture could not be committed. Keep the editor open and retry saving.",
     "drawing_commit_failed"},
    {"Finish text composition before saving. Your current text remains in the editor.",
     "text_composition_active"},
    {"Text formatting is unavailable for this selection. Your draft remains open.",
     "text_format_failed"},
    {"This text change could not be applied. Your draft remains open.", "text_change_failed"},
    {"Cannot select this Tape.", "tape_selection_failed"},
    {"Cannot begin this selection.", "selection_begin_failed"},
    {"Pilot ink limit reached. Save and open another document.", "ink_limit"},
    {"Cannot straighten this stroke.", "straighten_failed"},
    {"The stroke exceeded the supported geometry limit.", "stroke_geometry_limit"},
    {"Cannot preview this erase. Original drawings retained; try again.", "erase_preview_failed"},
    {"This erase is too complex. Original drawings retained; try a shorter gesture.",
     "erase_complexity_limit"},
    {"The image was inserted, but its display could not be refreshed.", "image_refresh_failed"},
    {"Cannot change this Tape. Saved annotations retained.", "tape_change_failed"},
    {"Cannot start text here. Your saved annotations are retained.", "text_start_failed"},
};

// Messages are read as UTF-8 and diagnostics as Latin-1, so diagnostics must stay plain ASCII
// words. If a text stood twice in a table, the later row would win here, while messageTable would
// list both.
QHash<QString, QString> toHash(Table table) {
  QHash<QString, QString> hash;
  for (const auto& [key, value] : table)
    hash.insert(QString::fromUtf8(key), QString::fromLatin1(value));
  return hash;
}

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// The language makes the initialisation of a local static thread-safe; the two lookups below work
// alike.
const QHash<QString, QString>& byCode() {
  static const QHash<QString, QString> table = toHash(kByCode);
  return table;
}
const QHash<QString, QString>& engineMessages() {
  static const QHash<QString, QString> table = toHash(kEngineMessages);
  return table;
}
const QHash<QString, QString>& editorStateMessages() {
  static const QHash<QString, QString> table = toHash(kEditorStateMessages);
  return table;
}

// "none", "unknown" and every diagnostic of the three tables.
const QSet<QString>& diagnostics() {
  static const QSet<QString> set = [] {
    QSet<QString> all{QStringLiteral("none"), QStringLiteral("unknown")};
    // Copying a Table copies only a view of the rows, not the rows. A new table has to be added to
    // this list, or allowsTag would reject the diagnostics it yields.
    for (Table table : {kByCode, kEngineMessages, kEditorStateMessages}) {
      for (const auto& entry : table) all.insert(QString::fromLatin1(entry.second));
    }
    return all;
  }();
  return set;
}

// The comparison is exact and case-sensitive, and "unknown" and "none" are not codes; allowsTag
// admits those two separately.
bool isKnownCode(const QString& code) {
  for (const char* known : kKnownCodes) {
    if (code == QLatin1String(known)) return true;
  }
  return false;
}

// Tries the code first, then the message, then falls back to "unknown". For example,
// "journal_failed" gives journal_failed twice with any message, "quillary_error" with "Editor was
// disposed." gives editor_disposed, and an unlisted code gives "unknown" twice.
ReaderFailureClassification classifyPlatformError(const PlatformException& error) {
  const QString nativeCode = isKnownCode(error.code()) ? error.code() : QStringLiteral("unknown");
  const QString message = error.platformMessage().value_or(QString());
  // A missing key yields an empty string, which serves below as the sign that nothing has matched
  // yet. No table may therefore hold an empty diagnostic.
  QString diagnostic = byCode().value(nativeCode);
  // An error without a message skips the message tables and keeps its code with the diagnostic
  // "unknown".
  if (diagnostic.isEmpty() && error.platformMessage()) {
    if (nativeCode == QLatin1String("quillary_error")) {
      // The whole text must match, including the final full stop. If the engine rewords a message,
      // its row stops matching and the diagnostic falls to "unknown".
      diagnostic = engineMessages().value(message);
    } else if (nativeCode == QLatin1String("native_editor_state")) {
      diagnostic = editorStateMessages().value(message);
    }
  }
  if (diagnostic.isEmpty()) diagnostic = QStringLiteral("unknown");
  return {nativeCode, diagnostic};
}

}  // namespace

// Rethrowing is the only standard way to look inside an exception pointer. The throw stays within
// this method, so the caller sees just the result.
ReaderFailureClassification ReaderFailureDiagnostics::classify(const std::exception_ptr& error) {
  if (!error) return {QStringLiteral("none"), QStringLiteral("none")};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // Caught by reference, the error keeps its real type, which the cast in the other overload
    // depends on.
    return classify(e);
  } catch (...) {
  }
  // Reached by thrown values that do not derive from std::exception, such as an int.
  return {QStringLiteral("none"), QStringLiteral("none")};
}

// The cast also accepts classes derived from PlatformException. Other errors get "none", which
// keeps them apart from a platform error with an unlisted code, marked "unknown".
ReaderFailureClassification ReaderFailureDiagnostics::classify(const std::exception& error) {
  if (const auto* platform = dynamic_cast<const PlatformException*>(&error)) {
    return classifyPlatformError(*platform);
  }
  return {QStringLiteral("none"), QStringLiteral("none")};
}

// The type check comes first because get<std::string>() throws on a number, an object or null.
bool ReaderFailureDiagnostics::isKnownDiagnostic(const Json& value) {
  return value.is_string() && isKnownDiagnostic(QString::fromStdString(value.get<std::string>()));
}

// The shared set holds "none" and "unknown" because they are valid tag values, so they have to be
// excluded here by hand.
bool ReaderFailureDiagnostics::isKnownDiagnostic(const QString& value) {
  return value != QLatin1String("none") && value != QLatin1String("unknown") &&
         diagnostics().contains(value);
}

std::vector<std::pair<QString, QString>> ReaderFailureDiagnostics::messageTable(
    const QString& code) {
  std::vector<std::pair<QString, QString>> rows;
  // An empty table makes the loop below run zero times for other codes. Assigning one of the
  // constants only points this view at its rows.
  Table table = {};
  if (code == QLatin1String("quillary_error")) table = kEngineMessages;
  if (code == QLatin1String("native_editor_state")) table = kEditorStateMessages;
  for (const auto& [message, diagnostic] : table) {
    rows.emplace_back(QString::fromUtf8(message), QString::fromLatin1(diagnostic));
  }
  return rows;
}

// Picks the rule by key. The code and the diagnostic are judged on their own, without checking
// that they belong together.
bool ReaderFailureDiagnostics::allowsTag(const QString& key, const QString& value) {
  if (key == QLatin1String("reader.native_code")) {
    return isKnownCode(value) || value == QLatin1String("none") ||
           value == QLatin1String("unknown");
  }
  // Unlike isKnownDiagnostic, this accepts "none" and "unknown" too.
  if (key == QLatin1String("reader.native_diagnostic")) return diagnostics().contains(value);
  if (key == QLatin1String("reader.native_operation") ||
      key == QLatin1String("reader.native_stage")) {
    return QuillaryNativeFailureContext::allowsTag(key, value);
  }
  // Every remaining key lands here, not just the transport ones, so this last rule also decides
  // for keys such as "reader.phase".
  return QuillaryTransportDiagnostic::allowsTag(key, value);
}

}  // namespace talvo
