/*
 * Captures the calling thread's stack and turns it into JSON for monitoring events. current()
 * collects raw addresses and looks up symbol and module for each; toJson() writes what was found.
 */
#include "monitoring/stack_trace.h"
#include "utils/json.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <array>
#include <cstdlib>

namespace talvo {
namespace {

// A deeper stack is cut at its outermost end, since the innermost frames are filled in first.
constexpr int kMaxFrames = 64;

// Plain C names such as "main" fail to demangle and are returned as they are.
QString demangle(const char* symbol) {
  if (symbol == nullptr) return {};
  int status = 0;
  char* readable = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  QString name = QString::fromUtf8(status == 0 && readable != nullptr ? readable : symbol);
  // The demangler allocates its result with malloc, so it is released with free, which accepts
  // null.
  std::free(readable);
  return name;
}

}  // namespace

StackTrace StackTrace::current(int skip) {
  std::array<void*, kMaxFrames> addresses{};
  const int count = ::backtrace(addresses.data(), kMaxFrames);
  // Index 0 is this function. With 10 addresses and a skip of 2, indices 9 down to 3 remain, seven
  // frames; too large a skip leaves none.
  StackTrace trace;
  // backtrace lists the innermost frame first; events list the outermost first.
  for (int i = count - 1; i >= 1 + skip; --i) {
    StackFrame frame;
    frame.instructionAddress = reinterpret_cast<quintptr>(addresses[i]);
    Dl_info info{};
    // Without a match the frame is still kept, with its address alone.
    if (::dladdr(addresses[i], &info) != 0) {
      frame.function = demangle(info.dli_sname);
      frame.absPath = QString::fromUtf8(info.dli_fname != nullptr ? info.dli_fname : "");
    }
    trace.frames.push_back(std::move(frame));
  }
  return trace;
}

Json StackTrace::toJson() const {
  Json list = Json::array();
  for (const StackFrame& frame : frames) {
    Json entry = Json::object();
    if (!frame.function.isEmpty()) entry["function"] = frame.function.toStdString();
    if (!frame.absPath.isEmpty()) entry["abs_path"] = frame.absPath.toStdString();
    entry["instruction_addr"] = "0x" + QString::number(frame.instructionAddress, 16).toStdString();
    list.push_back(std::move(entry));
  }
  return Json{{"frames", std::move(list)}};
}

}  // namespace talvo
