/*
 * Keeps an editing value that runs ahead of the engine: deltas are checked, applied to local_ at
 * once and queued as batches, which a coroutine sends one at a time. A reply must confirm the
 * expected generation and selection before acknowledged_ moves on, so the queued batches form the
 * path from acknowledged_ to local_. A failure stops the sending and keeps the queue until
 * reconcile() is told where the engine stands. For a change made by the engine itself the order is
 * pause(), quiesce(), adoptNative(), resume(). Typing history is kept beside this as text
 * differences and replayed as ordinary edits.
 */
#include "windows/text_input.h"

#include "utils/exceptions.h"
#include "windows/scene_text.h"
#include "windows/scene_values.h"

#include <cmath>
#include <utility>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

namespace {

using scene_values::field;
using scene_values::formatError;
using scene_values::integerOf;

[[noreturn]] void inputStateError(const char* message) {
  throw talvo::StateError(QString::fromLatin1(message));
}

// The second number is a length, not an end: a selection from 3 to 7 goes out as [3, 4].
EncodableValue inputRange(int start, int length) {
  return EncodableValue(EncodableList{EncodableValue(int64_t(start)), EncodableValue(int64_t(length))});
}

// A list of two integers as the codec may deliver it: a plain list or a typed one.
std::optional<std::pair<int64_t, int64_t>> integerPair(const EncodableValue* value) {
  // A missing field and a wrongly shaped one both come back empty, so callers need a single test.
  if (!value) return std::nullopt;
  if (const auto* list = std::get_if<EncodableList>(value)) {
    if (list->size() != 2) return std::nullopt;
    const auto a = integerOf(&(*list)[0]);
    const auto b = integerOf(&(*list)[1]);
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
  }
  if (const auto* list = std::get_if<std::vector<int32_t>>(value)) {
    if (list->size() == 2) return std::pair<int64_t, int64_t>{(*list)[0], (*list)[1]};
  }
  if (const auto* list = std::get_if<std::vector<int64_t>>(value)) {
    if (list->size() == 2) return std::pair{(*list)[0], (*list)[1]};
  }
  return std::nullopt;
}

// A missing or non-boolean entry reads as false. In the acknowledgement a missing "isOpen"
// therefore fails the reply, while a missing "accessSuspended" does not.
bool inputFlag(const EncodableMap& map, const char* key) {
  const EncodableValue* value = field(map, key);
  const bool* flag = value ? std::get_if<bool>(value) : nullptr;
  return flag && *flag;
}

// The engine's answer to one batch must confirm exactly what was sent.
void checkAcknowledgement(const EncodableValue& reply, int64_t expectedGeneration, int start,
                          int length) {
  const auto* state = std::get_if<EncodableMap>(&reply);
  const std::optional<int64_t> generation =
      state ? integerOf(field(*state, "desktopDraftGeneration")) : std::nullopt;
  const auto selection = state ? integerPair(field(*state, "desktopDraftSelection")) : std::nullopt;
  // The null test on state comes first because the flag lookups dereference it. An empty
  // generation compares unequal to any number, so a reply without one is refused too.
  if (!state || !inputFlag(*state, "isOpen") || !inputFlag(*state, "textEditing") ||
      inputFlag(*state, "accessSuspended") || generation != expectedGeneration || !selection ||
      selection->first != start || selection->second != length) {
    formatError("Native text acknowledgement changed the input intent");
  }
}

// Zero width or height passes, so a caret without width is accepted; NaN, infinities and negative
// sizes are not.
bool finiteRect(const QRectF& rect) {
  return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
         std::isfinite(rect.height()) && rect.width() >= 0 && rect.height() >= 0;
}

bool usableTransform(const QTransform& t) {
  const double entries[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(),
                            t.m23(), t.m31(), t.m32(), t.m33()};
  for (double entry : entries) {
    if (!std::isfinite(entry)) return false;
  }
  // Finite entries can still multiply to an infinite determinant, and a zero one means the
  // transform cannot be inverted; both are refused.
  const double determinant = t.determinant();
  return std::isfinite(determinant) && determinant != 0;
}

// Declared ahead of its definition because [[noreturn]] has to be on the first declaration.
[[noreturn]] void needsRetry(const std::exception_ptr& failure);

// The typing history's bounds: beyond them the oldest steps go.
constexpr std::size_t kMaxTypingSteps = 500;
// Compared with sums of typingCost(), so it bounds UTF-16 units plus the fixed charge per step,
// not bytes.
constexpr int64_t kMaxTypingChars = 1048576;

// The fixed 32 gives even tiny steps a weight: typing "abc" over nothing costs 0 + 3 + 32 = 35.
int64_t typingCost(const QString& removed, const QString& inserted) {
  return int64_t(removed.size()) + int64_t(inserted.size()) + 32;
}

// The pair has to go first, or "\r\n" would turn into two line feeds. Text from outside needs this
// step because textBytes() refuses a carriage return.
QString withLineFeeds(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar(u'\r'), QChar(u'\n'));
  return text;
}

}  // namespace

// --- text checks

namespace text_input_checks {

// Validates and measures in one pass, returning the UTF-8 length of UTF-16 text: "é" counts 2, "€"
// counts 3 and a surrogate pair 4. Tab and line feed are the only control characters below 32 that
// pass.
int64_t textBytes(const QString& text) {
  int64_t bytes = 0;
  const qsizetype count = text.size();
  for (qsizetype i = 0; i < count; ++i) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit)) {
      if (i + 1 >= count || !text[i + 1].isLowSurrogate()) formatError("Invalid native text surrogate");
      bytes += 4;
      // Steps over the low half just counted; otherwise the next round would refuse it as
      // unpaired.
      ++i;
    } else if (QChar::isLowSurrogate(unit)) {
      formatError("Invalid native text surrogate");
    } else if (unit <= 8 || (unit >= 11 && unit <= 31) || (unit >= 127 && unit <= 159) ||
               unit == 0x2029) {
      formatError("Unsupported native text control");
    } else {
      bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
  }
  if (bytes > kMaxTextBytes) formatError("Native text exceeds document limit");
  return bytes;
}

// Offsets are UTF-16 units and must already be in order; a caller holding a base and an extent
// sorts them first.
void range(const QString& text, int start, int end) {
  if (start < 0 || end < start || !windowsTextScalarBoundary(text, start) ||
      !windowsTextScalarBoundary(text, end)) {
    formatError("Native text selection splits a Unicode scalar");
  }
}

void value(const WindowsTextEditingValue& value) {
  textBytes(value.text);
  range(value.text, value.selectionStart(), value.selectionEnd());
  // Only -1 at both ends means no composing range. With a single -1, as in -1 and 4, the smaller
  // end is negative and range() throws.
  if (value.composingStart != -1 || value.composingEnd != -1) {
    range(value.text, std::min(value.composingStart, value.composingEnd),
          std::max(value.composingStart, value.composingEnd));
  }
}

}  // namespace text_input_checks

// No failure gives an empty string. The project's own exception type is caught first so that its
// message() is used rather than what().
QString windowsFailureText(const std::exception_ptr& failure) {
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (const talvo::Exception& error) {
    return error.message();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

namespace {

void needsRetry(const std::exception_ptr& failure) {
  throw talvo::StateError(QStringLiteral("Native text input needs retry: ") +
                          windowsFailureText(failure));
}

}  // namespace

// --- session

std::shared_ptr<WindowsTextInputSession> WindowsTextInputSession::create(
    QuillaryNativeCommand nativeCommand, int64_t generation, WindowsTextEditingValue value,
    ActionCallback onAction, FailureCallback onFailure, WindowsTextInputService& platform) {
  // Both checks run before construction, so a session starts from a valid value. It is handed out
  // in a shared_ptr because its methods call shared_from_this(), which throws without such an
  // owner.
  if (generation < 0) formatError("Invalid native draft generation");
  text_input_checks::value(value);
  return std::shared_ptr<WindowsTextInputSession>(
      new WindowsTextInputSession(std::move(nativeCommand), generation, std::move(value),
                                  std::move(onAction), std::move(onFailure), platform));
}

// Members initialise in declaration order, and local_ moves the value away, so acknowledged_ has
// to be declared before local_ to get its copy.
WindowsTextInputSession::WindowsTextInputSession(QuillaryNativeCommand nativeCommand,
                                                 int64_t generation, WindowsTextEditingValue value,
                                                 ActionCallback onAction, FailureCallback onFailure,
                                                 WindowsTextInputService& platform)
    : nativeCommand_(std::move(nativeCommand)),
      onFailure_(std::move(onFailure)),
      onAction_(std::move(onAction)),
      platform_(platform),
      generation_(generation),
      acknowledged_(value),
      local_(std::move(value)) {}

// A running flush holds a shared_ptr to the session, so destruction cannot happen while a command
// is awaited; just the platform connection may still need closing.
WindowsTextInputSession::~WindowsTextInputSession() {
  if (connection_) connection_->close();
}

// After invalidate() local_ is an empty value; returning nothing keeps callers from taking that
// for an empty draft.
std::optional<WindowsTextEditingValue> WindowsTextInputSession::currentTextEditingValue() const {
  if (closed_) return std::nullopt;
  return local_;
}

void WindowsTextInputSession::resetPlatform() {
  if (connection_) connection_->setEditingState(local_);
}

// Entry point for the platform, so errors go to onFailure_ instead of being thrown back.
// acceptDeltas() refuses a batch before it touches local_, and sending local_ again makes the
// platform drop the refused input.
void WindowsTextInputSession::updateEditingValueWithDeltas(
    const std::vector<WindowsTextDelta>& deltas) {
  if (closed_ || paused_) return;
  // The failure callback or a listener may let go of the last owner.
  const std::shared_ptr<WindowsTextInputSession> self = shared_from_this();
  try {
    acceptDeltas(deltas);
  } catch (...) {
    resetPlatform();
    if (onFailure_) onFailure_(std::current_exception());
  }
}

// Takes a whole value only when the text is unchanged, since a changed text does not say which
// range was edited. A pure selection or composing change is turned into a delta and follows the
// usual path.
void WindowsTextInputSession::updateEditingValue(const WindowsTextEditingValue& value) {
  if (closed_ || paused_) return;
  const std::shared_ptr<WindowsTextInputSession> self = shared_from_this();
  if (value.text != local_.text) {
    resetPlatform();
    if (onFailure_) {
      onFailure_(std::make_exception_ptr(
          talvo::StateError(QStringLiteral("Native input did not supply granular text deltas"))));
    }
    return;
  }
  WindowsTextDelta update;
  update.oldText = local_.text;
  update.selectionBase = value.selectionBase;
  update.selectionExtent = value.selectionExtent;
  update.composingStart = value.composingStart;
  update.composingEnd = value.composingEnd;
  updateEditingValueWithDeltas({update});
}

void WindowsTextInputSession::performAction(WindowsTextInputAction action) {
  if (closed_ || paused_) return;
  const std::shared_ptr<WindowsTextInputSession> self = shared_from_this();
  if (onAction_) onAction_(action);
}

// Drops the connection without calling close() on it. Queued batches still go out, and a later
// attach() asks the platform for a new connection.
void WindowsTextInputSession::connectionClosed() { connection_.reset(); }

// Works in two stages: the whole batch is first tried on a copy, so one bad delta refuses all of
// them with local_ untouched; then the edits join a waiting batch or form a new one. Callers
// inside the session get the exception.
void WindowsTextInputSession::acceptDeltas(const std::vector<WindowsTextDelta>& deltas) {
  if (closed_ || paused_ || failure_) inputStateError("Native text input unavailable");
  if (deltas.empty()) return;
  if (deltas.size() > std::size_t(kMaxDeltas)) formatError("Native delta batch exceeds limit");
  WindowsTextEditingValue next = local_;
  EncodableList edits;
  int64_t inserted = 0;
  for (const WindowsTextDelta& delta : deltas) {
    // Deltas chain: each must name the text left by the one before. Typing "b" after "a" gives
    // oldText "a" for the first delta and "ab" for the next.
    if (delta.oldText != next.text) inputStateError("Native delta targets stale text");
    WindowsTextDelta edit = delta;
    // Brings the kinds to one form, a range replaced by a text: an insertion removes nothing and a
    // deletion inserts nothing, whatever the platform left in the unused field.
    switch (delta.kind) {
      case WindowsTextDelta::Kind::insertion:
        edit.end = edit.start;
        break;
      case WindowsTextDelta::Kind::deletion:
        edit.text.clear();
        break;
      case WindowsTextDelta::Kind::replacement:
      case WindowsTextDelta::Kind::nonTextUpdate:
        break;
      default:
        formatError("Unknown native text delta");
    }
    // Selection and composing updates add no edit. A batch made only of these has an empty edit
    // list, which is how drain() knows to send a selection command.
    if (edit.kind != WindowsTextDelta::Kind::nonTextUpdate) {
      text_input_checks::range(next.text, edit.start, edit.end);
      inserted += text_input_checks::textBytes(edit.text);
      if (inserted > kMaxInsertedBytes) formatError("Native delta input exceeds limit");
      edits.push_back(EncodableValue(
          EncodableMap{{EncodableValue("range"), inputRange(edit.start, edit.end - edit.start)},
                       {EncodableValue("text"), EncodableValue(edit.text.toStdString())}}));
    }
    next = windowsAppliedDelta(next, edit);
    // Checked after every step because the limits and boundaries apply to the resulting text, and
    // the next delta builds on it.
    text_input_checks::value(next);
  }
  // Estimates the memory a batch holds: two bytes per UTF-16 unit of both texts, the inserted
  // bytes, and 128 per edit and per batch. Going from "ab" to "abc" costs 4 + 6 + 1 + 128 + 128 =
  // 267. It reads next by reference, so it must run before next is moved.
  const auto costOf = [&](const WindowsTextEditingValue& before, int64_t bytes, std::size_t count) {
    return 2 * int64_t(before.text.size()) + 2 * int64_t(next.text.size()) + bytes +
           128 * int64_t(count) + 128;
  };
  // Deltas that cancel out leave an equal value and are not sent.
  if (next == local_) return;
  // Keys typed while the engine is still taking earlier ones join the last batch that has not
  // gone out, so a quick typist never fills the queue: the engine applies the joined edits in
  // order, exactly as it would have applied the batches one after another.
  if (queue_.size() >= 2) {
    // Two batches or more means the last one is not the front, which drain() may already have sent
    // and must find unchanged when the reply comes.
    Batch& last = queue_.back();
    const int64_t joinedBytes = last.inserted + inserted;
    const std::size_t joinedEdits = last.edits.size() + edits.size();
    // Measured from the start of the waiting batch, since the text in between is no longer stored.
    // Its old cost is already in queuedBytes_, so only the growth must fit: adding "d" to the "ab"
    // to "abc" batch makes 4 + 8 + 2 + 256 + 128 = 398, a growth of 131.
    const int64_t joinedCost = costOf(last.before, joinedBytes, joinedEdits);
    if (joinedEdits <= std::size_t(kMaxDeltas) && joinedBytes <= kMaxInsertedBytes &&
        joinedCost - last.cost <= kMaxQueuedBytes - queuedBytes_) {
      const std::shared_ptr<WindowsTextInputSession> self = shared_from_this();
      // Has to run before local_ is replaced, because the history step is the difference between
      // local_ and next.
      remember(next);
      ++localRevision_;
      for (EncodableValue& edit : edits) last.edits.push_back(std::move(edit));
      // The batch keeps its before value, so it still starts where the previous batch ends and
      // passes the continuity test in drain().
      last.after = next;
      last.inserted = joinedBytes;
      queuedBytes_ += joinedCost - last.cost;
      last.cost = joinedCost;
      local_ = std::move(next);
      notifyListeners();
      kick();
      return;
    }
  }
  const int64_t cost = costOf(local_, inserted, edits.size());
  // Refused before anything is recorded or queued, so the caller can still put local_ back on the
  // platform.
  if (queue_.size() >= std::size_t(kMaxBatches) || cost > kMaxQueuedBytes - queuedBytes_) {
    inputStateError("Native text input capacity exceeded");
  }
  const std::shared_ptr<WindowsTextInputSession> self = shared_from_this();
  remember(next);
  ++localRevision_;
  // Starting from local_ makes this batch begin where the previous one ended. next is copied here
  // because the line for local_ below moves it.
  queue_.push_back(Batch{local_, next, std::move(edits), inserted, cost});
  queuedBytes_ += cost;
  local_ = std::move(next);
  notifyListeners();
  kick();
}

void WindowsTextInputSession::showLocal() {
  if (connection_) connection_->setEditingState(local_);
}

// The caret ends behind the new text: replacing 2 to 5 with "x\r\ny" inserts three units and
// leaves it at 5. The change did not come from the platform, so the platform is told afterwards; a
// refusal is thrown to the caller.
void WindowsTextInputSession::replaceSelection(const QString& text) {
  const QString replacement = withLineFeeds(text);
  WindowsTextDelta delta;
  delta.kind = WindowsTextDelta::Kind::replacement;
  delta.oldText = local_.text;
  delta.start = local_.selectionStart();
  delta.end = local_.selectionEnd();
  delta.text = replacement;
  delta.selectionBase = delta.selectionExtent = delta.start + int(replacement.size());
  acceptDeltas({delta});
  showLocal();
}

// An offset outside the text or inside a surrogate pair is refused by the value check in
// acceptDeltas(). Selecting what is already selected queues nothing.
void WindowsTextInputSession::select(int base, int extent) {
  WindowsTextDelta delta;
  delta.oldText = local_.text;
  delta.selectionBase = base;
  delta.selectionExtent = extent;
  acceptDeltas({delta});
  showLocal();
}

// --- typing history

// Every local change the student makes is a step of the history, whether its edits go out as a
// batch of their own or join one still waiting.
void WindowsTextInputSession::remember(const WindowsTextEditingValue& next) {
  // During a replay the step is moved between the stacks by replay() itself; recording it here
  // would also wipe the redo stack.
  if (replaying_) return;
  if (next.text != local_.text) {
    record(local_, next, true);
  } else if (!undo_.empty()) {
    undo_.back().open = false;  // the caret moved: the next typing is a step of its own
  }
}

// Finds the step by stripping the common start and end of both texts: "cat" to "cart" shares "ca"
// and "t", leaving start 2, nothing removed and "r" inserted.
void WindowsTextInputSession::record(const WindowsTextEditingValue& before,
                                     const WindowsTextEditingValue& after, bool joinable) {
  const QString& a = before.text;
  const QString& b = after.text;
  const int shorter = int(std::min(a.size(), b.size()));
  int prefix = 0;
  while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
  // Two different characters can share a high surrogate; stepping back keeps the pair whole, as
  // the replayed range may not split it.
  if (prefix > 0 && a[prefix - 1].isHighSurrogate()) --prefix;
  int suffix = 0;
  // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix takes both letters; an
  // unbounded suffix would count them again and make the lengths negative.
  while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  if (suffix > 0 && a[a.size() - suffix].isLowSurrogate()) --suffix;
  TypingStep step;
  step.start = prefix;
  step.removed = a.mid(prefix, a.size() - prefix - suffix);
  step.inserted = b.mid(prefix, b.size() - prefix - suffix);
  step.baseBefore = before.selectionBase;
  step.extentBefore = before.selectionExtent;
  step.baseAfter = after.selectionBase;
  step.extentAfter = after.selectionExtent;
  step.open = joinable;
  // A new change makes the undone steps unusable, and their cost leaves the total with them.
  for (const TypingStep& dropped : redo_)
    historyChars_ -= typingCost(dropped.removed, dropped.inserted);
  redo_.clear();

  if (joinable && !undo_.empty() && undo_.back().open) {
    TypingStep& last = undo_.back();
    const int lastEnd = last.start + int(last.inserted.size());
    const bool typing = step.removed.isEmpty() && !step.inserted.isEmpty();
    const bool deleting = step.inserted.isEmpty() && !step.removed.isEmpty();
    const bool composing = before.hasComposing() || after.hasComposing();
    const int64_t was = typingCost(last.removed, last.inserted);
    bool joined = true;
    // Typing continues a step until a space has been typed, so "one two" becomes the steps "one "
    // and "two".
    if (typing && step.start == lastEnd && !last.inserted.isEmpty() &&
        !last.inserted.back().isSpace()) {
      last.inserted += step.inserted;
    } else if (composing && !last.inserted.isEmpty() && step.start >= last.start &&
               step.start + step.removed.size() <= lastEnd) {
      // The input method rewrites what it composed: still the same step.
      const int at = step.start - last.start;
      // The position is relative to the step's own text. With "ka" inserted at 4, replacing the
      // unit at 5 by "i" gives at = 1 and the text "ki".
      last.inserted =
          last.inserted.left(at) + step.inserted + last.inserted.mid(at + step.removed.size());
    } else if (deleting && last.inserted.isEmpty() && !last.removed.isEmpty() &&
               step.start + step.removed.size() == last.start) {
      // Backspace walks left, so the new piece goes in front: removing "c" at 2 and then "b" at 1
      // from "abc" leaves start 1 and removed "bc".
      last.start = step.start;
      last.removed = step.removed + last.removed;
    } else if (deleting && last.inserted.isEmpty() && !last.removed.isEmpty() &&
               step.start == last.start) {
      // Forward delete keeps its place, so the pieces append: "a" and then "b" at 0 give "ab".
      last.removed += step.removed;
    } else {
      joined = false;
    }
    if (joined) {
      // Only the selection after the step moves on; the one from before its first edit stays, and
      // undo returns to it.
      last.baseAfter = step.baseAfter;
      last.extentAfter = step.extentAfter;
      historyChars_ += typingCost(last.removed, last.inserted) - was;
      return;
    }
  }
  if (!undo_.empty()) undo_.back().open = false;
  historyChars_ += typingCost(step.removed, step.inserted);
  undo_.push_back(std::move(step));
  // Drops from the oldest end, which leaves the newer steps usable. A single step above the limit
  // is dropped as well, so such an edit cannot be undone.
  while (!undo_.empty() && (undo_.size() > kMaxTypingSteps || historyChars_ > kMaxTypingChars)) {
    historyChars_ -= typingCost(undo_.front().removed, undo_.front().inserted);
    undo_.pop_front();
  }
}

// Undo swaps the step's inserted text for the removed one and redo does the reverse, both as a
// normal replacement that the engine receives like typing. Returns false if there is nothing to
// replay or the text no longer matches.
bool WindowsTextInputSession::replay(bool undo) {
  if (closed_ || paused_ || failure_) inputStateError("Native text input unavailable");
  if (undo ? undo_.empty() : redo_.empty()) return false;
  TypingStep step = undo ? undo_.back() : redo_.back();
  const QString& present = undo ? step.inserted : step.removed;
  const QString& restored = undo ? step.removed : step.inserted;
  // A history that no longer matches the text (the engine changed it some other way) is let go.
  if (step.start < 0 || step.start + present.size() > local_.text.size() ||
      QStringView(local_.text).mid(step.start, present.size()) != present) {
    forgetTyping();
    return false;
  }
  WindowsTextDelta delta;
  delta.kind = WindowsTextDelta::Kind::replacement;
  delta.oldText = local_.text;
  // Undoing the "r" of "cart" replaces 2 to 3 with nothing and gives "cat" again.
  delta.start = step.start;
  delta.end = step.start + int(present.size());
  delta.text = restored;
  delta.selectionBase = undo ? step.baseBefore : step.baseAfter;
  delta.selectionExtent = undo ? step.extentBefore : step.extentAfter;
  // Cleared on both ways out, or later typing would go unrecorded. The stacks change only after
  // acceptDeltas() succeeds, so a refused replay leaves the step where it was.
  replaying_ = true;
  try {
    acceptDeltas({delta});
  } catch (...) {
    replaying_ = false;
    throw;
  }
  replaying_ = false;
  step.open = false;
  // historyChars_ covers both stacks, so moving a step between them leaves it unchanged.
  if (undo) {
    undo_.pop_back();
    redo_.push_back(std::move(step));
  } else {
    redo_.pop_back();
    undo_.push_back(std::move(step));
  }
  // Typing after a step back begins a step of its own.
  if (!undo_.empty()) undo_.back().open = false;
  showLocal();
  return true;
}

bool WindowsTextInputSession::undoTyping() { return replay(true); }

bool WindowsTextInputSession::redoTyping() { return replay(false); }

void WindowsTextInputSession::forgetTyping() {
  undo_.clear();
  redo_.clear();
  historyChars_ = 0;
}

// --- connection

bool WindowsTextInputSession::attached() const { return connection_ && connection_->isCurrent(); }

void WindowsTextInputSession::attach() {
  if (closed_ || paused_ || failure_) inputStateError("Native text input unavailable");
  if (attached()) return;
  // The connection is given a reference to this session, which is why the destructor closes it.
  // The text is set before the input is shown.
  connection_ = platform_.attach(*this, WindowsTextInputConfiguration{});
  connection_->setEditingState(local_);
  connection_->show();
}

// The member is emptied before close() runs, so a call back into the session during it finds no
// connection; the local pointer keeps the object alive until it returns.
void WindowsTextInputSession::closeConnection() {
  if (!connection_) return;
  const std::shared_ptr<WindowsTextInputConnection> connection = std::move(connection_);
  connection_.reset();
  connection->close();
}

// Unlike pause(), this forgets the wish to reconnect, so resume() will not attach again.
void WindowsTextInputSession::detach() {
  ++localRevision_;
  reattach_ = false;
  closeConnection();
}

// Stops input but not sending: neither kick() nor drain() looks at paused_, so queued batches
// still go out and quiesce() can wait for them.
void WindowsTextInputSession::pause() {
  if (closed_) return;
  ++localRevision_;
  // A second pause (a retry after a failed command) must not forget the first one's connection.
  reattach_ = (paused_ && reattach_) || attached();
  paused_ = true;
  closeConnection();
}

// paused_ is cleared first because attach() throws while it is set. After a failure nothing is
// attached and the wish is dropped, so reconcile() has to come before resume() for the connection
// to return.
void WindowsTextInputSession::resume() {
  if (closed_) return;
  paused_ = false;
  if (reattach_ && !failure_) attach();
  reattach_ = false;
}

// Bad geometry throws even while detached, but a closed session ignores the call. Without a
// composing rectangle the caret's is used in its place.
void WindowsTextInputSession::setGeometry(const QRectF& caret, const std::optional<QRectF>& composing,
                                          QSizeF size, const QTransform& transform) {
  if (closed_) return;
  if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 ||
      size.height() <= 0 || !usableTransform(transform) || !finiteRect(caret) ||
      (composing && !finiteRect(*composing))) {
    formatError("Invalid desktop native input geometry");
  }
  if (!attached()) return;
  connection_->setEditableSizeAndTransform(size, transform);
  connection_->setCaretRect(caret);
  connection_->setComposingRect(composing.value_or(caret));
}

bool WindowsTextInputSession::composing() const {
  return local_.composingStart >= 0 && local_.composingEnd >= 0 &&
         local_.composingEnd != local_.composingStart;
}

// --- flushing

void WindowsTextInputSession::kick() {
  // One flush at a time: while flush_ is set, the running drain picks up new batches itself. After
  // a failure nothing is sent until reconcile() clears it.
  if (closed_ || failure_ || flush_ || queue_.empty()) return;
  // The future is in place before the drain starts, so a drain that ends at once clears it.
  talvo::Completer<void> done;
  flush_ = done.future();
  flushDone_ = done;
  (void)talvo::SharedTask<void>(runFlush(shared_from_this(), epoch_, done));
}

// self is passed by value so that the coroutine frame keeps the session alive across the waits.
QCoro::Task<void> WindowsTextInputSession::runFlush(std::shared_ptr<WindowsTextInputSession> self,
                                                    int64_t epoch, talvo::Completer<void> done) {
  co_await self->drain(epoch);
  const talvo::SharedTask<void> mine = done.future();
  // flush_ is emptied before done completes, so a waiter in quiesce() that resumes at once does
  // not find the finished flush. After invalidate() it is already empty and done already
  // completed.
  if (self->flush_ && self->flush_->sameAs(mine)) {
    self->flush_.reset();
    self->flushDone_.reset();
  }
  if (!done.isCompleted()) done.complete();
  if (self->closed_) co_return;
  // Picks up batches queued after the drain left its loop; with an empty queue or a failure it
  // does nothing.
  self->kick();
  self->notifyListeners();
}

// Sends the front batch and waits before taking the next, because the generation to send comes
// from the previous reply. A batch leaves the queue only once confirmed.
QCoro::Task<void> WindowsTextInputSession::drain(int64_t epoch) {
  while (!closed_ && epoch_ == epoch && !queue_.empty()) {
    try {
      const Batch& batch = queue_.front();
      if (batch.before.text != acknowledged_.text) {
        inputStateError("Native input queue lost text continuity");
      }
      // Taken out of the batch before the wait: invalidate() may clear the queue meanwhile, and
      // the reference would dangle.
      const int start = batch.after.selectionStart();
      const int length = batch.after.selectionEnd() - start;
      const bool hasEdits = !batch.edits.empty();
      const int64_t sent = generation_;
      EncodableMap arguments{{EncodableValue("generation"), EncodableValue(sent)}};
      std::string method;
      if (hasEdits) {
        method = "desktopTextInput";
        arguments[EncodableValue("edits")] = EncodableValue(batch.edits);
        arguments[EncodableValue("selection")] = inputRange(start, length);
      } else {
        method = "desktopTextSelect";
        arguments[EncodableValue("range")] = inputRange(start, length);
      }
      // The local copy keeps the callable alive during the wait, as transferToClose() may replace
      // nativeCommand_ before the reply arrives.
      const QuillaryNativeCommand command = nativeCommand_;
      QCoro::Task<EncodableValue> call = command(std::move(method), EncodableValue(std::move(arguments)));
      const EncodableValue reply = co_await std::move(call);
      // Tested before any state is touched, so a reply that arrives after invalidate() changes
      // nothing.
      if (closed_ || epoch_ != epoch) co_return;
      const int acknowledgedStart = acknowledged_.selectionStart();
      const int acknowledgedLength = acknowledged_.selectionEnd() - acknowledgedStart;
      // The generation should rise by one for edits or a moved selection. From 7, typing expects
      // 8, while a composing-only change sends the same range and expects 7.
      const bool moved = start != acknowledgedStart || length != acknowledgedLength;
      checkAcknowledgement(reply, sent + (hasEdits || moved ? 1 : 0), start, length);
      // Dereferenced without a test because checkAcknowledgement() has already required a map with
      // an integer here.
      generation_ = *integerOf(field(std::get<EncodableMap>(reply), "desktopDraftGeneration"));
      acknowledged_ = queue_.front().after;
      queuedBytes_ -= queue_.front().cost;
      queue_.pop_front();
    } catch (...) {
      if (closed_ || epoch_ != epoch) co_return;
      // The failed batch stays at the front, because the engine may or may not have applied it;
      // reconcile() decides which.
      failure_ = std::current_exception();
      closeConnection();
      if (onFailure_) onFailure_(failure_);
      notifyListeners();
      co_return;
    }
  }
}

// Loops because a finished flush may start another. Returning normally means nothing is being sent
// and no failure is pending; otherwise it throws.
QCoro::Task<void> WindowsTextInputSession::quiesce() {
  const std::shared_ptr<WindowsTextInputSession> self = shared_from_this();
  while (!self->closed_ && self->flush_) {
    const talvo::SharedTask<void> flush = *self->flush_;
    co_await flush;
  }
  if (self->closed_) inputStateError("Native text input invalidated");
  if (self->failure_) {
    needsRetry(self->failure_);
  }
}

// --- re-synchronisation

void WindowsTextInputSession::adoptNative(int64_t generation, const WindowsTextEditingValue& value) {
  // Requires a paused session with everything sent, so no local edit can be overwritten. The
  // generation may stay equal but not go back.
  if (closed_ || !queue_.empty() || flush_ || failure_ || !paused_ || generation < generation_) {
    inputStateError("Native input cannot adopt an external mutation now");
  }
  text_input_checks::value(value);
  generation_ = generation;
  ++localRevision_;
  // If text and selection already agree, local_ is kept together with its composing range.
  const WindowsTextEditingValue taken = value.sameTextAndSelection(local_) ? local_ : value;
  // What the engine did to the text (a new paragraph, a paste) is a step back of its own.
  if (taken.text != local_.text) record(local_, taken, false);
  acknowledged_ = taken;
  local_ = taken;
  notifyListeners();
}

// Restarts after a failure from the engine's real state. Either the engine still stands at
// acknowledged_ and the first batch is sent again, or it applied that batch and the reply was
// lost, so the batch is dropped. Any other state throws.
void WindowsTextInputSession::reconcile(int64_t generation, const WindowsTextEditingValue& value) {
  if (closed_ || flush_) inputStateError("Native text input cannot reconcile now");
  text_input_checks::value(value);
  const bool nothingLost = generation == generation_ && value.sameTextAndSelection(acknowledged_);
  if (!nothingLost) {
    if (queue_.empty()) inputStateError("Native draft changed outside this input intent");
    const Batch& first = queue_.front();
    const bool moved = first.after.selectionStart() != acknowledged_.selectionStart() ||
                       first.after.selectionEnd() != acknowledged_.selectionEnd();
    // Same rule as in drain(): with generation_ 7 and a typing batch in front, only 8 with that
    // batch's resulting value proves it was applied.
    const int64_t applied = generation_ + (!first.edits.empty() || moved ? 1 : 0);
    if (generation != applied || !value.sameTextAndSelection(first.after)) {
      inputStateError("Native draft changed outside this input intent");
    }
    acknowledged_ = first.after;
    generation_ = generation;
    queuedBytes_ -= first.cost;
    queue_.pop_front();
  }
  // With batches left, local_ stays ahead, as they still lead to it.
  if (queue_.empty()) local_ = acknowledged_;
  forgetTyping();
  // Cleared before kick(), which refuses to send while a failure is set.
  failure_ = nullptr;
  notifyListeners();
  kick();
}

// --- ending

void WindowsTextInputSession::transferToClose(QuillaryNativeCommand closeCommand) {
  if (closed_) inputStateError("Native text input invalidated");
  // Batches still queued go out through the new command. pause() may note a connection to restore,
  // so the wish is cleared after it.
  pause();
  reattach_ = false;
  nativeCommand_ = std::move(closeCommand);
}

void WindowsTextInputSession::invalidate() {
  if (closed_) return;
  // Set before the connection closes and listeners run, so calls they make into the session find
  // it closed. The new epoch stops a drain that is still waiting.
  closed_ = true;
  ++localRevision_;
  ++epoch_;
  closeConnection();
  queue_.clear();
  queuedBytes_ = 0;
  forgetTyping();
  acknowledged_ = WindowsTextEditingValue{};
  local_ = WindowsTextEditingValue{};
  // Whoever waits for the flush learns of the end now, not when a late reply arrives.
  if (flushDone_ && !flushDone_->isCompleted()) flushDone_->complete();
  flush_.reset();
  flushDone_.reset();
  notifyListeners();
}

// invalidate() notifies listeners, so it has to come before the base class is disposed.
void WindowsTextInputSession::dispose() {
  invalidate();
  ChangeNotifier::dispose();
}

}  // namespace quillary_vexa
