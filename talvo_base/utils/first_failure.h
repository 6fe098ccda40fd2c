#pragma once

#include "utils/shared_task.h"

#include <vector>

namespace talvo {

// Completes once every task has completed, or fails with the first error as soon as any task
// fails, without waiting for the others (QCoro's whenAll waits for all of them). Tasks still
// running when it fails go on; their later results are dropped.
SharedTask<void> whenAllOrFirstFailure(std::vector<SharedTask<void>> tasks);

}  // namespace talvo
