/*
 * Drives one editor in the engine over its own method channel and keeps the last state the engine
 * reported. Most operations check their arguments, build a map and go through command(), which
 * sends the request and feeds a map reply to acceptState(); states pushed by the engine reach the
 * same function through the channel handler. acceptState() drops repeats, replaces the stored
 * state and notifies listeners. Coroutines hold the shared session object across awaits, because
 * the controller may be disposed or destroyed before a reply arrives.
 */
#include "controller/controller.h"

#include "controller/codec_values.h"
#include "controller/controller_objects.h"
#include "model/color_values.h"
#include "utils/exceptions.h"
#include "vexa/app_channel.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>

namespace quillary_vexa {
namespace {

// The limits are 24 MiB for an inserted image and 2 MiB for a thumbnail reply.
constexpr qsizetype kMaxImageBytes = 25165824;
constexpr qsizetype kMaxThumbnailBytes = 2097152;
constexpr double kMaxViewportInset = 1024;
constexpr quint32 kStickyNoteColor = 0xFFFFE59A;

QString disposedMessage() { return QStringLiteral("Quillary controller is disposed"); }

// This and the two helpers below build the exception without throwing it. Passed to failedTask(),
// it reaches the caller through the returned task, the same way as a failure from the engine.
std::exception_ptr argumentError(const char* message, const char* name = nullptr) {
  return std::make_exception_ptr(talvo::ArgumentError(
      QString::fromUtf8(message), name ? QString::fromUtf8(name) : QString()));
}

std::exception_ptr stateError(const char* message) {
  return std::make_exception_ptr(talvo::StateError(QString::fromUtf8(message)));
}

std::exception_ptr unsupportedError(const char* message) {
  return std::make_exception_ptr(talvo::UnsupportedError(QString::fromUtf8(message)));
}

vexa::EncodableValue word(const char* text) { return vexa::EncodableValue(text); }
vexa::EncodableValue integer(int64_t number) { return vexa::EncodableValue(number); }

}  // namespace

// The id becomes part of the channel name, so each editor has its own channel: id -3 gives
// "quillary/editor/-3".
QuillaryController::QuillaryController(vexa::AppMessenger* messenger, int64_t editorId)
    : QuillaryController(std::make_shared<vexa::AppMethodChannel>(
                             messenger, "quillary/editor/" + std::to_string(editorId),
                             &vexa::appMethodCodec()),
                         editorId) {}

// value_ starts as a default state, so value() can be read before the engine has reported
// anything. The session exists before the handler is installed, since the handler refers to it.
QuillaryController::QuillaryController(std::shared_ptr<vexa::AppMethodChannel> channel,
                                       int64_t editorId)
    : channel_(std::move(channel)),
      editorId_(editorId),
      session_(std::make_shared<QuillaryControllerSession>()),
      value_(std::make_shared<QuillaryState>()) {
  session_->controller = this;
  installHandler();
}

std::unique_ptr<QuillaryController> QuillaryController::forTesting(
    std::shared_ptr<vexa::AppMethodChannel> channel, int64_t editorId) {
  return std::unique_ptr<QuillaryController>(new QuillaryController(std::move(channel), editorId));
}

// The pointer is cleared after dispose(), so a coroutine that still holds the session sees that
// the controller is gone and does not touch it.
QuillaryController::~QuillaryController() {
  dispose();
  session_->controller = nullptr;
}

void QuillaryController::installHandler() {
  // The handler holds the session weakly. It neither prolongs the session's life nor uses the
  // controller after destruction.
  std::weak_ptr<QuillaryControllerSession> weak = session_;
  channel_->setMethodCallHandler(
      [weak](const vexa::MethodCall& call, vexa::AppMethodChannel::ReplyCallback reply) {
        if (call.method_name == "state") {
          const auto* map = std::get_if<vexa::EncodableMap>(&call.arguments);
          if (!map) {
            reply(vexa::MethodReply::Error("error", "Quillary state must be a map"));
            return;
          }
          const auto session = weak.lock();
          // A state that arrives after disposal is dropped and still answered with success, as is
          // a call with any other method name.
          if (session && session->controller && !session->disposed) {
            try {
              // If decoding fails the engine gets an error reply, and the previous state stays in
              // place because acceptState() decodes before it stores.
              session->controller->acceptState(*map);
            } catch (const talvo::Exception& error) {
              reply(vexa::MethodReply::Error("error", error.message().toStdString()));
              return;
            }
          }
        }
        reply(vexa::MethodReply::Success());
      });
}

void QuillaryController::dispose() {
  // The destructor calls dispose() as well, so a second call must do nothing.
  if (session_->disposed) return;
  session_->disposed = true;
  hook_ = nullptr;
  channel_->setMethodCallHandler(nullptr);
  // The qualified name is needed: plain dispose() would call this function again and return at the
  // check above, leaving the base class undisposed.
  ChangeNotifier::dispose();
}

void QuillaryController::throwIfDisposed() const {
  if (session_->disposed) throw talvo::StateError(disposedMessage());
}

// Offers the request to hook_ first. An empty result from the hook means that it declines, and the
// request then goes to the engine channel.
QCoro::Task<vexa::EncodableValue> QuillaryController::request(std::string method,
                                                              vexa::EncodableValue argument) {
  std::optional<QCoro::Task<vexa::EncodableValue>> hooked;
  if (hook_) hooked = hook_(method, argument);
  if (hooked) {
    // The hook took its own copy; a book's bytes are not kept here until the reply.
    argument = vexa::EncodableValue();
    co_return co_await std::move(*hooked);
  }
  co_return co_await invokeNative(channel_, method, std::move(argument));
}

// Sends straight to the engine: hook_ is not consulted and the reply is returned without being
// taken as a state. checkAfter decides whether disposal during the wait turns a received reply
// into an error.
QCoro::Task<vexa::EncodableValue> QuillaryController::direct(std::string method,
                                                             vexa::EncodableValue argument,
                                                             bool checkAfter) {
  throwIfDisposed();
  // A local copy, because after the await the controller, and session_ with it, may no longer
  // exist.
  const auto session = session_;
  vexa::EncodableValue reply = co_await invokeNative(channel_, method, std::move(argument));
  if (checkAfter && session->disposed) throw talvo::StateError(disposedMessage());
  co_return reply;
}

// The common path for operations that change the editor. A reply that is a map is taken as the new
// state; another kind of reply is ignored.
QCoro::Task<void> QuillaryController::command(std::string method, vexa::EncodableValue argument) {
  throwIfDisposed();
  const auto session = session_;
  vexa::EncodableValue reply = co_await request(method, std::move(argument));
  // From here on only the local session is used, as the controller may have been destroyed during
  // the await.
  if (!session->disposed && session->controller) {
    if (const auto* map = std::get_if<vexa::EncodableMap>(&reply)) session->controller->acceptState(*map);
  }
  // Counted only after the request succeeded, since a failure throws past this line, but also when
  // the controller was disposed in the meantime.
  if (method == "close") ++session->storageGeneration;
}

// Takes a full state map, not a difference: keys missing from the new map are gone, apart from the
// selection rectangle handled first.
void QuillaryController::acceptState(const vexa::EncodableMap& pushed) {
  // Where the selection sits on screen only the view knows; a state from the engine that
  // still holds a selection keeps the view's last word, so the selection's panel does not
  // vanish until the next frame each time the engine reports (a tap there would go nowhere).
  static const vexa::EncodableValue kSelectionRect("selectionRect");
  static const vexa::EncodableValue kSelection("desktopSelection");
  std::optional<vexa::EncodableMap> kept;
  // For example, if the last map had a selectionRect and the new one has only desktopSelection,
  // the old rectangle is added. If desktopSelection is missing too, the selection has ended and
  // the rectangle goes with it.
  if (lastMap_ && !pushed.count(kSelectionRect) && pushed.count(kSelection)) {
    const auto last = lastMap_->find(kSelectionRect);
    if (last != lastMap_->end()) {
      kept = pushed;
      kept->insert(*last);
    }
  }
  const vexa::EncodableMap& map = kept ? *kept : pushed;
  const vexa::EncodableValue incoming(map);
  bool pageOnly = false;
  if (lastMap_) {
    const vexa::EncodableValue last(*lastMap_);
    // A repeated state is neither decoded nor announced. The comparison ignores number kinds, so
    // page 3 as int32 equals page 3 as int64.
    if (sameNativeValue(incoming, last)) return;
    const vexa::EncodableValue page("page");
    const auto newPage = map.find(page);
    const auto oldPage = lastMap_->find(page);
    // A page present on one side only counts as a difference; absent on both sides, it does not.
    const bool bothHave = newPage != map.end() && oldPage != lastMap_->end();
    const bool pageDiffers = bothHave ? !sameNativeValue(newPage->second, oldPage->second)
                                      : (newPage != map.end()) != (oldPage != lastMap_->end());
    // The flag needs the rest of the maps to match. Going from page 3 to 4 with all else equal
    // sets it; if revision changes as well, it stays false. When the page is the same, something
    // else must differ, so no comparison is needed.
    if (pageDiffers) {
      vexa::EncodableMap a = map;
      vexa::EncodableMap b = *lastMap_;
      a.erase(page);
      b.erase(page);
      pageOnly = sameNativeValue(vexa::EncodableValue(a), vexa::EncodableValue(b));
    }
  }
  // Decoding comes before the assignments. If fromMap() throws, the flag, the map and the state
  // all keep their old values, and the same map sent again is not mistaken for a repeat.
  auto decoded = std::make_shared<const QuillaryState>(QuillaryState::fromMap(map));
  // All three members are set before listeners run, so a listener that reads the state and the
  // page-only flag sees a matching pair.
  pageOnlyChange_ = pageOnly;
  lastMap_ = map;
  value_ = std::move(decoded);
  notifyListeners();
}

// Editor and document.

QCoro::Task<void> QuillaryController::open(QByteArray bytes, QString memberId, QString documentId,
                                           QString watermarkLabel,
                                           std::shared_ptr<QuillaryControllerObjects> store,
                                           std::optional<QByteArray> initialSnapshot,
                                           std::optional<vexa::EncodableValue> legacyAdditions,
                                           QuillaryOpenOptions options) {
  // Five groups of hex digits in lower case; a branch written with upper-case digits is refused.
  // Static, so the pattern is built once.
  static const QRegularExpression branchPattern(
      QStringLiteral("^[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}$"));
  // The bytes go straight into the map: a list of entries would be copied once more.
  vexa::EncodableMap argument = codecMap({{"memberId", codecString(memberId)},
                                          {"documentId", codecString(documentId)},
                                          {"requiresReauthorization", vexa::EncodableValue(true)},
                                          {"watermarkLabel", codecString(watermarkLabel)}});
  argument[word("bytes")] = codecBytes(bytes);
  try {
    // The root is only accepted together with a store. Without one the call fails here and nothing
    // is sent to the engine.
    if (options.initialObjectRoot) {
      options.initialObjectRoot->validate(true);
      if (!store) {
        throw talvo::ArgumentError(QStringLiteral("An object root requires prepared native storage"),
                                   QStringLiteral("initialObjectRoot"));
      }
      argument[word("initialObjectRoot")] = codecFromJson(options.initialObjectRoot->toJson());
    }
    if (store) {
      argument[word("annotationObjects")] = vexa::EncodableValue(
          store->opening(*this, memberId, documentId, options.recoveryBranch));
    }
    if (!options.recoveryBranch.isEmpty()) {
      if (!branchPattern.match(options.recoveryBranch).hasMatch()) {
        throw talvo::ArgumentError(QStringLiteral("Invalid recovery branch"),
                                   QStringLiteral("recoveryBranch"));
      }
      argument[word("recoveryBranch")] = codecString(options.recoveryBranch);
    }
  } catch (...) {
    // Covers validation, JSON conversion and the store's own opening step, so the caller finds
    // these failures in the task like those of the request.
    return failedTask(std::current_exception());
  }
  // Optional parts are left out of the map when absent, not sent as null, and requireLocalRecovery
  // is sent only when true.
  if (initialSnapshot) argument[word("initialSnapshot")] = codecBytes(*initialSnapshot);
  if (legacyAdditions) argument[word("legacyAdditions")] = *legacyAdditions;
  if (options.requireLocalRecovery) argument[word("requireLocalRecovery")] = vexa::EncodableValue(true);
  return command("open", vexa::EncodableValue(std::move(argument)));
}

// Uses the same engine method as open(), told apart by readOnlyPreview. The snapshot is a required
// part here, and no object store or recovery branch is involved.
QCoro::Task<void> QuillaryController::openPreview(QByteArray bytes, QString documentId,
                                                  QString memberId, QByteArray initialSnapshot,
                                                  QString watermarkLabel) {
  return command("open", vexa::EncodableValue(codecMap(
                             {{"bytes", codecBytes(bytes)},
                              {"memberId", codecString(memberId)},
                              {"documentId", codecString(documentId)},
                              {"initialSnapshot", codecBytes(initialSnapshot)},
                              {"readOnlyPreview", vexa::EncodableValue(true)},
                              {"requiresReauthorization", vexa::EncodableValue(true)},
                              {"watermarkLabel", codecString(watermarkLabel)}})));
}

// On success command() also advances the session's storageGeneration. The controller itself is not
// disposed by this.
QCoro::Task<void> QuillaryController::close() { return command("close"); }
QCoro::Task<void> QuillaryController::save() { return command("save"); }
QCoro::Task<void> QuillaryController::setAccessSuspended(bool suspended) {
  return command("accessSuspended", vexa::EncodableValue(suspended));
}
QCoro::Task<void> QuillaryController::goToPage(int64_t page) { return command("page", integer(page)); }
QCoro::Task<void> QuillaryController::fitPage() { return command("fit"); }
QCoro::Task<void> QuillaryController::undo() { return command("undo"); }
QCoro::Task<void> QuillaryController::redo() { return command("redo"); }

QCoro::Task<void> QuillaryController::insertPage(int64_t afterPage, int64_t expectedRevision,
                                                 QuillaryPagePaper paper) {
  // afterPage may be 0, whereas removePage() needs a page of at least 1. Revision 0 is valid in
  // both.
  if (afterPage < 0 || expectedRevision < 0) return failedTask(argumentError("Invalid insertion anchor"));
  vexa::EncodableValue paperMap;
  // The conversion runs outside a coroutine, so an exception from toMap() would otherwise be
  // thrown straight at the caller instead of arriving in the task.
  try {
    paperMap = codecFromJson(paper.toMap());
  } catch (...) {
    return failedTask(std::current_exception());
  }
  return command("insertPage", vexa::EncodableValue(codecMap({{"afterPage", integer(afterPage)},
                                                              {"expectedRevision", integer(expectedRevision)},
                                                              {"paper", paperMap}})));
}

QCoro::Task<void> QuillaryController::removePage(int64_t page, int64_t expectedRevision,
                                                 int64_t expectedEpoch) {
  if (page < 1 || expectedRevision < 0 || expectedEpoch < 0) {
    return failedTask(argumentError("Invalid page removal target"));
  }
  return command("removePage", vexa::EncodableValue(codecMap({{"page", integer(page)},
                                                              {"expectedRevision", integer(expectedRevision)},
                                                              {"expectedEpoch", integer(expectedEpoch)}})));
}

namespace {

// Takes the session, not the controller, so that pageThumbnail() can repeat the check after its
// await. The order matters: the controller pointer is tested before it is used.
bool thumbnailAvailable(const QuillaryControllerSession& session) {
  if (session.disposed || !session.controller) return false;
  const QuillaryState& state = session.controller->value();
  return state.isOpen && !state.accessSuspended && !state.textEditing && state.error.isEmpty() &&
         state.pages > 0;
}

}  // namespace

// Checks the state before the request and again after it, because the document may be closed,
// suspended, put into text editing or changed while the engine draws.
QCoro::Task<QByteArray> QuillaryController::pageThumbnail() {
  const auto session = session_;
  if (!thumbnailAvailable(*session)) throw talvo::StateError(QStringLiteral("Page thumbnail is unavailable"));
  // Remembered for comparison with the reply: if revision 7 was current at the request and 8 is
  // when the image arrives, the image is discarded with an error.
  const int64_t revision = value().revision;
  // The page the student is on: covers show the current page, not the first.
  const std::string method = "thumbnail";
  const vexa::EncodableValue page = integer(value().page);
  vexa::EncodableValue reply = co_await request(method, page);
  if (!thumbnailAvailable(*session)) {
    throw talvo::StateError(QStringLiteral("Page thumbnail is unavailable"));
  }
  if (session->controller->value().revision != revision) {
    throw talvo::StateError(QStringLiteral("Page thumbnail changed"));
  }
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&reply);
  // Accepts 1 to 2097152 bytes. A reply that is not a byte list counts as invalid, like an empty
  // one.
  if (!bytes || bytes->empty() || bytes->size() > static_cast<std::size_t>(kMaxThumbnailBytes)) {
    throw talvo::StateError(QStringLiteral("Invalid page thumbnail"));
  }
  // The bytes are copied, as the reply that owns them ends with this coroutine.
  co_return QByteArray(reinterpret_cast<const char*>(bytes->data()),
                       static_cast<qsizetype>(bytes->size()));
}

QCoro::Task<void> QuillaryController::setViewportInsets(double top, double bottom) {
  const auto valid = [](double inset) {
    // 0 and 1024 pass; -1, 1024.5, infinity and NaN do not. Both insets must be valid, or neither
    // is sent.
    return std::isfinite(inset) && inset >= 0 && inset <= kMaxViewportInset;
  };
  if (!valid(top) || !valid(bottom)) return failedTask(argumentError("Invalid viewport insets"));
  return command("viewportInsets", vexa::EncodableValue(vexa::EncodableList{top, bottom}));
}

QCoro::Task<void> QuillaryController::setTapeRevealed(bool revealed, std::optional<int64_t> page) {
  auto argument = codecMap({{"revealed", vexa::EncodableValue(revealed)}});
  // Without a page the key is left out, so the engine can tell this from a request for one page.
  if (page) argument[word("page")] = integer(*page);
  return command("tapeReveal", vexa::EncodableValue(std::move(argument)));
}

// Sends nothing to the engine and leaves its argument unused. It only reports a disposed
// controller, through the task since this is a coroutine; focusChrome() below does the same.
QCoro::Task<void> QuillaryController::setNoteEditorPresentation(const QuillaryNoteEditorPresentation&) {
  throwIfDisposed();
  co_return;
}

QCoro::Task<void> QuillaryController::focusChrome() {
  throwIfDisposed();
  co_return;
}

QCoro::Task<void> QuillaryController::setPageBookmark(int64_t page, bool enabled) {
  if (page < 1) return failedTask(argumentError("Invalid page", "page"));
  return command("setBookmark", vexa::EncodableValue(codecMap(
                                    {{"page", integer(page)}, {"enabled", vexa::EncodableValue(enabled)}})));
}

// Drawing, images and selection.

QCoro::Task<void> QuillaryController::setTool(QuillaryTool tool, QuillaryToolStyle style) {
  // For the shapes tool the name of the chosen shape is sent in place of the tool's own name.
  const char* name = tool == QuillaryTool::shapes ? quillaryName(style.shape) : quillaryName(tool);
  // Only pen and marker use a stroke pattern, and only tape a tape pattern. For other tools the
  // index is sent as 0, so a pattern left in the style from an earlier tool has no effect.
  const bool patterned = tool == QuillaryTool::pen || tool == QuillaryTool::marker;
  return command(
      "tool",
      vexa::EncodableValue(codecMap(
          {{"tool", word(name)},
           {"color", codecRgb(style.color)},
           {"width", vexa::EncodableValue(style.width)},
           {"markerOpacity", vexa::EncodableValue(style.markerOpacity)},
           {"tapePattern",
            integer(tool == QuillaryTool::tape ? quillaryIndex(style.tapePattern) : 0)},
           {"selectionMode", word(quillaryName(style.selectionMode))},
           {"eraserMode", word(quillaryName(style.eraserMode))},
           {"eraserRadius", vexa::EncodableValue(style.eraserRadius)},
           {"constrainShape", vexa::EncodableValue(style.constrainShape)},
           {"strokePattern", integer(patterned ? quillaryIndex(style.strokePattern) : 0)}})));
}

QCoro::Task<void> QuillaryController::beginTextBox(int64_t page, QPointF point) {
  // The point is given as fractions of 0 to 1, both ends included: (0.5, 1) is accepted, while
  // 1.01 or NaN is refused.
  const auto fraction = [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; };
  if (page < 1 || !fraction(point.x()) || !fraction(point.y())) {
    return failedTask(argumentError("Invalid text box placement"));
  }
  return command("textBox", vexa::EncodableValue(codecMap(
                                {{"page", integer(page)},
                                 {"point", vexa::EncodableValue(vexa::EncodableList{point.x(), point.y()})}})));
}

QCoro::Task<void> QuillaryController::insertImage(QByteArray bytes, int64_t page) {
  // An image of exactly 25165824 bytes is still accepted. The check comes before the bytes are
  // copied into the argument map.
  if (bytes.isEmpty() || bytes.size() > kMaxImageBytes || page < 1) {
    return failedTask(argumentError("Invalid image input or page"));
  }
  return command("insertImage", vexa::EncodableValue(codecMap(
                                    {{"bytes", codecBytes(bytes)}, {"page", integer(page)}})));
}

QCoro::Task<std::optional<QByteArray>> QuillaryController::chooseImage() {
  throwIfDisposed();
  const auto session = session_;
  const std::string method = "chooseImage";
  const vexa::EncodableValue none;
  vexa::EncodableValue reply = co_await request(method, none);
  // The local session is read here because the controller may be gone by now; a result chosen
  // before disposal is not delivered.
  if (session->disposed) throw talvo::StateError(disposedMessage());
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&reply);
  // A reply that is not a byte list, such as null, means no image. An empty byte list still gives
  // an empty array, not nullopt.
  if (!bytes) co_return std::nullopt;
  co_return QByteArray(reinterpret_cast<const char*>(bytes->data()),
                       static_cast<qsizetype>(bytes->size()));
}

QCoro::Task<void> QuillaryController::insertStickyNote(QuillaryStickyPaper paper) {
  vexa::EncodableValue paperMap;
  try {
    paperMap = codecFromJson(paper.toMap());
  } catch (...) {
    return failedTask(std::current_exception());
  }
  return command("stickyNote", vexa::EncodableValue(codecMap(
                                   {{"color", codecRgb(kStickyNoteColor)}, {"paper", paperMap}})));
}

QCoro::Task<void> QuillaryController::selectionAction(QuillarySelectionAction action) {
  // Text editing has its own engine method, so this one action is not sent by name like the
  // others.
  if (action == QuillarySelectionAction::editText) return editSelectedText();
  return command("selectionAction", word(quillaryName(action)));
}

QCoro::Task<void> QuillaryController::editSelectedText() { return command("editSelectedText"); }

QCoro::Task<void> QuillaryController::pasteSelection() {
  // Tested against the last accepted state, so a refused paste costs no round trip to the engine.
  if (!value().canPasteSelection) {
    return failedTask(stateError("Drawing paste is unavailable on this adapter"));
  }
  return command("pasteSelection");
}

QCoro::Task<void> QuillaryController::changeSelectionStyle(QuillarySelectionStylePatch patch,
                                                           QString token) {
  if (token.isEmpty()) return failedTask(argumentError("Missing selection token", "token"));
  vexa::EncodableValue patchMap;
  try {
    patchMap = codecFromJson(patch.toMap());
  } catch (...) {
    return failedTask(std::current_exception());
  }
  // The token is added to the patch's own map and travels beside the style fields;
  // changeSelectedStickyPaper() instead nests its paper under a separate key.
  auto argument = std::get<vexa::EncodableMap>(patchMap);
  argument[word("token")] = codecString(token);
  return command("selectionStyle", vexa::EncodableValue(std::move(argument)));
}

QCoro::Task<void> QuillaryController::changeSelectedStickyPaper(QuillaryStickyPaper paper,
                                                                QString token) {
  vexa::EncodableValue paperMap;
  try {
    paperMap = codecFromJson(paper.toMap());
  } catch (...) {
    return failedTask(std::current_exception());
  }
  return command("stickyPaper", vexa::EncodableValue(codecMap(
                                    {{"paper", paperMap}, {"token", codecString(token)}})));
}

QCoro::Task<void> QuillaryController::imageCropAction(QuillaryImageCropAction action) {
  return command("imageCropAction", word(quillaryName(action)));
}

QCoro::Task<void> QuillaryController::setStylusOnly(bool stylusOnly) {
  const QuillaryState& state = value();
  // Every condition is read from the last accepted state. The policy cannot be changed while no
  // document is open, in a preview, while access is suspended or while the selection is busy.
  if (!state.supportsStylusOnly || !state.isOpen || state.readOnlyPreview || state.accessSuspended ||
      state.selectionBusy) {
    return failedTask(stateError("Stylus input policy is unavailable"));
  }
  return command("inputConfiguration",
                 vexa::EncodableValue(codecMap({{"stylusOnly", vexa::EncodableValue(stylusOnly)}})));
}

QCoro::Task<void> QuillaryController::configureWriting() {
  const auto& capabilities = value().writingCapabilities;
  // One of the two capabilities is enough; the request fails only when both are missing.
  if (!capabilities.shapeHoldRecognition && !capabilities.straightLineHold) {
    return failedTask(unsupportedError("Shape hold recognition is unavailable in this adapter"));
  }
  return command("writingConfiguration",
                 vexa::EncodableValue(codecMap({{"shapeHoldSeconds", vexa::EncodableValue(0.65)}})));
}

QCoro::Task<void> QuillaryController::setChromeInputBlocked(bool blocked) {
  throwIfDisposed();
  // Where blocking is unsupported the call succeeds without sending anything, unlike
  // configureWriting(), which fails. Callers need not test for support first.
  if (!value().supportsChromeInputBlocking) co_return;
  const std::string method = "chromeInputBlocked";
  const vexa::EncodableValue flag(blocked);
  // Goes directly to the channel: hook_ does not see this request, and the reply is not taken as a
  // state.
  co_await invokeNative(channel_, method, flag);
}

// Text boxes.

QCoro::Task<void> QuillaryController::finishTextEditing() { return command("textAction", word("done")); }
// Shares the engine method "textAction" with finishTextEditing(); only the word sent tells the two
// apart.
QCoro::Task<void> QuillaryController::cancelTextEditing() { return command("textAction", word("cancel")); }

// Each field is tested for presence, not for its value. A patch with bold false and font size 14
// sends exactly those two entries, so bold is switched off and the rest is not mentioned.
QCoro::Task<void> QuillaryController::formatText(QuillaryTextStylePatch patch) {
  vexa::EncodableMap argument;
  if (patch.bold) argument[word("bold")] = vexa::EncodableValue(*patch.bold);
  if (patch.italic) argument[word("italic")] = vexa::EncodableValue(*patch.italic);
  if (patch.underline) argument[word("underline")] = vexa::EncodableValue(*patch.underline);
  if (patch.fontSize) argument[word("fontSize")] = vexa::EncodableValue(*patch.fontSize);
  if (patch.fontFamily) argument[word("fontFamily")] = codecString(*patch.fontFamily);
  if (patch.color) argument[word("color")] = codecRgb(*patch.color);
  return command("textStyle", vexa::EncodableValue(std::move(argument)));
}

QCoro::Task<void> QuillaryController::formatParagraph(QuillaryParagraphAction action) {
  using A = QuillaryParagraphAction;
  // Builds the map with a single entry that every paragraph action sends; the key chooses between
  // alignment, list and indent.
  const auto one = [](const char* key, vexa::EncodableValue entry) {
    return vexa::EncodableValue(codecMap({{key, std::move(entry)}}));
  };
  switch (action) {
    case A::alignNatural: return command("textParagraph", one("alignment", word("natural")));
    case A::alignLeft: return command("textParagraph", one("alignment", word("left")));
    case A::alignCenter: return command("textParagraph", one("alignment", word("center")));
    case A::alignRight: return command("textParagraph", one("alignment", word("right")));
    case A::alignJustified: return command("textParagraph", one("alignment", word("justified")));
    case A::listNone: return command("textParagraph", one("list", word("none")));
    case A::listBullet: return command("textParagraph", one("list", word("bullet")));
    case A::listNumbered: return command("textParagraph", one("list", word("numbered")));
    case A::listChecklist: return command("textParagraph", one("list", word("checklist")));
    // Indent and outdent share one key and differ only in sign.
    case A::indent: return command("textParagraph", one("indent", integer(1)));
    case A::outdent: return command("textParagraph", one("indent", integer(-1)));
  }
  // Reached only by a value outside the named actions, for example one cast from an integer.
  return failedTask(argumentError("Invalid paragraph action", "action"));
}

QCoro::Task<void> QuillaryController::pasteText() {
  const QuillaryState& state = value();
  // Needs a text box in editing besides an open, writable document, again judged by the last
  // accepted state.
  if (!state.supportsTextPaste || !state.isOpen || !state.textEditing || state.readOnlyPreview ||
      state.accessSuspended) {
    return failedTask(stateError("Text paste is unavailable"));
  }
  return command("pasteText");
}

QCoro::Task<void> QuillaryController::setTextInputMode(QuillaryTextInputMode mode) {
  // Only page mode depends on a capability; other modes are sent without a check.
  if (mode == QuillaryTextInputMode::page && !value().supportsPageText) {
    return failedTask(unsupportedError("Page text is unavailable on this native adapter"));
  }
  return command("textInputMode", word(quillaryName(mode)));
}

}  // namespace quillary_vexa
