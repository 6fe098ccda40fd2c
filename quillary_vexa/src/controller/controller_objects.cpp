/*
 * Carries the conversation between an editor's object store and the engine, from preparation
 * through object transfer and journals to opening a read-only preview. A preparation advances the
 * controller's storage generation and gets a token, which later requests send back together with
 * the scope. Those requests check before and after the await that the session and generation still
 * hold, so a newer preparation or a dispose retires older objects. Replies whose content is used
 * are checked for type and size before they are returned. The two digest-based journal storages
 * must be read before they are written, because each write names the digest it expects to replace.
 */
#include "controller/controller_objects.h"

#include "build_settings/build_settings.h"
#include "controller/codec_values.h"
#include "controller/controller.h"
#include "controller/native_command.h"
#include "utils/exceptions.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <utility>

namespace quillary_vexa {
namespace {

constexpr qsizetype kObjectsMinSourceBytes = 5;
// 512 MiB. The bound is inclusive, as are the other maxima below.
constexpr qsizetype kObjectsMaxSourceBytes = 536870912;
constexpr qsizetype kMaxIdentity = 512;
constexpr qsizetype kMaxToken = 128;
constexpr qsizetype kMaxObjectJournal = 8192;
// 16 MiB for a recovery archive, 40 MiB for the legacy journal below, against 8 KiB for the object
// journal.
constexpr qsizetype kMaxLegacyRecovery = 16777216;
constexpr qsizetype kMaxLegacyJournal = 41943040;

using V = vexa::EncodableValue;

// Accepts lowercase hex groups of 8-4-4-4-12 only, so uppercase digits and the empty string are
// refused. Because an empty branch can never be prepared, `opening` can use an empty string to
// mean "no branch".
bool isRecoveryBranch(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("^[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}$"));
  return pattern.match(text).hasMatch();
}

bool validIdentity(const QString& text) {
  return !text.isEmpty() && codeUnits(text) <= kMaxIdentity;
}

QByteArray bytesOf(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

V referenceValue(const QuillaryObjectRef& reference) { return codecFromJson(reference.toJson()); }

talvo::StateError retired() {
  return talvo::StateError(QStringLiteral("Annotation native storage session is retired"));
}

// True when objects prepared at `generation` may no longer be used. The null test comes first
// because callers may pass the result of locking an expired weak pointer; the controller test lets
// a caller that gets false dereference `session->controller`, as long as it does not suspend in
// between.
bool sessionMoved(const std::shared_ptr<const QuillaryControllerSession>& session, int64_t generation) {
  return !session || session->disposed || !session->controller ||
         session->storageGeneration != generation;
}

// The engine's answer to a preparation; anything wrong in it is one format error.
QuillaryControllerObjects::Fields preparedFields(const V& reply, const QuillaryObjectScope& scope) {
  const auto* map = std::get_if<vexa::EncodableMap>(&reply);
  // The texts stay empty here because prepareAnnotationObjects catches the exception and throws
  // one with a single message of its own.
  if (!map) throw talvo::FormatException(QString());
  QuillaryControllerObjects::Fields fields;
  const auto* token = entryOf(*map, "token");
  const auto* text = token ? std::get_if<std::string>(token) : nullptr;
  if (!text) throw talvo::FormatException(QString());
  fields.token = QString::fromStdString(*text);
  if (fields.token.isEmpty() || codeUnits(fields.token) > kMaxToken) throw talvo::FormatException(QString());
  const auto* replyScope = entryOf(*map, "scope");
  // The engine must answer for the scope it was asked about; a token issued for another scope
  // would otherwise be sent with this one in later requests.
  if (!replyScope || !scope.matches(codecToJson(*replyScope))) throw talvo::FormatException(QString());
  const auto* legacy = entryOf(*map, "hasLegacyRecovery");
  const auto* flag = legacy ? std::get_if<bool>(legacy) : nullptr;
  // The flag is mandatory: a missing or non-boolean entry is an error and is not read as false,
  // whereas a missing root is allowed.
  if (!flag) throw talvo::FormatException(QString());
  fields.hasLegacyRecovery = *flag;
  // A missing entry and an explicit null both mean that there is no root yet, and leave
  // `fields.root` empty. A root that is present must pass the root form of validation.
  if (const auto* root = entryOf(*map, "root"); root && !root->IsNull()) {
    QuillaryObjectRef reference = QuillaryObjectRef::fromJson(codecToJson(*root));
    reference.validate(true);
    fields.root = reference;
  }
  // Keeps the caller's scope, already matched against the reply. Generation, identities and
  // recovery branch are filled in by the caller, since the reply is not their source.
  fields.scope = scope;
  return fields;
}

// The root an engine "retain" command answers.
QuillaryObjectRef retainedRoot(const V& reply) {
  if (!std::holds_alternative<vexa::EncodableMap>(reply)) {
    throw talvo::FormatException(QStringLiteral("Invalid retained recovery root"));
  }
  talvo::Json json;
  // Only the conversion to JSON is covered by the try; errors from fromJson and validate below
  // pass through with their own texts.
  try {
    json = codecToJson(reply);
  } catch (const talvo::FormatException&) {
    throw talvo::FormatException(QStringLiteral("Invalid annotation object reference"));
  }
  QuillaryObjectRef root = QuillaryObjectRef::fromJson(json);
  root.validate(true);
  return root;
}

// The whole-archive journal the engine keeps beside an object store.
class PreparedLegacySyncStorage final : public QuillarySyncStorage {
 public:
  // Shares ownership of the objects, so the token and scope remain available for as long as this
  // storage is in use.
  explicit PreparedLegacySyncStorage(std::shared_ptr<const QuillaryControllerObjects> objects)
      : objects_(std::move(objects)) {}

  QCoro::Task<std::optional<QByteArray>> read() override {
    const std::string method = "readLegacySyncJournal";
    vexa::EncodableMap none;
    V reply = co_await objects_->request(method, std::move(none));
    const talvo::FormatException invalid(QStringLiteral("Invalid legacy migration journal"));
    const auto* map = std::get_if<vexa::EncodableMap>(&reply);
    if (!map) throw invalid;
    const auto* bytes = entryOf(*map, "bytes");
    const auto* digest = entryOf(*map, "digest");
    const bool hasBytes = bytes && !bytes->IsNull();
    const bool hasDigest = digest && !digest->IsNull();
    // Bytes and digest come together or not at all. Both absent is a valid answer for "no journal
    // yet": read then returns nullopt, and the first write sends a null expected digest.
    if (hasBytes != hasDigest) throw invalid;
    std::optional<QByteArray> journal;
    std::optional<QString> digestText;
    if (hasBytes) {
      const auto* list = std::get_if<std::vector<uint8_t>>(bytes);
      const auto* text = std::get_if<std::string>(digest);
      if (!list || list->empty() || list->size() > static_cast<std::size_t>(kMaxLegacyJournal) || !text) {
        throw invalid;
      }
      digestText = QString::fromStdString(*text);
      if (!isQuillaryHash(*digestText)) throw invalid;
      journal = bytesOf(*list);
    }
    // Both members are set only after all checks have passed, so a failed read neither unlocks
    // writing nor replaces a digest learned earlier.
    digest_ = digestText;
    read_ = true;
    co_return journal;
  }

  QCoro::Task<void> write(QByteArray bytes) override {
    // Size errors share the exception of a missing read. A journal of 41943040 bytes passes, one
    // byte more is refused before anything is sent.
    if (!read_ || bytes.isEmpty() || bytes.size() > kMaxLegacyJournal) {
      throw talvo::StateError(QStringLiteral("Read the original journal before migration"));
    }
    const std::string method = "writeLegacySyncJournal";
    vexa::EncodableMap arguments = codecMap(
        {{"bytes", codecBytes(bytes)}, {"expectedDigest", digest_ ? codecString(*digest_) : V()}});
    V reply = co_await objects_->request(method, std::move(arguments));
    const auto* text = std::get_if<std::string>(&reply);
    const QString receipt = text ? QString::fromStdString(*text) : QString();
    // A reply that is not a string becomes an empty receipt and goes through the same hash check.
    // When this throws, `digest_` keeps its old value.
    if (!isQuillaryHash(receipt)) throw talvo::FormatException(QStringLiteral("Invalid legacy journal receipt"));
    // Chains the writes: if read gave digest A and the first write answers B, the second write
    // expects B without another read.
    digest_ = receipt;
  }

 private:
  std::shared_ptr<const QuillaryControllerObjects> objects_;
  std::optional<QString> digest_;
  bool read_ = false;
};

}  // namespace

QString quillaryDesktopApplicationId() { return QString::fromUtf8(talvo::build::kAppId); }

// QuillaryControllerSyncStorage

QuillaryControllerSyncStorage::QuillaryControllerSyncStorage(const QuillaryController& controller)
    : session_(controller.session()) {}

namespace {

// The returned reference does not keep the controller alive, since the locked session is released
// on return. Callers therefore use it at once, to start their command, and do not hold it across
// an await.
QuillaryController& liveController(const std::weak_ptr<const QuillaryControllerSession>& weak) {
  const auto session = weak.lock();
  if (!session || !session->controller || session->disposed) {
    throw talvo::StateError(QStringLiteral("Quillary controller is disposed"));
  }
  return *session->controller;
}

}  // namespace

QCoro::Task<std::optional<QByteArray>> QuillaryControllerSyncStorage::read() {
  QCoro::Task<QuillarySyncJournal> reading = liveController(session_).readSyncJournal();
  QuillarySyncJournal journal = co_await std::move(reading);
  // Reached only if the read succeeded; an exception from the await leaves the digest and the read
  // flag as they were.
  digest_ = journal.digest;
  read_ = true;
  co_return journal.bytes;
}

QCoro::Task<void> QuillaryControllerSyncStorage::write(QByteArray bytes) {
  if (!read_) throw talvo::StateError(QStringLiteral("Read sync history before writing"));
  // writeSyncJournal takes a plain string, so a missing digest travels as an empty one; the legacy
  // storage above sends null in that case.
  const QString expected = digest_.value_or(QString());
  QCoro::Task<QString> writing = liveController(session_).writeSyncJournal(bytes, expected);
  QString digest = co_await std::move(writing);
  // The next write must expect what this one stored, not what was read at first.
  digest_ = digest;
}

// QuillaryControllerObjects

QuillaryControllerObjects::QuillaryControllerObjects(Made, const QuillaryController& controller,
                                                     Fields fields)
    : session_(controller.session()), channel_(controller.editorChannel()), fields_(std::move(fields)) {}

bool QuillaryControllerObjects::isRetired() const {
  return sessionMoved(session_.lock(), fields_.generation);
}

void QuillaryControllerObjects::active() const {
  if (isRetired()) throw retired();
}

// Gives the token and scope that an "open" command passes along, after checking that these objects
// were prepared for exactly this session, member, document and branch. Comparing the session
// pointers ties them to one controller, even if another uses the same identities. An empty
// `recoveryBranch` matches objects prepared without one.
vexa::EncodableMap QuillaryControllerObjects::opening(const QuillaryController& controller,
                                                      const QString& memberId,
                                                      const QString& documentId,
                                                      const QString& recoveryBranch) const {
  active();
  const QString own = fields_.recoveryBranch.value_or(QString());
  if (session_.lock() != controller.session() || memberId != fields_.memberId ||
      documentId != fields_.documentId || recoveryBranch != own) {
    throw talvo::ArgumentError(QStringLiteral("Annotation storage belongs to another editor identity"));
  }
  return codecMap({{"token", codecString(fields_.token)}, {"scope", codecFromJson(fields_.scope.toJson())}});
}

QCoro::Task<vexa::EncodableValue> QuillaryControllerObjects::request(std::string method,
                                                                     vexa::EncodableMap arguments) const {
  active();
  // Keeps this object alive while the coroutine is suspended, even if the caller drops its last
  // pointer. It requires the object to be owned by a shared_ptr, which preparation ensures with
  // make_shared.
  const auto self = shared_from_this();
  vexa::EncodableMap map = std::move(arguments);
  // Token and scope are written last, so they replace entries of the same name in the caller's
  // arguments.
  map[V("token")] = codecString(fields_.token);
  map[V("scope")] = codecFromJson(fields_.scope.toJson());
  const V argument(std::move(map));
  const auto channel = channel_;
  V reply = co_await invokeNative(channel, method, argument);
  // A reply that arrives after retirement is dropped with a StateError. The engine may have
  // carried out the command by then, so this error does not prove that nothing happened.
  self->active();
  co_return reply;
}

// Not a coroutine itself: it encodes the reference right away and hands back the task of
// `request`, which the caller awaits.
QCoro::Task<vexa::EncodableValue> QuillaryControllerObjects::referenceRequest(
    std::string method, QuillaryObjectRef reference) const {
  vexa::EncodableMap arguments = codecMap({{"reference", referenceValue(reference)}});
  return request(std::move(method), std::move(arguments));
}

QCoro::Task<void> QuillaryControllerObjects::validateCheckpoint(QuillaryObjectRef root) const {
  root.validate(true);
  const auto self = shared_from_this();
  const std::string method = "validateAnnotationCandidate";
  QCoro::Task<V> sending = self->referenceRequest(method, root);
  // The reply's content is not examined; returning without an exception is the whole answer.
  co_await std::move(sending);
}

QCoro::Task<void> QuillaryControllerObjects::importVerified(QuillaryObjectRef reference,
                                                            QByteArray bytes) const {
  reference.validate();
  if (bytes.size() != reference.bytes) {
    throw talvo::FormatException(QStringLiteral("Invalid imported object size"));
  }
  // Called for its checks, with the result unused: the bytes are examined against the reference
  // and this store's scope before they are sent to the engine.
  quillaryObjectChildren(bytes, reference, fields_.scope);
  const auto self = shared_from_this();
  const std::string method = "importAnnotationObject";
  vexa::EncodableMap arguments =
      codecMap({{"reference", referenceValue(reference)}, {"bytes", codecBytes(bytes)}});
  co_await self->request(method, std::move(arguments));
}

QCoro::Task<bool> QuillaryControllerObjects::containsVerified(QuillaryObjectRef reference) const {
  reference.validate();
  const auto self = shared_from_this();
  const std::string method = "containsAnnotationObject";
  QCoro::Task<V> sending = self->referenceRequest(method, reference);
  V reply = co_await std::move(sending);
  const auto* present = std::get_if<bool>(&reply);
  // Anything but a boolean, null included, is an error, so a malformed reply is not mistaken for
  // an absent object.
  if (!present) throw talvo::FormatException(QStringLiteral("Invalid native annotation object presence"));
  co_return *present;
}

QCoro::Task<void> QuillaryControllerObjects::pinCheckpoint(QuillaryObjectRef root) const {
  root.validate(true);
  const auto self = shared_from_this();
  const std::string method = "pinAnnotationCandidate";
  QCoro::Task<V> sending = self->referenceRequest(method, root);
  co_await std::move(sending);
}

QCoro::Task<QByteArray> QuillaryControllerObjects::readObject(QuillaryObjectRef reference) const {
  reference.validate();
  const auto self = shared_from_this();
  const std::string method = "readAnnotationObject";
  QCoro::Task<V> sending = self->referenceRequest(method, reference);
  V reply = co_await std::move(sending);
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&reply);
  // The length is compared with the one the reference states before the bytes are copied, and the
  // content is then examined as on import, so the caller never receives an object that failed
  // either check.
  if (!bytes || static_cast<int64_t>(bytes->size()) != reference.bytes) {
    throw talvo::FormatException(QStringLiteral("Invalid native annotation object size"));
  }
  QByteArray object = bytesOf(*bytes);
  quillaryObjectChildren(object, reference, self->fields_.scope);
  co_return object;
}

QCoro::Task<std::optional<QByteArray>> QuillaryControllerObjects::readJournal() const {
  const auto self = shared_from_this();
  const std::string method = "readObjectSyncJournal";
  vexa::EncodableMap none;
  V reply = co_await self->request(method, std::move(none));
  // Null means that no journal exists. An empty byte list is a different case and is refused
  // below, in line with writeJournal, which does not accept empty bytes.
  if (reply.IsNull()) co_return std::nullopt;
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&reply);
  if (!bytes || bytes->empty() || bytes->size() > static_cast<std::size_t>(kMaxObjectJournal)) {
    throw talvo::FormatException(QStringLiteral("Invalid annotation object sync journal"));
  }
  co_return bytesOf(*bytes);
}

QCoro::Task<void> QuillaryControllerObjects::writeJournal(QByteArray bytes) const {
  // 8192 bytes are accepted, 8193 are not. Unlike the legacy journal, no prior read is required
  // and no expected digest is sent.
  if (bytes.isEmpty() || bytes.size() > kMaxObjectJournal) {
    throw talvo::ArgumentError(QStringLiteral("Invalid object journal size"));
  }
  const auto self = shared_from_this();
  const std::string method = "writeObjectSyncJournal";
  vexa::EncodableMap arguments = codecMap({{"bytes", codecBytes(bytes)}});
  co_await self->request(method, std::move(arguments));
}

QCoro::Task<QuillaryObjectRef> QuillaryControllerObjects::retainRecoveriesFrom(QuillaryObjectRef root) const {
  root.validate(true);
  const auto self = shared_from_this();
  const std::string method = "retainRecoveriesFrom";
  QCoro::Task<V> sending = self->referenceRequest(method, root);
  V reply = co_await std::move(sending);
  // The root comes from the engine's reply and is not compared with the one passed in, so callers
  // must go on with the returned value.
  co_return retainedRoot(reply);
}

QCoro::Task<QuillaryObjectRef> QuillaryControllerObjects::retainLegacyRecovery(QByteArray archive) const {
  if (archive.isEmpty() || archive.size() > kMaxLegacyRecovery) {
    throw talvo::ArgumentError(QStringLiteral("Invalid legacy recovery size"));
  }
  const auto self = shared_from_this();
  const std::string method = "retainLegacyRecovery";
  vexa::EncodableMap arguments = codecMap({{"bytes", codecBytes(archive)}});
  V reply = co_await self->request(method, std::move(arguments));
  co_return retainedRoot(reply);
}

std::shared_ptr<QuillarySyncStorage> QuillaryControllerObjects::legacySyncStorage() const {
  // Each call makes a storage with its own digest and read flag; a read through one does not
  // permit a write through another.
  return std::make_shared<PreparedLegacySyncStorage>(shared_from_this());
}

// Preparation

QCoro::Task<std::shared_ptr<QuillaryControllerObjects>>
QuillaryControllerObjectPreparation::prepareAnnotationObjects(QuillaryController& controller,
                                                              QByteArray bytes, QString documentId,
                                                              QString memberId,
                                                              QuillaryObjectScope scope,
                                                              std::optional<QString> recoveryBranch) {
  // All argument checks come before the generation is advanced, so a refused call leaves
  // previously prepared objects usable.
  if (controller.isDisposed()) throw talvo::StateError(QStringLiteral("Quillary controller is disposed"));
  scope.validate();
  if (bytes.size() < kObjectsMinSourceBytes || bytes.size() > kObjectsMaxSourceBytes ||
      !validIdentity(memberId) || !validIdentity(documentId) ||
      (recoveryBranch && !isRecoveryBranch(*recoveryBranch))) {
    throw talvo::ArgumentError(QStringLiteral("Invalid annotation storage preparation"));
  }
  // From here on, earlier objects are retired, even if this preparation fails. Starting from 0, a
  // first preparation gets 1 and a second gets 2; objects holding 1 then no longer match, and if
  // the first reply is still on its way it is rejected below.
  const int64_t generation = controller.advanceStorageGeneration();
  // Session and channel are copied before the await because the controller may be destroyed while
  // the engine works; its reference is not used afterwards.
  const auto session = controller.session();
  const auto channel = controller.editorChannel();
  vexa::EncodableMap map = codecMap({{"bytes", codecBytes(bytes)},
                                     {"memberId", codecString(memberId)},
                                     {"documentId", codecString(documentId)},
                                     {"scope", codecFromJson(scope.toJson())}});
  if (recoveryBranch) map[V("recoveryBranch")] = codecString(*recoveryBranch);
  const std::string method = "prepareAnnotationObjects";
  const V argument(std::move(map));
  V reply = co_await invokeNative(channel, method, argument);
  // Must come before the reply is decoded and before `session->controller` is dereferenced at the
  // end, as it also covers a null controller.
  if (sessionMoved(session, generation)) {
    throw talvo::StateError(QStringLiteral("Annotation storage preparation was retired"));
  }
  QuillaryControllerObjects::Fields fields;
  try {
    fields = preparedFields(reply, scope);
  } catch (const talvo::Exception&) {
    throw talvo::FormatException(QStringLiteral("Invalid native annotation storage session"));
  }
  // The generation captured before the await, not the session's current one, is what binds these
  // objects to their preparation.
  fields.generation = generation;
  fields.memberId = memberId;
  fields.documentId = documentId;
  fields.recoveryBranch = recoveryBranch;
  co_return std::make_shared<QuillaryControllerObjects>(QuillaryControllerObjects::Made{},
                                                        *session->controller, std::move(fields));
}

QCoro::Task<void> QuillaryControllerObjectPreparation::openObjectPreview(
    QuillaryController& controller, QByteArray bytes, QString documentId, QString memberId,
    std::shared_ptr<QuillaryControllerObjects> objects, QuillaryObjectRef root, QString watermarkLabel) {
  // The objects must have been prepared under this derived identity and without a recovery branch;
  // objects prepared for the plain document id fail in `opening`.
  const QString previewId = QuillaryObjectPreview::documentId(documentId, root);
  if (!objects) throw talvo::ArgumentError(QStringLiteral("Annotation storage belongs to another editor identity"));
  const vexa::EncodableMap opening = objects->opening(controller, memberId, previewId, QString());
  // The store may be without a root or already hold the requested one. A different root or a
  // legacy recovery means that it does not match the preview asked for, so nothing is opened.
  if (objects->hasLegacyRecovery() || (objects->root() && !(*objects->root() == root))) {
    throw talvo::StateError(QStringLiteral("Object preview cache changed"));
  }
  const std::string method = "open";
  V argument(codecMap({{"bytes", codecBytes(bytes)},
                       {"memberId", codecString(memberId)},
                       {"documentId", codecString(previewId)},
                       {"annotationObjects", V(opening)},
                       {"initialObjectRoot", referenceValue(root)},
                       {"readOnlyPreview", V(true)},
                       {"requiresReauthorization", V(true)},
                       {"watermarkLabel", codecString(watermarkLabel)}}));
  // Goes through the controller's command road instead of the raw channel, so a map in the reply
  // becomes the controller's state.
  QCoro::Task<void> opened = controller.command(method, std::move(argument));
  co_await std::move(opened);
}

// Derives a separate identity for each document and root, so previews of different roots do not
// share a store. The length limit applies to the whole: with a 64-character hash, the suffix takes
// 9 + 64 = 73 of the 512 units and leaves 439 for the document id. An empty document id needs its
// own test, because the combined text is never empty.
QString QuillaryObjectPreview::documentId(const QString& documentId, const QuillaryObjectRef& root) {
  root.validate(true);
  const QString id = documentId + QStringLiteral(":preview:") + root.sha256;
  if (documentId.isEmpty() || codeUnits(id) > kMaxIdentity) {
    throw talvo::ArgumentError(QStringLiteral("Invalid object preview identity"));
  }
  return id;
}

}  // namespace quillary_vexa
