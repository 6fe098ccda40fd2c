#pragma once

#include <cstdint>

// The version stamped into startup records; runner/CMakeLists.txt takes it from the app's build
// settings (one source for both).
namespace talvo::runner {

inline constexpr uint32_t kVersionMajor = TALVO_RUNNER_VERSION_MAJOR;
inline constexpr uint32_t kVersionMinor = TALVO_RUNNER_VERSION_MINOR;
inline constexpr uint32_t kVersionPatch = TALVO_RUNNER_VERSION_PATCH;
inline constexpr uint32_t kBuildNumber = TALVO_RUNNER_BUILD_NUMBER;

}  // namespace talvo::runner
