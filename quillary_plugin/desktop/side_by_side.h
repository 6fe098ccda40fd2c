#pragma once

#include <cstddef>
#include <functional>

namespace quillary::desktop {

// Calls `work` once for each index below `count`, on up to `threads` threads of which the
// caller's is one (fewer when no more can be started), and returns when every call has.
// `work` must not throw.
void runSideBySide(size_t count, size_t threads, const std::function<void(size_t)>& work);

}  // namespace quillary::desktop
