/*
 * Prepares what the document tests share: the PDF runtime, thrown errors as comparable text, and
 * documents opened from bytes in memory. A stored state takes three steps, from pagesFor to
 * snapshotOf to openPdf. The same PDF bytes must go through all three, because their SHA-256
 * digest ties pages and snapshot to the source.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/pdf_runtime.h"
#include "desktop/sha256.h"
#include "desktop/tests/error_text.h"
#include "document/desktop_document.h"
#include "document/tests/test_pdf.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/session_limits.h"
#include "drawing/snapshot/annotation_snapshot_file.h"

namespace quillary::desktop::testing {

// Every document test runs over the bundled runtime; without it there is nothing to test.
class DocumentTest : public ::testing::Test {
 protected:
  // A skip raised here also skips the test body. A derived fixture with its own SetUp has to call
  // this one first.
  void SetUp() override {
#ifdef QUILLARY_TEST_PDFIUM_BUNDLED
    setPdfRuntimeLibraryPathForTesting(QUILLARY_TEST_PDFIUM_BUNDLED);
#else
    GTEST_SKIP() << "no bundled PDF runtime in this build";
#endif
  }
};

// An action that throws nothing yields the text "no error", which tests may expect like a message.
inline std::string errorOf(const std::function<void()>& action) {
  return ::quillary::test_support::errorOf<std::exception>(action);
}

// The snapshot is only borrowed for the call, and an empty one opens the bare PDF.
inline DesktopDocument openPdf(std::vector<uint8_t> pdf, std::span<const uint8_t> snapshot = {},
                               bool preview = false, uint32_t mode = drawing::kStrictValidation,
                               const std::string& password = "") {
  return DesktopDocument::open(std::move(pdf), snapshot, preview, password, mode);
}

// One catalog page per source page of `pdf`, with the page's size and the given drawings.
inline std::vector<drawing::CatalogPage> pagesFor(
    const std::vector<uint8_t>& pdf, const std::vector<PageSize>& sizes,
    std::vector<std::vector<drawing::Mark>> drawings = {}) {
  std::vector<drawing::CatalogPage> pages(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    pages[i].identity = Uuid{};
    // Byte 0 tells up to 256 pages apart; bytes 6 and 8 carry the version 4 and variant bits of a
    // UUID.
    pages[i].identity[0] = static_cast<uint8_t>(i + 1);
    pages[i].identity[1] = 0xC4;
    pages[i].identity[6] = 0x40;
    pages[i].identity[8] = 0x80;
    pages[i].size = sizes[i];
    pages[i].backing = drawing::SourcePageRef{sha256Hex(pdf), i};
    // Pages beyond the given lists stay empty.
    if (i < drawings.size()) pages[i].drawings = std::move(drawings[i]);
  }
  return pages;
}

inline std::vector<uint8_t> snapshotOf(const std::vector<uint8_t>& pdf,
                                       std::vector<drawing::CatalogPage> pages,
                                       const std::vector<PageSize>& recorded,
                                       std::optional<drawing::TextDraft> draft = std::nullopt,
                                       uint32_t mode = drawing::kStrictValidation) {
  drawing::AnnotationSnapshot snapshot{
      drawing::PageCatalog(std::move(pages), drawing::CatalogHistoryLimits{}, mode),
      std::move(draft),
      {}};
  return drawing::encodeAnnotationSnapshot(snapshot, sha256Hex(pdf), recorded, false);
}

}  // namespace quillary::desktop::testing
