#include <vector>

#include "document/desktop_document.h"
#include "drawing/legacy/legacy_ink_import.h"
#include "drawing/snapshot/annotation_snapshot_file.h"

namespace quillary::desktop {

std::vector<uint8_t> DesktopDocument::prepareLegacyInk(
    std::span<const drawing::LegacyInkRecord> records) const {
  // Refused while access is suspended; holds the runtime lock only while it reads the pages.
  const std::vector<LegacyPageGeometry> measured = legacyPageGeometry();
  std::vector<drawing::LegacyPageGeometry> pages;
  pages.reserve(measured.size());
  for (const LegacyPageGeometry& page : measured) {
    pages.push_back({page.x0, page.y0, page.x1, page.y1, static_cast<int32_t>(page.rotation)});
  }
  const drawing::AnnotationSnapshot snapshot =
      drawing::importLegacyInk(records, pages, sourceDigest(), pageSizes());
  return drawing::encodeAnnotationSnapshot(snapshot, sourceDigest(), pageSizes(), true);
}

}  // namespace quillary::desktop
