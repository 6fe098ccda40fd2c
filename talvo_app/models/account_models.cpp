/*
 * Converts facilities, academic years and their status to and from JSON. Each fromJson fills a
 * default object through the model_json readers, and the matching toJson writes the same keys. A
 * renamed key must therefore change in both, or a written record no longer reads back.
 */
#include "models/account_models.h"

#include "models/model_json.h"

namespace talvo {

using namespace model_json;

Status Status::fromJson(const Json& json) {
  Status status;
  status.value = readString(json, "value");
  status.label = readString(json, "label");
  return status;
}

Json Status::toJson() const {
  Json json = Json::object();
  json["value"] = text(value);
  json["label"] = text(label);
  return json;
}

FacilityModel FacilityModel::fromJson(const Json& json) {
  FacilityModel facility;
  facility.id = readInt(json, "id");
  facility.name = readString(json, "name");
  facility.logo = readString(json, "logo");
  // The status is an object of its own inside the facility, so its "value" and "label" are looked
  // up there and not beside "id".
  facility.status = Status::fromJson(readObject(json, "status"));
  // Timestamps stay text; nothing here parses them into dates.
  facility.createdAt = readString(json, "created_at");
  facility.updatedAt = readString(json, "updated_at");
  return facility;
}

Json FacilityModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = text(name);
  json["logo"] = text(logo);
  json["status"] = status.toJson();
  json["created_at"] = text(createdAt);
  json["updated_at"] = text(updatedAt);
  return json;
}

AcademicYearModel AcademicYearModel::fromJson(const Json& json) {
  AcademicYearModel year;
  year.id = readInt(json, "id");
  year.name = readString(json, "name");
  year.facilityId = readInt(json, "facility_id");
  year.status = Status::fromJson(readObject(json, "status"));
  year.createdAt = readString(json, "created_at");
  year.updatedAt = readString(json, "updated_at");
  return year;
}

Json AcademicYearModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = text(name);
  json["facility_id"] = facilityId;
  // Nested again, in the shape fromJson expects.
  json["status"] = status.toJson();
  json["created_at"] = text(createdAt);
  json["updated_at"] = text(updatedAt);
  return json;
}

}  // namespace talvo
