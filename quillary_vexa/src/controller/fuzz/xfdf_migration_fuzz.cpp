// libFuzzer target over the migration of older XFDF text into drawings: the inventory, then,
// for a text the inventory passes on to migration (a snapshot with annotations, nothing
// unsupported, no issues), the strict run and the run that leaves refused annotations out.
// Every failure must be a talvo::QuillaryXfdfError; the lenient run takes whatever the
// strict run takes, with as many drawings.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <QString>

#include "controller/xfdf_expanded_migration.h"
#include "reader_errors/quillary_errors.h"
#include "xfdf/xfdf_inventory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary_vexa;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  std::optional<QuillaryXfdfInventory> inventory;
  try {
    inventory = QuillaryXfdfInventory::_inspect(text);
  } catch (const talvo::QuillaryXfdfError&) {
    return 0;
  }
  if (inventory->kind() == QuillaryXfdfKind::commands || inventory->unsupported() ||
      !inventory->issues().isEmpty() || inventory->isEmptySnapshot()) {
    return 0;
  }
  std::optional<size_t> strict;
  try {
    strict = _prepareExpanded(*inventory, false).strokes().size();
  } catch (const talvo::QuillaryXfdfError&) {
  }
  try {
    const QuillaryXfdfInkMigration lenient = _prepareExpanded(*inventory, true);
    if (strict && (lenient.strokes().size() != *strict)) std::abort();
  } catch (const talvo::QuillaryXfdfError&) {
    if (strict) std::abort();
  }
  return 0;
}
