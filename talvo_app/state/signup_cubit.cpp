#include "state/signup_cubit.h"

#include "utils/error_reporting.h"

namespace talvo {

SignupCubit::SignupCubit() : Cubit(SignupInit{}, QStringLiteral("SignupCubit")) {
  detach(loadFacilites(), QStringLiteral("SignupCubit.loadFacilites"));
}

QCoro::Task<void> SignupCubit::loadFacilites() {
  auto list = co_await facilityRepository_.getFacilities();
  facilities_ = list.value_or(QList<FacilityModel>());
  if (!isClosed()) emitState(SignupInit{});
}

QCoro::Task<void> SignupCubit::loadAcademicYears(qint64 facilityId) {
  emitState(SignupLoadingAcadimecYears{});
  auto list = co_await academicYearRepository_.getAcademicYears(facilityId);
  academic_ = list.value_or(QList<AcademicYearModel>());
  if (!isClosed()) emitState(SignupInit{});
}

}  // namespace talvo
