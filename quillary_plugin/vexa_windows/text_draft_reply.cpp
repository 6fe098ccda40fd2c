#include "vexa_windows/text_draft_reply.h"

#include <utility>

#include "desktop/error.h"
#include "desktop/uuid.h"
#include "text/rich_text_archive.h"
#include "text/rich_text_lists.h"
#include "vexa_windows/command_values.h"

namespace quillary::vexa_windows {

EncodableValue encodeTextDraftReply(const desktop::NativeTextSnapshot& snapshot,
                                    EncodableValue textStyle) {
  if (!snapshot.richText) throw Error("No active desktop text draft");
  const text::RichText& richText = *snapshot.richText;
  EncodableList markers;
  for (std::string& marker : text::paragraphListMarkers(richText)) {
    markers.emplace_back(std::move(marker));
  }
  EncodableList corners;
  corners.reserve(snapshot.frame.size());
  for (const Point& corner : snapshot.frame) corners.emplace_back(EncodableList{corner.x, corner.y});
  return EncodableMap{
      {"archive", text::encodeRichTextArchive(richText)},
      {"generation", static_cast<int64_t>(snapshot.generation)},
      {"page", static_cast<int64_t>(snapshot.pageIndex + 1)},
      {"pageId", uuidHex(snapshot.pageIdentity)},
      {"targetId", uuidHex(snapshot.drawingIdentity)},
      {"opacity", snapshot.opacity},
      {"markers", std::move(markers)},
      {"selection", EncodableList{static_cast<int64_t>(snapshot.selectionStart),
                                  static_cast<int64_t>(snapshot.selectionLength)}},
      {"corners", std::move(corners)},
      {"pageSize", EncodableList{snapshot.pageSize.width, snapshot.pageSize.height}},
      {"textStyle", std::move(textStyle)}};
}

}  // namespace quillary::vexa_windows
