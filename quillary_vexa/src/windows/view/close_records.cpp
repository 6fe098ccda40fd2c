#include "windows/view/close_records.h"

#include "controller/native_command.h"
#include "model/color_values.h"
#include "utils/exceptions.h"
#include "windows/text_draft.h"
#include "windows/text_fonts.h"
#include "windows/text_input.h"

#include "vexa/app_channel.h"
#include "vexa/app_messenger_gone.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace quillary_vexa {
namespace {

using vexa::EncodableMap;
using vexa::EncodableValue;

QuillaryNativeCommand channelCommand(std::shared_ptr<vexa::AppMethodChannel> channel) {
  return [channel](std::string method, EncodableValue argument) {
    return invokeNative(channel, std::move(method), std::move(argument));
  };
}

EncodableValue archiveOf(const EncodableValue& reply) {
  const auto* map = std::get_if<EncodableMap>(&reply);
  if (!map) return {};
  const auto found = map->find(EncodableValue("archive"));
  return found == map->end() ? EncodableValue() : found->second;
}

// The engine's draft decides what the client still has to send: reconcile with it, then wait
// for the client once more. The draft is retired whether or not reconciling works.
QCoro::Task<void> reconcileWithDraft(std::shared_ptr<vexa::AppMethodChannel> channel,
                                     std::shared_ptr<WindowsTextInputSession> input) {
  const QuillaryNativeCommand command = channelCommand(channel);
  const std::string method = "desktopTextDraft";
  const EncodableValue none;
  QCoro::Task<EncodableValue> reading = command(method, none);
  const EncodableValue reply = co_await std::move(reading);
  const auto fonts = std::make_shared<WindowsTextFonts>(command);
  QCoro::Task<WindowsResolvedFontsPtr> preparing = fonts->prepareArchive(archiveOf(reply));
  WindowsResolvedFontsPtr resolved = co_await std::move(preparing);
  const std::shared_ptr<WindowsTextDraft> draft = WindowsTextDraft::decode(reply, std::move(resolved));
  try {
    input->reconcile(draft->generation(), draft->value());
  } catch (...) {
    draft->retire();
    throw;
  }
  draft->retire();
  QCoro::Task<void> settling = input->quiesce();
  co_await std::move(settling);
}

QCoro::Task<void> settleInput(std::shared_ptr<vexa::AppMethodChannel> channel,
                              std::shared_ptr<WindowsTextInputSession> input) {
  std::exception_ptr failure;
  try {
    QCoro::Task<void> settling = input->quiesce();
    co_await std::move(settling);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Only a client that recorded a failure of its own asks for a retry; an invalidated one
  // cannot deliver its text any more.
  if (!input->failure()) std::rethrow_exception(failure);
  QCoro::Task<void> retrying = reconcileWithDraft(channel, input);
  co_await std::move(retrying);
}

QCoro::Task<void> runClose(std::shared_ptr<WindowsCloseRecord> record, talvo::Completer<void> done) {
  try {
    if (record->input) {
      QCoro::Task<void> settling = settleInput(record->channel, record->input);
      co_await std::move(settling);
    }
    const std::string close = "close";
    const EncodableValue none;
    std::exception_ptr closeFailure;
    try {
      QCoro::Task<EncodableValue> closing = invokeNative(record->channel, close, none);
      co_await std::move(closing);
    } catch (...) {
      closeFailure = std::current_exception();
    }
    // An engine that could not store the notes keeps them for the rest of the run once the
    // editor goes; an engine that refuses that too leaves the record for the next creation.
    if (!record->messenger) throw talvo::StateError(QStringLiteral("The reader engine is gone"));
    auto windows = std::make_shared<vexa::AppMethodChannel>(record->messenger, "quillary/windows",
                                                            &vexa::appMethodCodec());
    const std::string destroy = "destroy";
    const EncodableValue id(record->editorId);
    QCoro::Task<EncodableValue> destroying = invokeNative(windows, destroy, id);
    try {
      co_await std::move(destroying);
    } catch (...) {
      if (closeFailure) std::rethrow_exception(closeFailure);
      throw;
    }
    if (closeFailure) WindowsUnsavedNotes::instance().kept(record->messenger);
    if (record->input) record->input->dispose();
    WindowsRetainedClosures::instance().remove(record->editorId);
    record->inFlight.reset();
    done.complete();
  } catch (...) {
    record->inFlight.reset();
    done.completeError(std::current_exception());
  }
}

// Both tables outlive the engines of a process; each forgets an engine as it goes.
void watchMessenger(vexa::AppMessenger* messenger) {
  static const char key = 0;
  vexa::whenAppMessengerGone(messenger, &key, [messenger] {
    WindowsRetainedClosures::instance().forget(messenger);
    WindowsUnsavedNotes::instance().forget(messenger);
  });
}

}  // namespace

WindowsRetainedClosures& WindowsRetainedClosures::instance() {
  static WindowsRetainedClosures table;
  return table;
}

std::shared_ptr<WindowsCloseRecord> WindowsRetainedClosures::find(int64_t editorId) const {
  const auto found = std::find_if(records_.begin(), records_.end(),
                                  [editorId](const auto& record) { return record->editorId == editorId; });
  return found == records_.end() ? nullptr : *found;
}

std::shared_ptr<WindowsCloseRecord> WindowsRetainedClosures::findOrInsert(
    int64_t editorId, std::shared_ptr<vexa::AppMethodChannel> channel, vexa::AppMessenger* messenger,
    std::shared_ptr<WindowsTextInputSession> input) {
  if (auto existing = find(editorId)) return existing;
  auto record = std::make_shared<WindowsCloseRecord>();
  record->editorId = editorId;
  record->channel = std::move(channel);
  record->messenger = messenger;
  record->input = std::move(input);
  watchMessenger(messenger);
  records_.push_back(record);
  return record;
}

void WindowsRetainedClosures::forget(const vexa::AppMessenger* messenger) {
  std::erase_if(records_, [messenger](const auto& record) {
    if (record->messenger != messenger) return false;
    // A close still running holds the record: it must not reach the engine either.
    record->messenger = nullptr;
    return true;
  });
}

void WindowsRetainedClosures::remove(int64_t editorId) {
  std::erase_if(records_, [editorId](const auto& record) { return record->editorId == editorId; });
}

std::vector<int64_t> WindowsRetainedClosures::editorIds() const {
  std::vector<int64_t> ids;
  for (const auto& record : records_) ids.push_back(record->editorId);
  return ids;
}

talvo::SharedTask<void> _closeWindowsEditor(int64_t editorId,
                                             std::shared_ptr<vexa::AppMethodChannel> channel,
                                             vexa::AppMessenger* messenger,
                                             std::shared_ptr<WindowsTextInputSession> input) {
  const std::shared_ptr<WindowsCloseRecord> record = WindowsRetainedClosures::instance().findOrInsert(
      editorId, std::move(channel), messenger, std::move(input));
  if (record->inFlight) return *record->inFlight;
  talvo::Completer<void> done;
  // In place before the close starts, so a close that ends at once still finds its slot.
  record->inFlight = done.future();
  talvo::SharedTask<void> result = done.future();
  (void)talvo::SharedTask<void>(runClose(record, done));
  return result;
}

WindowsUnsavedNotes& WindowsUnsavedNotes::instance() {
  static WindowsUnsavedNotes* notes = new WindowsUnsavedNotes();  // lives for the process
  return *notes;
}

void WindowsUnsavedNotes::kept(vexa::AppMessenger* messenger) {
  if (!messenger) return;
  if (messenger != messenger_) {
    ++generation_;
    scheduled_ = false;
  }
  messenger_ = messenger;
  wait_ = kFirstRetry;
  watchMessenger(messenger);
  schedule();
}

void WindowsUnsavedNotes::forget(const vexa::AppMessenger* messenger) {
  if (!messenger || messenger != messenger_) return;
  messenger_ = nullptr;
  scheduled_ = false;
  ++generation_;
}

void WindowsUnsavedNotes::schedule() {
  if (scheduled_ || !messenger_) return;
  scheduled_ = true;
  const uint64_t generation = generation_;
  QTimer::singleShot(wait_, QCoreApplication::instance(), [this, generation] {
    if (generation != generation_) return;
    scheduled_ = false;
    (void)talvo::SharedTask<void>(ask());
  });
}

QCoro::Task<void> WindowsUnsavedNotes::ask() {
  if (!messenger_) co_return;
  const uint64_t generation = generation_;
  auto windows = std::make_shared<vexa::AppMethodChannel>(messenger_, "quillary/windows",
                                                          &vexa::appMethodCodec());
  const std::string method = "storeUnsaved";
  int64_t kept = 1;
  int64_t stored = 0;
  try {
    QCoro::Task<EncodableValue> asking = invokeNative(windows, method, EncodableValue());
    const EncodableValue reply = co_await std::move(asking);
    if (const auto* map = std::get_if<EncodableMap>(&reply)) {
      for (const auto& [key, value] : *map) {
        const auto* name = std::get_if<std::string>(&key);
        const std::optional<qint64> number = codecInteger(value);
        if (!name || !number) continue;
        if (*name == "kept") kept = *number;
        if (*name == "stored") stored = *number;
      }
    }
  } catch (...) {
    // An engine that cannot answer now is asked again later, as one that still keeps notes.
  }
  if (generation != generation_) co_return;
  if (stored > 0 && stored_) stored_();
  if (kept <= 0) {
    // Nothing left in memory: stored, or taken up again by an editor of the same book.
    messenger_ = nullptr;
    co_return;
  }
  wait_ = std::min(wait_ * 2, kLongestRetry);
  schedule();
}

}  // namespace quillary_vexa
