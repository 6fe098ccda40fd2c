#pragma once

#include "utils/json_fwd.h"

namespace talvo {

// A model that a result envelope can carry as its single object.
class BaseResult {
 public:
  virtual ~BaseResult() = default;
  virtual Json toJson() const = 0;
  // No fields of its own: models compare by their fields.
  bool operator==(const BaseResult&) const = default;

 protected:
  BaseResult() = default;
  BaseResult(const BaseResult&) = default;
  BaseResult(BaseResult&&) = default;
  BaseResult& operator=(const BaseResult&) = default;
  BaseResult& operator=(BaseResult&&) = default;
};

}  // namespace talvo
