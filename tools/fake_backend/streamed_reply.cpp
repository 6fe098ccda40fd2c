#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "fake_backend/streamed_reply.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace talvo::fake_backend {
namespace {

using namespace std::chrono_literals;

constexpr auto kLongestStall = 30s;

template <typename Alive>
void hold(const std::atomic<bool>& stopping, Alive alive) {
  const auto end = std::chrono::steady_clock::now() + kLongestStall;
  while (!stopping && alive() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
}

struct Plan {
  std::string body;
  std::optional<size_t> cutAt;  // where the body stops
  bool stall = false;           // hold the connection open at the cut
  std::optional<int64_t> bytesPerSecond;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // The most bytes the body may carry by now (a link of the given speed), after a wait of at
  // most 50 ms for more.
  size_t allowedNow() {
    if (!bytesPerSecond) return body.size();
    const auto allowed = [&] {
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
      return size_t(elapsed.count() * *bytesPerSecond / 1000000);
    };
    for (int i = 0; i < 5 && allowed() == 0; ++i) std::this_thread::sleep_for(10ms);
    return allowed();
  }
};

Plan planOf(const Reply& reply, const ScriptedFailure& script) {
  Plan plan{reply.body, std::nullopt, false, script.bytesPerSecond};
  if (script.stallAfterBytes) {
    plan.cutAt = size_t(*script.stallAfterBytes);
    plan.stall = true;
  } else if (script.dropAfterBytes) {
    plan.cutAt = size_t(*script.dropAfterBytes);
  }
  return plan;
}

}  // namespace

void stallUntilStopped(const std::atomic<bool>& stopping) {
  hold(stopping, [] { return true; });
}

void writeStreamedReply(const Reply& reply, const ScriptedFailure& script,
                        httplib::Response& out, const std::atomic<bool>& stopping) {
  out.status = reply.status;
  for (const auto& h : reply.headers) out.set_header(h.name, h.value);
  const std::atomic<bool>* stop = &stopping;
  if (script.endless) {
    // Filler at full speed until the client hangs up, the server stops or the longest stall
    // has passed: a client must cap what it takes, not wait for an end.
    const auto end = std::chrono::steady_clock::now() + kLongestStall;
    auto filler = std::make_shared<std::string>(16 * 1024, ' ');
    out.set_chunked_content_provider(reply.contentType,
                                     [filler, stop, end](size_t, httplib::DataSink& sink) {
                                       if (*stop || std::chrono::steady_clock::now() > end)
                                         return false;
                                       return sink.write(filler->data(), filler->size());
                                     });
    return;
  }
  auto plan = std::make_shared<Plan>(planOf(reply, script));
  // Sends from `offset` in pieces, so that a client sees several chunks.
  auto provide = [plan, stop](size_t offset, httplib::DataSink& sink) {
    const size_t end = std::min(plan->body.size(), plan->cutAt.value_or(plan->body.size()));
    if (offset < end) {
      size_t piece = std::min<size_t>(end - offset, 16 * 1024);
      if (plan->bytesPerSecond) {
        const size_t allowed = plan->allowedNow();
        if (allowed <= offset) return sink.is_writable();  // asked again shortly
        piece = std::min(piece, allowed - offset);
      }
      return sink.write(plan->body.data() + offset, piece);
    }
    if (plan->cutAt && plan->stall) hold(*stop, [&sink] { return sink.is_writable(); });
    if (plan->cutAt) return false;  // closes the connection mid-body
    if (sink.done) sink.done();
    return true;
  };
  if (script.chunked) {
    // httplib hands over the count of body bytes written so far as the offset.
    out.set_chunked_content_provider(reply.contentType,
                                     [provide](size_t offset, httplib::DataSink& sink) {
                                       return provide(offset, sink);
                                     });
    return;
  }
  const size_t announced =
      script.contentLength ? size_t(*script.contentLength) : plan->body.size();
  if (script.contentLength && announced < plan->body.size()) plan->body.resize(announced);
  // A body shorter than announced ends with the connection closed under the client.
  if (announced > plan->body.size() && !plan->cutAt) plan->cutAt = plan->body.size();
  out.set_content_provider(announced, reply.contentType,
                           [provide](size_t offset, size_t, httplib::DataSink& sink) {
                             return provide(offset, sink);
                           });
}

}  // namespace talvo::fake_backend
