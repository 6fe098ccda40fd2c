/*
 * Maps each presentation issue to the fixed stage name it is reported under.
 */
#include "reader_errors/quillary_presentation_issue.h"

namespace talvo {

// The switch has no default, so compilers can warn when a new issue lacks a name.
QString nativeStage(QuillaryPresentationIssue issue) {
  switch (issue) {
    case QuillaryPresentationIssue::pencil: return QStringLiteral("pencil_material");
    case QuillaryPresentationIssue::pageText: return QStringLiteral("page_text");
    case QuillaryPresentationIssue::pageGeometry: return QStringLiteral("page_geometry");
    case QuillaryPresentationIssue::ink: return QStringLiteral("ink_render");
    case QuillaryPresentationIssue::image: return QStringLiteral("image_render");
    case QuillaryPresentationIssue::paper: return QStringLiteral("paper_template");
    case QuillaryPresentationIssue::sourceRaster: return QStringLiteral("source_raster");
    case QuillaryPresentationIssue::draftOverlay: return QStringLiteral("draft_overlay");
  }
  // Reached only by a value outside the enumeration.
  return QStringLiteral("unknown");
}

}  // namespace talvo
