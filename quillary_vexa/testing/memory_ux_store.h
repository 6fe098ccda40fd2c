#pragma once

#include "model/ux_store.h"
#include "utils/clock.h"

#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillary_vexa::testing {

// The reader screens' preference store as a test double: one account's text in memory, kept to
// the store's contract (size limit, object check, account check before and after the wait,
// failed saves), with delays on the given timers and scripted failures.
class MemoryQuillaryUxStore final : public QuillaryUxStore {
 public:
  explicit MemoryQuillaryUxStore(talvo::TimerFactory& timers);

  // The text as the shared preferences hold it; none when nothing is stored.
  void setStoredText(std::optional<std::string> text) { text_ = std::move(text); }
  const std::optional<std::string>& storedText() const { return text_; }

  // False once the signed-in account is no longer the one the store was made for.
  void setAccountValid(bool valid) { accountValid_ = valid; }
  // Each read and each write waits this long on the timers before it answers.
  void setReadDelay(std::chrono::milliseconds delay) { readDelay_ = delay; }
  void setWriteDelay(std::chrono::milliseconds delay) { writeDelay_ = delay; }
  // The next read fails with this error once its delay has passed.
  void failNextRead(std::exception_ptr error) { nextReadError_ = std::move(error); }
  // The write with this number (1 for the first) reports a failed save.
  void failWriteAttempt(int attempt) { failingWrites_.insert(attempt); }
  // Every write reports a failed save while set.
  void setRefuseWrites(bool refuse) { refuseWrites_ = refuse; }

  int readCount() const { return reads_; }
  int writeAttempts() const { return writeAttempts_; }
  // The text of every write that was saved, in order.
  const std::vector<std::string>& savedTexts() const { return saved_; }

  QCoro::Task<std::optional<talvo::Json>> read() override;
  QCoro::Task<void> write(talvo::Json document) override;

 private:
  talvo::TimerFactory& timers_;
  std::optional<std::string> text_;
  bool accountValid_ = true;
  std::chrono::milliseconds readDelay_{0};
  std::chrono::milliseconds writeDelay_{0};
  std::exception_ptr nextReadError_;
  std::set<int> failingWrites_;
  bool refuseWrites_ = false;
  int reads_ = 0;
  int writeAttempts_ = 0;
  std::vector<std::string> saved_;
};

}  // namespace quillary_vexa::testing
