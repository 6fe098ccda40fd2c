#pragma once

#include "models/base_result.h"

#include <QString>

namespace talvo {

// The status of a facility, an academic year, an order or an ordered book.
struct Status {
  QString value;
  QString label;

  static Status fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const Status&) const = default;
};

// An institution that sign-up and profile editing choose from.
class FacilityModel : public BaseResult {
 public:
  qint64 id = 0;
  QString name;
  QString logo;  // image URL
  Status status;
  QString createdAt;
  QString updatedAt;

  static FacilityModel fromJson(const Json& json);
  Json toJson() const override;
  bool operator==(const FacilityModel&) const = default;
};

// An academic year of a facility.
class AcademicYearModel : public BaseResult {
 public:
  qint64 id = 0;
  QString name;
  qint64 facilityId = 0;
  Status status;
  QString createdAt;
  QString updatedAt;

  static AcademicYearModel fromJson(const Json& json);
  Json toJson() const override;
  bool operator==(const AcademicYearModel&) const = default;
};

}  // namespace talvo
