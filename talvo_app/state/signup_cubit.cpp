/*
 * Loads the facilities once at construction and the academic years on request for a facility. A
 * refused or unreadable reply ends as an empty list with its failed flag set, so an empty list
 * without the flag means the server had none. Lists and flags are members read through accessors,
 * and the emitted state tells listeners when to read them again.
 */
#include "state/signup_cubit.h"

#include "utils/debug_log.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"

namespace talvo {

namespace {

// The list the repository answers, or nothing when it refused or its reply could not be read.
template <typename List>
QCoro::Task<std::optional<List>> loadedOrNothing(QCoro::Task<std::optional<List>> request,
                                                 QString what) {
  try {
    co_return co_await std::move(request);
  } catch (...) {
    debugLog(what + QStringLiteral(": unreadable reply (") +
             errorTypeName(std::current_exception()) + QLatin1Char(')'));
    co_return std::nullopt;
  }
}

}  // namespace

SignupCubit::SignupCubit() : Cubit(SignupInit{}, QStringLiteral("SignupCubit")) {
  // A constructor cannot await, so the load is detached and finishes on its own.
  detach(loadFacilites(), QStringLiteral("SignupCubit.loadFacilites"));
}

QCoro::Task<void> SignupCubit::loadFacilites() {
  const quint64 request = ++facilitiesRequest_;
  auto list =
      co_await loadedOrNothing(facilityRepository_.getFacilities(), QStringLiteral("Facilities"));
  if (isClosed() || request != facilitiesRequest_) co_return;
  facilitiesFailed_ = !list;
  facilities_ = list.value_or(QList<FacilityModel>());
  emitState(SignupInit{});
}

QCoro::Task<void> SignupCubit::loadAcademicYears(qint64 facilityId) {
  const quint64 request = ++academicRequest_;
  emitState(SignupLoadingAcadimecYears{});
  auto list = co_await loadedOrNothing(academicYearRepository_.getAcademicYears(facilityId),
                                       QStringLiteral("Academic years"));
  // Choosing facility 3 and then 8 makes requests 1 and 2; when the reply to 1 arrives the counter
  // is 2, so it is dropped.
  if (isClosed() || request != academicRequest_) co_return;
  academicFailed_ = !list;
  academic_ = list.value_or(QList<AcademicYearModel>());
  emitState(SignupInit{});
}

}  // namespace talvo
