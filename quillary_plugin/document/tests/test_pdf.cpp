/*
 * Builds small PDFs in memory for tests from lists of pages, boxes and words. Object bodies are
 * first collected in a list whose order fixes the object numbers; they are then written out while
 * their byte offsets are noted, and the cross-reference table and trailer are made from those
 * offsets. With a user password set, the content streams are encrypted with RC4 under keys derived
 * through MD5, and an encryption dictionary is added. The file ID and owner password are fixed, so
 * equal arguments give equal bytes.
 */
#include "document/tests/test_pdf.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <map>

namespace quillary::desktop::testing {
namespace {

// Serves twice: it fills passwords up to 32 bytes, and it is the plaintext that is encrypted to
// make /U.
constexpr std::array<uint8_t, 32> kPasswordPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Fixed notation, because PDF numbers have no exponent form; 0.5 becomes "0.5000".
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

std::vector<uint8_t> md5(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> digest(16);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr);
  return digest;
}

// The key must not be empty, as its size is a divisor below. Output and input have the same
// length, and a second pass with the same key restores the data.
std::vector<uint8_t> rc4(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
  std::array<uint8_t, 256> s{};
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::vector<uint8_t> out(data.size());
  for (size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = data[n] ^ s[(s[i] + s[j]) & 0xFF];
  }
  return out;
}

// Cuts the password at 32 bytes or fills it from the start of the padding: "owner" keeps its 5
// bytes and takes the first 27 padding bytes.
std::vector<uint8_t> padded(const std::string& password) {
  std::vector<uint8_t> out(password.begin(), password.end());
  out.resize(std::min<size_t>(out.size(), 32));
  for (size_t i = 0; out.size() < 32; ++i) out.push_back(kPasswordPadding[i]);
  return out;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Boxes come first, so words paint over them. The blue fill is not reset, so words on a page with
// boxes are blue too. Word text goes into a PDF literal string unescaped, so it must not contain
// backslashes or unbalanced parentheses.
std::string pageContent(const TestPage& page) {
  std::string s;
  for (const TestBox& box : page.boxes) {
    s += "0 0 1 rg " + number(box.x) + " " + number(box.y) + " " + number(box.width) + " " +
         number(box.height) + " re f\n";
  }
  for (const TestWord& word : page.words) {
    s += "BT /F1 " + number(word.size) + " Tf " + number(word.x) + " " + number(word.y) + " Td (" +
         word.text + ") Tj ET\n";
  }
  return s;
}

}  // namespace

std::vector<uint8_t> makeTestPdf(const std::vector<TestPage>& pages,
                                 const TestPdfOptions& options) {
  // Objects: 1 catalog, 2 page tree, 3 font, then the distinct content streams, then the pages.
  std::vector<std::string> contents;
  // Maps content to its stream index. For three pages of which two are alike, the streams are
  // objects 4 and 5 and the pages 6, 7 and 8.
  std::map<std::string, size_t> contentIndex;
  std::vector<size_t> pageContent(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string content = testing::pageContent(pages[i]);
    // The index is the size before the push; for a duplicate, emplace keeps the earlier one.
    auto [it, added] = contentIndex.emplace(content, contents.size());
    if (added) contents.push_back(content);
    pageContent[i] = it->second;
  }
  const size_t firstContent = 4;
  const size_t firstPage = firstContent + contents.size();

  // Goes into both the key derivation and the trailer's /ID; a reader could not derive the same
  // key if they differed.
  const std::vector<uint8_t> fileId = md5(std::vector<uint8_t>{'t', 'a', 'l', 'v', 'o'});
  std::vector<uint8_t> fileKey;
  std::string encryptDictionary;
  if (!options.userPassword.empty()) {
    std::vector<uint8_t> ownerKey = md5(padded("owner"));
    ownerKey.resize(5);
    const std::vector<uint8_t> owner = rc4(ownerKey, padded(options.userPassword));
    const int32_t permissions = -4;
    std::vector<uint8_t> keyInput = padded(options.userPassword);
    keyInput.insert(keyInput.end(), owner.begin(), owner.end());
    // Low byte first: -4 gives FC FF FF FF. The value must match /P in the dictionary below.
    for (int k = 0; k < 4; ++k) keyInput.push_back(static_cast<uint8_t>(permissions >> (8 * k)));
    keyInput.insert(keyInput.end(), fileId.begin(), fileId.end());
    const std::vector<uint8_t> keyDigest = md5(keyInput);
    fileKey.assign(keyDigest.begin(), keyDigest.begin() + 5);
    const std::vector<uint8_t> user =
        rc4(fileKey, std::vector<uint8_t>(kPasswordPadding.begin(), kPasswordPadding.end()));
    encryptDictionary = "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + hex(owner) +
                        "> /U <" + hex(user) + "> >>";
  }

  std::vector<std::string> objects;
  std::string kids;
  // The page objects are still written below; the tree just doesn't refer to them.
  if (!options.reportNoPages) {
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(firstPage + i) + " 0 R ";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                    std::to_string(options.reportNoPages ? 0 : pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t c = 0; c < contents.size(); ++c) {
    std::string body = contents[c];
    if (!fileKey.empty()) {
      const size_t objectNumber = firstContent + c;
      std::vector<uint8_t> key = fileKey;
      // The stream key is the MD5 of the file key, three low bytes of the object number and two
      // zero generation bytes, cut to 5 + 5 = 10 bytes. The number must therefore equal the one
      // the object gets when written.
      key.push_back(static_cast<uint8_t>(objectNumber));
      key.push_back(static_cast<uint8_t>(objectNumber >> 8));
      key.push_back(static_cast<uint8_t>(objectNumber >> 16));
      key.push_back(0);
      key.push_back(0);
      std::vector<uint8_t> objectKey = md5(key);
      objectKey.resize(10);
      const std::vector<uint8_t> sealed =
          rc4(objectKey, std::vector<uint8_t>(body.begin(), body.end()));
      body.assign(sealed.begin(), sealed.end());
    }
    objects.push_back("<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
                      "\nendstream");
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    const TestPage& page = pages[i];
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(page.width) + " " +
                      number(page.height) + "] /Rotate " + std::to_string(page.rotate) +
                      " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      std::to_string(firstContent + pageContent[i]) + " 0 R >>");
  }
  // Pushed last, so its object number equals objects.size(), which the trailer relies on.
  if (!encryptDictionary.empty()) objects.push_back(encryptDictionary);

  std::string head = "%PDF-1.4\n";
  std::vector<uint8_t> pdf(head.begin(), head.end());
  if (options.commentPadding > 0) {
    pdf.reserve(options.commentPadding + 4096 + 200 * pages.size());
    pdf.push_back('%');
    pdf.resize(pdf.size() + options.commentPadding, 'x');
    pdf.push_back('\n');
  }
  auto append = [&pdf](const std::string& text) {
    pdf.insert(pdf.end(), text.begin(), text.end());
  };
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the append, so it points at the object's number, after any comment padding.
    offsets.push_back(pdf.size());
    append(std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n");
  }
  const size_t xref = pdf.size();
  append("xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n");
  for (size_t offset : offsets) {
    char entry[24];
    // An entry must be exactly 20 bytes, as readers find entries by multiplying; the space before
    // the newline makes up the count.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    append(entry);
  }
  std::string trailer = "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
                        " /Root 1 0 R /ID [<" + hex(fileId) + "> <" + hex(fileId) + ">]";
  if (!encryptDictionary.empty()) trailer += " /Encrypt " + std::to_string(objects.size()) + " 0 R";
  append(trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return pdf;
}

// The pages share a single empty content stream. A count of 0 gives a page tree without pages.
std::vector<uint8_t> makeBlankPdf(size_t count, double width, double height) {
  TestPage page;
  page.width = width;
  page.height = height;
  return makeTestPdf(std::vector<TestPage>(count, page));
}

}  // namespace quillary::desktop::testing
