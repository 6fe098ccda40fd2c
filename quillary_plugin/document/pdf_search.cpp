/*
 * Finds the occurrences of a query on one source page through PDFium and returns each as a
 * character range with rectangles in page fractions from 0 to 1. The query and limits are checked
 * before the PDFium lock is taken, and the page, its text and the find handle are then opened in
 * that order under it. Each hit passes range checks, and its rectangles go through an integer
 * device grid to become fractions. Access and cancellation are checked repeatedly, and a cancelled
 * search throws instead of returning partial matches.
 */
#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "desktop/pdf_runtime.h"
#include "document/desktop_document.h"
#include "document/desktop_document_state.h"
#include "document/desktop_search.h"

namespace quillary::desktop {
namespace {

constexpr int kMaxSearchChars = 200000;
constexpr uint64_t kMaxSearchCandidates = 20000;
constexpr int kMaxMatchRects = 1024;
constexpr double kSearchGridScale = 32;
constexpr double kMaxSearchGrid = 65536;

// Grid steps for one page side, 32 per unit: 612 gives 19584, and sides above 2048 stop at 65536.
// The minimum of 1 keeps the later division by the grid from dividing by zero.
int searchGrid(double side) {
  return static_cast<int>(std::clamp(std::ceil(side * kSearchGridScale), 1.0, kMaxSearchGrid));
}

void checkCancel(const DesktopDocument& document, const SearchCancelled& cancelled) {
  document.requireAccess();
  if (cancelled && cancelled()) throw Error("PDF search cancelled");
}

}  // namespace

// True when a high surrogate lacks a low one right after it, or a low one stands alone: D83D DE00
// passes, D83D 0041 does not.
bool hasBrokenSurrogate(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
      // Steps over the low half just accepted, which would otherwise count as a lone one.
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

PdfPageSearch DesktopDocument::search(uint64_t sourcePageIndex, const std::u16string& query,
                                      uint64_t matchLimit, const SearchCancelled& cancelled) const {
  requireAccess();
  const DesktopDocumentState& state = *state_;
  if (sourcePageIndex >= state.pageSizes.size()) throw Error("Invalid source page");
  if (query.empty() || query.size() > kMaxSearchQueryUnits || matchLimit < 1 ||
      matchLimit > kMaxSearchResults) {
    throw Error("Invalid PDF search limits");
  }
  // PDFium reads the query up to its first zero unit, so an embedded one would silently shorten
  // the search.
  if (query.find(u'\0') != std::u16string::npos) throw Error("Invalid PDF search text");
  if (hasBrokenSurrogate(query)) throw Error("Invalid PDF search Unicode");
  checkCancel(*this, cancelled);

  PdfRuntimeLock lock(pdfRuntimeMutex);
  // Checked again because waiting for the lock can take long.
  checkCancel(*this, cancelled);
  const PdfRuntime& runtime = pdfRuntime();
  FPDF_PAGE page = runtime.FPDF_LoadPage(state.pdfDocument, static_cast<int>(sourcePageIndex));
  if (page == nullptr) throw Error("Cannot read PDF page");
  // The closers are declared after the lock, so they run in reverse order, find handle first,
  // while it is still held.
  PdfPageCloser pageCloser(runtime, page);
  FPDF_TEXTPAGE text = runtime.FPDFText_LoadPage(page);
  if (text == nullptr) throw Error("Cannot read PDF search text");
  PdfTextPageCloser textCloser(runtime, text);
  const int chars = runtime.FPDFText_CountChars(text);
  if (chars < 0 || chars > kMaxSearchChars) throw Error("PDF search text limit exceeded");
  // The query string ends in its terminator; flags 0 ignore case and word boundaries.
  FPDF_SCHHANDLE find = runtime.FPDFText_FindStart(text, query.c_str(), 0, 0);
  if (find == nullptr) throw Error("Cannot start PDF search");
  PdfFindCloser findCloser(runtime, find);

  const PageSize size = state.pageSizes[sourcePageIndex];
  const int gridWidth = searchGrid(size.width);
  const int gridHeight = searchGrid(size.height);
  PdfPageSearch result;
  uint64_t candidates = 0;
  requireAccess();
  while (runtime.FPDFText_FindNext(find) != 0) {
    if (cancelled && cancelled()) throw Error("PDF search cancelled");
    if (++candidates > kMaxSearchCandidates) throw Error("PDF search candidate limit exceeded");
    const int start = runtime.FPDFText_GetSchResultIndex(find);
    const int count = runtime.FPDFText_GetSchCount(find);
    // Subtracting avoids overflow in start + count: with 10 chars and start 8, a count of 3
    // exceeds 2 and throws.
    if (start < 0 || count < 1 || start > chars || count > chars - start) {
      throw Error("Invalid PDF search match");
    }
    // This call also prepares the rectangles that FPDFText_GetRect reads by index, so it must come
    // first.
    const int rects = runtime.FPDFText_CountRects(text, start, count);
    if (rects < 0 || rects > kMaxMatchRects) throw Error("PDF search rectangle limit exceeded");
    PdfSearchMatch match{static_cast<uint32_t>(start), static_cast<uint32_t>(count), {}};
    for (int k = 0; k < rects; ++k) {
      checkCancel(*this, cancelled);
      double left = 0, top = 0, right = 0, bottom = 0;
      if (runtime.FPDFText_GetRect(text, k, &left, &top, &right, &bottom) == 0) continue;
      if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
          !std::isfinite(bottom)) {
        throw Error("Invalid PDF search rectangle");
      }
      int ax = 0, ay = 0, bx = 0, by = 0;
      if (runtime.FPDF_PageToDevice(page, 0, 0, gridWidth, gridHeight, 0, left, bottom, &ax, &ay) ==
              0 ||
          runtime.FPDF_PageToDevice(page, 0, 0, gridWidth, gridHeight, 0, right, top, &bx, &by) ==
              0) {
        continue;
      }
      // Page rotation can swap the corners, hence min and max.
      const SearchRect rect{std::clamp(double(std::min(ax, bx)) / gridWidth, 0.0, 1.0),
                            std::clamp(double(std::min(ay, by)) / gridHeight, 0.0, 1.0),
                            std::clamp(double(std::max(ax, bx)) / gridWidth, 0.0, 1.0),
                            std::clamp(double(std::max(ay, by)) / gridHeight, 0.0, 1.0)};
      if (rect.x1 > rect.x0 && rect.y1 > rect.y0) match.rects.push_back(rect);
    }
    // A hit with no visible area uses up a candidate but not the match limit.
    if (match.rects.empty()) continue;
    // Truncation needs one more visible match: with limit 2, exactly two matches leave it false.
    if (result.matches.size() >= matchLimit) {
      result.truncated = true;
      break;
    }
    result.matches.push_back(std::move(match));
    requireAccess();
  }
  return result;
}

}  // namespace quillary::desktop
