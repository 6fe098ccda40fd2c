/*
 * Computes images pixel by pixel and packs them as PNG files in memory. The cover and the map tile
 * each fill an RGB buffer row by row and hand it to encodeRgbPng, which adds the filter bytes,
 * compresses with zlib and wraps the result in chunks. Nothing is random or kept between calls, so
 * equal arguments give equal pixels.
 */
#include "fake_backend/png_writer.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace talvo::fake_backend {
namespace {

// PNG integers are stored with the most significant byte first.
void putU32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The length counts the data alone, while the checksum covers the type and the data, which is why
// the two are joined before crc32 runs.
void chunk(std::string& out, const char* type, const std::string& data) {
  putU32(out, static_cast<uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  putU32(out, static_cast<uint32_t>(crc));
}

// 32-bit FNV-1a. The unsigned char keeps the hash the same whether plain char is signed or not,
// and the multiplication is meant to wrap.
uint32_t fnv1a(const std::string& text) {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace

std::string encodeRgbPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  if (rgb.size() != size_t(width) * height * 3) throw std::runtime_error("png: wrong pixel count");
  std::vector<uint8_t> raw;
  raw.reserve((width * 3 + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgb.begin() + size_t(y) * width * 3,
               rgb.begin() + size_t(y + 1) * width * 3);
  }
  // compressBound gives the worst case for the buffer. compress2 then overwrites packedSize with
  // the real length, and the buffer is cut to it so that no padding ends up in the IDAT chunk.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(),
                static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("png: deflate failed");
  packed.resize(packedSize);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  putU32(header, width);
  putU32(header, height);
  // The explicit length 5 keeps the zero bytes; read as a plain C string the literal would end
  // after two.
  header +=
      std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter set, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

std::string makeCoverPng(const std::string& seed, uint32_t width, uint32_t height) {
  uint32_t h = fnv1a(seed);
  // Each channel takes seven bits of the hash and lands in 40..167, so the field stays darker than
  // the band at 230.
  uint8_t base[3] = {static_cast<uint8_t>(40 + (h & 0x7F)),
                     static_cast<uint8_t>(40 + ((h >> 8) & 0x7F)),
                     static_cast<uint8_t>(40 + ((h >> 16) & 0x7F))};
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    // For the default height of 128 this covers rows 43 to 63.
    bool band = y > height / 3 && y < height / 2;
    for (uint32_t x = 0; x < width; ++x) {
      // With a width below 4, width - 4 wraps to a huge number, but x < 4 then already holds for
      // the whole row; the same goes for the height.
      bool border = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
      for (int c = 0; c < 3; ++c) {
        int v = base[c];
        if (band) v = 230;
        // Set after the band so that the border also runs across the band's ends.
        if (border) v = base[c] / 2;
        rgb.push_back(static_cast<uint8_t>(v));
      }
    }
  }
  return encodeRgbPng(width, height, rgb);
}

std::string makeMapTilePng(int zoom, uint32_t x, uint32_t y) {
  constexpr uint32_t kSide = 256;
  // Streets every 64 world pixels and avenues every 512, so that neighbouring tiles join;
  // a river runs along one row of blocks per 2048 world pixels.
  const uint64_t left = uint64_t(x) * kSide;
  // World positions are 64-bit because x * 256 no longer fits 32 bits from x = 16777216 on.
  const uint64_t top = uint64_t(y) * kSide;
  // Below zoom 12 only land, water and avenues are drawn.
  const bool detailed = zoom >= 12;
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(kSide) * kSide * 3);
  for (uint32_t py = 0; py < kSide; ++py) {
    const uint64_t wy = top + py;
    for (uint32_t px = 0; px < kSide; ++px) {
      const uint64_t wx = left + px;
      uint8_t c[3] = {0xEE, 0xEC, 0xE4};  // land
      // The first match wins, so water cuts through avenues and streets. In tile row 4, which
      // starts at 1024, the river fills rows 176 to 235.
      if ((wy % 2048) >= 1200 && (wy % 2048) < 1260) {
        c[0] = 0xAA, c[1] = 0xD3, c[2] = 0xDF;  // water
      } else if (wx % 512 < 6 || wy % 512 < 6) {
        c[0] = 0xF7, c[1] = 0xD4, c[2] = 0x8C;  // avenue
      } else if (detailed && (wx % 64 < 3 || wy % 64 < 3)) {
        c[0] = 0xFF, c[1] = 0xFF, c[2] = 0xFF;  // street
      } else if (detailed && ((wx / 64) + (wy / 64)) % 7 == 0) {
        // Block column plus block row must divide by 7, as for column 3 and row 4, so parks lie
        // along diagonals.
        c[0] = 0xC8, c[1] = 0xE6, c[2] = 0xC0;  // park
      }
      rgb.insert(rgb.end(), c, c + 3);
    }
  }
  return encodeRgbPng(kSide, kSide, rgb);
}

}  // namespace talvo::fake_backend
