// libFuzzer target over the app's reader of the engine's rich-text archive. Archives are
// refused with talvo::FormatException or read to paragraphs whose plain text joins them.
#include <cstdint>
#include <cstdlib>

#include <QByteArrayView>

#include "utils/exceptions.h"
#include "windows/rich_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary_vexa;
  try {
    const WindowsRichText text =
        WindowsRichText::decode(QByteArrayView(data, static_cast<qsizetype>(size)));
    if (text.paragraphs().empty() && !text.plainText().isEmpty()) std::abort();
  } catch (const talvo::FormatException&) {
  }
  return 0;
}
