/*
 * Holds one preference document as JSON text and plays out the delays and failures a test has set.
 * A write replaces the text and extends the saved list only after its last check, so a failed
 * write changes neither.
 */
#include "testing/memory_ux_store.h"

#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/text.h"

#include <utility>

namespace quillary_vexa::testing {

namespace {

[[noreturn]] void formatFailure(const char* message) {
  throw talvo::FormatException(QString::fromLatin1(message));
}

[[noreturn]] void stateFailure(const char* message) {
  throw talvo::StateError(QString::fromLatin1(message));
}

talvo::Json decodeStored(const std::string& text) {
  // Checked before parsing, so oversized text reports its size even when it is also malformed.
  // Text exactly at the limit passes.
  if (talvo::utf16Length(text) > kQuillaryUxDocumentLimit) formatFailure(kQuillaryUxSizeExceeded);
  std::optional<talvo::Json> document = talvo::tryParseJson(text);
  if (!document || !document->is_object()) formatFailure(kQuillaryUxInvalidDocument);
  return std::move(*document);
}

std::string encodeForSaving(const talvo::Json& document) {
  std::string text = talvo::writeJson(document);
  if (talvo::utf16Length(text) > kQuillaryUxDocumentLimit) formatFailure(kQuillaryUxSizeExceeded);
  return text;
}

}  // namespace

MemoryQuillaryUxStore::MemoryQuillaryUxStore(talvo::TimerFactory& timers) : timers_(timers) {}

QCoro::Task<std::optional<talvo::Json>> MemoryQuillaryUxStore::read() {
  ++reads_;
  if (readDelay_.count() > 0) {
    QCoro::Task<void> waiting = talvo::delay(readDelay_, timers_);
    co_await std::move(waiting);
  }
  // The exchange clears the error before throwing, so it fails one read only.
  if (nextReadError_) std::rethrow_exception(std::exchange(nextReadError_, nullptr));
  if (!accountValid_ || !text_) co_return std::nullopt;
  co_return decodeStored(*text_);
}

QCoro::Task<void> MemoryQuillaryUxStore::write(talvo::Json document) {
  // Counted before any check, so a rejected write still uses up its number. The local copy stays
  // right if another write starts during the wait.
  const int attempt = ++writeAttempts_;
  const std::string text = encodeForSaving(document);
  if (!accountValid_) stateFailure(kQuillaryUxAccountChanged);
  if (writeDelay_.count() > 0) {
    QCoro::Task<void> waiting = talvo::delay(writeDelay_, timers_);
    co_await std::move(waiting);
  }
  // The account may have changed during the wait.
  if (!accountValid_) stateFailure(kQuillaryUxAccountChanged);
  if (refuseWrites_ || failingWrites_.count(attempt) > 0) stateFailure(kQuillaryUxSaveFailed);
  text_ = text;
  saved_.push_back(text);
}

}  // namespace quillary_vexa::testing
