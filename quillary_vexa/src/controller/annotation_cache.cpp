/*
 * Builds and tears down annotation caches over asynchronous channel calls. prepare() checks its
 * input, works through the closes still owed, asks the engine for a session and fills the cache
 * with objects, undoing the session if that last step fails. close() hands the real work to
 * runClose(), which reports to all waiting callers through one Closing. The process-wide
 * retained() list links the two: runClose() adds and removes entries, and prepare() drains them
 * before it creates anything.
 */
#include "controller/annotation_cache.h"

#include "controller/codec_values.h"
#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "controller/native_command.h"
#include "model/color_values.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"
#include "vexa/app_channel.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quillary_vexa {
namespace {

constexpr qsizetype kMinSourceBytes = 5;
constexpr qsizetype kMaxSourceBytes = 536870912;

using V = vexa::EncodableValue;

// Shared by the whole process: caches whose close failed, closed again before the next cache.
std::vector<std::shared_ptr<QuillaryAnnotationCache>>& retained() {
  static std::vector<std::shared_ptr<QuillaryAnnotationCache>> caches;
  return caches;
}

void retain(const std::shared_ptr<QuillaryAnnotationCache>& cache) {
  // A cache whose close fails repeatedly is listed once, so prepare() does not close it twice in
  // one pass.
  auto& caches = retained();
  if (std::find(caches.begin(), caches.end(), cache) == caches.end()) caches.push_back(cache);
}

void forget(const std::shared_ptr<QuillaryAnnotationCache>& cache) {
  auto& caches = retained();
  caches.erase(std::remove(caches.begin(), caches.end(), cache), caches.end());
}

std::shared_ptr<vexa::AppMethodChannel> cacheChannel(vexa::AppMessenger* messenger) {
  return std::make_shared<vexa::AppMethodChannel>(messenger, QuillaryAnnotationCache::kChannel,
                                                  &vexa::appMethodCodec());
}

}  // namespace

// One close attempt. Its completer is shared by the callers that arrive while closing_ points to
// it.
struct QuillaryAnnotationCache::Closing {
  talvo::Completer<void> completer;
};

QuillaryAnnotationCache::QuillaryAnnotationCache(Made, vexa::AppMessenger* messenger, int64_t id)
    : channel_(cacheChannel(messenger)),
      id_(id),
      controller_(std::make_unique<QuillaryController>(messenger, id)) {}

// Defined here, where QuillaryController is a complete type, as the unique_ptr needs. Destruction
// sends nothing to the engine; only close() releases the session.
QuillaryAnnotationCache::~QuillaryAnnotationCache() = default;

std::size_t QuillaryAnnotationCache::retainedClosures() { return retained().size(); }

void QuillaryAnnotationCache::setObjects(std::shared_ptr<QuillaryControllerObjects> objects) {
  if (objects_) throw talvo::StateError(QStringLiteral("Annotation cache objects are already set"));
  objects_ = std::move(objects);
}

QCoro::Task<std::shared_ptr<QuillaryAnnotationCache>> QuillaryAnnotationCache::prepare(
    vexa::AppMessenger* messenger, QByteArray bytes, QString documentId, QString memberId,
    std::optional<QString> recoveryBranch, QuillaryObjectScope scope) {
  scope.validate();
  // Both limits are inclusive: 5 bytes pass and 4 do not, and the upper limit is 512 MiB.
  if (bytes.size() < kMinSourceBytes || bytes.size() > kMaxSourceBytes) {
    throw talvo::ArgumentError(QStringLiteral("Invalid annotation cache source"));
  }
  const QString applicationId = quillaryDesktopApplicationId();
  if (applicationId.contains(QChar(0))) {
    throw talvo::ArgumentError(QStringLiteral("Windows requires a stable desktopApplicationId"));
  }
  // Iterate over a copy: a successful close() erases its cache from retained(), which would
  // invalidate the iterators of this loop.
  const std::vector<std::shared_ptr<QuillaryAnnotationCache>> pending = retained();
  for (const auto& cache : pending) {
    QCoro::Task<void> closed = cache->close();
    co_await std::move(closed);
  }

  const auto channel = cacheChannel(messenger);
  const std::string create = "create";
  const V identity(codecMap({{"applicationId", codecString(applicationId)}}));
  V reply = co_await invokeNative(channel, create, identity);
  // A null reply and an id of 0 or more are both refused; -1 is accepted.
  const auto id = reply.IsNull() ? std::nullopt : codecInteger(reply);
  if (!id || *id >= 0) {
    throw talvo::FormatException(QStringLiteral("Invalid native annotation cache identity"));
  }
  auto cache = std::make_shared<QuillaryAnnotationCache>(Made{}, messenger, *id);

  // The failure is carried out of the handler because co_await is not allowed inside a catch
  // block, and the cleanup has to await close().
  std::exception_ptr failure;
  try {
    QCoro::Task<std::shared_ptr<QuillaryControllerObjects>> preparing =
        QuillaryControllerObjectPreparation::prepareAnnotationObjects(
            *cache->controller_, bytes, documentId, memberId, scope, recoveryBranch);
    std::shared_ptr<QuillaryControllerObjects> objects = co_await std::move(preparing);
    cache->setObjects(std::move(objects));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      QCoro::Task<void> closed = cache->close();
      co_await std::move(closed);
    } catch (...) {
      // The preparation's own failure is the one the caller needs; a failed close stays
      // retained and is tried again before the next cache.
    }
    std::rethrow_exception(failure);
  }
  co_return cache;
}

QCoro::Task<void> QuillaryAnnotationCache::close() {
  // After a success closing_ stays set, so later calls get the finished result without asking the
  // engine again.
  if (closing_) return closing_->completer.future().toTask();
  const auto closing = std::make_shared<Closing>();
  closing_ = closing;
  // Runs to its end on its own; a failure clears closing_ so the next call starts again.
  talvo::SharedTask<void> running(runClose(shared_from_this(), closing));
  return closing->completer.future().toTask();
}

// Static, with the cache passed as a shared pointer, so that the cache outlives the awaits even
// when its last other owner lets go.
QCoro::Task<void> QuillaryAnnotationCache::runClose(std::shared_ptr<QuillaryAnnotationCache> self,
                                                    std::shared_ptr<Closing> closing) {
  std::exception_ptr failure;
  try {
    // The order matters for a retry: dispose() comes last because a disposed controller refuses
    // commands, so a repeated attempt could not send "close" again.
    QCoro::Task<void> closed = self->controller_->close();
    co_await std::move(closed);
    const auto channel = self->channel_;
    const std::string release = "release";
    const V argument(codecMap({{"id", V(self->id_)}}));
    co_await invokeNative(channel, release, argument);
    self->controller_->dispose();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    retain(self);
    // Cleared before the completer fails, so a caller that reacts by calling close() starts a new
    // attempt instead of joining this one.
    if (self->closing_ == closing) self->closing_.reset();
    closing->completer.completeError(failure);
    co_return;
  }
  forget(self);
  closing->completer.complete();
}

}  // namespace quillary_vexa
