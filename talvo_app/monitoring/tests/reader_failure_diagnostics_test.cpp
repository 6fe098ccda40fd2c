#include "monitoring/reader_failure_diagnostics.h"

#include "native_failure/native_failure_context.h"
#include "monitoring/quillary_transport_diagnostic.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace talvo {

using quillary_vexa::QuillaryNativeFailureContext;
namespace {

ReaderFailureClassification classifyPlatform(const char* code, const char* message) {
  return ReaderFailureDiagnostics::classify(std::make_exception_ptr(PlatformException(
      QString::fromUtf8(code),
      message ? std::optional<QString>(QString::fromUtf8(message)) : std::nullopt)));
}

struct Row {
  const char* message;
  const char* diagnostic;
};

// The engine's texts as it sends them; a changed character must fall to "unknown".
const Row kEngineRows[] = {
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

const Row kEditorStateRows[] = {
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

TEST(ReaderFailureDiagnosticsTest, MessageTablesMatchExactlyUnderTheirOwnCode) {
  for (const Row& row : kEngineRows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(classifyPlatform("quillary_error", row.message),
              (ReaderFailureClassification{"quillary_error", row.diagnostic}));
    // The other table's code does not read this table.
    EXPECT_EQ(classifyPlatform("native_editor_state", row.message).diagnostic, "unknown");
    const std::string loose = std::string(row.message) + " ";
    EXPECT_EQ(classifyPlatform("quillary_error", loose.c_str()).diagnostic, "unknown");
  }
  for (const Row& row : kEditorStateRows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(classifyPlatform("native_editor_state", row.message),
              (ReaderFailureClassification{"native_editor_state", row.diagnostic}));
    EXPECT_EQ(classifyPlatform("quillary_error", row.message).diagnostic, "unknown");
  }
}

TEST(ReaderFailureDiagnosticsTest, ClassifiesByCode) {
  struct Case {
    const char* code;
    const char* message;
    ReaderFailureClassification expected;
  };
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
  EXPECT_EQ(ReaderFailureDiagnostics::classify(std::make_exception_ptr(42)), none);
  EXPECT_EQ(ReaderFailureDiagnostics::classify(std::exception_ptr()), none);
}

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
  EXPECT_FALSE(QuillaryNativeFailureContext::allowsTag("reader.phase", "render"));
}

TEST(QuillaryTransportDiagnosticTest, TagsInOrderWithStatusRange) {
  QuillaryTransportDiagnostic diagnostic{QuillaryTransportOperation::createNote,
                                         QuillaryTransportStage::body,
                                         QuillaryTransportFailure::receiveTimeout, 503};
  EXPECT_EQ(diagnostic.tags(),
            (std::vector<std::pair<QString, QString>>{{"transport_operation", "createNote"},
                                                      {"transport_stage", "body"},
                                                      {"transport_failure", "receiveTimeout"},
                                                      {"transport_status", "503"}}));
  for (std::optional<int> status :
       {std::optional<int>(), std::optional<int>(99), std::optional<int>(600)}) {
    diagnostic.statusCode = status;
    EXPECT_EQ(diagnostic.tags().back().second, "none");
  }
}

}  // namespace
}  // namespace talvo
