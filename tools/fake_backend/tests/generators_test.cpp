/*
 * Checks the PDF writer, the PNG writer and the route pattern matcher without starting a backend.
 * The generated files are taken apart by hand: offsets, lengths and checksums stored in the bytes
 * are followed to the place they describe, so a wrong one fails here even where a tolerant viewer
 * would repair it. The matcher is tested from a table of patterns and paths.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <regex>
#include <string>

#include "fake_backend/pdf_writer.h"
#include "fake_backend/png_writer.h"
#include "fake_backend/route_table.h"

namespace talvo::fake_backend {
namespace {

// Reads a big-endian number, the byte order PNG uses. Each char goes through uint8_t first because
// char may be signed, and a byte such as 0x89 would otherwise fill the upper bits with ones. The
// caller must leave four bytes from `at` on.
uint32_t readU32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

TEST(PdfWriter, CrossReferenceTablePointsAtEveryObject) {
  std::string pdf = makeTextPdf("Title (draft)", {"Page one\nsecond line", "Page two \\ (x)", "3"});
  ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  ASSERT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");

  size_t startxref = pdf.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  // The offset starts 10 bytes on, the length of "startxref" and its newline; stoul stops at the
  // first character that is not a digit.
  size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  std::smatch header;
  std::string table = pdf.substr(xref);
  ASSERT_TRUE(std::regex_search(table, header, std::regex("xref\n0 (\\d+)\n")));
  int count = std::stoi(header[1]);
  // Three pages give 4 + 2 * 3 + 1 = 11 entries: two objects per page, four shared ones and the
  // free entry 0.
  EXPECT_EQ(count, 4 + 2 * 3 + 1);
  // The table starts at xref, so the matched header "xref\n0 11\n" takes 10 bytes, and another 20
  // skip entry 0.
  size_t entries = xref + header.length(0) + 20;  // after the free entry
  for (int object = 1; object < count; ++object) {
    // An entry is exactly 20 bytes, ten digits of offset and ten of fixed text, which lets object
    // n be found by multiplication.
    std::string entry = pdf.substr(entries + 20 * (object - 1), 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n") << entry;
    size_t offset = std::stoul(entry.substr(0, 10));
    EXPECT_EQ(
        pdf.compare(offset, std::to_string(object).size() + 6, std::to_string(object) + " 0 obj"),
        0)
        << "object " << object;
  }
  EXPECT_NE(pdf.find("/Count 3"), std::string::npos);
  // Backslashes and parentheses would end or alter a PDF string, so each must come out with a
  // backslash before it.
  EXPECT_NE(pdf.find("(Page two \\\\ \\(x\\)) Tj"), std::string::npos);

  // Every stream's /Length is the exact byte count up to "endstream".
  std::regex stream("/Length (\\d+) >>\nstream\n");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), stream); it != std::sregex_iterator();
       ++it) {
    // The match ends after the newline of "stream", so this is the first data byte.
    size_t begin = it->position(0) + it->length(0);
    EXPECT_EQ(pdf.compare(begin + std::stoul((*it)[1]), 9, "endstream"), 0);
  }
}

TEST(PdfWriter, EmptyDocumentStillHasAPageAndLongLinesWrap) {
  EXPECT_NE(makeTextPdf("x", {}).find("/Count 1"), std::string::npos);
  // A run without spaces offers no place to break, yet it must be cut after 80 characters.
  std::string longLine(200, 'a');
  std::string pdf = makeTextPdf("x", {longLine});
  EXPECT_EQ(pdf.find(longLine), std::string::npos);
  EXPECT_NE(pdf.find("(" + std::string(80, 'a') + ") Tj"), std::string::npos);
}

TEST(PngWriter, ChunksCarryValidCrcsAndTheImageInflatesToItsSize) {
  std::string png = makeCoverPng("book-1", 10, 7);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  size_t at = 8;
  std::string idat;
  std::vector<std::string> types;
  while (at < png.size()) {
    uint32_t length = readU32(png, at);
    // The checksum covers the type and the data but not the length, so the slice starts at the
    // type.
    std::string typed = png.substr(at + 4, 4 + length);
    uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    EXPECT_EQ(readU32(png, at + 8 + length), crc) << typed.substr(0, 4);
    types.push_back(typed.substr(0, 4));
    if (types.back() == "IHDR") {
      // The slice still begins with the four type letters, which puts the width at 4 and the
      // height at 8.
      EXPECT_EQ(readU32(typed, 4), 10u);
      EXPECT_EQ(readU32(typed, 8), 7u);
    }
    if (types.back() == "IDAT") idat += typed.substr(4);
    // Length, type and checksum take 4 bytes each around the data.
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // A row is one filter byte and 10 pixels of 3 bytes, so 7 rows make 7 * 31 = 217 bytes.
  std::string raw(7 * (10 * 3 + 1), '\0');
  uLongf size = raw.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                       reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
            Z_OK);
  EXPECT_EQ(size, raw.size());
  EXPECT_EQ(makeCoverPng("book-1", 10, 7), png);  // deterministic
  EXPECT_NE(makeCoverPng("book-2", 10, 7), png);
}

TEST(RoutePattern, MatchesParametersPerSegment) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
    // Empty where nothing is captured; the parameter check is then skipped.
    const char* id;
  };
  std::vector<Case> cases = {
      {"/api/v1/login", "/api/v1/login", true, ""},
      {"/api/v1/login", "/api/v1/login/", false, ""},
      {"/api/v1/academic-year/{id}", "/api/v1/academic-year/3", true, "3"},
      {"/api/v1/academic-year/{id}", "/api/v1/academic-year/", false, ""},
      {"/api/v1/academic-year/{id}", "/api/v1/academic-year/3/x", false, ""},
      {"/media/books/{id}.pdf", "/media/books/12.pdf", true, "12"},
      {"/media/books/{id}.pdf", "/media/books/.pdf", false, ""},
      {"/media/books/{id}.pdf", "/media/books/12.png", false, ""},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> params;
    EXPECT_EQ(matchPattern(c.pattern, c.path, params), c.matches) << c.pattern << " " << c.path;
    if (c.matches && *c.id) {
      EXPECT_EQ(params["id"], c.id);
    }
  }
}

}  // namespace
}  // namespace talvo::fake_backend
