#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/image_asset.h"
#include "desktop/uuid.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/paper.h"
#include "drawing/geometry/pdf_text_anchor.h"
#include "drawing/geometry/pencil_texture.h"
#include "text/rich_text.h"

namespace quillary::drawing {

// 16 bytes; all zero is the nil identity ("none"). std::array orders by unsigned bytes from the
// first, which is the order every set and map of identities uses.
using Uuid = quillary::Uuid;

// Drawing kinds. 9 and 10 are the select and eraser tools and are never stored.
inline constexpr uint32_t kPenKind = 1;
inline constexpr uint32_t kRectangleKind = 2;
inline constexpr uint32_t kEllipseKind = 3;
inline constexpr uint32_t kLineKind = 4;
inline constexpr uint32_t kArrowKind = 5;
inline constexpr uint32_t kMarkerKind = 6;
inline constexpr uint32_t kTextHighlightKind = 7;
inline constexpr uint32_t kCommentKind = 8;
inline constexpr uint32_t kTapeKind = 11;
inline constexpr uint32_t kPencilKind = 13;
inline constexpr uint32_t kImageKind = 14;
inline constexpr uint32_t kTextBoxKind = 15;
inline constexpr uint32_t kPolygonKind = 16;
inline constexpr uint32_t kStickyNoteKind = 17;

// Path kinds of `Mark::pathKind`.
inline constexpr uint32_t kStraightPath = 0;
inline constexpr uint32_t kSmoothedPath = 1;
inline constexpr uint32_t kCubicPath = 2;

// Stroke pattern kinds.
inline constexpr uint32_t kSolidPattern = 0;
inline constexpr uint32_t kDashedPattern = 1;
inline constexpr uint32_t kDottedPattern = 2;

struct StrokeStyle {
  double red = 0.9;
  double green = 0.16;
  double blue = 0.16;
  double width = 2;  // page points
  double opacity = 1;
  uint32_t patternKind = kSolidPattern;
  double patternPhase = 0;
  uint32_t buttCaps = 0;
  uint32_t miterJoins = 0;
  friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

using LegacyMetadata = std::map<std::string, std::string>;

inline constexpr size_t kLegacyMetadataMaxEntries = 5;
inline constexpr size_t kLegacyMetadataMaxValueBytes = 4096;

// One drawing on a page. Page coordinates are normalized (0..1 across the page, y downwards).
// The image and rich text are shared between copies and replaced whole, never changed in place.
struct Mark {
  uint32_t kind = 0;
  uint32_t page = 0;
  StrokeStyle style;
  std::vector<Point> points;
  BoundingBox bounds{};
  uint32_t pathKind = kSmoothedPath;
  std::string noteText;  // comments only
  Uuid identity{};
  Uuid group{};
  bool tapeRevealed = false;
  uint8_t tapePattern = 0;
  std::vector<double> widthProfile;  // one factor in [0.05, 1] per point, or empty
  PencilTextureSettings pencilSettings;
  PencilTextureFrame pencilFrame;
  bool hasPencil = false;
  std::shared_ptr<const ImageAsset> image;
  std::array<double, 4> crop{0, 0, 1, 1};  // left, top, right, bottom of the image
  bool locked = false;
  std::shared_ptr<const text::RichText> richText;
  uint32_t textInputMode = 0;
  std::array<double, 3> fillColor{};
  bool hasFill = false;
  PaperTemplate stickyPaper;
  PageSize stickyPaperSize;
  bool isStickyNote = false;
  Uuid stickyParent{};
  LegacyMetadata legacyMetadata;
  std::optional<PdfTextAnchor> sourceAnchor;
};

// One edit of a transaction: an empty replacement removes the target.
struct DrawingEdit {
  Uuid target{};
  std::optional<Mark> replacement;
};

// 96 + key + value bytes per entry; at most 5 entries of the known keys, values of at most
// 4096 bytes. Throws "Too many legacy metadata fields" or
// "Unsupported or oversized legacy metadata".
uint64_t legacyMetadataBytes(const LegacyMetadata& metadata);

// The drawing's share of the session's content budget.
uint64_t drawingBudgetBytes(const Mark& drawing);

// What keeping the drawing in a history entry costs; 0 for no drawing.
uint64_t drawingHistoryBytes(const Mark& drawing);
uint64_t drawingHistoryBytes(const std::optional<Mark>& drawing);

// Which record features a list of drawings uses; the session writer picks its version by them.
struct ContentFeatures {
  bool polygons = false;
  bool fills = false;
  bool richText = false;
  bool strokePatterns = false;
  bool widthProfiles = false;
  bool pencil = false;
  bool sourceAnchors = false;
  bool extendedTapePatterns = false;  // Tape pattern 4 or more
  bool miterJoins = false;
  bool buttCaps = false;
  bool legacyMetadata = false;
  bool stickyContent = false;  // a sticky note, or a drawing written on one
  friend bool operator==(const ContentFeatures&, const ContentFeatures&) = default;
};
ContentFeatures contentFeatures(std::span<const Mark> drawings);

}  // namespace quillary::drawing
