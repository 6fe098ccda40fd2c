#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vexa/encodable_value.h"
#include "vexa_windows/job_budget.h"

namespace quillary::vexa_windows {

inline constexpr uint64_t kMaxCommandsInFlight = 64;
inline constexpr uint64_t kMaxReservedBytes = 603979776;  // 576 MiB

// One admitted call's share of the job budget: one call in flight and the bytes it reserved,
// given back when the last reference goes, on whatever thread that is.
class Ticket {
 public:
  // Throws "Quillary command capacity exceeded; retry" when 64 calls are in flight or the
  // price does not fit beside what is reserved; the budget is then unchanged.
  static std::shared_ptr<Ticket> admit(const std::shared_ptr<JobBudget>& budget, uint64_t bytes);

  ~Ticket();
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  uint64_t bytes() const { return bytes_; }

 private:
  explicit Ticket(std::shared_ptr<JobBudget> budget) : budget_(std::move(budget)) {}

  std::shared_ptr<JobBudget> budget_;
  uint64_t bytes_ = 0;
  bool counted_ = false;
};

// The bytes a call reserves: its schema cost plus its kind's reserve. Runs the schema and the
// call's admission checks first; their errors are the call's.
uint64_t estimateCommand(const std::string& name, const vexa::EncodableValue& argument);

// The eleven annotation storage operations.
bool isAnnotationStorageCommand(const std::string& name);

}  // namespace quillary::vexa_windows
