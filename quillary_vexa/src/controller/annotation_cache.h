#pragma once

#include "controller/object_checkpoint.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vexa {
class AppMessenger;
class AppMethodChannel;
}  // namespace vexa

namespace quillary_vexa {

class QuillaryController;
class QuillaryControllerObjects;

// A headless engine session ("quillary/annotation_cache") with a prepared object store, for
// preparing annotations without a reader view. The engine admits two at a time, so a cache
// must be closed; a close that failed is retried by the next close and before the next
// cache is created.
class QuillaryAnnotationCache : public std::enable_shared_from_this<QuillaryAnnotationCache> {
  struct Made {};

 public:
  static constexpr const char* kChannel = "quillary/annotation_cache";

  // Checks the scope and source ("Invalid annotation cache source"), closes again every cache
  // whose close failed (the first failure ends the preparation), creates the headless session
  // ("Invalid native annotation cache identity" unless the engine answers a negative id) and
  // prepares its object store; a failed preparation closes the new session again.
  static QCoro::Task<std::shared_ptr<QuillaryAnnotationCache>> prepare(
      vexa::AppMessenger* messenger, QByteArray bytes, QString documentId, QString memberId,
      std::optional<QString> recoveryBranch, QuillaryObjectScope scope);

  QuillaryAnnotationCache(Made, vexa::AppMessenger* messenger, int64_t id);
  ~QuillaryAnnotationCache();

  int64_t id() const { return id_; }
  QuillaryController& controller() const { return *controller_; }
  std::shared_ptr<QuillaryControllerObjects> objects() const { return objects_; }

  // "close" on the session's editor, "release" of the session, then the controller is
  // disposed. Concurrent and later calls share one close; after a failure the next call
  // starts a new attempt.
  QCoro::Task<void> close();

  // Caches whose close failed and that wait for another attempt (tests).
  static std::size_t retainedClosures();

 private:
  struct Closing;
  void setObjects(std::shared_ptr<QuillaryControllerObjects> objects);
  static QCoro::Task<void> runClose(std::shared_ptr<QuillaryAnnotationCache> self,
                                    std::shared_ptr<Closing> closing);

  std::shared_ptr<vexa::AppMethodChannel> channel_;
  int64_t id_;
  std::unique_ptr<QuillaryController> controller_;
  std::shared_ptr<QuillaryControllerObjects> objects_;
  std::shared_ptr<Closing> closing_;
};

}  // namespace quillary_vexa
