#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvo::fake_backend {

// A small RGB PNG for a cover or a logo: a colour field with a light band, derived from
// `seed` so that every name gets its own, always the same.
std::string makeCoverPng(const std::string& seed, uint32_t width = 96, uint32_t height = 128);

// A 256 x 256 map tile of the demo's made-up town at `zoom`, column `x`, row `y`: streets,
// avenues and a river that continue across tile edges.
std::string makeMapTilePng(int zoom, uint32_t x, uint32_t y);

// `rgb` (width x height pixels, 3 bytes each, row by row) as an 8-bit RGB PNG.
std::string encodeRgbPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

}  // namespace talvo::fake_backend
