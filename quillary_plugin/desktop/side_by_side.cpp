/*
 * Spreads indexed calls over the caller's thread and helper threads, which all draw from one
 * shared atomic counter.
 */
#include "desktop/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace quillary::desktop {

void runSideBySide(size_t count, size_t threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  const auto take = [&] {
    // fetch_add gives each index to one thread; a thread stops at its first index not below count.
    for (size_t k; (k = next.fetch_add(1)) < count;) work(k);
  };
  std::vector<std::thread> helpers;
  // Starts at 1 because the caller counts as a thread.
  for (size_t t = 1; t < std::min(count, threads); ++t) {
    try {
      helpers.emplace_back(take);
    } catch (const std::system_error&) {
      break;  // fewer helpers: this thread takes the rest
    }
  }
  take();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace quillary::desktop
