#pragma once

#include "reader_errors/quillary_errors.h"
#include "platform/quillary/quillary_prepared_book.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace vexa {
class AppMessenger;
}

namespace talvo {

class QuillaryRepository;
class TimerFactory;

// The reader a book opens in. The selection only ever produces the study reader.
enum class QuillaryReader { quillary };

// Where the engine plug-in is asked whether it can open documents here.
struct QuillaryAvailabilityChannel {
  vexa::AppMessenger* messenger = nullptr;
  TimerFactory* timers = nullptr;  // the system's when null
};

using QuillaryReadiness = std::function<QCoro::Task<bool>()>;
using QuillaryCurrentCredentials = std::function<std::optional<QuillaryCredentials>()>;

// Whether `error` is a QuillaryAccessException with `code`.
bool isQuillaryAccessFailure(const std::exception_ptr& error, const char* code);

// Passes only while the captured identity is usable (a member id and a token) and the current
// one is the same member with the same token; else throws "authentication_changed".
void checkIdentity(const std::optional<QuillaryCredentials>& captured,
                   const std::optional<QuillaryCredentials>& current);

// May the book use the study reader, and is it ready there? Not eligible: "source_not_ready"
// at once. Then the engine probe ("sdk_unavailable" when it says no) and the readiness
// ("source_not_ready" when it says no), with the identity checked before and after each.
// Failures of the probe and of the readiness pass through.
QCoro::Task<QuillaryReader> selectQuillaryReader(QuillaryReadiness readiness,
                                                 QuillaryCurrentCredentials credentials,
                                                 bool eligible,
                                                 QuillaryAvailabilityChannel availability);

// The server document of `bookId` with its older notes prepared; none while the server does
// not have it ready. A document whose notes need reconciliation fails with
// "revision_conflict"; failures of the migration pass through.
QCoro::Task<std::optional<QuillaryPreparedBook>> prepareQuillaryBook(QuillaryRepository& repository,
                                                                     int bookId);

}  // namespace talvo
