// Writes sealed recovery files for the sealed recovery target: each purpose, a one-byte and
// a small payload, sealed with the target's fixed key. Usage: sealed_recovery_seeds <dir>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/fuzz/fixed_recovery_key.h"
#include "desktop/sealing.h"

int main(int argc, char** argv) {
  using namespace quillary::desktop;
  if (argc != 2) return 2;
  FixedRecoveryKey keys;
  const std::vector<uint8_t> small{'n', 'o', 't', 'e', 's', 0, 1, 2};
  for (const uint32_t purpose : {kRecoveryAnnotations, kRecoverySyncJournal}) {
    for (const bool single : {true, false}) {
      const std::vector<uint8_t> plain = single ? std::vector<uint8_t>{'x'} : small;
      const std::vector<uint8_t> sealed =
          sealRecoveryPayload(plain, fixedRecoveryIdentity(), purpose, &keys);
      std::ofstream out(std::string(argv[1]) + "/purpose" + std::to_string(purpose) +
                            (single ? "_one_byte" : "_small"),
                        std::ios::binary);
      out.put(static_cast<char>(purpose));
      out.write(reinterpret_cast<const char*>(sealed.data()),
                static_cast<std::streamsize>(sealed.size()));
    }
  }
  return 0;
}
