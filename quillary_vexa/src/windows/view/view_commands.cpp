// Command routing: what the view answers itself, what it adds to the commands it passes on,
// and the crop editor.

#include "windows/view/windows_quillary_view.h"

#include "controller/controller.h"
#include "utils/exceptions.h"
#include "windows/image_crop.h"
#include "windows/page_thumbnail.h"
#include "windows/search_highlight.h"
#include "windows/stroke_input.h"
#include "windows/text_clipboard.h"
#include "windows/text_editor.h"
#include "windows/view/view_support.h"

#include <QPainter>

#include <cmath>
#include <set>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using namespace windows_view;

namespace {

// Commands for which routeGeneral drops the crop editor, counts a pending interaction and lets the
// input owner quiesce before sending. A name left out here would be sent without that wait.
const std::set<std::string>& drawingCommands() {
  static const std::set<std::string> commands{
      "tool",           "page",          "undo",          "redo",        "insertPage",
      "removePage",     "insertImage",   "chooseImage",   "selectionAction", "selectionStyle",
      "pasteSelection", "stickyPaper",   "stickyNote",    "textBox",     "editSelectedText",
      "textStyle",      "textParagraph", "textAction",    "cancelGesture"};
  return commands;
}

// "open" belongs here too: what the view knew of the earlier session must be cut off before the
// new one starts, just as when closing or suspending.
bool isSuspension(const std::string& method) {
  return method == "accessSuspended" || method == "close" || method == "open";
}

// These three act on an open draft. rewritten() stamps them with the draft's generation, and
// routeGeneral gives them to the text editor instead of the engine while a draft is being edited.
bool isTextMutation(const std::string& method) {
  return method == "textStyle" || method == "textParagraph" || method == "textAction";
}

// An argument that is not a map, null included, gives an empty map, so a caller can add its keys
// without a separate case.
EncodableMap mapCopy(const EncodableValue& argument) {
  const auto* map = std::get_if<EncodableMap>(&argument);
  return map ? *map : EncodableMap();
}

// Assigns rather than inserts, so a key the caller already sent is overwritten: an
// "expectedRevision" in the argument gives way to the view's own.
void put(EncodableMap& map, const char* key, EncodableValue value) { map[EncodableValue(key)] = std::move(value); }

// Reads the "tool" name from the command's map. No map, no such key or a value that is not a
// string gives shapes. For example {"tool": "marker"} gives marker, while {"tool": "eraser"}
// matches no row and gives shapes.
QuillaryTool toolClassOf(const EncodableValue& argument) {
  const auto* map = std::get_if<EncodableMap>(&argument);
  const EncodableValue* tool = map ? mapField(*map, "tool") : nullptr;
  const auto* name = tool ? std::get_if<std::string>(tool) : nullptr;
  if (!name) return QuillaryTool::shapes;
  static const std::pair<const char*, QuillaryTool> classes[] = {
      {"hand", QuillaryTool::hand}, {"textBox", QuillaryTool::textBox}, {"select", QuillaryTool::select},
      {"pen", QuillaryTool::pen},   {"marker", QuillaryTool::marker},   {"tape", QuillaryTool::tape}};
  for (const auto& [text, tool] : classes) {
    if (*name == text) return tool;
  }
  // Any other drawing tool: shapes, eraser, sticky notes draw alike for the view.
  return QuillaryTool::shapes;
}

// A missing style and an empty token both come back as nullopt, so callers have one test for
// "nothing is selected".
std::optional<QString> selectionToken(const QuillaryState& state) {
  if (!state.selectionStyle || state.selectionStyle->token.isEmpty()) return std::nullopt;
  return state.selectionStyle->token;
}

EncodableValue word(const QString& text) { return EncodableValue(text.toStdString()); }

}  // namespace

// Sorts a command to the method that handles it and leaves the rest to routeGeneral. A
// "selectionAction" is split by its argument: the exact string "crop" opens the crop editor here,
// and other actions are passed on.
QCoro::Task<EncodableValue> WindowsQuillaryView::_command(std::string method, EncodableValue argument) {
  if (method == "thumbnail") return thumbnail(std::move(argument));
  if (method == "inputConfiguration" || method == "writingConfiguration") {
    return configuration(std::move(method), std::move(argument));
  }
  if (method == "pasteText") return pasteText();
  if (method == "search" || method == "clearSearch") return search(std::move(method), std::move(argument));
  if (method == "showSearchResult") return showSearchResult(std::move(argument));
  if (method == "imageCropAction") return cropAction(std::move(argument));
  // Points into argument, so it has to be read before argument is moved into the next call.
  const auto* action = std::get_if<std::string>(&argument);
  if (method == "selectionAction" && action && *action == "crop") return startCrop();
  return routeGeneral(std::move(method), std::move(argument));
}

// The commands the view answers itself.

QCoro::Task<EncodableValue> WindowsQuillaryView::thumbnail(EncodableValue argument) {
  // A thumbnail is refused while the view is blocked, a text is being edited or the crop editor is
  // open. isCurrent repeats the same conditions for the renderer, because they can change while it
  // works.
  if (!controller_ || _blocked() || controller_->value().textEditing || crop_) {
    throwState("Thumbnail unavailable during editing");
  }
  // Taken before rendering starts; isCurrent compares against it, so a change to the document
  // meanwhile makes the picture outdated.
  const int64_t revision = controller_->value().revision;
  // An argument that is not an integer means page 1.
  const int page = int(integerOf(argument).value_or(1));
  const talvo::MountedToken mounted = mounted_.token();
  const QuillaryController* controller = controller_.get();
  WindowsQuillaryView* self = this;
  // mounted is tested first because self is a bare pointer: once the view is gone, no member may
  // be read. The controller is compared by address before its value is read, so a replaced one
  // also ends the rendering.
  std::function<bool()> isCurrent = [self, mounted, controller, revision] {
    return mounted && self->controller_.get() == controller && !self->_blocked() &&
           controller->value().revision == revision && !controller->value().textEditing && !self->crop_;
  };
  // Stays empty when there is no label, so the renderer gets no painter to call. The label is
  // captured by value and painting does not read the view.
  WindowsWatermarkPainter watermark;
  const QString label = watermarkLabel();
  if (!label.isEmpty()) {
    watermark = [label](QPainter& painter, QSizeF size) { paintThumbnailWatermark(painter, size, label); };
  }
  QCoro::Task<QByteArray> rendering =
      renderWindowsPageThumbnail(nativeFunction(), isCurrent, page, watermark, revision, *timers_);
  const QByteArray png = co_await std::move(rendering);
  co_return EncodableValue(std::vector<uint8_t>(png.begin(), png.end()));
}

// Lets pending pen input settle, sends the configuration to the engine, and then takes over the
// one value the view itself uses, the hold time for shapes.
QCoro::Task<EncodableValue> WindowsQuillaryView::configuration(std::string method, EncodableValue argument) {
  if (_blocked() || crop_) throwState("Finish the current interaction first");
  const talvo::MountedToken mounted = mounted_.token();
  // The copy keeps the input owner alive across the wait, even if inputOwner_ is replaced
  // meanwhile.
  const std::shared_ptr<WindowsSurfaceInputOwner> owner = inputOwner_;
  if (owner) {
    QCoro::Task<void> settling = owner->quiesce();
    co_await std::move(settling);
    // Other work runs during a wait and the view may be gone afterwards, so this test has to come
    // before the next use of a member.
    if (!mounted) throwState(kEditorUnavailable);
  }
  // Neither value is moved, since both are read again once the reply is there.
  QCoro::Task<EncodableValue> sending = _native(method, argument);
  EncodableValue reply = co_await std::move(sending);
  // The engine has already taken the configuration, so its reply is still passed on; only the
  // view's own update is skipped.
  if (!mounted) co_return reply;
  if (method == "writingConfiguration") {
    const auto* map = std::get_if<EncodableMap>(&argument);
    const EncodableValue* seconds = map ? mapField(*map, "shapeHoldSeconds") : nullptr;
    const auto* value = seconds ? std::get_if<double>(seconds) : nullptr;
    // Only a finite double changes the hold time; an integer, NaN or infinity leaves the old one.
    // 0.5 seconds becomes 500000 microseconds.
    if (value && std::isfinite(*value)) {
      holdDuration_ = std::chrono::microseconds(std::llround(*value * 1000000.0));
    }
  }
  rebuild();
  co_return reply;
}

// Pastes into the text session that is current when the command arrives and answers once that
// session has settled. Errors reach the clipboard's callback, so they are carried back here and
// thrown again for the caller.
QCoro::Task<EncodableValue> WindowsQuillaryView::pasteText() {
  if (_blocked() || !textEditorUsable()) throwState("Text paste is unavailable");
  const talvo::MountedToken mounted = mounted_.token();
  const std::shared_ptr<WindowsTextEditor> editor = textEditor_;
  const std::shared_ptr<WindowsTextInputSession> session = editor->session();
  WindowsQuillaryView* self = this;
  // Compares both the editor and the session, so a draft closed and opened again during the paste
  // does not receive text meant for the earlier one.
  WindowsTextClipboard::IsActive isActive = [self, mounted, editor, session] {
    return mounted && !self->_blocked() && self->textEditor_ == editor && self->textEditorUsable() &&
           editor->session() == session;
  };
  // The slot is shared with the callback, which so holds no reference into this coroutine.
  auto failure = std::make_shared<std::exception_ptr>();
  WindowsTextClipboard::OnError onError = [failure](std::exception_ptr error) { *failure = std::move(error); };
  QCoro::Task<void> pasting =
      textClipboard_->execute(WindowsTextClipboardAction::paste, session, isActive, onError);
  co_await std::move(pasting);
  if (*failure) std::rethrow_exception(*failure);
  QCoro::Task<void> settling = session->quiesce();
  co_await std::move(settling);
  co_return EncodableValue();
}

// Raises both generations before anything can wait. If a first search takes generation 5 and a
// second takes 6, the first one's reply finds 6 and fails instead of being taken for the current
// result.
QCoro::Task<EncodableValue> WindowsQuillaryView::search(std::string method, EncodableValue argument) {
  if (!controller_) throwState(kEditorUnavailable);
  const int64_t generation = ++searchGeneration_;
  ++highlightGeneration_;
  const int64_t revision = controller_->value().revision;
  // Done before the blocked test, so even a refused search takes the old highlight off the page.
  dropHighlight();
  rebuild();
  if (_blocked()) throwState("Desktop access suspended");
  const talvo::MountedToken mounted = mounted_.token();
  QCoro::Task<EncodableValue> sending = _native(method, argument);
  EncodableValue reply = co_await std::move(sending);
  // The revision must be unchanged as well: matches found in an older document could point at
  // places that have moved.
  if (!mounted || searchGeneration_ != generation || _blocked() || !controller_ ||
      controller_->value().revision != revision) {
    throwState("Desktop search changed");
  }
  co_return reply;
}

// Shows one match of the current search. It reads the search generation without raising it but
// raises the highlight generation, so of several quick steps through the results the last one
// wins.
QCoro::Task<EncodableValue> WindowsQuillaryView::showSearchResult(EncodableValue argument) {
  const int64_t searching = searchGeneration_;
  const int64_t highlighting = ++highlightGeneration_;
  if (_blocked()) throwState("Desktop access suspended");
  const talvo::MountedToken mounted = mounted_.token();
  // mounted comes first, because this may only be followed while the view exists.
  const auto current = [this, mounted, searching, highlighting] {
    return mounted && searchGeneration_ == searching && highlightGeneration_ == highlighting && !_blocked() &&
           controller_;
  };
  const std::shared_ptr<WindowsSurfaceInputOwner> owner = inputOwner_;
  if (owner) {
    QCoro::Task<void> settling = owner->quiesce();
    co_await std::move(settling);
  }
  // Asked after each of the two waits, since another search, another step or a suspension can come
  // in during either.
  if (!current()) throwState("Desktop search changed");
  const std::string method = "showSearchResult";
  QCoro::Task<EncodableValue> sending = _native(method, argument);
  const EncodableValue reply = co_await std::move(sending);
  if (!current()) throwState("Desktop search changed");
  auto highlight = std::make_shared<const WindowsSearchHighlight>(WindowsSearchHighlight::decode(reply));
  // The match's place belongs to the revision it was found in. Throwing before the assignment
  // leaves the highlight shown so far as it is.
  if (highlight->revision != controller_->value().revision) throwState("Desktop search document changed");
  searchHighlight_ = std::move(highlight);
  rebuild();
  co_return EncodableValue();
}

// The crop editor.

QCoro::Task<EncodableValue> WindowsQuillaryView::startCrop() {
  // Opens the crop editor in three steps: the input settles, the engine describes the selected
  // image, and crop_ is set if the selection is still the same. cropBusy_ is raised before the
  // first wait, so a second start is refused meanwhile.
  if (_blocked() || cropBusy_ || crop_ || !controller_) throwState("Desktop crop unavailable");
  const std::optional<QString> token = selectionToken(controller_->value());
  if (!token) throwState("No current desktop image selection");
  cropBusy_ = true;
  // suspendForCommand raises this epoch, so a suspension that began and ended during the waits is
  // still noticed although _blocked() is false again.
  const int64_t epoch = authorizationEpoch_;
  const talvo::MountedToken mounted = mounted_.token();
  // Held back until cropBusy_ is lowered, so success and failure go through the same cleanup.
  std::exception_ptr failure;
  try {
    const std::shared_ptr<WindowsSurfaceInputOwner> owner = inputOwner_;
    if (owner) {
      QCoro::Task<void> settling = owner->quiesce();
      co_await std::move(settling);
    }
    if (!mounted) throwState(kEditorUnavailable);
    EncodableMap argument;
    put(argument, "token", word(*token));
    const std::string method = "desktopImageCrop";
    const EncodableValue sent(argument);
    QCoro::Task<EncodableValue> sending = _native(method, sent);
    const EncodableValue reply = co_await std::move(sending);
    // The engine's answer describes the image selected when it was asked. Another token, or none,
    // means the crop would belong to the wrong image.
    if (!mounted || _blocked() || authorizationEpoch_ != epoch || !controller_ ||
        selectionToken(controller_->value()) != token) {
      throwState("Desktop crop selection changed");
    }
    crop_ = std::make_shared<const WindowsImageCrop>(WindowsImageCrop::decode(reply));
    cropNeedsSave_ = false;
    _stateChanged();
  } catch (...) {
    failure = std::current_exception();
  }
  if (mounted) {
    cropBusy_ = false;
    rebuild();
  }
  if (failure) std::rethrow_exception(failure);
  co_return EncodableValue();
}

// "reset" changes only the view's rectangle and returns at once. "apply" and "cancel" go to the
// engine, and both end by closing the crop editor. A non-string argument becomes an empty action
// and is refused as invalid.
QCoro::Task<EncodableValue> WindowsQuillaryView::cropAction(EncodableValue argument) {
  if (!crop_ || _blocked() || cropBusy_) throwState("No current desktop image crop");
  const auto* text = std::get_if<std::string>(&argument);
  const std::string action = text ? *text : std::string();
  if (action == "reset") {
    // The crop is shared as a const object, so a reset puts a new one in its place instead of
    // changing it.
    crop_ = std::make_shared<const WindowsImageCrop>(crop_->reset());
    rebuild();
    co_return EncodableValue();
  }
  if (action != "apply" && action != "cancel") throwArgument("Invalid image crop action");
  cropBusy_ = true;
  const talvo::MountedToken mounted = mounted_.token();
  EncodableValue reply;
  std::exception_ptr failure;
  try {
    // Copied before the waits, during which crop_ may be dropped or replaced.
    const QString token = crop_->token();
    bool replaced = false;
    if (action == "apply") {
      // Set when an earlier "cropSelectedImage" failed: the next "apply" first has the engine
      // save, then sends the crop again.
      if (cropNeedsSave_) {
        const std::string save = "save";
        const EncodableValue none;
        QCoro::Task<EncodableValue> saving = _native(save, none);
        co_await std::move(saving);
        if (!mounted) throwState(kEditorUnavailable);
        cropNeedsSave_ = false;
        // When the crop went away or another took its place during the save, neither the crop nor
        // the cancel is sent, and the reply stays null.
        replaced = !crop_ || crop_->token() != token;
      }
      if (!replaced) {
        const QRectF rect = crop_->rect();
        EncodableMap arguments;
        put(arguments, "token", word(token));
        // Sends edges, not a size: a rectangle at 0.25, 0.25 that is 0.5 wide and 0.5 high goes as
        // 0.25, 0.25, 0.75, 0.75.
        put(arguments, "crop", EncodableValue(EncodableList{rect.left(), rect.top(), rect.right(), rect.bottom()}));
        const std::string method = "cropSelectedImage";
        const EncodableValue sent(arguments);
        std::exception_ptr cropFailure;
        try {
          QCoro::Task<EncodableValue> cropping = _native(method, sent);
          co_await std::move(cropping);
        } catch (...) {
          cropFailure = std::current_exception();
        }
        if (cropFailure) {
          // Throwing from here skips the reset of crop_ below, so the crop editor stays open and
          // the user can apply again.
          if (mounted) cropNeedsSave_ = true;
          std::rethrow_exception(cropFailure);
        }
        if (!mounted) throwState(kEditorUnavailable);
      }
    }
    if (!replaced) {
      // "cancel" comes straight here, "apply" after the engine took the crop. crop_ is cleared
      // before the wait, so a failing "cancelGesture" does not bring the editor back.
      crop_.reset();
      cropNeedsSave_ = false;
      const std::string method = "cancelGesture";
      const EncodableValue none;
      QCoro::Task<EncodableValue> cancelling = _native(method, none);
      reply = co_await std::move(cancelling);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (mounted) {
    cropBusy_ = false;
    _stateChanged();
  }
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

// The general path.

void WindowsQuillaryView::suspendForCommand(const std::string& method) {
  // Cuts the view off before "open", "close" or "accessSuspended" is sent. Raising the epoch and
  // the search generation makes a crop start or search that is still waiting fail when it resumes.
  suspended_ = true;
  _cancelDraftSaveTimer();
  ++authorizationEpoch_;
  ++searchGeneration_;
  dropHighlight();
  crop_.reset();
  // Only "open" forgets the pages and returns to page 1. After "close" or "accessSuspended" they
  // are kept, so they can show again if the session goes on.
  if (method == "open") {
    visiblePages_.clear();
    layoutOnlyPages_.clear();
    targetPage_ = 1;
    ++layoutGeneration_;
  }
  invalidateInput();
  if (pageCache_) pageCache_->setSessionRevision(std::nullopt);
  rebuild();
}

namespace {

// What only the view knows, added to the commands it passes on. Throws a state error when
// what the command needs is missing.
EncodableValue rewritten(const std::string& method, const EncodableValue& argument, const QuillaryState& state,
                         std::optional<int64_t> draftGeneration) {
  const EncodableValue revision(state.revision);
  // The other fields of the argument are kept; the revision tells the engine which state of the
  // document the command was made for.
  if (method == "textBox" || method == "insertImage") {
    EncodableMap map = mapCopy(argument);
    put(map, "expectedRevision", revision);
    return EncodableValue(std::move(map));
  }
  // The argument itself is not used: the selection's token alone says which text to open.
  if (method == "editSelectedText") {
    const std::optional<QString> token = selectionToken(state);
    if (!token) throwState("No current desktop text selection");
    EncodableMap map;
    put(map, "token", word(*token));
    return EncodableValue(std::move(map));
  }
  // "textAction" carries a bare value, which is put under "action"; the other two already carry a
  // map, whose fields are kept. With generation 4, an argument x becomes {action: x, generation:
  // 4}.
  if (isTextMutation(method)) {
    if (!draftGeneration || *draftGeneration < 0) throwState("No current desktop text editor");
    EncodableMap map;
    if (method == "textAction") {
      put(map, "action", argument);
    } else {
      map = mapCopy(argument);
    }
    put(map, "generation", EncodableValue(*draftGeneration));
    return EncodableValue(std::move(map));
  }
  if (method == "selectionAction") {
    const std::optional<QString> token = selectionToken(state);
    if (!token) throwState("No current desktop selection");
    EncodableMap map;
    put(map, "action", argument);
    put(map, "token", word(*token));
    return EncodableValue(std::move(map));
  }
  // Pastes on the controller's current page, whatever the argument holds.
  if (method == "pasteSelection") {
    EncodableMap map;
    put(map, "page", EncodableValue(state.page));
    put(map, "expectedRevision", revision);
    return EncodableValue(std::move(map));
  }
  if (method == "stickyNote") {
    EncodableMap map = mapCopy(argument);
    // A page named by the caller is kept, and the current page is the fallback. The test is needed
    // because put() would overwrite it.
    if (!mapField(map, "page")) put(map, "page", EncodableValue(state.page));
    put(map, "expectedRevision", revision);
    return EncodableValue(std::move(map));
  }
  return argument;
}

// The editor's opening of a draft for as long as the command runs, whichever way it ends.
class OpeningDraft {
 public:
  // Without an editor both ends do nothing. The shared pointer keeps the editor alive until
  // openingEnded, even if the view lets go of it first.
  explicit OpeningDraft(std::shared_ptr<WindowsTextEditor> editor) : editor_(std::move(editor)) {
    if (editor_) editor_->openingStarted();
  }
  ~OpeningDraft() {
    if (!editor_) return;
    // An exception leaving a destructor would end the program, so it stops here.
    try {
      editor_->openingEnded();
    } catch (...) {
      // A listener's failure is its own; the command's outcome stands.
    }
  }
  // A copy would report the end of the opening twice.
  OpeningDraft(const OpeningDraft&) = delete;
  OpeningDraft& operator=(const OpeningDraft&) = delete;

 private:
  std::shared_ptr<WindowsTextEditor> editor_;
};

}  // namespace

// Completes the argument, prepares the view for the kind of command, sends it, and changes the
// view's own state once the engine has accepted it. "viewportInsets" and "fit" are answered here
// without reaching the engine.
QCoro::Task<EncodableValue> WindowsQuillaryView::routeGeneral(std::string method, EncodableValue argument) {
  if (!controller_) throwState(kEditorUnavailable);
  const talvo::MountedToken mounted = mounted_.token();
  // Comes before any state is changed, so a missing selection or draft fails without a counter
  // raised or the view suspended.
  EncodableValue sent = rewritten(method, argument, controller_->value(), draftGeneration());
  // Only what is sent is kept: the document's bytes ride on "open".
  argument = EncodableValue();
  // Worked out now because sent is moved away below, and applied only if the engine accepts the
  // tool.
  const std::optional<QuillaryTool> chosenTool =
      method == "tool" ? std::optional<QuillaryTool>(toolClassOf(sent)) : std::nullopt;
  const std::shared_ptr<WindowsSurfaceInputOwner> owner = inputOwner_;
  // Keys typed from the tap or "Edit text" on, while the draft opens, are kept for it.
  const bool opening = method == "textBox" || method == "editSelectedText";
  const OpeningDraft openingDraft(opening ? textEditor_ : nullptr);

  if (method == "viewportInsets" || method == "fit") {
    // The page must not move under the pen, but what the pen writes meanwhile is kept.
    if (owner) co_await owner->settle();
    if (!mounted) co_return EncodableValue();
    if (method == "fit") {
      targetPage_ = int(controller_->value().page);
      ++layoutGeneration_;
    } else if (const auto* insets = std::get_if<EncodableList>(&sent); insets && insets->size() == 2) {
      // Insets may arrive as doubles or integers: [56, 12.5] gives 56.0 and 12.5. Another type
      // counts as 0, and a list that does not hold two values leaves the insets as they are.
      const auto number = [](const EncodableValue& value) {
        if (const auto* real = std::get_if<double>(&value)) return *real;
        return double(integerOf(value).value_or(0));
      };
      insetTop_ = number((*insets)[0]);
      insetBottom_ = number((*insets)[1]);
    }
    rebuild();
    co_return EncodableValue();
  }

  const bool suspension = isSuspension(method);
  if (suspension) {
    const std::shared_ptr<WindowsTextEditor> editor = textEditor_;
    // "close" and "open" let a running draft pause and settle before the view is cut off.
    // "accessSuspended" does not wait, so the page is blocked at once.
    if (method != "accessSuspended" && editor && editor->editing()) {
      if (editor->session()) editor->session()->pause();
      QCoro::Task<void> settling = editor->quiesce();
      co_await std::move(settling);
      if (!mounted) throwState(kEditorUnavailable);
    }
    suspendForCommand(method);
  }

  const bool drawing = drawingCommands().count(method) > 0;
  if (drawing) {
    crop_.reset();
    // Raised before the wait. While the view is mounted, every raise needs one matching decrease,
    // either in the failure branch just below or at the end of the method.
    ++pendingInteractions_;
    std::exception_ptr failure;
    try {
      if (owner) {
        QCoro::Task<void> settling = owner->quiesce();
        co_await std::move(settling);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      if (mounted) --pendingInteractions_;
      std::rethrow_exception(failure);
    }
    if (!mounted) throwState(kEditorUnavailable);
  }

  EncodableValue reply;
  std::exception_ptr failure;
  try {
    const std::shared_ptr<WindowsTextEditor> editor = textEditor_;
    // While a draft is edited its editor carries out the change; otherwise the command goes to the
    // engine. Taking sent as a map holds because rewritten() returns one for each of these
    // methods.
    if (isTextMutation(method) && editor && editor->editing()) {
      QCoro::Task<std::optional<EncodableValue>> mutating =
          editor->mutate(method, std::get<EncodableMap>(sent));
      std::optional<EncodableValue> state = co_await std::move(mutating);
      reply = state ? std::move(*state) : EncodableValue();
    } else {
      QCoro::Task<EncodableValue> sending = _native(method, std::move(sent));
      reply = co_await std::move(sending);
    }
    if (mounted && opening && textEditor_) {
      // Read again after the send, during which the view may have got another editor. The reply
      // then waits until the draft being opened has settled.
      const std::shared_ptr<WindowsTextEditor> current = textEditor_;
      QCoro::Task<void> settling = current->quiesce();
      co_await std::move(settling);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!mounted) {
    if (failure) std::rethrow_exception(failure);
    co_return reply;
  }
  if (!failure) {
    if (chosenTool) toolClass_ = *chosenTool;
    // The next stroke's ink is drawn from its points only in the paint its preview shows.
    if (method == "tool" && inputOwner_) inputOwner_->forgetInkPaint();
    // As the engine does: a placed image or paste is selected with the select tool, while a
    // sticky note leaves the tool the dock shows.
    if (method == "insertImage" || method == "pasteSelection") toolClass_ = QuillaryTool::select;
    // The page comes from the controller's state after the command and not from the argument, so
    // the view goes where the engine ended up.
    if ((method == "page" || method == "insertPage" || method == "removePage") && controller_) {
      targetPage_ = int(controller_->value().page);
      ++layoutGeneration_;
    }
    // suspendForCommand blocked the view even for a command that gives access back; here the
    // controller's state decides whether it is released.
    if (suspension && controller_) suspended_ = controller_->value().accessSuspended;
    viewError_ = nullptr;
  } else if (method == "close" && controller_) {
    // The session is still open: its pages show again and take input.
    suspended_ = controller_->value().accessSuspended;
  }
  // Lowered after success and failure alike, before _stateChanged sees the count.
  if (drawing) --pendingInteractions_;
  _stateChanged();
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

}  // namespace quillary_vexa
