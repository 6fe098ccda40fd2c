#pragma once

#include <functional>

#include "desktop/uuid.h"

namespace quillary::drawing {

// Every identity the drawing model draws comes through here, so that tests can force the
// collision paths. Without an override it is `randomUuid`.
Uuid drawRandomIdentity();

// Replaces the identity source on this thread while it lives.
class ScopedIdentitySource {
 public:
  explicit ScopedIdentitySource(std::function<Uuid()> source);
  ~ScopedIdentitySource();
  ScopedIdentitySource(const ScopedIdentitySource&) = delete;
  ScopedIdentitySource& operator=(const ScopedIdentitySource&) = delete;

 private:
  std::function<Uuid()> previous_;
};

}  // namespace quillary::drawing
