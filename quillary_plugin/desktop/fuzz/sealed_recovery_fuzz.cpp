// libFuzzer target over sealed recovery files: byte 0 picks the purpose, the rest is the file,
// opened with a fixed key for a fixed identity. A file that is not ours must be refused with
// quillary::Error; one that opens must hold no more than the purpose allows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "desktop/error.h"
#include "desktop/fuzz/fixed_recovery_key.h"
#include "desktop/sealing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary::desktop;
  if (size == 0) return 0;
  const uint32_t purpose = data[0] % 3;  // 2 is no purpose at all
  FixedRecoveryKey keys;
  try {
    const std::vector<uint8_t> plain = unsealRecoveryPayload(
        std::span(data + 1, size - 1), fixedRecoveryIdentity(), purpose, &keys);
    if (plain.size() > recoveryPayloadCap(purpose)) std::abort();
  } catch (const quillary::Error&) {
  }
  return 0;
}
