#pragma once

#include "vexa/ui/ui_timers.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace vexa::ui::testing {

// Virtual time for the UI runtime's timers: nothing fires until advance() moves time past it,
// then timers fire in due order (ties in creation order).
class ManualUiTimers final : public UiTimerFactory {
 public:
  ManualUiTimers();
  ~ManualUiTimers() override;

  std::unique_ptr<UiTimer> singleShot(std::chrono::milliseconds delay,
                                      std::function<void()> callback) override;

  void advance(std::chrono::milliseconds by);
  std::chrono::milliseconds now() const override { return now_; }
  int pendingCount() const;

 private:
  class Handle;
  std::chrono::milliseconds now_{0};
  std::uint64_t nextId_ = 0;
  std::shared_ptr<std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>>> due_;
};

}  // namespace vexa::ui::testing
