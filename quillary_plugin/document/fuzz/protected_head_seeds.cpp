// Seeds for the head fuzz target, written by the head encoder itself.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "document/recovery_annotation_store.h"

// Writes one file per ref, head-0 to head-2, into a directory that must already exist, since
// opening a stream creates no directories.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed dir>\n", argv[0]);
    return 2;
  }
  const std::vector<quillary::drawing::AnnotationObjectRef> refs{
      {3, 277, std::string(64, '0')}, {3, 262144, std::string(64, 'f')},
      {3, 4096, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}};
  int n = 0;
  for (const auto& ref : refs) {
    const std::vector<uint8_t> bytes = quillary::desktop::encodeProtectedHead(ref);
    // Binary mode keeps the encoded bytes exact where text mode would translate line ends.
    std::ofstream out(std::string(argv[1]) + "/head-" + std::to_string(n++), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  return 0;
}
