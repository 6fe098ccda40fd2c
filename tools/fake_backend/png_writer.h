#pragma once

#include <cstdint>
#include <string>

namespace talvo::fake_backend {

// A small RGB PNG for a cover or a logo: a colour field with a light band, derived from
// `seed` so that every name gets its own, always the same.
std::string makeCoverPng(const std::string& seed, uint32_t width = 96, uint32_t height = 128);

}  // namespace talvo::fake_backend
