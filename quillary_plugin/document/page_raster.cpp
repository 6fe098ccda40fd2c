/*
 * Produces BGRA pixel buffers: renderPage has the PDF runtime paint a source page, and
 * renderAnnotationImage resamples an image placed on a page. Both check access and size limits
 * before allocating, then return a raster that owns width * height * 4 bytes without row padding.
 * The PDF calls run under the runtime's lock, while the image path works from a shared copy of the
 * page list.
 */
#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "desktop/pdf_runtime.h"
#include "desktop/sha256.h"
#include "document/desktop_document.h"
#include "document/desktop_document_state.h"

namespace quillary::desktop {
namespace {

// Side and area are limited separately: 4096 by 4096 would be 16777216 pixels, so a page 4096 wide
// can be at most 2048 high.
constexpr int32_t kMaxPageRasterSide = 4096;
constexpr int64_t kMaxPageRasterPixels = 8388608;
constexpr int32_t kMaxImageRasterSide = 2048;
constexpr int64_t kMaxImageRasterPixels = 2097152;
constexpr int kBitmapFormatBgra = 4;
constexpr int kRenderAnnotations = 1;


// Clamps before the cast, because converting a double outside the byte range is undefined.
uint8_t roundedByte(double value) {
  return static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

}  // namespace

DesktopRaster DesktopDocument::renderPage(uint64_t sourcePageIndex, int32_t width, int32_t height,
                                          uint32_t quarterTurns) {
  requireAccess();
  const DesktopDocumentState& state = *state_;
  if (sourcePageIndex >= state.pageSizes.size() || width < 1 || height < 1 ||
      width > kMaxPageRasterSide || height > kMaxPageRasterSide ||
      static_cast<int64_t>(width) * height > kMaxPageRasterPixels || quarterTurns > 3) {
    throw Error("PDF raster limit exceeded");
  }
  DesktopRaster raster;
  raster.width = static_cast<uint32_t>(width);
  raster.height = static_cast<uint32_t>(height);
  raster.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);

  // PDFium is not thread-safe, so the lock covers every call below. It is declared before the page
  // closer, which therefore runs first on exit and closes the page while the lock is still held.
  PdfRuntimeLock lock(pdfRuntimeMutex);
  const PdfRuntime& runtime = pdfRuntime();
  FPDF_PAGE page = runtime.FPDF_LoadPage(state.pdfDocument, static_cast<int>(sourcePageIndex));
  if (page == nullptr) throw Error("Cannot read PDF page");
  PdfPageCloser closer(runtime, page);
  // The runtime paints straight into the raster's own buffer.
  FPDF_BITMAP bitmap = runtime.FPDFBitmap_CreateEx(width, height, kBitmapFormatBgra,
                                                   raster.pixels.data(), width * 4);
  if (bitmap == nullptr) throw Error("Cannot allocate PDF raster");
  // Starts from opaque white; otherwise areas the page does not paint would stay transparent.
  runtime.FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xFFFFFFFFUL);
  runtime.FPDF_RenderPageBitmap(bitmap, page, 0, 0, width, height, static_cast<int>(quarterTurns),
                                kRenderAnnotations);
  // Frees the bitmap handle only; the pixels belong to raster.
  runtime.FPDFBitmap_Destroy(bitmap);
  // A document suspended while it rendered withholds the pixels.
  requireAccess();
  return raster;
}

DesktopRaster DesktopDocument::renderAnnotationImage(uint64_t pageIndex, const std::string& key,
                                                     int32_t width, int32_t height) {
  requireAccess();
  // A shared copy of the page list: the drawings read below cannot change underneath.
  const drawing::PageList pages = state_->catalog->pages();
  if (pageIndex >= pages.size() || !isLowerHexDigest(key) || width < 1 || height < 1 ||
      width > kMaxImageRasterSide || height > kMaxImageRasterSide ||
      static_cast<int64_t>(width) * height > kMaxImageRasterPixels) {
    throw Error("Invalid annotation image raster request");
  }
  std::shared_ptr<const ImageAsset> target;
  for (const drawing::Mark& mark : pages[pageIndex]->drawings) {
    // The image is found by content key, so a request made before an edit fails below if that
    // image has left the page.
    if (mark.image && imageAssetKey(mark.image) == key) {
      target = mark.image;
      break;
    }
  }
  if (!target) throw Error("Annotation image target changed");

  const std::vector<uint8_t> source = ImageAsset::inflatePixels(*target);
  const int64_t sourceWidth = target->width();
  const int64_t sourceHeight = target->height();
  DesktopRaster raster;
  raster.width = static_cast<uint32_t>(width);
  raster.height = static_cast<uint32_t>(height);
  raster.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  const double scaleX = static_cast<double>(sourceWidth) / width;
  const double scaleY = static_cast<double>(sourceHeight) / height;
  for (int32_t y = 0; y < height; ++y) {
    // Maps pixel centres onto each other. Shrinking 4 rows to 2 gives a scale of 2, so row 0
    // samples at 0.5 * 2 - 0.5 = 0.5, an even blend of source rows 0 and 1. The clamp keeps edge
    // samples inside the image.
    const double sy = std::clamp((y + 0.5) * scaleY - 0.5, 0.0, double(sourceHeight - 1));
    const int64_t y0 = static_cast<int64_t>(sy);
    const int64_t y1 = std::min(sourceHeight - 1, y0 + 1);
    const double fy = sy - static_cast<double>(y0);
    for (int32_t x = 0; x < width; ++x) {
      const double sx = std::clamp((x + 0.5) * scaleX - 0.5, 0.0, double(sourceWidth - 1));
      const int64_t x0 = static_cast<int64_t>(sx);
      const int64_t x1 = std::min(sourceWidth - 1, x0 + 1);
      const double fx = sx - static_cast<double>(x0);
      const int64_t xs[4] = {x0, x1, x0, x1};
      const int64_t ys[4] = {y0, y0, y1, y1};
      const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      double a = 0, r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        const uint8_t* p = &source[static_cast<size_t>((ys[k] * sourceWidth + xs[k]) * 4)];
        // Colour is weighted by alpha, so transparent neighbours do not tint the edges, and the
        // result is premultiplied: red 255 at alpha 128 comes out as 128.
        const double alpha = weights[k] * p[3];
        a += alpha;
        r += p[0] * alpha / 255;
        g += p[1] * alpha / 255;
        b += p[2] * alpha / 255;
      }
      uint8_t* out = &raster.pixels[(static_cast<size_t>(y) * width + x) * 4];
      // The source is RGBA; the swap gives the byte order that renderPage also produces.
      out[0] = roundedByte(b);
      out[1] = roundedByte(g);
      out[2] = roundedByte(r);
      out[3] = roundedByte(a);
    }
  }
  return raster;
}

}  // namespace quillary::desktop
