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
  // The last list asked for could not be loaded (the server refused or its reply was unreadable).
  bool facilitiesFailed() const { return facilitiesFailed_; }
  bool academicFailed() const { return academicFailed_; }

 private:
  QList<FacilityModel> facilities_;
  QList<AcademicYearModel> academic_;
  bool facilitiesFailed_ = false;
  bool academicFailed_ = false;
  // Only the reply to the latest request of each list is taken; earlier ones are dropped.
  quint64 facilitiesRequest_ = 0;
  quint64 academicRequest_ = 0;
  FacilityRepository facilityRepository_;
  AcademicYearRepository academicYearRepository_;
};

}  // namespace talvo
