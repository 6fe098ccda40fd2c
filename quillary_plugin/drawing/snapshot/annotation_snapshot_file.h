#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "desktop/byte_cursor.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/snapshot/annotation_snapshot.h"

// A snapshot as bytes: "QLRYANNO" (catalog, draft and receipts; the layout is written once, in
// annotation_snapshot_file.cpp), or a bare "QUILLARY" session file when nothing would be lost
// and the session's version is one the app's own checker reads.
namespace quillary::drawing {

inline constexpr size_t kSnapshotMinBytes = 148;
inline constexpr size_t kSnapshotMaxBytes = 16777216;  // 16 MiB, the transport limit
inline constexpr size_t kSnapshotMaxCatalogBytes = 135266304;
inline constexpr size_t kSnapshotMaxDraftBytes = 10485760;
// The newest session version the app's whole-archive checker reads.
inline constexpr uint32_t kSnapshotMaxBareSessionVersion = 25;

// Checks the source binding (exact geometry) and the receipts before any byte is written.
std::vector<uint8_t> encodeAnnotationSnapshot(const AnnotationSnapshot& snapshot,
                                              const std::string& source,
                                              const std::vector<PageSize>& pageSizes,
                                              bool allowBare);

// Throws what encodeAnnotationSnapshot (bare form allowed) would throw. The bytes are written
// and dropped only when the pages' own bounds do not already show a strict catalog without a
// draft to fit: its pages hold every other rule of the writer.
void proveAnnotationSnapshot(const AnnotationSnapshot& snapshot, const std::string& source,
                             const std::vector<PageSize>& pageSizes);

// Either form; the catalog of a bare session is strict. Ends in the source check under the
// geometry mode (0 exact, 1 single precision).
AnnotationSnapshot decodeAnnotationSnapshot(std::span<const uint8_t> bytes,
                                            const std::string& source,
                                            const std::vector<PageSize>& pageSizes,
                                            uint32_t geometryMode);

// Four bytes, little-endian; fewer left throws "Truncated annotation snapshot".
uint32_t readSnapshotU32(desktop::ByteReader& reader);

}  // namespace quillary::drawing
