#pragma once

// The bare runtime's find on one page, the reference the search benchmarks print beside the
// engine's own. Included by one benchmark program each.

#include <string>

#include "desktop/pdf_runtime.h"

namespace quillary::bench {

// The rectangles of every hit of `query` on page `index`; the caller holds the runtime lock.
inline int rawFindOnPage(const desktop::PdfRuntime& runtime, desktop::FPDF_DOCUMENT document,
                         int index, const std::u16string& query) {
  desktop::FPDF_PAGE page = runtime.FPDF_LoadPage(document, index);
  desktop::FPDF_TEXTPAGE text = runtime.FPDFText_LoadPage(page);
  desktop::FPDF_SCHHANDLE find = runtime.FPDFText_FindStart(text, query.c_str(), 0, 0);
  int hits = 0;
  while (runtime.FPDFText_FindNext(find) != 0) {
    hits += runtime.FPDFText_CountRects(text, runtime.FPDFText_GetSchResultIndex(find),
                                        runtime.FPDFText_GetSchCount(find));
  }
  runtime.FPDFText_FindClose(find);
  runtime.FPDFText_ClosePage(text);
  runtime.FPDF_ClosePage(page);
  return hits;
}

}  // namespace quillary::bench
