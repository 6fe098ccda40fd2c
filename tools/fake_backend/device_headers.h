#pragma once

#include <optional>
#include <string>

#include "fake_backend/http_types.h"

namespace talvo::fake_backend {

// The app sends "Device-Id", "Device-Model", "Device-Version", "Type" and "Device-Token"
// once its device identity is loaded, and none of them before. Requests that send some
// but not a consistent set are refused with 400.
std::optional<Reply> checkDeviceHeaders(const Request& request);

// Lower-case hex SHA-256 of the trimmed device id: what "Device-Token" must be.
std::string deviceTokenFor(const std::string& deviceId);

}  // namespace talvo::fake_backend
