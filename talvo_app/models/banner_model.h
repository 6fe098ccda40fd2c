#pragma once

#include "models/base_result.h"

#include <QString>

namespace talvo {

// One banner of the home reply, shown in the order the server lists them.
class BannerModel : public BaseResult {
 public:
  qint64 id = 0;
  QString image;  // address of the banner picture
  qint64 order = 0;

  static BannerModel fromJson(const Json& json);
  Json toJson() const override;
  bool operator==(const BannerModel&) const = default;
};

}  // namespace talvo
