/*
 * Paints a laid-out paragraph into a bitmap and returns it as premultiplied RGBA bytes. Sizes are
 * checked first, then the engine draws through a scaled painter, and the pixels are copied out as
 * BGRA and converted. Text is drawn in opaque colours, and the opacity shared by the runs is
 * applied in that last conversion. A failure from the bitmap work onwards marks the paragraph's
 * geometry invalid before the error goes on to the caller.
 */
#include "windows/paragraph_raster.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>

#include "desktop/error.h"
#include "windows/native_paragraph.h"

namespace quillary::windows {
namespace {

// The product is widened to 64 bits, since 65536 by 65536 would wrap to 0 in 32.
bool rasterFits(uint32_t width, uint32_t height) {
  return width >= 1 && height >= 1 && width <= kParagraphRasterMaxSide &&
         height <= kParagraphRasterMaxSide && uint64_t(width) * height <= kParagraphRasterMaxPixels;
}

uint8_t scaled(uint8_t value, double opacity) {
  return static_cast<uint8_t>(std::round(value * opacity));
}

}  // namespace

uint64_t rasterByteCount(uint32_t width, uint32_t height) {
  if (!rasterFits(width, height)) throw Error("Native paragraph raster exceeds limit");
  return uint64_t(width) * height * 4;
}

// Swaps blue and red and scales all four channels alike, so no colour ends up above its alpha.
// BGRA 20, 40, 60, 100 at opacity 0.5 becomes RGBA 30, 20, 10, 50.
std::vector<uint8_t> premultipliedToRgba(uint32_t width, uint32_t height,
                                         std::span<const uint8_t> bgra, double opacity) {
  if (!rasterFits(width, height)) throw Error("Native paragraph raster exceeds limit");
  const uint64_t bytes = uint64_t(width) * height * 4;
  if (bgra.size() != bytes || !std::isfinite(opacity) || opacity < 0 || opacity > 1) {
    throw Error("Invalid native premultiplied paragraph raster input");
  }
  std::vector<uint8_t> out(bytes);
  for (uint64_t i = 0; i < bytes; i += 4) {
    const uint8_t b = bgra[i], g = bgra[i + 1], r = bgra[i + 2], a = bgra[i + 3];
    // A premultiplied colour can't exceed its alpha, so a larger one means the input is in another
    // format.
    if (b > a || g > a || r > a) throw Error("Native paragraph raster is not premultiplied");
    out[i] = scaled(r, opacity);
    out[i + 1] = scaled(g, opacity);
    out[i + 2] = scaled(b, opacity);
    out[i + 3] = scaled(a, opacity);
  }
  return out;
}

NativeParagraphRaster NativeParagraph::renderRaster(double pixelScale, double clipHeight) {
  ensureUsable();
  if (!std::isfinite(pixelScale) || pixelScale < 0.5 || pixelScale > 4 ||
      !std::isfinite(clipHeight) || clipHeight <= 0 || clipHeight > 65536) {
    throw Error("Invalid native paragraph raster scale or clip");
  }
  // One factor is applied to the finished bitmap, so it can only be right if every run has the
  // same opacity.
  const double opacity = rtf_.runs.front().style.color[3];
  for (const NativeTextRun& run : rtf_.runs) {
    if (run.style.color[3] != opacity) throw Error("Native mixed-run opacity compositing pending");
  }
  const double clip = std::min(clipHeight, height_);
  // The engine's clip is in unscaled pixels, the bitmap height in scaled ones. At 96 dpi, a clip
  // of 31 points is 41.33 pixels: updateBottom is 42, and the height at scale 2 is 83. The height
  // is taken from the unrounded value, so the rounding isn't scaled up as well.
  const double updateBottom = std::ceil(grid_.dpi.y * clip / 72);
  const double width = std::ceil(grid_.clientRight * pixelScale);
  const double height = std::ceil(grid_.dpi.y * clip / 72 * pixelScale);
  // The limits are tested while the sizes are still doubles, because converting an out-of-range
  // double to an integer is undefined.
  if (width < 1 || width > kParagraphRasterMaxSide || height < 1 ||
      height > kParagraphRasterMaxSide) {
    throw Error("Native paragraph raster dimensions exceed limit");
  }
  NativeParagraphRaster raster;
  raster.width = static_cast<uint32_t>(width);
  raster.height = static_cast<uint32_t>(height);
  raster.pixelsPerPointX = grid_.dpi.x * pixelScale / 72;
  raster.pixelsPerPointY = grid_.dpi.y * pixelScale / 72;
  const uint64_t bytes = rasterByteCount(raster.width, raster.height);
  // Invisible text needs no painting: the right number of zero bytes is already the answer.
  if (opacity == 0) {
    raster.rgba.assign(bytes, 0);
    return raster;
  }
  try {
    // Premultiplied ARGB words: memory order B, G, R, A on this little-endian target, the
    // order premultipliedToRgba reads; the copy below spells it out per pixel anyway.
    QImage target(int(raster.width), int(raster.height), QImage::Format_ARGB32_Premultiplied);
    if (target.isNull()) throw Error("Native paragraph bitmap unavailable");
    target.fill(Qt::transparent);
    bool drawn = false;
    bool ended = false;
    {
      QPainter painter;
      if (!painter.begin(&target)) throw Error("Native paragraph Direct2D bitmap target unavailable");
      painter.setRenderHint(QPainter::TextAntialiasing, true);
      // Scaling the painter instead of the layout keeps the line breaks and positions the same at
      // each pixel scale.
      painter.scale(pixelScale, pixelScale);
      drawn = engine_->draw(painter, static_cast<int32_t>(updateBottom));
      // Painting is ended explicitly so that its result can be checked, and before the pixels are
      // read.
      ended = painter.end();
    }
    if (!drawn) throw Error("Native paragraph Direct2D painting incomplete");
    if (!ended) throw Error("Native paragraph Direct2D synchronization incomplete");
    // Runs after the drawing and before the pixels are copied, so if it throws, no raster is
    // returned and the paragraph is marked invalid.
    verifyGeometry();
    std::vector<uint8_t> bgra(bytes, 0);
    for (uint32_t row = 0; row < raster.height; ++row) {
      const auto* words = reinterpret_cast<const QRgb*>(target.constScanLine(int(row)));
      if (!words) throw Error("Native paragraph bitmap readback failed");
      // Rows are packed without gaps, so row 2 of a bitmap 300 pixels wide starts at byte 2 * 300
      // * 4 = 2400.
      uint8_t* out = bgra.data() + uint64_t(row) * raster.width * 4;
      for (uint32_t x = 0; x < raster.width; ++x) {
        const QRgb p = words[x];
        out[4 * x] = uint8_t(qBlue(p));
        out[4 * x + 1] = uint8_t(qGreen(p));
        out[4 * x + 2] = uint8_t(qRed(p));
        out[4 * x + 3] = uint8_t(qAlpha(p));
      }
    }
    raster.rgba = premultipliedToRgba(raster.width, raster.height, bgra, opacity);
  } catch (...) {
    geometryValid_ = false;
    throw;
  }
  return raster;
}

}  // namespace quillary::windows
