#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "drawing/geometry/mark.h"
#include "drawing/geometry/paper.h"

namespace quillary::drawing {

inline constexpr double kStickyPaperMinSide = 24;
inline constexpr double kStickyPaperMaxSide = 4096;
inline constexpr uint64_t kStickyPaperMaxElements = 32768;

// Pen, shapes, lines, arrows, marker, Pencil, polygons, and text boxes outside the native
// text input mode can be written on a sticky note.
bool isStickyContentType(const Mark& drawing);

// The sticky rules of a drawing list (notes well formed, content on a note of the same page
// below it).
void checkStickyContent(std::span<const Mark> drawings, uint32_t validationMode);

// A validated new note over the rectangle, with a fresh identity.
Mark newStickyNote(uint32_t page, double x0, double y0, double x1, double y1,
                   const PaperTemplate& paper, PageSize paperSize);

// The note with another paper pattern; its paper size stays.
Mark withStickyPaper(const Mark& note, const PaperTemplate& paper);

// The one note that every drawing of the list is or is written on.
std::optional<Uuid> commonStickyParent(std::span<const Mark> drawings);

// Whether the drawing is locked or written on a locked note.
bool stickyParentLocked(std::span<const Mark> drawings, const Mark& drawing);

// The topmost note on the page that contains the point.
std::optional<Uuid> hitStickyNote(std::span<const Mark> drawings, uint32_t page, double x,
                                  double y);

// Fresh identities for copied drawings and their groups, keeping families and groups intact.
void reidentifyCopiedDrawings(std::vector<Mark>& drawings, uint32_t validationMode);

}  // namespace quillary::drawing
