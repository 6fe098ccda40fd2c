/*
 * Reads a banner from JSON and writes it back under the same three keys; order is carried as data
 * and sorts nothing here.
 */
#include "models/banner_model.h"

#include "models/model_json.h"

namespace talvo {

BannerModel BannerModel::fromJson(const Json& json) {
  BannerModel banner;
  banner.id = readInt(json, "id");
  banner.image = readString(json, "image");
  banner.order = readInt(json, "order");
  return banner;
}

Json BannerModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["image"] = model_json::text(image);
  json["order"] = order;
  return json;
}

}  // namespace talvo
