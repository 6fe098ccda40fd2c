/*
 * Finds the file name and the SVG path of an icon by using the symbol's number as an index into
 * one table. Everything depends on the table following the enumeration: a symbol inserted without
 * a row at the same position would shift the icons of the symbols after it. assetPath builds its
 * paths from the same names through pathOf, once, and then serves them from memory. Names may
 * repeat, as "copy" and "eraser" do, so a name does not identify a symbol.
 */
#include "model/icons.h"

#include <string>

namespace quillary_vexa {
namespace {

// In the enumeration's order.
constexpr std::array<const char*, 73> kAssets{"pencil-simple",
                                              "highlighter",
                                              "eraser",
                                              "selection",
                                              "lasso",
                                              "hand",
                                              "text-t",
                                              "image",
                                              "sticker",
                                              "rectangle",
                                              "circle",
                                              "line-segment",
                                              "arrow-up-right",
                                              "study-tape",
                                              "note",
                                              "arrow-counter-clockwise",
                                              "arrow-clockwise",
                                              "files",
                                              "magnifying-glass",
                                              "sliders-horizontal",
                                              "crop",
                                              "lock-simple",
                                              "lock-simple-open",
                                              "trash",
                                              "copy",
                                              "selection-foreground",
                                              "selection-background",
                                              "flip-horizontal",
                                              "flip-vertical",
                                              "stack",
                                              "selection",
                                              "copy",
                                              "scissors",
                                              "copy",
                                              "eraser",
                                              "drop-half",
                                              "x",
                                              "check",
                                              "floppy-disk",
                                              "arrows-out-simple",
                                              "book-open",
                                              "dots-three",
                                              "squares-four",
                                              "plus",
                                              "info",
                                              "keyboard",
                                              "cloud-check",
                                              "caret-left",
                                              "caret-up",
                                              "caret-down",
                                              "arrow-clockwise",
                                              "palette",
                                              "drop-half",
                                              "paint-bucket",
                                              "prohibit",
                                              "text-aa",
                                              "text-align-left",
                                              "text-align-center",
                                              "text-align-right",
                                              "text-align-justify",
                                              "text-b",
                                              "text-italic",
                                              "text-underline",
                                              "textbox",
                                              "star",
                                              "bookmark",
                                              "bookmark-simple",
                                              "image-broken",
                                              "list-bullets",
                                              "list-numbers",
                                              "list-checks",
                                              "text-indent",
                                              "text-outdent"};

// Builds the path from the table's bare name. The first row, "pencil-simple", gives
// "assets/icons/phosphor/pencil-simple-duotone.svg".
std::string pathOf(QuillaryIconSymbol symbol) {
  const std::string base = kAssets[static_cast<std::size_t>(symbol)];
  // These two symbols use another folder and take no "-duotone" suffix. The test is on the symbol
  // and not on the name, so a different symbol that shared their file name would still get a
  // phosphor path.
  if (symbol == QuillaryIconSymbol::tape || symbol == QuillaryIconSymbol::favorite) {
    return "assets/icons/study/" + base + ".svg";
  }
  return "assets/icons/phosphor/" + base + "-duotone.svg";
}

}  // namespace

// The symbol must be a real member of the enumeration, because its number becomes the index
// directly. The returned literal lives for the whole run and is not the caller's to free.
const char* asset(QuillaryIconSymbol symbol) { return kAssets[static_cast<std::size_t>(symbol)]; }

const char* assetPath(QuillaryIconSymbol symbol) {
  // pathOf returns a temporary string, whose c_str() would dangle after the call, so the strings
  // are kept in a static array. The language runs this initialiser once, on the first call, even
  // when several threads arrive together.
  static const auto paths = [] {
    // The length has to equal that of kAssets, since both are indexed by the same number. A symbol
    // that quillaryValues did not list would keep an empty path.
    std::array<std::string, 73> all;
    for (QuillaryIconSymbol each : quillaryValues<QuillaryIconSymbol>()) {
      // Storing by the symbol's number makes the order in which quillaryValues lists the symbols
      // irrelevant.
      all[static_cast<std::size_t>(each)] = pathOf(each);
    }
    return all;
  }();
  // The pointer is taken only after the array has reached its final place, and the strings do not
  // change afterwards, so callers may keep it until the program's static objects are destroyed.
  return paths[static_cast<std::size_t>(symbol)].c_str();
}

}  // namespace quillary_vexa
