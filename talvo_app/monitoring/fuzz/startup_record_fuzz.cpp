// libFuzzer target over the startup journal's record, read by the runner's contract and by
// app. The input is the record with its checksum (bytes 48..51) written here, so that the
// fuzzer explores the fields; both readers must agree, and a record either reads as one
// valid record that encodes back to the same bytes or is refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QByteArray>

#include "contracts/startup_record.h"
#include "monitoring/windows_startup_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvo;
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() == contracts::kStartupRecordSize) {
    const uint32_t sum = contracts::StartupRecordChecksum(bytes.data(), 48);
    for (int i = 0; i < 4; ++i) bytes[48 + i] = static_cast<uint8_t>(sum >> (8 * i));
  }
  const auto record = contracts::DecodeStartupRecord(bytes.data(), bytes.size());
  const auto app = WindowsStartupRecord::parse(QByteArray(
      reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
  if (record.has_value() != app.has_value()) std::abort();
  if (!record) return 0;
  if (!contracts::IsValidStartupRecord(*record)) std::abort();
  const contracts::StartupRecordBytes again = contracts::EncodeStartupRecord(*record);
  if (std::memcmp(again.data(), bytes.data(), again.size()) != 0) std::abort();
  // What the monitoring event is made of must be there for every record read.
  if (app->kind().isEmpty() || app->exceptionCode().size() != 8 || app->eventId().size() != 32 ||
      app->tags().empty()) {
    std::abort();
  }
  return 0;
}
