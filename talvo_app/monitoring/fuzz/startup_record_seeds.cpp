// Writes startup records for the startup record target: each state, first and last stage.
// Usage: startup_record_seeds <dir>
#include <fstream>
#include <string>

#include "contracts/startup_record.h"

int main(int argc, char** argv) {
  using namespace talvo::contracts;
  if (argc != 2) return 2;
  for (uint32_t state = 0; state <= 4; ++state) {
    WindowsStartupRecord record;
    // 9000 days after the earliest start: 86400 * 9000 = 777,600,000 seconds, in microseconds. The
    // ull suffix keeps the product in 64 bits.
    record.startedAtMicros = kEarliestStartMicros + 1'000'000ull * 86400 * 9000;
    // State 1 gets stage 13; the others reuse their own number.
    record.stage = state == 1 ? 13 : state;
    record.state = state;
    record.code = state == 3 ? 0xC0000005u : 0;
    record.versionMajor = 2;
    record.versionMinor = 2;
    record.versionPatch = 8;
    record.build = 40;
    // A combination the contract refuses is skipped, so no file appears for that state.
    if (!IsValidStartupRecord(record)) continue;
    const StartupRecordBytes bytes = EncodeStartupRecord(record);
    std::ofstream(std::string(argv[1]) + "/state" + std::to_string(state), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return 0;
}
