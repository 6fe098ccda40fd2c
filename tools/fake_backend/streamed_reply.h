#pragma once

#include <atomic>

#include "fake_backend/http_types.h"
#include "fake_backend/scripted_failure.h"

namespace httplib {
struct Response;
}

namespace talvo::fake_backend {

// Writes `reply` as the script's byte plan says: chunked, with a given Content-Length,
// stalled or dropped after some body bytes. A stall lasts until the client goes away,
// `stopping` is set, or 30 s pass.
void writeStreamedReply(const Reply& reply, const ScriptedFailure& script,
                        httplib::Response& out, const std::atomic<bool>& stopping);

// Holds the calling worker as a stall does, for a reply withheld before its headers.
void stallUntilStopped(const std::atomic<bool>& stopping);

}  // namespace talvo::fake_backend
