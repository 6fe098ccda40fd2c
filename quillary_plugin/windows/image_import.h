#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "desktop/image_asset.h"

// Turning a student's picture file into an annotation image: reading the chosen file, then
// decoding, orienting, converting to sRGB and scaling it down until its container fits.
namespace quillary::windows {

inline constexpr size_t kImageImportMaxBytes = 25165824;  // 24 MiB, file and decoder input
inline constexpr uint32_t kImageImportMaxSide = 32768;
inline constexpr uint64_t kImageImportMaxPixels = 104857600;
inline constexpr uint32_t kImageImportFirstLongSide = 4096;
inline constexpr uint32_t kImageImportLastLongSide = 64;
inline constexpr size_t kImageImportMaxAssetBytes = 4194304;  // 4 MiB container

// Reads a regular file of 1 byte to 24 MiB whole. Opened non-blocking so a planted FIFO or
// device fails at once instead of stalling the editor's worker.
std::vector<uint8_t> readSelectedImageFile(const std::string& path);

// Decodes frame 0 of a PNG, JPEG, WebP, BMP, TIFF or GIF into an asset with blend mode 0.
std::shared_ptr<const ImageAsset> importImage(std::span<const uint8_t> bytes);

// The long-side limit after `limit` when the asset did not fit: 4096, 3072, 2304, ... 64.
uint32_t nextImportLongSide(uint32_t limit);

// Moves every pixel of a w × h RGBA image to its place under EXIF orientation 1..8;
// orientations 5 to 8 swap the sides.
std::vector<uint8_t> orientPixels(std::span<const uint8_t> rgba, uint32_t& width,
                                  uint32_t& height, int orientation);

}  // namespace quillary::windows
