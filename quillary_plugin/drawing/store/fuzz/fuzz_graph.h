#pragma once

// Shared by the fuzz targets and their seed writer: turns fuzz input into stored objects.
// Each record is a u32 little-endian length and that many bytes of an object body (the
// QLRYOBJ1 record without its trailer); the trailer is added here so that the fuzzer explores
// the layouts rather than the checksum. Each record is stored under its own address.
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/store/annotation_object.h"
#include "drawing/store/tests/memory_object_store.h"

namespace quillary::drawing::fuzzing {

// Runs one reader step: a refusal must be a quillary::Error, anything else reaches the fuzzer.
template <typename Step>
void guarded(Step step) {
  try {
    step();
  } catch (const quillary::Error&) {
  }
}

inline AnnotationObjectScope fuzzScope() {
  return {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')};
}

inline std::vector<uint8_t> sealed(std::span<const uint8_t> body) {
  std::vector<uint8_t> record(body.begin(), body.end());
  const std::string trailer = sha256Hex(record);
  record.insert(record.end(), trailer.begin(), trailer.end());
  return record;
}

inline AnnotationObjectRef addressOf(const std::vector<uint8_t>& record) {
  const uint8_t kind = record.size() > 12 ? record[12] : 1;
  return {kind, static_cast<uint32_t>(record.size()), sha256Hex(record)};
}

// Stores every record; returns the address of the first, if any.
inline std::vector<AnnotationObjectRef> storeRecords(std::span<const uint8_t> data,
                                                     testing::MemoryObjectStore& store) {
  std::vector<AnnotationObjectRef> refs;
  desktop::ByteReader in(data, "end of fuzz input");
  while (in.remaining() >= 4) {
    const uint32_t length = in.u32();
    if (length > in.remaining()) break;
    const std::vector<uint8_t> record = sealed(in.bytes(length));
    refs.push_back(addressOf(record));
    store.writeRaw(refs.back(), record);
  }
  return refs;
}

inline void appendRecord(std::vector<uint8_t>& out, std::span<const uint8_t> record) {
  desktop::ByteWriter writer(out);
  const std::span<const uint8_t> body = record.first(record.size() - 64);
  writer.u32(static_cast<uint32_t>(body.size()));
  writer.bytes(body);
}

// For seed writers: writes one seed file.
inline void saveSeed(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// For seed writers: a memory store that keeps every new object in write order.
class RecordingStore : public testing::MemoryObjectStore {
 public:
  void write(const AnnotationObjectRef& ref, std::span<const uint8_t> bytes) override {
    MemoryObjectStore::write(ref, bytes);
    written.emplace_back(ref, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  std::vector<std::pair<AnnotationObjectRef, std::vector<uint8_t>>> written;
};

// Every object the store recorded, `start` first.
inline std::vector<uint8_t> graphFrom(const RecordingStore& store, const AnnotationObjectRef& start) {
  std::vector<uint8_t> out;
  for (const auto& [ref, bytes] : store.written) {
    if (ref == start) appendRecord(out, bytes);
  }
  for (const auto& [ref, bytes] : store.written) {
    if (!(ref == start)) appendRecord(out, bytes);
  }
  return out;
}

}  // namespace quillary::drawing::fuzzing
