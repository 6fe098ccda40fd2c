/*
 * Keeps the shown copy of an open text box in step with the engine and sends edits to it. Engine
 * states enter through syncState, which sets the wanted draft generation; refresh and read then
 * fetch until the shown draft matches, and adoptDraft starts or checks the input session. mutate
 * lets typing and reading settle, pauses the session, sends the command, feeds the reply through
 * syncState and rereads. A recorded failure_ blocks commands and automatic rereads until retry or
 * invalidate clears it. After their waits, read, runMutation and retry compare epoch_ with the
 * value they started from.
 */
#include "windows/text_editor.h"

#include "utils/exceptions.h"
#include "windows/scene_text.h"
#include "windows/scene_values.h"
#include "windows/text_fonts.h"

#include <set>
#include <utility>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

namespace {

using scene_values::field;
using scene_values::integerOf;

[[noreturn]] void editorStateError(const char* message) {
  throw talvo::StateError(QString::fromLatin1(message));
}
[[noreturn]] void editorStateError(const QString& message) { throw talvo::StateError(message); }

[[noreturn]] void invalidMutation() {
  throw talvo::ArgumentError(QStringLiteral("Invalid native text mutation"), QStringLiteral("command"));
}

// A missing key or a value that isn't a bool counts as false, so in syncState a state without
// isOpen closes the editor.
bool isTrue(const EncodableMap& map, const char* key) {
  const EncodableValue* value = field(map, key);
  const bool* flag = value ? std::get_if<bool>(value) : nullptr;
  return flag && *flag;
}

bool isEditingCommand(const std::string& command) {
  static const std::set<std::string> commands = {"textStyle", "textParagraph", "textAction",
                                                 "desktopTextEnter", "desktopTextChecklist"};
  return commands.count(command) != 0;
}

std::optional<std::string> actionOf(const EncodableMap& arguments) {
  const EncodableValue* value = field(arguments, "action");
  const auto* action = value ? std::get_if<std::string>(value) : nullptr;
  if (!action) return std::nullopt;
  return *action;
}

EncodableValue rangeValue(int start, int length) {
  return EncodableValue(EncodableList{EncodableValue(int64_t(start)), EncodableValue(int64_t(length))});
}

// The command's arguments as sent: the input's generation, and the caret for Enter.
EncodableValue sentArguments(const std::string& command, EncodableMap arguments,
                             const WindowsTextInputSession& session) {
  // Taken from the session at sending time, after runMutation has flushed it, and replaces any
  // generation the caller put in.
  arguments[EncodableValue("generation")] = EncodableValue(session.generation());
  if (command == "desktopTextEnter") {
    const WindowsTextEditingValue& value = session.localValue();
    // A selection from 4 to 7 is sent as start 4 and length 3; a bare caret at 4 gives length 0.
    arguments[EncodableValue("range")] =
        rangeValue(value.selectionStart(), value.selectionEnd() - value.selectionStart());
  }
  return EncodableValue(std::move(arguments));
}

EncodableValue checklistArguments(const WindowsChecklistTarget& target) {
  return EncodableValue(EncodableMap{{EncodableValue("range"), rangeValue(target.start, target.length)},
                                     {EncodableValue("expectedChecked"), EncodableValue(target.checked)}});
}

QString withFailure(const char* prefix, const std::exception_ptr& failure) {
  return QString::fromLatin1(prefix) + windowsFailureText(failure);
}

bool sameTarget(const WindowsTextDraft& a, const WindowsTextDraft& b) {
  return a.pageId() == b.pageId() && a.targetId() == b.targetId();
}

// A reply without an archive gives an empty value instead of an error here; prepareArchive then
// refuses it because it holds no bytes.
EncodableValue archiveOf(const EncodableValue& reply) {
  const auto* map = std::get_if<EncodableMap>(&reply);
  const EncodableValue* archive = map ? field(*map, "archive") : nullptr;
  return archive ? *archive : EncodableValue();
}

}  // namespace

std::shared_ptr<WindowsTextEditor> WindowsTextEditor::create(QuillaryNativeCommand nativeCommand,
                                                             std::shared_ptr<WindowsTextFonts> fonts) {
  return std::shared_ptr<WindowsTextEditor>(
      new WindowsTextEditor(std::move(nativeCommand), std::move(fonts)));
}

WindowsTextEditor::WindowsTextEditor(QuillaryNativeCommand nativeCommand,
                                     std::shared_ptr<WindowsTextFonts> fonts)
    : nativeCommand_(std::move(nativeCommand)), fonts_(std::move(fonts)) {}

// Covers an editor dropped without dispose(); after dispose() session_ is already null.
WindowsTextEditor::~WindowsTextEditor() {
  if (session_) session_->dispose();
}

// --- engine state

void WindowsTextEditor::syncState(const EncodableValue& state) {
  if (disposed_) return;
  const auto* map = std::get_if<EncodableMap>(&state);
  if (!map || !isTrue(*map, "isOpen") || isTrue(*map, "accessSuspended") ||
      isTrue(*map, "readOnlyPreview")) {
    invalidate();
    return;
  }
  if (!isTrue(*map, "textEditing")) {
    // A finished draft may still be waiting for its revision, so further states outside editing
    // leave it alone.
    if (!editing_) return;
    editing_ = false;
    draftGeneration_.reset();
    releaseInput();
    const std::optional<int64_t> revision = integerOf(field(*map, "revision"));
    // A finished box stays on screen until the page cache shows it committed.
    if (finishing_ && revision) {
      awaitedRevision_ = revision;
    } else {
      releaseDraft();
    }
    notifyListeners();
    return;
  }
  // Returns before any field changes, so the generation wanted so far stays in force until a state
  // without this flag arrives.
  if (isTrue(*map, "desktopTextLayoutPending")) return;
  const std::optional<int64_t> generation = integerOf(field(*map, "desktopDraftGeneration"));
  if (!generation || *generation < 0) {
    fail(std::make_exception_ptr(
        talvo::FormatException(QStringLiteral("Missing native text generation"))));
    return;
  }
  // A new editing period begins. The new epoch makes reads from the previous one drop their
  // result, and a finished box still on screen gives way.
  if (!editing_) {
    ++epoch_;
    releaseDraft();
  }
  editing_ = true;
  awaitedRevision_.reset();
  draftGeneration_ = generation;
  // During a command, runMutation does its own reread with adoptMutation set. A plain read started
  // here would compare the changed draft with the local input and fail.
  if (!mutating_ && !failure_) (void)refresh();
}

// --- reading drafts

talvo::SharedTask<void> WindowsTextEditor::refresh(bool adoptMutation) {
  // A joined read keeps the adoptMutation it was started with; the argument of the second call has
  // no effect.
  if (refresh_) return *refresh_;
  // In place before the read starts, so a read that ends at once clears it.
  talvo::Completer<void> done;
  refresh_ = done.future();
  (void)talvo::SharedTask<void>(runRefresh(shared_from_this(), epoch_, adoptMutation, done));
  return done.future();
}

QCoro::Task<void> WindowsTextEditor::runRefresh(std::shared_ptr<WindowsTextEditor> self,
                                                int64_t epoch, bool adoptMutation,
                                                talvo::Completer<void> done) {
  co_await self->read(epoch, adoptMutation);
  // Cleared before the completer fires, so a waiter that calls refresh() on resuming starts a new
  // read instead of joining the finished one.
  if (self->refresh_ && self->refresh_->sameAs(done.future())) self->refresh_.reset();
  done.complete();
  const bool idle = !self->session_ || !self->session_->busy();
  // A read can end because its epoch was old, or the wanted generation can move just after it.
  // With draft 4 shown and 5 wanted, another read starts here.
  const bool behind = !self->draft_ || self->draft_->generation() != self->draftGeneration_;
  if (self->editing_ && !self->mutating_ && !self->failure_ && idle && behind && !self->refresh_) {
    (void)self->refresh();
  }
}

QCoro::Task<std::shared_ptr<WindowsTextDraft>> WindowsTextEditor::fetchDraft() {
  // Copies in the coroutine frame keep the command and the fonts object alive across both waits.
  const QuillaryNativeCommand command = nativeCommand_;
  const std::shared_ptr<WindowsTextFonts> fonts = fonts_;
  QCoro::Task<EncodableValue> call = command("desktopTextDraft", EncodableValue());
  const EncodableValue reply = co_await std::move(call);
  QCoro::Task<WindowsResolvedFontsPtr> prepare = fonts->prepareArchive(archiveOf(reply));
  WindowsResolvedFontsPtr resolved = co_await std::move(prepare);
  // Disposal during the waits gives null and builds no scene, which is why callers test the
  // pointer before retiring it.
  if (disposed_) co_return std::shared_ptr<WindowsTextDraft>();
  co_return WindowsTextDraft::decode(reply, std::move(resolved));
}

void WindowsTextEditor::startSession(const WindowsTextDraft& draft) {
  // The editor owns the session, so the session's callbacks hold the editor weakly; strong
  // pointers would form a cycle.
  const std::weak_ptr<WindowsTextEditor> weak = weak_from_this();
  auto onAction = [weak](WindowsTextInputAction action) {
    const std::shared_ptr<WindowsTextEditor> editor = weak.lock();
    // Enter during composition is dropped here. Passed on, it would be rejected by runMutation,
    // and runEnter would record that as a failure.
    if (!editor || action != WindowsTextInputAction::newline || !editor->session_ ||
        editor->session_->composing()) {
      return;
    }
    (void)talvo::SharedTask<void>(runEnter(weak));
  };
  auto onFailure = [weak](std::exception_ptr error) {
    if (const std::shared_ptr<WindowsTextEditor> editor = weak.lock()) editor->fail(error);
  };
  session_ = WindowsTextInputSession::create(nativeCommand_, draft.generation(), draft.value(),
                                             std::move(onAction), std::move(onFailure));
  sessionListener_ = session_->addListener([weak] {
    if (const std::shared_ptr<WindowsTextEditor> editor = weak.lock()) editor->inputChanged();
  });
}

QCoro::Task<void> WindowsTextEditor::runEnter(std::weak_ptr<WindowsTextEditor> editor) {
  const std::shared_ptr<WindowsTextEditor> self = editor.lock();
  if (!self) co_return;
  try {
    QCoro::Task<std::optional<EncodableValue>> enter = self->mutate("desktopTextEnter", EncodableMap{});
    co_await std::move(enter);
  } catch (...) {
    // The task is started without a waiter, so the error is kept in failure_ instead of being
    // lost.
    if (!self->disposed_) self->fail(std::current_exception());
  }
}

// Takes over the draft: it either becomes draft_ or is retired before the exception leaves.
void WindowsTextEditor::adoptDraft(std::shared_ptr<WindowsTextDraft> draft, bool adoptMutation) {
  try {
    if (draft_ && !sameTarget(*draft_, *draft)) editorStateError("Native draft target changed");
    if (!session_) {
      startSession(*draft);
    } else if (!adoptMutation) {
      // With no command behind it, the draft should only mirror typing the input already holds. A
      // different generation, text or selection is therefore an error, not something to merge.
      if (draft->generation() != session_->generation() ||
          !draft->value().sameTextAndSelection(session_->localValue())) {
        editorStateError("Native snapshot differs from acknowledged input");
      }
    } else {
      // After a command the engine's version wins, since the command may have changed text and
      // selection.
      session_->adoptNative(draft->generation(), draft->value());
    }
  } catch (...) {
    draft->retire();
    throw;
  }
  const std::shared_ptr<WindowsTextDraft> old = std::exchange(draft_, std::move(draft));
  if (old) old->retire();
  notifyListeners();
}

// Fetches until the shown draft has the wanted generation. Errors are recorded through fail and
// not thrown, so a waiter has to look at failure_ afterwards, as quiesce does.
QCoro::Task<void> WindowsTextEditor::read(int64_t epoch, bool adoptMutation) {
  const std::shared_ptr<WindowsTextEditor> self = shared_from_this();
  while (!disposed_ && epoch_ == epoch && editing_) {
    try {
      // A draft read while input is busy could be outdated on arrival, so the read stops;
      // inputChanged asks again later.
      if (!draftGeneration_ || (session_ && session_->busy()) ||
          (draft_ && draft_->generation() == *draftGeneration_)) {
        co_return;
      }
      const int64_t generation = *draftGeneration_;
      QCoro::Task<std::shared_ptr<WindowsTextDraft>> fetch = fetchDraft();
      std::shared_ptr<WindowsTextDraft> draft = co_await std::move(fetch);
      if (disposed_ || epoch_ != epoch || !editing_) {
        if (draft) draft->retire();
        co_return;
      }
      const bool idle = !session_ || !session_->busy();
      // Suppose 5 was wanted when the fetch began. Draft 5 is adopted if 5 is still wanted and the
      // input is idle. If 6 is wanted by now, the draft is retired and the loop fetches again.
      if (draft->generation() == generation && draftGeneration_ == generation && idle) {
        adoptDraft(std::move(draft), adoptMutation);
        continue;
      }
      draft->retire();
      // The same generation is still wanted and the input is idle, so nothing on this side
      // explains the mismatch, and another fetch might bring the same answer.
      if (draftGeneration_ == generation && idle) {
        editorStateError("Native draft changed outside this input intent");
      }
    } catch (...) {
      if (!disposed_ && epoch_ == epoch) fail(std::current_exception());
      co_return;
    }
  }
}

void WindowsTextEditor::inputChanged() {
  if (disposed_) return;
  // Copied before the test below, so a failed session doesn't start a read.
  if (session_ && session_->failure()) failure_ = session_->failure();
  if (!mutating_ && !failure_) (void)refresh();
  notifyListeners();
}

// --- editing commands

QCoro::Task<std::optional<EncodableValue>> WindowsTextEditor::mutate(
    std::string command, EncodableMap arguments, std::optional<int64_t> expectedGeneration) {
  const std::shared_ptr<WindowsTextEditor> self = shared_from_this();
  // runMutation repeats this test after its wait, because several calls can wait at once and the
  // first to go on sets mutating_.
  if (disposed_ || !editing_ || mutating_ || failure_) {
    editorStateError("Native text editor unavailable");
  }
  if (!isEditingCommand(command)) {
    invalidMutation();
  }
  // Raised only after the refusals above and lowered on success and error alike, which is why the
  // exception is caught and rethrown later.
  ++commandsAsked_;
  std::optional<EncodableValue> result;
  std::exception_ptr error;
  try {
    QCoro::Task<std::optional<EncodableValue>> run =
        runMutation(std::move(command), std::move(arguments), expectedGeneration);
    result = co_await std::move(run);
  } catch (...) {
    error = std::current_exception();
  }
  --commandsAsked_;
  // With two calls outstanding, the first to end leaves the count at 1 and the second, reaching 0,
  // notifies.
  if (!disposed_ && commandsAsked_ == 0) notifyListeners();
  if (error) std::rethrow_exception(error);
  co_return result;
}

void WindowsTextEditor::openingStarted() {
  if (disposed_) return;
  ++opening_;
}

void WindowsTextEditor::openingEnded() {
  // An end without a start is ignored, so the count can't go below zero.
  if (opening_ == 0) return;
  --opening_;
  if (!disposed_ && opening_ == 0) notifyListeners();
}

QCoro::Task<std::optional<EncodableValue>> WindowsTextEditor::runMutation(
    std::string command, EncodableMap arguments, std::optional<int64_t> expectedGeneration) {
  const std::shared_ptr<WindowsTextEditor> self = shared_from_this();
  QCoro::Task<void> settled = quiesce();
  co_await std::move(settled);
  if (disposed_ || !editing_ || mutating_ || failure_)
    editorStateError("Native text editor changed");
  if (!session_) editorStateError("Native draft input unavailable");
  // The arguments were made for the expected generation. Once the input has moved on or is
  // composing, their positions may mean other text, so the command is dropped without an error.
  if (expectedGeneration && (*expectedGeneration != session_->generation() || session_->composing())) {
    co_return std::nullopt;
  }
  const std::optional<std::string> action = actionOf(arguments);
  const bool textAction = command == "textAction";
  if (session_->composing() && !(textAction && action == "cancel")) {
    editorStateError("Finish native text composition first");
  }

  const int64_t epoch = epoch_;
  // From here syncState and inputChanged start no reads of their own.
  mutating_ = true;
  // Stays set if the command fails; retry uses it to decide whether to save first.
  if (textAction) pendingAction_ = action;
  // Read by syncState, which on "done" keeps the draft and notes the revision to wait for.
  finishing_ = textAction && action == "done";
  const std::shared_ptr<WindowsTextInputSession> session = session_;
  session->pause();
  notifyListeners();

  std::optional<EncodableValue> result;
  std::exception_ptr error;
  try {
    // Typing can arrive while quiesce waits for the read, after the session itself had settled, so
    // the paused session is flushed once more.
    QCoro::Task<void> flushed = session->quiesce();
    co_await std::move(flushed);
    if (disposed_ || epoch_ != epoch) editorStateError("Native text authorization changed");
    // The flush may have advanced the generation; then nothing is sent and the result stays empty.
    if (!expectedGeneration || *expectedGeneration == session->generation()) {
      const QuillaryNativeCommand native = nativeCommand_;
      QCoro::Task<EncodableValue> call = native(command, sentArguments(command, arguments, *session));
      EncodableValue reply = co_await std::move(call);
      if (disposed_ || epoch_ != epoch) editorStateError("Native text authorization changed");
      if (!std::holds_alternative<EncodableMap>(reply)) {
        scene_values::formatError("Missing native text state");
      }
      syncState(reply);
      if (editing_) {
        // Adopts the command's own change into the input. If the reply ended editing, there is no
        // draft left to reread.
        const talvo::SharedTask<void> projected = refresh(true);
        co_await projected;
        if (failure_) editorStateError(withFailure("Native text projection failed: ", failure_));
      }
      pendingAction_.reset();
      result = std::move(reply);
    }
  } catch (...) {
    error = std::current_exception();
  }
  // The failure is recorded first, so the paused input stays paused until `retry`.
  if (error && !disposed_ && epoch_ == epoch) fail(error);
  mutating_ = false;
  finishing_ = false;
  // The reply may have released this session, so it is resumed only if it is still the current
  // one.
  if (session_ == session && !failure_) session->resume();
  if (!disposed_) notifyListeners();
  if (error) std::rethrow_exception(error);
  co_return result;
}

QCoro::Task<bool> WindowsTextEditor::toggleChecklist(std::shared_ptr<WindowsTextDraft> draft,
                                                     WindowsChecklistTarget target) {
  const std::shared_ptr<WindowsTextEditor> self = shared_from_this();
  // The target's range belongs to one draft object, so a draft other than the one now shown is
  // refused.
  if (!editing_ || mutating_ || failure_ || !session_ || !draft || draft != draft_ ||
      session_->composing()) {
    co_return false;
  }
  const EncodableValue arguments = checklistArguments(target);
  // If draft 7 was passed in and typing moves the session to 8 during the wait, mutate returns no
  // value and the result is false.
  QCoro::Task<std::optional<EncodableValue>> toggle =
      mutate("desktopTextChecklist", std::get<EncodableMap>(arguments), draft->generation());
  const std::optional<EncodableValue> reply = co_await std::move(toggle);
  co_return reply.has_value();
}

QCoro::Task<void> WindowsTextEditor::quiesce() {
  const std::shared_ptr<WindowsTextEditor> self = shared_from_this();
  // The session goes first, because read gives up while it is busy.
  if (const std::shared_ptr<WindowsTextInputSession> session = session_) {
    QCoro::Task<void> settled = session->quiesce();
    co_await std::move(settled);
  }
  const talvo::SharedTask<void> current = refresh();
  co_await current;
  if (failure_) editorStateError(withFailure("Native text editor needs retry: ", failure_));
}

// --- recovery

QCoro::Task<void> WindowsTextEditor::retry() {
  const std::shared_ptr<WindowsTextEditor> self = shared_from_this();
  if (disposed_ || !editing_ || mutating_) editorStateError("Native text editor unavailable");
  // A read still running could otherwise record its failure in the middle of this recovery.
  if (refresh_) {
    const talvo::SharedTask<void> running = *refresh_;
    co_await running;
  }
  const int64_t epoch = epoch_;
  if (session_) session_->pause();
  try {
    if (pendingAction_) {
      // A text action failed midway: saving settles what the engine did of it.
      const bool done = *pendingAction_ == "done";
      finishing_ = done;
      const QuillaryNativeCommand native = nativeCommand_;
      QCoro::Task<EncodableValue> call = native("save", EncodableValue());
      const EncodableValue reply = co_await std::move(call);
      finishing_ = false;
      if (disposed_ || epoch_ != epoch) editorStateError("Native text authorization changed");
      const auto* state = std::get_if<EncodableMap>(&reply);
      if (!state || !isTrue(*state, "isOpen")) {
        scene_values::formatError("Missing native text recovery state");
      }
      finishing_ = done;
      syncState(reply);
      finishing_ = false;
      // Reached only after a valid reply, so a failed save is repeated by the next retry.
      pendingAction_.reset();
      if (!editing_) {
        failure_ = nullptr;
        notifyListeners();
        co_return;
      }
    }
    const std::shared_ptr<WindowsTextInputSession> session = session_;
    if (session) {
      try {
        QCoro::Task<void> settled = session->quiesce();
        co_await std::move(settled);
      } catch (...) {
        // A failure the session has recorded itself is tolerated, since reconcile below deals with
        // that session; any other error ends the retry.
        if (!session->failure()) throw;
      }
    }
    QCoro::Task<std::shared_ptr<WindowsTextDraft>> fetch = fetchDraft();
    std::shared_ptr<WindowsTextDraft> draft = co_await std::move(fetch);
    if (disposed_ || epoch_ != epoch || !editing_ || session_ != session) {
      if (draft) draft->retire();
      editorStateError("Native text authorization changed");
    }
    try {
      if (draft_ && !sameTarget(*draft_, *draft)) editorStateError("Native draft target changed");
      if (session && !session->failure()) {
        session->adoptNative(draft->generation(), draft->value());
      } else if (session) {
        session->reconcile(draft->generation(), draft->value());
      }
    } catch (...) {
      draft->retire();
      throw;
    }
    // The fetched draft sets the wanted generation, so with an existing session the quiesce below
    // finds nothing more to read.
    draftGeneration_ = draft->generation();
    std::shared_ptr<WindowsTextDraft> old = std::move(draft_);
    // Without a session this draft is retired and draft_ stays null. The quiesce below then
    // fetches again and starts the session through adoptDraft.
    if (session) {
      draft_ = std::move(draft);
    } else {
      draft->retire();
    }
    if (old) old->retire();
    // Has to come before quiesce, which throws while a failure is recorded.
    failure_ = nullptr;
    QCoro::Task<void> settled = quiesce();
    co_await std::move(settled);
    if (session_ && session_ == session) session_->resume();
    notifyListeners();
  } catch (...) {
    finishing_ = false;
    if (!disposed_ && epoch_ == epoch) fail(std::current_exception());
    throw;
  }
}

// --- finishing and ending

void WindowsTextEditor::cachePublished(const QString& pageId, int64_t revision) {
  // With revision 12 awaited, a cache at 11 leaves the finished box on screen, while 12 or 13 for
  // the same page releases it.
  if (!draft_ || !awaitedRevision_ || editing_ || draft_->pageId() != pageId ||
      revision < *awaitedRevision_) {
    return;
  }
  releaseDraft();
  notifyListeners();
}

void WindowsTextEditor::fail(std::exception_ptr error) {
  if (disposed_) return;
  failure_ = std::move(error);
  notifyListeners();
}

void WindowsTextEditor::releaseDraft() {
  awaitedRevision_.reset();
  if (const std::shared_ptr<WindowsTextDraft> draft = std::move(draft_)) draft->retire();
  draft_.reset();
}

void WindowsTextEditor::releaseInput() {
  // Cancelled first, so nothing the session reports while being disposed reaches inputChanged.
  sessionListener_.cancel();
  if (const std::shared_ptr<WindowsTextInputSession> session = std::move(session_)) session->dispose();
  session_.reset();
}

void WindowsTextEditor::invalidate() {
  if (disposed_) return;
  // Coroutines still waiting see the new epoch when they resume and drop their results.
  ++epoch_;
  editing_ = false;
  draftGeneration_.reset();
  failure_ = nullptr;
  pendingAction_.reset();
  releaseInput();
  releaseDraft();
  notifyListeners();
}

std::shared_ptr<WindowsTextInputSession> WindowsTextEditor::releaseForClose(
    QuillaryNativeCommand closeCommand) {
  if (disposed_) return nullptr;
  ++epoch_;
  editing_ = false;
  draftGeneration_.reset();
  // Unlike invalidate, this hands the session over alive; its changes no longer reach
  // inputChanged.
  sessionListener_.cancel();
  std::shared_ptr<WindowsTextInputSession> session = std::move(session_);
  session_.reset();
  if (session) session->transferToClose(std::move(closeCommand));
  releaseDraft();
  notifyListeners();
  return session;
}

void WindowsTextEditor::dispose() {
  if (disposed_) return;
  // Has to run before disposed_ is set, because invalidate returns early once it is.
  invalidate();
  disposed_ = true;
  ChangeNotifier::dispose();
}

}  // namespace quillary_vexa
