// Writes seed inputs for the font face fuzz target: small hand-laid faces and a collection.
#include <cstdio>
#include <string>
#include <vector>

#include "windows/tests/font_fixtures.h"

using namespace quillary::windows::testing;

int main(int argc, char** argv) {
  // The exit code is 2 without a target directory and 1 when a seed file cannot be opened; the
  // directory must already exist.
  if (argc < 2) return 2;
  const auto face = fontFile({{"head", headTable()}, {"cmap", std::vector<uint8_t>(7, 1)},
                              {"DSIG", std::vector<uint8_t>(9, 2)}});
  const std::vector<std::vector<uint8_t>> seeds = {
      face, collectionOf({face, face}), collectionOf({face}, 0x00020000),
      fontFile({{"head", headTable()}, {"zero", {}, 14, 0}})};
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    // The fuzz target takes the face index from these leading bytes and strips all four. Only seed
    // 1, the collection of two faces, asks for index 1; the others ask for 0.
    const unsigned char index[4] = {static_cast<unsigned char>(i == 1), 0, 0, 0};
    std::fwrite(index, 1, 4, f);
    std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
    std::fclose(f);
  }
  return 0;
}
