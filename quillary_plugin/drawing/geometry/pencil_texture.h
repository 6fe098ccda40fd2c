#pragma once

#include <cstdint>
#include <vector>

#include "drawing/geometry/geometry_types.h"

namespace quillary::drawing {

struct PencilTextureSettings {
  uint32_t version = 0;       // exactly 1 when valid
  uint32_t settingsWord = 0;  // carried unchanged, never validated
  double scale = 0;
  double firstFactor = 0;
  double secondFactor = 0;
  double edgeSoftness = 0;
  friend bool operator==(const PencilTextureSettings&, const PencilTextureSettings&) = default;
};

// Texture coordinate (u, v) stands for the page point origin + u·uAxis + v·vAxis, all in
// page-normalized coordinates.
struct PencilTextureFrame {
  Point origin;
  Point uAxis;
  Point vAxis;
  friend bool operator==(const PencilTextureFrame&, const PencilTextureFrame&) = default;
};

struct PencilEdgeStop {
  double position = 0;
  double factor = 0;
  friend bool operator==(const PencilEdgeStop&, const PencilEdgeStop&) = default;
};

// Throws "Invalid Pencil texture settings".
void validatePencilTextureSettings(const PencilTextureSettings& settings);

// Throws "Invalid Pencil edge softness".
std::vector<PencilEdgeStop> pencilEdgeProfile(double edgeSoftness);

// The settings and the edge profile they imply.
void validatePencilTexture(const PencilTextureSettings& settings);

// Throws "Invalid Pencil texture coordinate", "Invalid Pencil texture frame scale",
// "Singular Pencil texture frame" or "Pencil texture frame loses coordinate precision".
void validatePencilTextureFrame(const PencilTextureFrame& frame);

// magnitudeX and magnitudeY are the sums of absolute x and y values the frame is combined with.
// Throws "Pencil texture frame loses coordinate precision".
void checkPencilFramePrecision(const PencilTextureFrame& frame, double magnitudeX,
                               double magnitudeY);

// The texture coordinate (u, v) of a page point.
Point pencilTextureCoordinate(const PencilTextureFrame& frame, Point point);

// The frame carried through the affine map p -> mapOrigin + p.x·axisA + p.y·axisB.
PencilTextureFrame transformPencilTextureFrame(const PencilTextureFrame& frame, Point mapOrigin,
                                               Point axisA, Point axisB);

}  // namespace quillary::drawing
