#include "vexa_windows/job_budget.h"

#include "desktop/error.h"

namespace quillary::vexa_windows {

std::shared_ptr<SourceTicket> SourceTicket::acquire(const std::shared_ptr<JobBudget>& budget,
                                                    uint64_t bytes) {
  // Made empty before the lock, so that nothing can fail between counting the bytes and the
  // ticket that gives them back; a refused ticket dies after the lock, holding nothing.
  std::shared_ptr<SourceTicket> ticket(new SourceTicket(budget));
  std::lock_guard<std::mutex> lock(budget->mutex);
  if (bytes > kMaxSourceBytes || budget->openSourceBytes > kMaxOpenSourceBytes - bytes) {
    throw Error("Quillary open-source capacity exceeded");
  }
  budget->openSourceBytes += bytes;
  ticket->bytes_ = bytes;
  return ticket;
}

SourceTicket::~SourceTicket() {
  // A lock failure here ends the process (the destructor is noexcept): a total that can no
  // longer be trusted would refuse or admit sources wrongly for the rest of the run.
  std::lock_guard<std::mutex> lock(budget_->mutex);
  budget_->openSourceBytes -= bytes_;
}

}  // namespace quillary::vexa_windows
