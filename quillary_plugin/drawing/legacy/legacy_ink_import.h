#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "drawing/formats/legacy_ink_record.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/snapshot/annotation_snapshot.h"

// Notes of an older viewer, one record per old annotation in PDF user space, turned into the
// engine's drawings on the page as displayed and into a fresh annotation snapshot with one
// reviewed note receipt per record that names its old annotation. Nothing is written anywhere.
namespace quillary::drawing {

inline constexpr size_t kLegacyMaxPages = 10000;
inline constexpr size_t kLegacyMaxRecords = 10000;
inline constexpr size_t kLegacyMaxRecordPoints = 8192;
inline constexpr size_t kLegacyMaxPoints = 500000;
inline constexpr uint64_t kLegacyMaxMetadataBytes = 1048576;  // legacyMetadataBytes, summed

// The visible page box in PDF user space (y upwards) and the page's rotation in degrees.
struct LegacyPageGeometry {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
  int32_t rotation = 0;
};

// The rotation as 0, 90, 180 or 270 once the box and the rotation are checked. Throws
// "Unsupported legacy page geometry".
int32_t legacyPageRotation(const LegacyPageGeometry& geometry);

// A point of PDF user space on the page as displayed, normalized (x right, y down, 0..1).
// Throws "Invalid legacy ink coordinate" or "Legacy ink extends outside the visible page".
Point legacyInkPoint(const LegacyPageGeometry& geometry, Point point);

// One drawing per record, in record order, validated as a strict session over the pages. The
// limits of every record are tested before the first drawing is built.
std::vector<Mark> buildLegacyDrawings(std::span<const LegacyInkRecord> records,
                                      std::span<const LegacyPageGeometry> pages);

// The drawings as the source pages of a new strict catalog, with a receipt for each record that
// has an application digest; accepted by the snapshot writer, so that a later save cannot fail.
AnnotationSnapshot importLegacyInk(std::span<const LegacyInkRecord> records,
                                   std::span<const LegacyPageGeometry> pages,
                                   const std::string& source,
                                   const std::vector<PageSize>& pageSizes);

}  // namespace quillary::drawing
