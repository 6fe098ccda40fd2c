// The head record decoder on arbitrary bytes: whatever decodes must encode back byte for byte,
// and a store whose head location holds the bytes must open or refuse with an engine error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "desktop/sealing.h"
#include "document/recovery_annotation_store.h"

namespace {

using quillary::desktop::RecoveryBackend;

// One payload per location name, as the sealed store would hand back after unsealing.
struct Locations {
  std::map<std::string, std::vector<uint8_t>> payloads;
};

class Location : public RecoveryBackend {
 public:
  Location(Locations* all, std::string name) : all_(all), name_(std::move(name)) {}
  std::optional<std::vector<uint8_t>> read(uint32_t purpose) override {
    return read(purpose, SIZE_MAX);
  }
  std::optional<std::vector<uint8_t>> read(uint32_t purpose, size_t limit) override {
    if (purpose != quillary::desktop::kRecoveryAnnotations) return std::nullopt;
    const auto found = all_->payloads.find(name_);
    if (found == all_->payloads.end()) return std::nullopt;
    if (found->second.size() > limit) throw quillary::Error("Private recovery exceeds payload budget");
    return found->second;
  }
  void write(uint32_t, std::span<const uint8_t>, const std::optional<std::string>&) override {
    throw quillary::Error("Private recovery changed; refresh the session");
  }

 private:
  Locations* all_;
  std::string name_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  try {
    const quillary::drawing::AnnotationObjectRef ref = quillary::desktop::decodeProtectedHead(input);
    const std::vector<uint8_t> again = quillary::desktop::encodeProtectedHead(ref);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  } catch (const quillary::Error&) {
  }
  const quillary::drawing::AnnotationObjectScope scope{std::string(64, 'a'), std::string(64, 'b'),
                                                       std::string(64, 'c')};
  Locations locations;
  locations.payloads[quillary::desktop::protectedObjectStoreId("fuzz", scope) + ":head"] =
      std::vector<uint8_t>(input.begin(), input.end());
  try {
    quillary::desktop::RecoveryAnnotationStore store(
        [&locations](const std::string& name) { return std::make_unique<Location>(&locations, name); },
        "fuzz", scope);
    // An opened store has no root: nothing else is stored.
    if (store.root()) std::abort();
  } catch (const quillary::Error&) {
  }
  return 0;
}
