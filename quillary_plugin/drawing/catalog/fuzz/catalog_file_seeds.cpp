// Writes seed catalogs without their trailer for the catalog file target, made by the writer
// from the tests' small catalogs: each format (plain, dotted paper, stories), drawings, a
// turned and a bookmarked page. Usage: catalog_file_seeds <dir>
#include <fstream>
#include <string>
#include <vector>

#include "drawing/catalog/catalog_file.h"
#include "drawing/catalog/tests/catalog_fixtures.h"

namespace {

using namespace quillary::drawing;
using namespace quillary::drawing::testing;

void write(const std::string& path, const PageCatalog& catalog) {
  std::vector<uint8_t> file = encodePageCatalog(catalog);
  file.resize(file.size() - 64);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  write(dir + "/one_page", catalogOf({sourcePage(1)}));
  write(dir + "/drawings", catalogOf({sourcePage(1, 0, {pen(1), pen(2)}), sourcePage(2, 1)}));
  PaperTemplate dotted = ruledPaper();
  dotted.kind = kDottedPaper;
  CatalogPage turned = sourcePage(3, 2);
  turned.quarterTurns = 3;
  turned.bookmarked = true;
  write(dir + "/papers", catalogOf({sourcePage(1), paperPage(2), paperPage(4, dotted), turned}));
  CatalogPage storied = paperPage(2), next = paperPage(4);
  storied.textStory = next.textStory =
      storyOver(1, {frameOn(2), frameOn(4, 10, 20, 30, 40)}, "one");
  write(dir + "/story", catalogOf({sourcePage(1), storied, next}));
  return 0;
}
