#pragma once

#include "vexa/encodable_value.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace quillary_vexa {

class QuillaryController;
struct QuillaryControllerSession;

// The engine's annotation sync journal: its bytes and digest, each possibly absent.
struct QuillarySyncJournal {
  std::optional<QByteArray> bytes;
  std::optional<QString> digest;
};

// A prepared annotation-object store, bound to the controller, member, document and recovery
// branch it was prepared for and to the storage generation recorded when preparation began.
class QuillaryControllerObjects {
 public:
  QuillaryControllerObjects(const QuillaryController& controller, int64_t storageGeneration,
                            QString memberId, QString documentId, QString recoveryBranch,
                            QString token, QString scope);

  // The "annotationObjects" argument of "open": {"token", "scope"}. Throws talvo::StateError
  // "Annotation native storage session is retired" when the controller is disposed or its
  // generation moved on, talvo::ArgumentError "Annotation storage belongs to another editor
  // identity" for another controller, member, document or branch.
  vexa::EncodableMap opening(const QuillaryController& controller, const QString& memberId,
                             const QString& documentId, const QString& recoveryBranch) const;
  // A store whose recorded generation is no longer the controller's.
  bool isRetired() const;

 private:
  std::weak_ptr<const QuillaryControllerSession> session_;
  int64_t storageGeneration_;
  QString memberId_;
  QString documentId_;
  QString recoveryBranch_;
  QString token_;
  QString scope_;
};

}  // namespace quillary_vexa
