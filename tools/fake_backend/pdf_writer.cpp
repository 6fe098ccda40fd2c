/*
 * Builds a whole PDF in memory as one string. Page texts are split into lines, wrapped, escaped
 * and set as content streams, which join the fixed objects in a list whose order decides the
 * object numbers. The list is then written out while the byte offset of each object is noted, and
 * the closing cross-reference table is made from those offsets, so nothing may be inserted ahead
 * of an object once its offset is taken.
 */
#include "fake_backend/pdf_writer.h"

#include <cstdio>

namespace talvo::fake_backend {
namespace {

constexpr size_t kWrapColumn = 80;

std::string escapeText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '(' || c == ')' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c > 0x7E) {
      out.push_back('?');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::vector<std::string> layoutLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The <= lets empty text, or text after a final newline, still give a line: "a\n" yields "a" and
  // "".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (line.size() > kWrapColumn) {
      size_t cut = line.rfind(' ', kWrapColumn);
      // Without a usable space the line is cut hard, so 100 letters become 80 and 20. A space at
      // position 0 does not count, as cutting there would emit an empty line.
      if (cut == std::string::npos || cut == 0) cut = kWrapColumn;
      lines.push_back(line.substr(0, cut));
      line = line.substr(line[cut] == ' ' ? cut + 1 : cut);
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string pageContent(const std::string& text) {
  std::string s = "BT\n/F1 12 Tf\n16 TL\n72 770 Td\n";
  for (const auto& line : layoutLines(text)) s += "(" + escapeText(line) + ") Tj T*\n";
  s += "ET\n";
  return s;
}

}  // namespace

std::string makeTextPdf(const std::string& title, const std::vector<std::string>& pageTexts) {
  // A document needs at least one page.
  const std::vector<std::string> pages =
      pageTexts.empty() ? std::vector<std::string>{""} : pageTexts;
  // Objects: 1 catalog, 2 page tree, 3 font, 4 info, then a page and its content per page.
  std::vector<std::string> objects;
  std::string kids;
  // Page i is object 5 + 2i and its content 6 + 2i, so three pages are objects 5, 7 and 9. The
  // pushes below must keep this order.
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    " >>");
  objects.push_back(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  objects.push_back("<< /Title (" + escapeText(title) + ") /Producer (Talvo fake backend) >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
        "<< /F1 3 0 R >> >> /Contents " +
        std::to_string(6 + 2 * i) + " 0 R >>");
    std::string content = pageContent(pages[i]);
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "endstream");
  }

  // The four bytes above 127 mark the file as binary for tools that would otherwise treat it as
  // text.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // Object 0 is the head of the free list, hence the + 1 in both counts. Table entries must be
  // exactly 20 bytes, including the space before the newline, because readers find them by
  // position.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace talvo::fake_backend
