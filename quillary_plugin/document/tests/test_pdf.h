#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PDFs written by the tests themselves: pages with a media box and rotation, filled boxes and
// Helvetica words at known places (PDF points, y upwards), optionally encrypted.
namespace quillary::desktop::testing {

struct TestBox {
  double x = 0, y = 0, width = 0, height = 0;  // filled pure blue
};

struct TestWord {
  double x = 0, y = 0;  // baseline start
  double size = 24;
  std::string text;
};

struct TestPage {
  double width = 612;
  double height = 792;
  int rotate = 0;
  std::vector<TestBox> boxes;
  std::vector<TestWord> words;
};

struct TestPdfOptions {
  std::string userPassword;    // non-empty: the standard security handler, revision 2 (RC4-40)
  bool reportNoPages = false;  // a page tree that counts 0 pages
  size_t commentPadding = 0;   // a comment of that many bytes after the header
};

// Pages with the same content share one content stream.
std::vector<uint8_t> makeTestPdf(const std::vector<TestPage>& pages,
                                 const TestPdfOptions& options = {});

// `count` empty pages of one size.
std::vector<uint8_t> makeBlankPdf(size_t count, double width = 612, double height = 792);

}  // namespace quillary::desktop::testing
