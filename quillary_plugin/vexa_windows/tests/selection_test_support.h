#pragma once

#include <QBuffer>
#include <QImage>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/sha256.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/session_limits.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/revision_digest.h"
#include "drawing/snapshot/text_draft.h"
#include "vexa_windows/tests/editor_commands_support.h"

// An open editor over a two-page PDF, and what the selection commands read back from its
// state map.
namespace quillary::vexa_windows::testing {

// Two blank 200 × 300 point pages, with a cross-reference table that matches the objects.
inline std::vector<uint8_t> twoPagePdf() {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return std::vector<uint8_t>(pdf.begin(), pdf.end());
}

// The identity of page `index` in the snapshots written below.
inline Uuid twoPageIdentity(size_t index) {
  Uuid identity{};
  identity[0] = static_cast<uint8_t>(index + 1);
  identity[6] = 0x40;
  identity[8] = 0x80;
  return identity;
}

// A snapshot of the two-page PDF with no drawings and `draft` open; its catalog digest is
// filled in here.
inline std::vector<uint8_t> twoPageSnapshotWith(drawing::TextDraft draft) {
  const std::vector<uint8_t> pdf = twoPagePdf();
  const std::vector<PageSize> sizes(2, PageSize{200, 300});
  std::vector<drawing::CatalogPage> pages(2);
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].identity = twoPageIdentity(i);
    pages[i].size = sizes[i];
    pages[i].backing = drawing::SourcePageRef{sha256Hex(pdf), i};
  }
  drawing::PageCatalog catalog(std::move(pages), drawing::CatalogHistoryLimits{},
                               drawing::kStrictValidation);
  draft.catalogDigest = drawing::drawingSessionDigest(catalog);
  drawing::AnnotationSnapshot snapshot{std::move(catalog), std::move(draft), {}};
  return drawing::encodeAnnotationSnapshot(snapshot, sha256Hex(pdf), sizes, false);
}

inline std::vector<uint8_t> pngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(Qt::darkCyan);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  const QByteArray& bytes = buffer.data();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline EncodableValue fields(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap result;
  for (const auto& [key, value] : entries) result[EncodableValue(key)] = value;
  return result;
}

inline int64_t integerAt(const EncodableValue& state, const std::string& key) {
  const auto* value = std::get_if<int64_t>(&at(state, key));
  return value == nullptr ? -1 : *value;
}

// The token the selection commands carry back; empty without a selection.
inline std::string selectionToken(const EncodableValue& state) {
  const auto* token = std::get_if<std::string>(&at(at(state, "selectionStyle"), "token"));
  return token == nullptr ? std::string() : *token;
}

class SelectionCommandsTest : public EditorCommandsTest {
 protected:
  // An editor with the two-page document open; its last state in `state`.
  int64_t openEditor() {
    const int64_t editor = createEditor();
    EncodableValue arguments = openArguments();
    std::get<EncodableMap>(arguments)[EncodableValue("bytes")] = EncodableValue(twoPagePdf());
    const MethodReply opened = call(editor, "open", arguments);
    EXPECT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
    state = opened.value;
    return editor;
  }

  // Runs a command expected to answer the state map, and keeps it.
  MethodReply run(int64_t editor, const std::string& method, const EncodableValue& argument) {
    MethodReply reply = call(editor, method, argument);
    if (reply.isSuccess()) state = reply.value;
    return reply;
  }

  // A plain note placed at the page centre: the new selection.
  void placeNote(int64_t editor, int64_t page) {
    const MethodReply placed =
        run(editor, "stickyNote",
            fields({{"page", page},
                 {"expectedRevision", integerAt(state, "revision")},
                 {"color", EncodableList{1.0, 0.9, 0.4}}}));
    ASSERT_TRUE(placed.isSuccess()) << ::testing::PrintToString(placed);
  }

  void placeImage(int64_t editor, int64_t page) {
    const MethodReply placed =
        run(editor, "insertImage",
            fields({{"bytes", pngBytes(30, 20)},
                 {"page", page},
                 {"expectedRevision", integerAt(state, "revision")}}));
    ASSERT_TRUE(placed.isSuccess()) << ::testing::PrintToString(placed);
  }

  const EncodableValue& lastStateOf(int64_t editor) {
    return plugin->editorsForTesting().at(editor)->lastStateForTesting();
  }

  MethodReply action(int64_t editor, const std::string& name,
                     const std::optional<std::string>& token = std::nullopt) {
    return run(editor, "selectionAction",
               fields({{"action", name}, {"token", token.value_or(selectionToken(state))}}));
  }

  EncodableValue state;
};

}  // namespace quillary::vexa_windows::testing
