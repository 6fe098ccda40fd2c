/*
 * Adapts a controller's object session to the storage interface that the sync coordinator works
 * on. Journal and object calls are forwarded unchanged, and the adapter keeps no state beyond its
 * shared hold on the session.
 */
#include "segmented_sync_coordinator/controller_object_storage.h"

#include "controller/controller_objects.h"
#include "utils/exceptions.h"

namespace quillary_vexa {

namespace {

class ControllerObjectStorage final : public QuillarySegmentedStorage {
 public:
  explicit ControllerObjectStorage(std::shared_ptr<QuillaryControllerObjects> objects)
      : objects_(std::move(objects)) {}

  QCoro::Task<std::optional<QByteArray>> readJournal() override { return objects_->readJournal(); }
  QCoro::Task<void> writeJournal(QByteArray bytes) override {
    return objects_->writeJournal(std::move(bytes));
  }
  QCoro::Task<QByteArray> readObject(QuillaryObjectRef reference) override {
    return objects_->readObject(std::move(reference));
  }

 private:
  std::shared_ptr<QuillaryControllerObjects> objects_;
};

}  // namespace

std::shared_ptr<QuillarySegmentedStorage> quillarySegmentedStorage(
    std::shared_ptr<QuillaryControllerObjects> objects) {
  // Refused here because the adapter's methods dereference the session without a check, so a null
  // one would otherwise fail only at the first read or write.
  if (!objects) throw talvo::ArgumentError(QStringLiteral("Object sync needs a storage session"));
  return std::make_shared<ControllerObjectStorage>(std::move(objects));
}

}  // namespace quillary_vexa
