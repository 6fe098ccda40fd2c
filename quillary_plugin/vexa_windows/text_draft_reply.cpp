/*
 * Packs a snapshot of the open text draft into one map for the app. All values come from the
 * snapshot except the style map, which the caller passes in and which is moved into the reply
 * unchanged.
 */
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
  // Has to come before the dereference below, since a snapshot can lack rich text.
  if (!snapshot.richText) throw Error("No active desktop text draft");
  const text::RichText& richText = *snapshot.richText;
  EncodableList markers;
  for (std::string& marker : text::paragraphListMarkers(richText)) {
    markers.emplace_back(std::move(marker));
  }
  EncodableList corners;
  corners.reserve(snapshot.frame.size());
  for (const Point& corner : snapshot.frame) corners.emplace_back(EncodableList{corner.x, corner.y});
  EncodableMap map;
  map.emplace("archive", text::encodeRichTextArchive(richText));
  // The app returns this number with each draft edit, and textCommand refuses the edit if the
  // draft has moved on.
  map.emplace("generation", static_cast<int64_t>(snapshot.generation));
  // Index 0 goes out as page 1, the same numbering the textBox command reads.
  map.emplace("page", static_cast<int64_t>(snapshot.pageIndex + 1));
  map.emplace("pageId", uuidHex(snapshot.pageIdentity));
  map.emplace("targetId", uuidHex(snapshot.drawingIdentity));
  map.emplace("opacity", snapshot.opacity);
  map.emplace("markers", std::move(markers));
  map.emplace("selection", EncodableList{static_cast<int64_t>(snapshot.selectionStart),
                                         static_cast<int64_t>(snapshot.selectionLength)});
  map.emplace("corners", std::move(corners));
  map.emplace("pageSize", EncodableList{snapshot.pageSize.width, snapshot.pageSize.height});
  map.emplace("textStyle", std::move(textStyle));
  return map;
}

}  // namespace quillary::vexa_windows
