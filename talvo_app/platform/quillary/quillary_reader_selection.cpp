/*
 * Decides whether a book may open in the study reader, and fetches what is needed to open it
 * there. selectQuillaryReader captures the signed-in identity once and compares it again after
 * each await, so an answer obtained under one sign-in is not used under another.
 * prepareQuillaryBook separately turns the server's document into a prepared book. Refusals made
 * here are QuillaryAccessExceptions, told apart by their code.
 */
#include "platform/quillary/quillary_reader_selection.h"

#include "controller/availability.h"
#include "platform/quillary/quillary_repository.h"
#include "utils/clock.h"

namespace talvo {
namespace {

[[noreturn]] void selectionFail(const char* code) {
  throw QuillaryAccessException(QString::fromLatin1(code));
}

}  // namespace

// An exception_ptr can be examined only by throwing it again, so the rethrow stays inside this
// function. A null pointer, another code or another type gives false.
bool isQuillaryAccessFailure(const std::exception_ptr& error, const char* code) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const QuillaryAccessException& access) {
    return access.code() == QLatin1String(code);
  } catch (...) {
  }
  return false;
}

void checkIdentity(const std::optional<QuillaryCredentials>& captured,
                   const std::optional<QuillaryCredentials>& current) {
  const bool usable = captured && !captured->memberId.isEmpty() && !captured->accessToken.isEmpty();
  if (!usable || !current || current->memberId != captured->memberId ||
      current->accessToken != captured->accessToken) {
    selectionFail("authentication_changed");
  }
}

QCoro::Task<QuillaryReader> selectQuillaryReader(QuillaryReadiness readiness,
                                                 QuillaryCurrentCredentials credentials,
                                                 bool eligible,
                                                 QuillaryAvailabilityChannel availability) {
  if (!eligible) selectionFail("source_not_ready");
  const std::optional<QuillaryCredentials> identity = credentials();
  // Comparing the capture with a second read also rejects a missing member id or token before the
  // probe starts.
  checkIdentity(identity, credentials());
  bool available = false;
  // Without an engine channel (no engine host in this process) there is no plug-in to ask.
  if (availability.messenger) {
    TimerFactory& timers = availability.timers ? *availability.timers : systemTimerFactory();
    QCoro::Task<bool> probe = quillary_vexa::QuillaryAvailability::isAvailable(availability.messenger, timers);
    available = co_await std::move(probe);
  }
  checkIdentity(identity, credentials());
  if (!available) selectionFail("sdk_unavailable");
  QCoro::Task<bool> checking = readiness();
  const bool ready = co_await std::move(checking);
  checkIdentity(identity, credentials());
  if (!ready) selectionFail("source_not_ready");
  co_return QuillaryReader::quillary;
}

QCoro::Task<std::optional<QuillaryPreparedBook>> prepareQuillaryBook(QuillaryRepository& repository,
                                                                     int bookId) {
  QCoro::Task<std::optional<QuillaryRemoteDocument>> opening = repository.openIfReady(bookId);
  std::optional<QuillaryRemoteDocument> document = co_await std::move(opening);
  if (!document) co_return std::nullopt;
  if (document->needsReconciliation()) selectionFail("revision_conflict");
  QCoro::Task<quillary_vexa::QuillaryXfdfInkMigration> preparing =
      quillary_vexa::QuillaryXfdfInkMigration::prepare(document->legacyXfdf);
  quillary_vexa::QuillaryXfdfInkMigration migration = co_await std::move(preparing);
  // The document is moved only now, because the migration was prepared from its legacyXfdf. On
  // this path the optional migration is always set.
  QuillaryPreparedBook prepared{std::move(*document), std::move(migration)};
  co_return prepared;
}

}  // namespace talvo
