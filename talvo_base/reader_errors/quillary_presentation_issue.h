#pragma once

#include <QString>

namespace talvo {

// The engine's presentation fallbacks; each names the native stage it is reported under.
enum class QuillaryPresentationIssue {
  pencil,
  pageText,
  pageGeometry,
  ink,
  image,
  paper,
  sourceRaster,
  draftOverlay,
};

// "pencil_material", "page_text", "page_geometry", "ink_render", "image_render",
// "paper_template", "source_raster", "draft_overlay".
QString nativeStage(QuillaryPresentationIssue issue);

}  // namespace talvo
