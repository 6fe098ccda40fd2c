/*
 * Runs text commands against one reader engine and one book, and turns each outcome into JSON. The
 * first word of a line picks a function from a table; its members, or the failure it threw, are
 * folded into the reply. Opening fills the shared state in a fixed order: remote document, source
 * bytes, controller, then the object store if the document has one. The commands that draw, take
 * checkpoints or close reach the controller through an accessor that throws until it exists.
 * Closing releases the controller, the objects and the slots, so another open can follow in the
 * same process.
 */
#include "quillary_device/quillary_device.h"

#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "controller/object_checkpoint.h"
#include "reader_errors/quillary_errors.h"
#include "platform/quillary/quillary_documents.h"
#include "platform/quillary/quillary_repository.h"
#include "testing/engine_host.h"
#include "testing/engine_strokes.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QUrl>

#include <exception>
#include <utility>

namespace quillary_device {
namespace {

using quillary_vexa::QuillaryController;
using quillary_vexa::QuillaryControllerObjectPreparation;
using quillary_vexa::QuillaryObjectRef;
using talvo::Json;

// Rethrows the stored exception to recover its type. The first matching clause wins, so the two
// that prefix a type name stand before the general std::exception one, which yields its bare text.
std::string failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const talvo::Exception& failure) {
    return std::string(failure.typeName()) + ": " + failure.message().toStdString();
  } catch (const talvo::QuillaryAccessException& failure) {
    return "QuillaryAccessException: " + failure.code().toStdString();
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

std::optional<DeviceSettings> DeviceSettings::fromArguments(const QStringList& arguments) {
  DeviceSettings settings;
  bool bookRead = false;
  // Reads name and value in pairs from index 1, past the program name. Seven options make 15
  // arguments, with i running from 1 to 13; a last name without a value is not read.
  for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
    const QString& name = arguments[i];
    const QString& value = arguments[i + 1];
    if (name == "--data") settings.dataDir = value;
    else if (name == "--config") settings.configDir = value;
    else if (name == "--origin") settings.origin = value;
    else if (name == "--ca") settings.caFile = value;
    else if (name == "--member") settings.memberId = value;
    else if (name == "--token") settings.token = value;
    else if (name == "--book") settings.bookId = value.toInt(&bookRead);
    else return std::nullopt;
  }
  // The CA file is the one option not required here. The book needs both tests: "x" leaves
  // bookRead false, while "0" parses but is refused as not positive.
  if (settings.dataDir.isEmpty() || settings.configDir.isEmpty() || settings.origin.isEmpty() || settings.memberId.isEmpty() ||
      settings.token.isEmpty() || !bookRead || settings.bookId <= 0) {
    return std::nullopt;
  }
  return settings;
}

// The host is built from settings_, not from the moved parameter, so settings_ has to stay
// declared before host_ in the class.
QuillaryDevice::QuillaryDevice(DeviceSettings settings)
    : settings_(std::move(settings)),
      host_(std::make_unique<quillary_vexa::testing::QuillaryEngineHost>(settings_.dataDir.toStdString())) {
  talvo::QuillaryRepositorySettings repositorySettings;
  repositorySettings.extraCaFile = settings_.caFile;
  const talvo::QuillaryCredentials credentials{settings_.memberId, settings_.token};
  // The credentials are captured by value, so the callback gives the same answer for the
  // repository's whole life and does not depend on this object. The origin is joined to a path
  // that starts with a slash, so it should not end in one.
  repository_ = std::make_unique<talvo::QuillaryRepository>(
      QUrl(settings_.origin + QStringLiteral("/api/v2/")),
      [credentials]() -> std::optional<talvo::QuillaryCredentials> { return credentials; },
      std::move(repositorySettings));
  commands_[QStringLiteral("open")] = &QuillaryDevice::open;
  commands_[QStringLiteral("stroke")] = &QuillaryDevice::stroke;
  commands_[QStringLiteral("checkpoint")] = &QuillaryDevice::checkpoint;
  commands_[QStringLiteral("close")] = &QuillaryDevice::close;
  commands_[QStringLiteral("quit")] = &QuillaryDevice::quit;
}

// Users go before what they use: slots may hold sync sessions that reach the objects, the
// controller and the repository, and the controller talks through the host's messenger, so the
// host goes last.
QuillaryDevice::~QuillaryDevice() {
  slots_.clear();
  objects_.reset();
  controller_.reset();
  repository_.reset();
  host_.reset();
}

void QuillaryDevice::addCommand(const QString& name, Command command) {
  commands_[name] = std::move(command);
}

// Closing does not reset document_, so this still answers after a close, while controller() throws
// again.
const talvo::QuillaryRemoteDocument& QuillaryDevice::document() const {
  if (!document_) throw talvo::StateError(QStringLiteral("No document is open"));
  return *document_;
}

QuillaryController& QuillaryDevice::controller() {
  if (!controller_) throw talvo::StateError(QStringLiteral("No document is open"));
  return *controller_;
}

// Command failures do not leave this coroutine; they become a reply with "ok" false. Repeated
// spaces are skipped, so "stroke  0.3" gives the words "stroke" and "0.3".
QCoro::Task<talvo::Json> QuillaryDevice::run(QString line) {
  QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  Json reply = Json::object();
  reply["command"] = words.isEmpty() ? std::string() : words.front().toStdString();
  const auto found = words.isEmpty() ? commands_.end() : commands_.find(words.front());
  if (found == commands_.end()) {
    reply["ok"] = false;
    reply["error"] = "unknown command";
    co_return reply;
  }
  words.removeFirst();
  // A copy: the command may replace itself in the table while it runs.
  const Command command = found->second;
  std::exception_ptr failure;
  Json members;
  try {
    // Both the call and the await sit inside the try: a plain function throws at the call, a
    // coroutine when it is awaited.
    QCoro::Task<Json> running = command(*this, std::move(words));
    members = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  reply["ok"] = !failure;
  if (failure) {
    reply["error"] = failureText(failure);
  } else if (members.is_object()) {
    // Members are copied last, so a command that returns "ok" or "command" overwrites the value
    // set here. A result that is not an object adds nothing.
    for (auto& [key, value] : members.items()) reply[key] = value;
  }
  co_return reply;
}

// Takes a new checkpoint on each call, so the root reflects the engine's present state rather than
// the one found at open.
QCoro::Task<quillary_vexa::QuillaryObjectRef> QuillaryDevice::checkpointRoot() {
  QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = controller().checkpoint();
  const quillary_vexa::QuillaryCheckpoint checkpoint = co_await std::move(taking);
  const auto reference = checkpoint.objectCheckpoint();
  if (!reference) throw talvo::StateError(QStringLiteral("The document keeps no annotation objects"));
  co_return reference->root;
}

QCoro::Task<talvo::Json> QuillaryDevice::open(QuillaryDevice& device, QStringList) {
  return device.openDocument();
}

QCoro::Task<talvo::Json> QuillaryDevice::openDocument() {
  QuillaryDevice& device = *this;
  // Checked before any request, so a second open leaves the present document and source untouched.
  if (device.controller_) throw talvo::StateError(QStringLiteral("A document is open already"));
  QCoro::Task<talvo::QuillaryRemoteDocument> opening = device.repository_->open(device.settings_.bookId);
  device.document_ = std::make_unique<talvo::QuillaryRemoteDocument>(co_await std::move(opening));
  QCoro::Task<QByteArray> loading = device.repository_->source(*device.document_);
  device.source_ = co_await std::move(loading);

  const QString applicationId = quillary_vexa::quillaryDesktopApplicationId();
  const int64_t editor = device.host_->createEditor(applicationId.toStdString());
  device.controller_ = std::make_unique<QuillaryController>(device.host_->messenger(), editor);
  const QString documentId = device.document_->documentId();
  // The store is prepared before the controller opens because open takes it as an argument.
  // Without an object scope objects_ stays null, which is how later code recognises a document
  // kept as whole archives.
  if (device.document_->objectScope) {
    QCoro::Task<std::shared_ptr<quillary_vexa::QuillaryControllerObjects>> preparing =
        QuillaryControllerObjectPreparation::prepareAnnotationObjects(
            *device.controller_, device.source_, documentId, device.settings_.memberId,
            *device.document_->objectScope);
    device.objects_ = co_await std::move(preparing);
  }
  QCoro::Task<void> opened = device.controller_->open(device.source_, device.settings_.memberId,
                                                      documentId, QStringLiteral("device"),
                                                      device.objects_, std::nullopt, std::nullopt);
  co_await std::move(opened);
  // Opened with reauthorization required: the signed-in member is the one it was opened for.
  QCoro::Task<void> granted = device.controller_->setAccessSuspended(false);
  co_await std::move(granted);
  Json reply = Json::object();
  reply["document"] = documentId.toStdString();
  reply["objects"] = bool(device.objects_);
  // Null both without an object store and with a store that has no root yet; "objects" tells the
  // two apart.
  reply["localRoot"] = device.objects_ && device.objects_->root() ? device.objects_->root()->toJson() : Json();
  reply["serverRoot"] = device.document_->objectRoot ? device.document_->objectRoot->toJson() : Json();
  reply["revision"] = device.controller_->value().revision;
  co_return reply;
}

// "stroke [y]": one pen stroke across page 1 at height y (a fraction of the page).
QCoro::Task<talvo::Json> QuillaryDevice::stroke(QuillaryDevice& device, QStringList words) {
  bool valid = true;
  // With no word, valid keeps its initial true and y is 0.5. A word such as "abc" sets valid to
  // false and is refused below.
  const double y = words.isEmpty() ? 0.5 : words.front().toDouble(&valid);
  if (!valid || y < 0.05 || y > 0.9) throw talvo::ArgumentError(QStringLiteral("Invalid stroke height"));
  // The middle point lies 0.05 lower: y = 0.5 draws (0.2, 0.5), (0.45, 0.55), (0.7, 0.5). With the
  // upper limit of 0.9 it reaches 0.95, still on the page.
  QCoro::Task<bool> drawing =
      quillary_vexa::testing::drawPenStroke(device.controller(), {{0.2, y}, {0.45, y + 0.05}, {0.7, y}});
  const bool committed = co_await std::move(drawing);
  Json reply = Json::object();
  reply["committed"] = committed;
  reply["revision"] = device.controller().value().revision;
  co_return reply;
}

// "checkpoint": the engine's checkpoint and, in object mode, its root.
QCoro::Task<talvo::Json> QuillaryDevice::checkpoint(QuillaryDevice& device, QStringList) {
  QCoro::Task<quillary_vexa::QuillaryCheckpoint> taking = device.controller().checkpoint();
  const quillary_vexa::QuillaryCheckpoint checkpoint = co_await std::move(taking);
  const auto reference = checkpoint.objectCheckpoint();
  Json reply = Json::object();
  reply["revision"] = checkpoint.revision;
  reply["bytes"] = checkpoint.bytes.size();
  reply["root"] = reference ? reference->root.toJson() : Json();
  co_return reply;
}

// The engine's close is awaited while everything it may need is alive. Then the slots go, so no
// sync session stays behind with a controller that is gone, followed by the objects and the
// controller.
QCoro::Task<talvo::Json> QuillaryDevice::close(QuillaryDevice& device, QStringList) {
  QCoro::Task<void> closing = device.controller().close();
  co_await std::move(closing);
  device.slots_.clear();
  device.objects_.reset();
  device.controller_->dispose();
  device.controller_.reset();
  co_return Json::object();
}

// Only raises a flag. The program tests it after this command's reply is written, so quit is
// answered like the others.
QCoro::Task<talvo::Json> QuillaryDevice::quit(QuillaryDevice& device, QStringList) {
  device.quit_ = true;
  co_return Json::object();
}

}  // namespace quillary_device
