// libFuzzer target over the inventory of older XFDF text (the XML layer and the checks made
// before any migration). Text is refused with talvo::QuillaryXfdfError or inventoried; an
// inventory's counts add up to its annotation count, and inspecting it again gives the same.
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "reader_errors/quillary_errors.h"
#include "xfdf/xfdf_inventory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary_vexa;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const QuillaryXfdfInventory inventory = QuillaryXfdfInventory::_inspect(text);
    std::int64_t total = 0;
    for (const auto& [kind, count] : inventory.counts()) {
      if (count <= 0) std::abort();
      total += count;
    }
    if (total != inventory.annotationCount()) std::abort();
    const QuillaryXfdfInventory again = QuillaryXfdfInventory::_inspect(text);
    if (again.digest() != inventory.digest() || again.counts() != inventory.counts()) std::abort();
  } catch (const talvo::QuillaryXfdfError&) {
  }
  return 0;
}
