#pragma once

#include "repository/account_repositories.h"
#include "models/account_models.h"
#include "utils/cubit.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <variant>

namespace talvo {

struct SignupInit {};
struct SignupLoadingAcadimecYears {};
using SignupState = std::variant<SignupInit, SignupLoadingAcadimecYears>;

// The facility and academic-year lists of the profile forms. Every emission is new, so
// listeners rebuild also when SignupInit follows SignupInit.
class SignupCubit : public Cubit<SignupState, AlwaysNew> {
 public:
  // Starts loading the facilities.
  SignupCubit();

  QCoro::Task<void> loadFacilites();
  QCoro::Task<void> loadAcademicYears(qint64 facilityId);

  const QList<FacilityModel>& facilities() const { return facilities_; }
  const QList<AcademicYearModel>& academic() const { return academic_; }

 private:
  QList<FacilityModel> facilities_;
  QList<AcademicYearModel> academic_;
  FacilityRepository facilityRepository_;
  AcademicYearRepository academicYearRepository_;
};

}  // namespace talvo
