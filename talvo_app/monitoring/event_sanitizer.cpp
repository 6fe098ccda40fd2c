// The policy of what leaves the process: TalvoMonitoring's before-send hooks.

#include "native_failure/native_failure_context.h"
#include "monitoring/reader_failure_diagnostics.h"
#include "monitoring/talvo_monitoring.h"
#include "monitoring/windows_startup_diagnostics.h"
#include "monitoring/windows_startup_record.h"

#include <QRegularExpression>

#include <array>
#include <optional>

namespace talvo {

using quillary_vexa::QuillaryNativeFailureContext;
namespace {

// One list serves every kept context and the transaction's trace. A key missing here is dropped,
// such as the client's "app_name", so a newly added context field stays out of events until it is
// listed.
constexpr std::array<const char*, 16> kContextKeyAllowList = {
    "type",  "app_identifier", "app_version", "app_build", "name",    "version",
    "build", "kernel_version", "rooted",      "trace_id",  "span_id", "parent_span_id",
    "op",    "status",         "origin",      "sampled"};
// The client also fills a "device" context with the machine's host name; it is not listed, so it
// is dropped whole.
constexpr std::array<const char*, 4> kContextsKept = {"app", "os", "runtime", "trace"};
// These keys are erased outright, while tags and contexts are rebuilt from allowed parts and
// exception values are rewritten.
constexpr std::array<const char*, 8> kEventKeysRemoved = {
    "request", "user", "extra", "breadcrumbs", "message", "server_name", "transaction", "culprit"};

const QRegularExpression& tagValuePattern() {
  // One to 64 plain characters: "2.2.8" passes, while an empty value, a space, a slash or a line
  // break fails.
  static const QRegularExpression pattern(QStringLiteral("\\A[a-zA-Z0-9_.-]{1,64}\\z"));
  return pattern;
}

// "\A...\z" rather than "^...$", which would also take a trailing line break.
const QRegularExpression& renderFlexOverflow() {
  // "A RenderFlex overflowed by 12.5 pixels on the right." captures 12.5 and right. The bounded
  // digits and the fixed edge names are what make the captures fit for tags and text.
  static const QRegularExpression pattern(
      QStringLiteral("\\AA RenderFlex overflowed by ([0-9]{1,9}(?:\\.[0-9]{1,6})?) pixels on the "
                     "(left|right|top|bottom)\\.\\z"));
  return pattern;
}

// A missing tag and one that is not a string give the same empty result, so callers need no type
// check.
std::optional<QString> stringTag(const Json& tags, const std::string& key) {
  const auto found = tags.find(key);
  if (found == tags.end() || !found->is_string()) return std::nullopt;
  return QString::fromStdString(found->get<std::string>());
}

bool isAllowedContextKey(const std::string& key) {
  for (const char* allowed : kContextKeyAllowList) {
    if (key == allowed) return true;
  }
  return false;
}

Json allowedContextKeys(const Json& context) {
  Json kept = Json::object();
  for (const auto& [key, value] : context.items()) {
    if (isAllowedContextKey(key)) kept[key] = value;
  }
  return kept;
}

// Package URIs of the app's language name no place on the user's disk and stay whole.
bool isLanguageLibraryUri(const QString& path) {
  return path.startsWith(QLatin1String("package:")) || path.startsWith(QLatin1String("vexa:"));
}

// Edits the frames in place: variables and source lines go, and a path on disk is cut down to its
// file name. Exception entries and threads both come through here.
void scrubStackTrace(Json& stackTrace) {
  if (!stackTrace.is_object()) return;
  const auto frames = stackTrace.find("frames");
  if (frames == stackTrace.end() || !frames->is_array()) return;
  for (Json& frame : *frames) {
    if (!frame.is_object()) continue;
    for (const char* key : {"vars", "pre_context", "post_context", "context_line"})
      frame.erase(key);
    const auto path = frame.find("abs_path");
    if (path == frame.end() || !path->is_string()) continue;
    QString text = QString::fromStdString(path->get<std::string>());
    if (isLanguageLibraryUri(text)) continue;
    // Backslashes become slashes first so that one search finds the last separator:
    // C:\work\app\main.cpp ends as main.cpp. Without a separator lastIndexOf gives -1, and mid(0)
    // keeps the whole text.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    *path = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1).toStdString();
  }
}

bool passesTagRules(const QString& key, const QString& value,
                    const std::optional<QuillaryNativeFailureContext>& nativeContext) {
  if (!TalvoMonitoring::isAllowedTagKey(key)) return false;
  // These two tags stand or fall together, because the context is parsed from both; if the pair
  // does not parse, neither is kept.
  if ((key == QLatin1String("reader.native_operation") ||
       key == QLatin1String("reader.native_stage")) &&
      !nativeContext) {
    return false;
  }
  // All three must agree: each rule set may refuse the value for its key, and the pattern bounds
  // its characters and length.
  return ReaderFailureDiagnostics::allowsTag(key, value) &&
         WindowsStartupRecord::allowsTag(key, value) && tagValuePattern().match(value).hasMatch();
}

struct Overflow {
  QString pixels;
  QString edge;
};

std::optional<Overflow> overflowOf(const QString& type, const Json& value) {
  if (type != QLatin1String("VexaError") || !value.is_string()) return std::nullopt;
  const QString text = QString::fromStdString(value.get<std::string>());
  // Only the first line is compared, so further lines of the error neither prevent a match nor
  // reach the captures. Trimming also removes a carriage return left before the line break.
  const QString firstLine = text.section(QLatin1Char('\n'), 0, 0).trimmed();
  const QRegularExpressionMatch match = renderFlexOverflow().match(firstLine);
  if (!match.hasMatch()) return std::nullopt;
  return Overflow{match.captured(1), match.captured(2)};
}

}  // namespace

// Builds new tags and contexts from what is allowed instead of deleting what is not, and replaces
// the value of each exception object with a text made here. Input that is not an object is
// returned as is; the client's submit drops it.
Json TalvoMonitoring::sanitizeEvent(Json event) {
  if (!event.is_object()) return event;
  for (const char* key : kEventKeysRemoved) event.erase(key);

  // A copy, because the signal and the native pair are still looked up in the original tags after
  // filtering has begun.
  const Json incoming =
      event.contains("tags") && event["tags"].is_object() ? event["tags"] : Json::object();
  Json operationAndStage = Json::object();
  // A missing tag becomes null, so the parser is handed both fields either way.
  operationAndStage["operation"] = incoming.value("reader.native_operation", Json());
  operationAndStage["stage"] = incoming.value("reader.native_stage", Json());
  const std::optional<QuillaryNativeFailureContext> nativeContext =
      QuillaryNativeFailureContext::tryParse(operationAndStage);

  Json tags = Json::object();
  tags["app.platform"] = "windows";
  tags["app.startup_stage"] =
      startupStageName(WindowsStartupDiagnostics::currentStage()).toStdString();
  for (const auto& [key, value] : incoming.items()) {
    // A number or boolean is dropped even under an allowed key, since the rules below judge text
    // only.
    if (!value.is_string()) continue;
    const QString tagKey = QString::fromStdString(key);
    const QString tagValue = QString::fromStdString(value.get<std::string>());
    if (passesTagRules(tagKey, tagValue, nativeContext)) tags[key] = value;
  }

  Json contexts = Json::object();
  if (event.contains("contexts") && event["contexts"].is_object()) {
    const Json& original = event["contexts"];
    for (const char* name : kContextsKept) {
      const auto found = original.find(name);
      if (found != original.end() && found->is_object())
        contexts[name] = allowedContextKeys(*found);
    }
  }
  // Written back even when nothing was kept, so an event without usable contexts carries an empty
  // object.
  event["contexts"] = std::move(contexts);

  // Read from the unfiltered tags, but only compared with fixed names below, so its own text does
  // not enter an exception's value.
  const std::optional<QString> signal = stringTag(incoming, "talvo.signal");
  // Only values that passed the tag rules may appear in the text.
  const auto keptTag = [&tags](const char* key) {
    const std::optional<QString> value = stringTag(tags, key);
    return value.value_or(QStringLiteral("unknown"));
  };
  if (event.contains("exception") && event["exception"].is_object()) {
    Json& exception = event["exception"];
    if (exception.contains("values") && exception["values"].is_array()) {
      for (Json& entry : exception["values"]) {
        if (!entry.is_object()) continue;
        const QString type = entry.contains("type") && entry["type"].is_string()
                                 ? QString::fromStdString(entry["type"].get<std::string>())
                                 : QStringLiteral("Error");
        const std::optional<Overflow> overflow = overflowOf(type, entry.value("value", Json()));
        if (overflow) {
          // Set whatever the signal is. With several overflowing entries the last one's numbers
          // remain.
          tags["vexa.error_kind"] = "render_flex_overflow";
          tags["vexa.overflow_pixels"] = overflow->pixels.toStdString();
          tags["vexa.overflow_edge"] = overflow->edge.toStdString();
        }
        // A known signal decides the text before the overflow does. Every branch overwrites the
        // original value, so an unmatched VexaError becomes "VexaError (details withheld for
        // privacy)".
        QString text;
        if (signal == QLatin1String("reader_failure")) {
          text = QStringLiteral("Reader failure: ") + keptTag("reader.phase") + QLatin1Char('/') +
                 keptTag("reader.reason");
        } else if (signal == QLatin1String("windows_previous_exit")) {
          text = QStringLiteral("Previous Windows exit: ") + keptTag("startup.kind");
        } else if (signal == QLatin1String("setup_verification")) {
          text = QStringLiteral("Talvo monitoring verification");
        } else if (!overflow) {
          text = type + QStringLiteral(" (details withheld for privacy)");
        } else {
          text = QStringLiteral("RenderFlex overflow: ") + overflow->pixels +
                 QStringLiteral(" pixels on ") + overflow->edge;
        }
        entry["value"] = text.toStdString();
        if (entry.contains("mechanism") && entry["mechanism"].is_object()) {
          // Rebuilt from three keys, so any further data attached to the mechanism is left behind.
          Json mechanism = Json::object();
          for (const char* key : {"type", "handled", "synthetic"}) {
            if (entry["mechanism"].contains(key)) mechanism[key] = entry["mechanism"][key];
          }
          entry["mechanism"] = std::move(mechanism);
        }
        if (entry.contains("stacktrace")) scrubStackTrace(entry["stacktrace"]);
      }
    }
  }
  if (event.contains("threads") && event["threads"].is_object() &&
      event["threads"].contains("values") && event["threads"]["values"].is_array()) {
    for (Json& thread : event["threads"]["values"]) {
      if (thread.is_object() && thread.contains("stacktrace"))
        scrubStackTrace(thread["stacktrace"]);
    }
  }
  // Stored only now, because the exception loop still adds overflow tags and reads the kept ones.
  event["tags"] = std::move(tags);
  return event;
}

// Stricter than for errors: the name becomes a constant, tags, spans and breadcrumbs are emptied,
// and only the trace context survives, filtered by the same key list. Other fields, such as the
// event id and timestamps, stay.
Json TalvoMonitoring::sanitizeTransaction(Json transaction) {
  if (!transaction.is_object()) return transaction;
  transaction["transaction"] = "talvo.operation";
  transaction.erase("request");
  transaction.erase("user");
  // The machine's name is personal (often the owner's), as on error events.
  transaction.erase("server_name");
  transaction["breadcrumbs"] = Json::array();
  transaction["extra"] = Json::object();
  transaction["tags"] = Json::object();
  transaction["spans"] = Json::array();
  // Stays an empty object when no trace is found, so the "trace" key is present either way.
  Json trace = Json::object();
  if (transaction.contains("contexts") && transaction["contexts"].is_object()) {
    const auto found = transaction["contexts"].find("trace");
    if (found != transaction["contexts"].end() && found->is_object()) {
      trace = allowedContextKeys(*found);
    }
  }
  transaction["contexts"] = Json{{"trace", std::move(trace)}};
  return transaction;
}

}  // namespace talvo
