#pragma once

#include "utils/json_fwd.h"

#include <QString>

#include <vector>

namespace talvo {

struct StackFrame {
  QString function;  // demangled where the symbol is known
  QString absPath;   // the module (program or library) holding the frame
  quintptr instructionAddress = 0;
};

// A native stack, oldest caller first, as monitoring events carry it.
struct StackTrace {
  std::vector<StackFrame> frames;

  // The calling thread's stack, without this function and the `skip` frames above it.
  static StackTrace current(int skip = 0);
  // {"frames": [{"function", "abs_path", "instruction_addr"}, ...]}
  Json toJson() const;
};

}  // namespace talvo
