/*
 * Checks how a failure caught in the reader is reduced to a short code and diagnostic, and which
 * of those values may leave as monitoring tags. Classification takes the platform error's code
 * first and, for the two codes that have a message table, looks the message up by its exact text,
 * so free text is replaced by a fixed word. The tag rules then decide, key by key, which values
 * pass. Two further helpers turn native context and transport failures into ordered key and value
 * pairs. The tests share no state, so they can run in any order.
 */
#include "monitoring/reader_failure_diagnostics.h"

#include "native_failure/native_failure_context.h"
#include "reader_errors/quillary_transport_diagnostic.h"
#include "monitoring/talvo_monitoring.h"
#include "utils/exceptions.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <stdexcept>

namespace talvo {

using quillary_vexa::QuillaryNativeFailureContext;
namespace {

// Wraps the error in an exception_ptr because classify inspects a captured exception rather than a
// typed argument. A null message becomes nullopt, which keeps "no message" distinct from an empty
// one.
ReaderFailureClassification classifyPlatform(const char* code, const char* message) {
  return ReaderFailureDiagnostics::classify(std::make_exception_ptr(PlatformException(
      QString::fromUtf8(code),
      message ? std::optional<QString>(QString::fromUtf8(message)) : std::nullopt)));
}

// A few of the engine's texts pinned as it sends them (punctuation included); the rules below
// hold for every row of both tables.
TEST(ReaderFailureDiagnosticsTest, PinnedTextsMapUnderTheirOwnCode) {
  // The code is both the input and the first half of the expected result, since a code with a
  // table comes back unchanged even when its text is found.
  struct Row {
    const char* code;
    const char* message;
    const char* diagnostic;
  } const rows[] = {
      {"quillary_error", "Clipboard does not contain text", "clipboard_empty"},
      {"quillary_error", "Editor was disposed.", "editor_disposed"},
      {"quillary_error", "Finish text composition before changing text history.",
       "text_edit_active"},
      {"quillary_error", "Local save failed.", "local_save_failed"},
      {"native_editor_state", "Stroke point limit reached; lift your finger", "stroke_point_limit"},
      {"native_editor_state", "Document access suspended", "authorization_required"},
      {"native_editor_state",
       "This erase is too complex. Original drawings retained; try a shorter gesture.",
       "erase_complexity_limit"},
      {"native_editor_state", "Could not save locally. Keep this document open and retry.",
       "local_save_failed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(classifyPlatform(row.code, row.message),
              (ReaderFailureClassification{row.code, row.diagnostic}));
  }
}

// Walks the tables themselves, so a newly added row is covered without editing this test. A new
// code with its own table is not: it has to be added to codes by hand.
TEST(ReaderFailureDiagnosticsTest, EveryTableRowMatchesExactlyAndOnlyUnderItsOwnCode) {
  const QString codes[] = {QStringLiteral("quillary_error"),
                           QStringLiteral("native_editor_state")};
  for (const QString& code : codes) {
    // With exactly two codes, the one not being walked is the other table's code.
    const QString other = code == codes[0] ? codes[1] : codes[0];
    const auto rows = ReaderFailureDiagnostics::messageTable(code);
    // Without a minimum size, an empty table would skip the loop below and pass with nothing
    // checked.
    ASSERT_GE(rows.size(), 10u) << code.toStdString();
    QSet<QString> seen;
    for (const auto& [message, diagnostic] : rows) {
      SCOPED_TRACE(message.toStdString());
      // A lookup by text could return just one of two equal rows, so a repeated message would
      // leave the second row's diagnostic unreachable.
      EXPECT_FALSE(seen.contains(message));  // one diagnostic per text
      seen.insert(message);
      const std::string text = message.toStdString();
      EXPECT_EQ(classifyPlatform(code.toLatin1().constData(), text.c_str()),
                (ReaderFailureClassification{code, diagnostic}));
      // The other table's code does not read this table, and the match is exact.
      EXPECT_EQ(classifyPlatform(other.toLatin1().constData(), text.c_str()).diagnostic,
                "unknown");
      // One trailing space must turn a hit into "unknown". A change that trims or searches within
      // the message would fail here for each row.
      EXPECT_EQ(classifyPlatform(code.toLatin1().constData(), (text + " ").c_str()).diagnostic,
                "unknown");
      // What leaves the process is a known diagnostic that passes the tag rules.
      EXPECT_TRUE(ReaderFailureDiagnostics::isKnownDiagnostic(diagnostic));
      // A diagnostic that the table yields but the tag rule refuses would be lost on its way out,
      // so both lists have to grow together.
      EXPECT_TRUE(ReaderFailureDiagnostics::allowsTag(QStringLiteral("reader.native_diagnostic"),
                                                      diagnostic));
      // One lower-case letter and then up to 63 more characters gives a limit of 64. \A and \z
      // anchor the whole string, where $ would also accept a newline at the end.
      EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[a-z][a-z0-9_]{0,63}\\z"))
                      .match(diagnostic)
                      .hasMatch());
    }
  }
  EXPECT_TRUE(TalvoMonitoring::isAllowedTagKey(QStringLiteral("reader.native_diagnostic")));
  // "quillary" is accepted as a code but has no table, so its messages cannot be matched and its
  // diagnostic stays "unknown".
  EXPECT_TRUE(ReaderFailureDiagnostics::messageTable(QStringLiteral("quillary")).empty());
}

// Covers three outcomes: codes that fix the diagnostic whatever the message is, codes that need a
// matching message, and codes outside the accepted set.
TEST(ReaderFailureDiagnosticsTest, ClassifiesByCode) {
  struct Case {
    const char* code;
    const char* message;
    ReaderFailureClassification expected;
  };
  // For "unavailable", a null message and arbitrary text give the same "native_unavailable".
  // "Raster limit exceeded" gives "raster_limit" under native_editor_state but "unknown" under
  // quillary_error. Codes are case sensitive, and one that is not accepted is itself replaced by
  // "unknown", so a raw code never appears in these results.
  const Case cases[] = {
      {"unavailable", "anything at all", {"unavailable", "native_unavailable"}},
      {"unavailable", nullptr, {"unavailable", "native_unavailable"}},
      {"journal_conflict", "x", {"journal_conflict", "journal_conflict"}},
      {"journal_failed", "x", {"journal_failed", "journal_failed"}},
      {"thumbnail_busy", "x", {"thumbnail_busy", "thumbnail_busy"}},
      {"thumbnail_stale", "x", {"thumbnail_stale", "thumbnail_stale"}},
      {"quillary", "Editor was disposed.", {"quillary", "unknown"}},
      {"quillary_error", "Editor was disposed", {"quillary_error", "unknown"}},
      {"quillary_error", nullptr, {"quillary_error", "unknown"}},
      {"native_editor_state", "Raster limit exceeded", {"native_editor_state", "raster_limit"}},
      {"quillary_error", "Raster limit exceeded", {"quillary_error", "unknown"}},
      {"presentation_fallback", "Editor was disposed.", {"unknown", "unknown"}},
      {"QUILLARY_ERROR", "Editor was disposed.", {"unknown", "unknown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(classifyPlatform(c.code, c.message), c.expected);
  }
}

// "none" means the failure did not come from a platform channel, while "unknown" means it did but
// was not recognised. Merging the two would hide unrecognised channel errors among ordinary ones.
TEST(ReaderFailureDiagnosticsTest, ErrorsOutsideTheChannelsAreNone) {
  const ReaderFailureClassification none{"none", "none"};
  EXPECT_EQ(ReaderFailureDiagnostics::classify(
                std::make_exception_ptr(TimeoutException(QStringLiteral("Future not completed")))),
            none);
  EXPECT_EQ(ReaderFailureDiagnostics::classify(
                std::make_exception_ptr(FormatException(QStringLiteral("Invalid JSON")))),
            none);
  EXPECT_EQ(ReaderFailureDiagnostics::classify(std::make_exception_ptr(std::runtime_error("x"))),
            none);
  // A thrown int has no std::exception base, so classify needs a catch-all besides its typed
  // handlers. The empty pointer on the next line must not be rethrown, as that is undefined
  // behaviour.
  EXPECT_EQ(ReaderFailureDiagnostics::classify(std::make_exception_ptr(42)), none);
  EXPECT_EQ(ReaderFailureDiagnostics::classify(std::exception_ptr()), none);
}

// "none" and "unknown" are not known diagnostics, although the tag rule accepts both as values. A
// caller that wants to know whether a real cause was found can therefore use this check. Numbers
// and null are refused without throwing.
TEST(ReaderFailureDiagnosticsTest, KnownDiagnostics) {
  EXPECT_TRUE(ReaderFailureDiagnostics::isKnownDiagnostic(Json("sync_busy")));
  EXPECT_TRUE(ReaderFailureDiagnostics::isKnownDiagnostic(Json("native_unavailable")));
  EXPECT_TRUE(ReaderFailureDiagnostics::isKnownDiagnostic(Json("text_start_failed")));
  EXPECT_FALSE(ReaderFailureDiagnostics::isKnownDiagnostic(Json("none")));
  EXPECT_FALSE(ReaderFailureDiagnostics::isKnownDiagnostic(Json("unknown")));
  EXPECT_FALSE(ReaderFailureDiagnostics::isKnownDiagnostic(Json(3)));
  EXPECT_FALSE(ReaderFailureDiagnostics::isKnownDiagnostic(Json()));
  EXPECT_FALSE(ReaderFailureDiagnostics::isKnownDiagnostic(Json("quillary_error")));
}

// A key with a rule accepts a closed set of values or a range, and a key without one, such as
// reader.phase, lets any value through here. For the status, 503 passes while 99 and 600 fall just
// outside the three-digit range, and "200" followed by a newline is refused, so the match must
// cover the entire string.
TEST(ReaderFailureDiagnosticsTest, TagValueRules) {
  struct Case {
    const char* key;
    const char* value;
    bool allowed;
  };
  const Case cases[] = {
      {"reader.native_code", "quillary_error", true},
      {"reader.native_code", "none", true},
      {"reader.native_code", "unknown", true},
      {"reader.native_code", "presentation_fallback", false},
      {"reader.native_diagnostic", "unknown", true},
      {"reader.native_diagnostic", "none", true},
      {"reader.native_diagnostic", "raster_limit", true},
      {"reader.native_diagnostic", "Raster limit exceeded", false},
      {"reader.native_operation", "render", true},
      {"reader.native_operation", "paint", false},
      {"reader.native_stage", "pdf_open", true},
      {"reader.native_stage", "render", false},
      {"reader.transport_operation", "createNote", true},
      {"reader.transport_operation", "upload", false},
      {"reader.transport_stage", "body", true},
      {"reader.transport_stage", "trailers", false},
      {"reader.transport_failure", "badCertificate", true},
      {"reader.transport_failure", "bad_certificate", false},
      {"reader.transport_status", "none", true},
      {"reader.transport_status", "503", true},
      {"reader.transport_status", "600", false},
      {"reader.transport_status", "99", false},
      {"reader.transport_status", "200\n", false},
      {"reader.phase", "anything", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    EXPECT_EQ(
        ReaderFailureDiagnostics::allowsTag(QString::fromUtf8(c.key), QString::fromUtf8(c.value)),
        c.allowed);
  }
}

// Operation and stage are valid as a pair, not one by one: "render" and "pdf_open" are each
// allowed tag values, yet together they do not parse. Extra members are ignored and do not reach
// the tags.
TEST(QuillaryNativeFailureContextTest, OnlyWhitelistedPairsParse) {
  const auto parse = [](Json value) { return QuillaryNativeFailureContext::tryParse(value); };
  const auto context = parse({{"operation", "render"}, {"stage", "ink_render"}, {"extra", 1}});
  ASSERT_TRUE(context);
  EXPECT_EQ(context->tags(), (std::vector<std::pair<QString, QString>>{
                                 {"native_operation", "render"}, {"native_stage", "ink_render"}}));
  EXPECT_TRUE(parse({{"operation", "local_save"}, {"stage", "object_checkpoint"}}));
  EXPECT_FALSE(parse({{"operation", "render"}, {"stage", "pdf_open"}}));
  EXPECT_FALSE(parse({{"operation", "render"}}));
  EXPECT_FALSE(parse({{"operation", "render"}, {"stage", 3}}));
  EXPECT_FALSE(parse(Json::array({"render", "ink_render"})));
  EXPECT_FALSE(parse(Json("render")));
  // This helper refuses a key it does not own, whereas ReaderFailureDiagnostics lets reader.phase
  // through. The two answers are not interchangeable.
  EXPECT_FALSE(QuillaryNativeFailureContext::allowsTag("reader.phase", "render"));
}

// The vector comparison makes the order of the tags part of the contract. Enum values are written
// under their own spelling, as in receiveTimeout.
TEST(QuillaryTransportDiagnosticTest, TagsInOrderWithStatusRange) {
  QuillaryTransportDiagnostic diagnostic{QuillaryTransportOperation::createNote,
                                         QuillaryTransportStage::body,
                                         QuillaryTransportFailure::receiveTimeout, 503};
  EXPECT_EQ(diagnostic.tags(),
            (std::vector<std::pair<QString, QString>>{{"transport_operation", "createNote"},
                                                      {"transport_stage", "body"},
                                                      {"transport_failure", "receiveTimeout"},
                                                      {"transport_status", "503"}}));
  // A missing status and one outside the range both become "none", so the tag is present in all
  // three cases and the list keeps its length.
  for (std::optional<int> status :
       {std::optional<int>(), std::optional<int>(99), std::optional<int>(600)}) {
    diagnostic.statusCode = status;
    EXPECT_EQ(diagnostic.tags().back().second, "none");
  }
}

}  // namespace
}  // namespace talvo
