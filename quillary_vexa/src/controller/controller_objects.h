#pragma once

#include "controller/object_checkpoint.h"
#include "vexa/encodable_value.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vexa {
class AppMethodChannel;
}

namespace quillary_vexa {

class QuillaryController;
struct QuillaryControllerSession;

// The text this program identifies itself with to the engine: sent as "applicationId" by the
// reader view's editor creation and by the annotation cache (the build setting TALVO_APP_ID).
QString quillaryDesktopApplicationId();

// The engine's annotation sync journal: its bytes and digest, each possibly absent.
struct QuillarySyncJournal {
  std::optional<QByteArray> bytes;
  std::optional<QString> digest;
};

// Where whole-archive sync keeps its journal. Writes are compare-and-swap on the digest the
// last read or write saw, so a storage must be read before it is written.
class QuillarySyncStorage {
 public:
  virtual ~QuillarySyncStorage() = default;
  // The journal's bytes, or nothing when there is none.
  virtual QCoro::Task<std::optional<QByteArray>> read() = 0;
  virtual QCoro::Task<void> write(QByteArray bytes) = 0;
};

// Over the controller's own sync journal (an editor without an object store).
class QuillaryControllerSyncStorage final : public QuillarySyncStorage {
 public:
  explicit QuillaryControllerSyncStorage(const QuillaryController& controller);
  QCoro::Task<std::optional<QByteArray>> read() override;
  // Before any read: talvo::StateError "Read sync history before writing".
  QCoro::Task<void> write(QByteArray bytes) override;

 private:
  std::weak_ptr<const QuillaryControllerSession> session_;
  std::optional<QString> digest_;
  bool read_ = false;
};

// One prepared object-store session of one engine editor, bound to the controller's storage
// generation at preparation: the next preparation, a "close" or dispose retires it, and every
// operation of a retired session fails with talvo::StateError "Annotation native storage
// session is retired". Every command carries the session's token and scope, goes on the raw
// editor channel (never through the view's hook, never taken as a state), refuses bad input
// before anything is sent and checks the reply before it is used. Immutable; made only by
// QuillaryControllerObjectPreparation.
class QuillaryControllerObjects : public std::enable_shared_from_this<QuillaryControllerObjects> {
  struct Made {};

 public:
  struct Fields {
    int64_t generation = 0;
    QString token;
    QuillaryObjectScope scope;
    std::optional<QuillaryObjectRef> root;
    bool hasLegacyRecovery = false;
    QString memberId;
    QString documentId;
    std::optional<QString> recoveryBranch;
  };
  QuillaryControllerObjects(Made, const QuillaryController& controller, Fields fields);

  int64_t generation() const { return fields_.generation; }
  const QString& token() const { return fields_.token; }
  const QuillaryObjectScope& scope() const { return fields_.scope; }
  // The engine's local root for the document when the session was prepared.
  const std::optional<QuillaryObjectRef>& root() const { return fields_.root; }
  bool hasLegacyRecovery() const { return fields_.hasLegacyRecovery; }
  const QString& memberId() const { return fields_.memberId; }
  const QString& documentId() const { return fields_.documentId; }
  const std::optional<QString>& recoveryBranch() const { return fields_.recoveryBranch; }
  bool isRetired() const;

  QCoro::Task<void> validateCheckpoint(QuillaryObjectRef root) const;
  // The object is checked against its reference and the scope before the engine sees it.
  QCoro::Task<void> importVerified(QuillaryObjectRef reference, QByteArray bytes) const;
  QCoro::Task<bool> containsVerified(QuillaryObjectRef reference) const;
  QCoro::Task<void> pinCheckpoint(QuillaryObjectRef root) const;
  // The stored object, checked against its reference and the scope.
  QCoro::Task<QByteArray> readObject(QuillaryObjectRef reference) const;
  // The object-sync journal (1..8,192 bytes), or nothing when there is none.
  QCoro::Task<std::optional<QByteArray>> readJournal() const;
  QCoro::Task<void> writeJournal(QByteArray bytes) const;
  // Both answer the root the engine now retains.
  QCoro::Task<QuillaryObjectRef> retainRecoveriesFrom(QuillaryObjectRef root) const;
  QCoro::Task<QuillaryObjectRef> retainLegacyRecovery(QByteArray archive) const;
  // A new, unread storage over the whole-archive journal the engine keeps beside this store.
  std::shared_ptr<QuillarySyncStorage> legacySyncStorage() const;

  // The "annotationObjects" argument of "open": {"token", "scope"}. The session must be live
  // and prepared for exactly this controller, member, document and branch (empty: none), else
  // talvo::ArgumentError "Annotation storage belongs to another editor identity".
  vexa::EncodableMap opening(const QuillaryController& controller, const QString& memberId,
                             const QString& documentId, const QString& recoveryBranch) const;

  // Sends `method` with token, scope and `arguments` and answers the raw reply; the session
  // is checked before sending and again after the reply.
  QCoro::Task<vexa::EncodableValue> request(std::string method,
                                            vexa::EncodableMap arguments = {}) const;

 private:
  friend struct QuillaryControllerObjectPreparation;
  void active() const;
  // A command whose one further argument is {"reference": the reference's JSON}. Not a
  // coroutine: the caller awaits the task it answers.
  QCoro::Task<vexa::EncodableValue> referenceRequest(std::string method, QuillaryObjectRef reference) const;

  std::weak_ptr<const QuillaryControllerSession> session_;
  std::shared_ptr<vexa::AppMethodChannel> channel_;
  Fields fields_;
};

// Object-store operations on a controller.
struct QuillaryControllerObjectPreparation {
  // Prepares the editor's object store. Refuses a disposed controller, a bad scope and bad
  // input before the storage generation moves; a reply that arrives after the generation
  // moved on is refused ("Annotation storage preparation was retired"), a bad reply is
  // talvo::FormatException "Invalid native annotation storage session".
  static QCoro::Task<std::shared_ptr<QuillaryControllerObjects>> prepareAnnotationObjects(
      QuillaryController& controller, QByteArray bytes, QString documentId, QString memberId,
      QuillaryObjectScope scope, std::optional<QString> recoveryBranch = std::nullopt);

  // Opens the editor read-only on one stored root; `objects` must have been prepared for the
  // preview id of that root on this controller.
  static QCoro::Task<void> openObjectPreview(QuillaryController& controller, QByteArray bytes,
                                             QString documentId, QString memberId,
                                             std::shared_ptr<QuillaryControllerObjects> objects,
                                             QuillaryObjectRef root, QString watermarkLabel);
};

struct QuillaryObjectPreview {
  // documentId + ":preview:" + the root's SHA-256; talvo::ArgumentError "Invalid object
  // preview identity" for an empty document id or a result past 512 characters.
  static QString documentId(const QString& documentId, const QuillaryObjectRef& root);
};

}  // namespace quillary_vexa
