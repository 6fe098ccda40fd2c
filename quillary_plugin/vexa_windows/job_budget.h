#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace quillary::vexa_windows {

inline constexpr uint64_t kMaxSourceBytes = 536870912;       // 512 MiB, one open PDF
inline constexpr uint64_t kMaxOpenSourceBytes = 1073741824;  // 1 GiB, all editors together

// The plug-in wide budget that every editor shares: the calls in flight and the bytes they
// hold, and the PDF sources that are open. One mutex guards every counter; tickets give their
// share back on whichever thread lets go of them.
struct JobBudget {
  std::mutex mutex;
  uint64_t commandsInFlight = 0;
  uint64_t reservedBytes = 0;
  uint64_t openSourceBytes = 0;
};

// One open PDF source's share of the budget, returned when the last reference goes.
class SourceTicket {
 public:
  // Throws "Quillary open-source capacity exceeded" when the source alone is above 512 MiB or
  // all open sources together would pass 1 GiB.
  static std::shared_ptr<SourceTicket> acquire(const std::shared_ptr<JobBudget>& budget,
                                               uint64_t bytes);

  ~SourceTicket();
  SourceTicket(const SourceTicket&) = delete;
  SourceTicket& operator=(const SourceTicket&) = delete;

  uint64_t bytes() const { return bytes_; }

 private:
  explicit SourceTicket(std::shared_ptr<JobBudget> budget) : budget_(std::move(budget)) {}

  std::shared_ptr<JobBudget> budget_;
  uint64_t bytes_ = 0;
};

}  // namespace quillary::vexa_windows
