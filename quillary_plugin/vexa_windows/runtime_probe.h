#pragma once

#include <cstdint>
#include <string_view>

namespace quillary::vexa_windows {

// A one-page PDF of 16 by 16 points filled with pure red, without resources.
extern const std::string_view kRuntimeProbePdf;

// Proves that the engine can open and render PDFs by opening and rendering the probe document
// through the document code. Succeeds at most once per process; a failure (the runtime missing,
// a wrong page count or pixel) rethrows what the probe threw and runs the probe again next time,
// so a runtime that is put in place later is found. Platform thread.
void verifyRuntimeOnce();

// How often the probe itself has run in this process.
uint64_t runtimeProbeRuns();

}  // namespace quillary::vexa_windows
