#include "controller/controller_objects.h"

#include "controller/codec_values.h"
#include "controller/controller.h"
#include "utils/exceptions.h"

#include <utility>

namespace quillary_vexa {

QuillaryControllerObjects::QuillaryControllerObjects(const QuillaryController& controller,
                                                     int64_t storageGeneration, QString memberId,
                                                     QString documentId, QString recoveryBranch,
                                                     QString token, QString scope)
    : session_(controller.session()),
      storageGeneration_(storageGeneration),
      memberId_(std::move(memberId)),
      documentId_(std::move(documentId)),
      recoveryBranch_(std::move(recoveryBranch)),
      token_(std::move(token)),
      scope_(std::move(scope)) {}

bool QuillaryControllerObjects::isRetired() const {
  const auto session = session_.lock();
  return !session || session->disposed || session->storageGeneration != storageGeneration_;
}

vexa::EncodableMap QuillaryControllerObjects::opening(const QuillaryController& controller,
                                                      const QString& memberId,
                                                      const QString& documentId,
                                                      const QString& recoveryBranch) const {
  if (controller.isDisposed() || isRetired()) {
    throw talvo::StateError(QStringLiteral("Annotation native storage session is retired"));
  }
  if (session_.lock() != controller.session() || memberId != memberId_ ||
      documentId != documentId_ || recoveryBranch != recoveryBranch_) {
    throw talvo::ArgumentError(QStringLiteral("Annotation storage belongs to another editor identity"));
  }
  return codecMap({{"token", codecString(token_)}, {"scope", codecString(scope_)}});
}

}  // namespace quillary_vexa
