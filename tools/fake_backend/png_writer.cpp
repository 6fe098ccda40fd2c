#include "fake_backend/png_writer.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace talvo::fake_backend {
namespace {

void putU32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  putU32(out, static_cast<uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  putU32(out, static_cast<uint32_t>(crc));
}

uint32_t fnv1a(const std::string& text) {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace

std::string makeCoverPng(const std::string& seed, uint32_t width, uint32_t height) {
  uint32_t h = fnv1a(seed);
  uint8_t base[3] = {static_cast<uint8_t>(40 + (h & 0x7F)),
                     static_cast<uint8_t>(40 + ((h >> 8) & 0x7F)),
                     static_cast<uint8_t>(40 + ((h >> 16) & 0x7F))};
  std::vector<uint8_t> raw;
  raw.reserve((width * 3 + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    bool band = y > height / 3 && y < height / 2;
    for (uint32_t x = 0; x < width; ++x) {
      bool border = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
      for (int c = 0; c < 3; ++c) {
        int v = base[c];
        if (band) v = 230;
        if (border) v = base[c] / 2;
        raw.push_back(static_cast<uint8_t>(v));
      }
    }
  }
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
  header +=
      std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter set, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace talvo::fake_backend
