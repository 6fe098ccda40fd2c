/*
 * Builds a small report from a reader exception, using listed words and checked device values, and
 * hands it to monitoring first and to the post callback second. report() moves its arguments into
 * runReport, which sorts the exception, drops repeats, waits briefly for device metadata and fills
 * both payloads. reportPresentation() takes a shorter path with fixed words and goes to monitoring
 * alone. Both coroutines share ownership of State, so they can finish after the reporter is gone;
 * dispose() just sets a flag that they test before each send.
 */
#include "monitoring/quillary_failure_reporter.h"
#include "utils/json.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>

#include "config/package_info.h"
#include "native_failure/native_failure_context.h"
#include "monitoring/reader_failure_diagnostics.h"
#include "monitoring/talvo_monitoring.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/with_timeout.h"

namespace talvo {

using quillary_vexa::QuillaryNativeFailureContext;

// Shared by the reporter and its running coroutines. No lock guards it, so calls and coroutine
// resumptions have to happen on one thread.
struct QuillaryFailureReporter::State {
  Post post;
  Seams seams;
  std::set<QString> sentKeys;
  bool disposed = false;
  // Set while runReport is past its checks; runPresentation neither reads nor sets it.
  bool busy = false;
  int count = 0;
  std::set<QuillaryPresentationIssue> reportedPresentation;
};

namespace {

constexpr int kMaxReports = 4;
// Bounds the wait for metadata, so a source that hangs delays a report but cannot hold it back for
// good.
constexpr std::chrono::seconds kMetadataWait(2);

using Words = std::initializer_list<const char*>;

// These lists decide which words may leave the process. A word that is not listed is replaced by a
// fallback, so a new phase or reason shows up in reports only once it is added here.
const Words kPhases = {"protection", "notes",   "legacy_notes",  "download",     "verify",
                       "prepare",    "access",  "sync",          "opening",      "configuration",
                       "command",    "checkpoint", "native_state", "unknown"};
const Words kNativePhases = {"none",    "open_validation", "local_recovery", "native_create",
                             "annotation_prepare", "publish", "unknown"};
const Words kReasons = {"local_crypto_auth", "local_key",         "local_storage",
                        "snapshot_geometry", "snapshot_integrity", "snapshot_source",
                        "snapshot_format",   "pdf_open",          "pdf_geometry",
                        "duplicate_session", "native_unavailable", "memory_limit",
                        "validation",        "access_denied",     "authentication_changed",
                        "revision_conflict", "network_failed",    "legacy_import",
                        "sync_conflict",     "unknown"};
const Words kNativeExceptions = {"none",
                                 "IllegalStateException",
                                 "IllegalArgumentException",
                                 "FileNotFoundException",
                                 "IOException",
                                 "SecurityException",
                                 "KeyStoreException",
                                 "UnrecoverableKeyException",
                                 "KeyPermanentlyInvalidatedException",
                                 "AEADBadTagException",
                                 "BadPaddingException",
                                 "ProviderException",
                                 "JSONException",
                                 "RuntimeException",
                                 "AndroidKeyStoreException",
                                 "unknown"};
const Words kPlatforms = {"android", "ios", "macos", "windows", "linux", "fuchsia"};
// Narrower than kPlatforms: "linux" and "fuchsia" become "unknown" in presentation reports.
const Words kPresentationPlatforms = {"android", "ios", "macos", "windows"};
const Words kGeometryMessages = {"Composition source geometry mismatch",
                                 "Catalog source geometry mismatch",
                                 "Session page geometry mismatch",
                                 "Annotations reference a different source PDF or geometry"};

// Compares exactly and with case, so "Sync" does not match "sync".
bool among(const QString& value, Words words) {
  return std::any_of(words.begin(), words.end(),
                     [&value](const char* w) { return value == QLatin1String(w); });
}

QString textOf(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// A value counts only when it is a string in its set.
QString tag(const Json& details, const char* key, Words allowed, const char* fallback) {
  const auto found = details.find(key);
  if (found != details.end() && found->is_string()) {
    const QString value = textOf(*found);
    if (among(value, allowed)) return value;
  }
  return QString::fromLatin1(fallback);
}

// Converts plain variants, maps and lists to JSON; a variant of another type becomes null instead
// of failing the whole conversion.
Json jsonOfVariant(const QVariant& value, int depth = 0) {
  // The root has depth 0, so seventeen levels are converted and a value nested deeper becomes
  // null. This bounds the recursion.
  if (depth > 16) return nullptr;
  switch (value.typeId()) {
    case QMetaType::QString: return value.toString().toStdString();
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong: return value.toLongLong();
    case QMetaType::Double: return value.toDouble();
    case QMetaType::QVariantMap: {
      Json object = Json::object();
      const QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) {
        object[it.key().toStdString()] = jsonOfVariant(it.value(), depth + 1);
      }
      return object;
    }
    // The hash is the same nesting level in another container, so the depth is not raised.
    case QMetaType::QVariantHash: return jsonOfVariant(QVariant(value.toMap()), depth);
    case QMetaType::QVariantList: {
      Json list = Json::array();
      for (const QVariant& item : value.toList()) list.push_back(jsonOfVariant(item, depth + 1));
      return list;
    }
    default: return nullptr;
  }
}

// What runReport learns from the exception alone. The details stay an object even when the
// exception has none, so lookups in them just find nothing and take their fallbacks.
struct ErrorFacts {
  Json details = Json::object();
  QString errorType = QStringLiteral("unknown");
  QString fallbackReason = QStringLiteral("unknown");
  std::optional<QuillaryTransportDiagnostic> transport;
};

// Rethrows the stored exception so that the catch clauses can sort it by type. A null pointer or
// an unlisted type leaves the defaults, and some clauses set only one of the two words: a
// FormatException keeps the error type "unknown" but gives the reason "snapshot_format".
ErrorFacts factsOf(const std::exception_ptr& error) {
  ErrorFacts facts;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const PlatformException& e) {
    facts.errorType = QStringLiteral("platform");
    if (e.details().typeId() == QMetaType::QVariantMap ||
        e.details().typeId() == QMetaType::QVariantHash) {
      facts.details = jsonOfVariant(e.details());
    }
    // The message text itself is not reported; an exact match with a known geometry message only
    // selects the reason.
    if (e.code() == QLatin1String("quillary_error") && e.platformMessage() &&
        among(*e.platformMessage(), kGeometryMessages)) {
      facts.fallbackReason = QStringLiteral("snapshot_geometry");
    } else if (e.code() == QLatin1String("unavailable")) {
      facts.fallbackReason = QStringLiteral("native_unavailable");
    }
  } catch (const QuillaryAccessException& e) {
    facts.errorType = QStringLiteral("access");
    // The code is free text until it is found in the list, and only then does it become the
    // reason.
    if (among(e.code(), kReasons)) facts.fallbackReason = e.code();
    facts.transport = e.diagnostic();
  } catch (const QuillaryXfdfError&) {
    facts.errorType = QStringLiteral("legacy");
    facts.fallbackReason = QStringLiteral("legacy_import");
  } catch (const QuillarySyncConflict&) {
    facts.errorType = QStringLiteral("sync");
    facts.fallbackReason = QStringLiteral("sync_conflict");
  } catch (const TimeoutException&) {
    facts.errorType = QStringLiteral("timeout");
    facts.fallbackReason = QStringLiteral("network_failed");
  } catch (const StateError&) {
    facts.errorType = QStringLiteral("state");
  } catch (const FormatException&) {
    facts.fallbackReason = QStringLiteral("snapshot_format");
  } catch (...) {
  }
  return facts;
}

// A metadata text is used only when it is a short string that matches its pattern whole.
QString numeric(const Json& metadata, const char* key, const char* pattern, const char* fallback) {
  const auto found = metadata.find(key);
  if (found != metadata.end() && found->is_string()) {
    const QString value = textOf(*found);
    static const auto anchored = [](const char* p) {
      return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(p)));
    };
    // The length cap matters for patterns with open repetition, such as the one for "os_version",
    // which would otherwise accept a text of any length.
    if (value.size() <= 24 && anchored(pattern).match(value).hasMatch()) return value;
  }
  return QString::fromLatin1(fallback);
}

// Drops characters outside the allowed set rather than refusing the whole name, so "Surface/Pro 9"
// becomes "SurfacePro 9". Trimming comes before the cut, so leading blanks do not use up the 96
// characters.
QString deviceModel(const Json& metadata) {
  const auto found = metadata.find("device_model");
  if (found == metadata.end() || !found->is_string()) return QStringLiteral("unknown");
  QString kept;
  for (const QChar c : textOf(*found)) {
    const char16_t u = c.unicode();
    const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                         (u >= '0' && u <= '9') || u == ' ' || u == '.' || u == '_' ||
                         u == '(' || u == ')' || u == '+' || u == '-';
    if (allowed) kept.append(c);
  }
  kept = kept.trimmed().left(96);
  return kept.isEmpty() ? QStringLiteral("unknown") : kept;
}

int64_t osApi(const Json& metadata) {
  const auto found = metadata.find("os_api");
  if (found == metadata.end() || !found->is_number_integer()) return 0;
  // Unsigned values are capped before the cast. Read as signed, a number above the int64 range
  // could turn negative and be clamped to 0 instead of 100.
  if (found->is_number_unsigned()) {
    return static_cast<int64_t>(std::min<uint64_t>(found->get<uint64_t>(), 100));
  }
  return std::clamp<int64_t>(found->get<int64_t>(), 0, 100);
}

QString platformOf(const Json& metadata, Words allowed, bool lowerCase) {
  const auto found = metadata.find("platform");
  if (found != metadata.end() && found->is_string()) {
    QString value = textOf(*found);
    // Reports accept "Windows" as "windows"; presentation reports pass false and get "unknown" for
    // the same text.
    if (lowerCase) value = value.toLower();
    if (among(value, allowed)) return value;
  }
  return QStringLiteral("unknown");
}

std::string utf8(const QString& text) { return text.toStdString(); }

Json withVersions(Json map, const Json& metadata) {
  // The pattern needs at least one dotted part: "1.4.2" is kept, while "7" and "1.4.2-beta" both
  // become "0.0.0".
  map["app_version"] =
      utf8(numeric(metadata, "app_version", "[0-9]{1,4}(?:\\.[0-9]{1,4}){1,3}", "0.0.0"));
  map["build_number"] = utf8(numeric(metadata, "build_number", "[0-9]{1,10}", "0"));
  return map;
}

TimerFactory& timersOf(const QuillaryFailureReporter::State& state);

// A source that throws, runs out of time or answers something other than an object leads to an
// empty object. The report then goes out with default device values instead of being lost.
QCoro::Task<Json> waitForMetadata(std::shared_ptr<QuillaryFailureReporter::State> state) {
  try {
    SharedTask<Json> metadata =
        state->seams.metadata ? state->seams.metadata() : quillaryDeviceMetadata();
    QCoro::Task<Json> bounded = withTimeout<Json>(metadata, kMetadataWait, timersOf(*state));
    Json value = co_await std::move(bounded);
    if (value.is_object()) co_return value;
  } catch (...) {
  }
  co_return Json::object();
}

// The factory is held by plain pointer and not owned, so it has to outlive the waits started with
// it.
TimerFactory& timersOf(const QuillaryFailureReporter::State& state) {
  return state.seams.timers ? *state.seams.timers : systemTimerFactory();
}

std::array<uint8_t, 16> secureRandom16() {
  const QByteArray bytes = secureRandomBytes(16);
  std::array<uint8_t, 16> out{};
  std::copy_n(reinterpret_cast<const uint8_t*>(bytes.constData()), 16, out.begin());
  return out;
}

// Swallows failures so that a broken monitoring sink does not keep runReport from posting. The
// state is taken by reference, which works because the awaiting coroutine holds its shared
// pointer.
QCoro::Task<void> sendToMonitoring(const QuillaryFailureReporter::State& state, Json details) {
  try {
    QCoro::Task<void> sent = state.seams.monitoring ? state.seams.monitoring(std::move(details))
                                                    : TalvoMonitoring::readerFailure(std::move(details));
    co_await std::move(sent);
  } catch (...) {
  }
}

// Holds the arguments by value, since they are needed after suspensions, when the caller's own may
// be gone.
struct ReportRequest {
  int documentId = 0;
  std::exception_ptr error;
  std::optional<QuillaryCredentials> credentials;
  QuillaryDocumentKind kind = QuillaryDocumentKind::book;
  QString phase;
};

// A free coroutine with its own copy of the shared pointer, so it does not depend on the reporter
// object. The part before the first co_await runs during the call itself, which means the checks
// and the bookkeeping are done before report() returns.
QCoro::Task<void> runReport(std::shared_ptr<QuillaryFailureReporter::State> state,
                            ReportRequest request) {
  // A report refused here leaves no key and uses no slot, so the same failure can still be sent
  // later, for instance once credentials are present.
  if (state->disposed || state->busy || state->count >= kMaxReports || !request.credentials) {
    co_return;
  }
  const ErrorFacts facts = factsOf(request.error);
  const QString nativePhase = tag(facts.details, "phase", kNativePhases, "none");
  QString reason = tag(facts.details, "reason", kReasons, "unknown");
  // A listed reason in the details wins over the one derived from the exception type. A platform
  // error with code "unavailable" and no reason in its details ends up as "native_unavailable".
  if (reason == QLatin1String("unknown")) reason = facts.fallbackReason;
  const QString nativeException = tag(facts.details, "exception", kNativeExceptions, "none");
  const QString phase = among(request.phase, kPhases) ? request.phase : QStringLiteral("unknown");
  const ReaderFailureClassification native = ReaderFailureDiagnostics::classify(request.error);
  const auto context = QuillaryNativeFailureContext::tryParse(facts.details);
  std::vector<std::pair<QString, QString>> transportTags;
  if (facts.transport) transportTags = facts.transport->tags();

  QStringList transportValues;
  for (const auto& [key, value] : transportTags) transportValues << value;
  // Identifies a failure for the duplicate check. Document, kind and native exception are left
  // out, so the same failure in a second document counts as a repeat. The "null" entries keep the
  // positions fixed when there is no transport or context.
  const QStringList keyParts = {
      phase,
      nativePhase,
      reason,
      facts.errorType,
      native.nativeCode,
      native.diagnostic,
      facts.transport ? transportValues.join(QLatin1Char(':')) : QStringLiteral("null"),
      context ? context->tags()[0].second : QStringLiteral("null"),
      context ? context->tags()[1].second : QStringLiteral("null"),
  };
  const QString key = keyParts.join(QLatin1Char(':'));
  if (state->sentKeys.count(key)) co_return;
  // Recorded before the first wait, so a call arriving during it already sees this report as busy
  // and its key as taken.
  state->sentKeys.insert(key);
  ++state->count;
  state->busy = true;

  // Exceptions must end inside this block: one that skipped the reset of busy below would make the
  // reporter refuse every later report.
  try {
    const Json metadata = co_await waitForMetadata(state);
    // The screen may have been disposed during the metadata wait. Nothing is sent then, though the
    // key and the slot stay used.
    if (!state->disposed) {
      const auto random = state->seams.random ? state->seams.random() : secureRandom16();
      Json report = Json::object();
      report["event_id"] = utf8(quillaryEventId(random));
      report["document_kind"] = utf8(enumName(request.kind));
      report["document_id"] = request.documentId;
      report["phase"] = utf8(phase);
      report["native_phase"] = utf8(nativePhase);
      report["reason"] = utf8(reason);
      report["error_type"] = utf8(facts.errorType);
      report["native_exception"] = utf8(nativeException);
      report["platform"] = utf8(platformOf(metadata, kPlatforms, true));
      report = withVersions(std::move(report), metadata);
      report["os_version"] = utf8(numeric(metadata, "os_version", "[0-9]+(?:\\.[0-9]+)*", "0"));
      report["os_api"] = osApi(metadata);
      report["device_model"] = utf8(deviceModel(metadata));

      // Copied before the native and transport entries are added, so these go to monitoring while
      // the posted report stays without them.
      Json details = report;
      details["native_code"] = utf8(native.nativeCode);
      details["native_diagnostic"] = utf8(native.diagnostic);
      if (context) {
        for (const auto& [k, v] : context->tags()) details[utf8(k)] = utf8(v);
      }
      for (const auto& [k, v] : transportTags) details[utf8(k)] = utf8(v);
      co_await sendToMonitoring(*state, std::move(details));
      // Tested again because the monitoring send was another wait. An empty post callback leaves a
      // report for monitoring only.
      if (!state->disposed && state->post) {
        QCoro::Task<void> posted =
            state->post(request.documentId, std::move(report), *request.credentials);
        co_await std::move(posted);
      }
    }
  } catch (...) {
    // A failed post is not retried and still counts as one of the four.
  }
  state->busy = false;
}

// Works apart from the report limit: it ignores busy and count and uses up no slot, and repeats
// are judged by the issue alone.
QCoro::Task<void> runPresentation(std::shared_ptr<QuillaryFailureReporter::State> state,
                                  QuillaryPresentationIssue issue) {
  if (state->disposed || state->reportedPresentation.count(issue)) co_return;
  // Marked before the wait, so a second call for the same issue is dropped even while the first is
  // pending, and a failed send is not repeated.
  state->reportedPresentation.insert(issue);
  try {
    const Json metadata = co_await waitForMetadata(state);
    if (state->disposed) co_return;
    Json details = Json::object();
    // There is no exception to sort here, so the words are fixed and only the stage depends on the
    // issue.
    details["phase"] = "native_state";
    details["reason"] = "validation";
    details["native_phase"] = "none";
    details["error_type"] = "platform";
    details["native_exception"] = "none";
    details["native_code"] = "presentation_fallback";
    details["native_diagnostic"] = "presentation_fallback";
    details["native_operation"] = "render";
    details["native_stage"] = utf8(nativeStage(issue));
    details["platform"] = utf8(platformOf(metadata, kPresentationPlatforms, false));
    details = withVersions(std::move(details), metadata);
    co_await sendToMonitoring(*state, std::move(details));
  } catch (...) {
  }
}

}  // namespace

// Carries no "os_version", "os_api" or "device_model", so reports built from this source show "0",
// 0 and "unknown" for them.
SharedTask<Json> quillaryDeviceMetadata() {
  static const SharedTask<Json> metadata = [] {
    const PackageInfo& package = packageInfo();
    Json map = Json::object();
    map["platform"] = "windows";
    map["app_version"] = package.version.toStdString();
    map["build_number"] = package.buildNumber.toStdString();
    return SharedTask<Json>::fromValue(std::move(map));
  }();
  return metadata;
}

// Overwrites the version and variant bits and leaves the other bits as given. Sixteen bytes of
// 0xFF turn byte 6 into 0x4F and byte 8 into 0xBF, giving "ffffffff-ffff-4fff-bfff-ffffffffffff".
QString quillaryEventId(std::array<uint8_t, 16> bytes) {
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  QString hex = QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()).toHex());
  // Inserted from the right, because each dash shifts only the digits after it and the remaining
  // positions stay valid.
  for (int at : {20, 16, 12, 8}) hex.insert(at, QLatin1Char('-'));
  return hex;
}

QuillaryFailureReporter::QuillaryFailureReporter(Post post)
    : QuillaryFailureReporter(std::move(post), Seams{}) {}

QuillaryFailureReporter::QuillaryFailureReporter(Post post, Seams seams)
    : state_(std::make_shared<State>()) {
  state_->post = std::move(post);
  state_->seams = std::move(seams);
}

// Running coroutines are not awaited; they keep the state alive and see the flag before their next
// send.
QuillaryFailureReporter::~QuillaryFailureReporter() { dispose(); }

QCoro::Task<void> QuillaryFailureReporter::report(int documentId, std::exception_ptr error,
                                                  std::optional<QuillaryCredentials> credentials,
                                                  QuillaryDocumentKind kind, QString phase) {
  ReportRequest request{documentId, std::move(error), std::move(credentials), kind,
                        std::move(phase)};
  return runReport(state_, std::move(request));
}

QCoro::Task<void> QuillaryFailureReporter::reportPresentation(QuillaryPresentationIssue issue) {
  return runPresentation(state_, issue);
}

void QuillaryFailureReporter::dispose() { state_->disposed = true; }

bool QuillaryFailureReporter::busy() const { return state_->busy; }

}  // namespace talvo
