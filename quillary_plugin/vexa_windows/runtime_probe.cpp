/*
 * Checks that PDF rendering works by opening a small embedded document, rendering its page and
 * comparing the size and one pixel with known values. A function-local static remembers success,
 * while a counter records the runs, failed ones included.
 */
#include "vexa_windows/runtime_probe.h"

#include <atomic>
#include <vector>

#include "desktop/error.h"
#include "document/desktop_document.h"

namespace quillary::vexa_windows {

// The stream length, the cross-reference offsets and the startxref value count bytes of this text,
// so an edit that shifts bytes must update them. The first object starts at 9, right after the
// nine bytes of the header line.
const std::string_view kRuntimeProbePdf =
    "%PDF-1.4\n"
    "1 0 obj\n"
    "<< /Type /Catalog /Pages 2 0 R >>\n"
    "endobj\n"
    "2 0 obj\n"
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\n"
    "endobj\n"
    "3 0 obj\n"
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 16 16] /Contents 4 0 R >>\n"
    "endobj\n"
    "4 0 obj\n"
    "<< /Length 24 >>\n"
    "stream\n"
    "1 0 0 rg 0 0 16 16 re f\n"
    "endstream\n"
    "endobj\n"
    "xref\n"
    "0 5\n"
    "0000000000 65535 f \n"
    "0000000009 00000 n \n"
    "0000000058 00000 n \n"
    "0000000115 00000 n \n"
    "0000000200 00000 n \n"
    "trailer\n"
    "<< /Size 5 /Root 1 0 R >>\n"
    "startxref\n"
    "273\n"
    "%%EOF\n";

namespace {

std::atomic<uint64_t> probeRuns{0};

void runProbe() {
  probeRuns.fetch_add(1);
  std::vector<uint8_t> bytes(kRuntimeProbePdf.begin(), kRuntimeProbePdf.end());
  desktop::DesktopDocument document =
      desktop::DesktopDocument::open(std::move(bytes), {}, false, "", 0);
  if (document.pageSizes().size() != 1) throw Error("Quillary runtime page probe failed");
  const desktop::DesktopRaster raster = document.renderPage(0, 16, 16, 0);
  // 16 by 16 pixels at 4 bytes each make 1024 bytes.
  if (raster.width != 16 || raster.height != 16 || raster.pixels.size() != 1024) {
    throw Error("Quillary runtime render probe failed");
  }
  // The pixel in column 8 of row 8 starts at byte (8 * 16 + 8) * 4 = 544.
  const size_t centre = (8 * 16 + 8) * 4;
  // The bytes come as blue, green, red, alpha, so opaque red reads 0, 0, 255, 255.
  if (raster.pixels[centre] != 0 || raster.pixels[centre + 1] != 0 ||
      raster.pixels[centre + 2] != 255 || raster.pixels[centre + 3] != 255) {
    throw Error("Quillary runtime render probe failed");
  }
}

}  // namespace

void verifyRuntimeOnce() {
  // Set only when the probe returns; an initialiser that throws leaves it unset for next time.
  static const bool verified = (runProbe(), true);
  (void)verified;
}

uint64_t runtimeProbeRuns() { return probeRuns.load(); }

}  // namespace quillary::vexa_windows
