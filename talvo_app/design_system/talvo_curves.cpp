#include "design_system/talvo_curves.h"

#include <cmath>

namespace talvo {
namespace {
qreal bezier(qreal a, qreal b, qreal u) {
  const qreal v = 1 - u;
  return 3 * v * v * u * a + 3 * v * u * u * b + u * u * u;
}
}  // namespace

qreal TalvoCurve::transform(qreal t) const {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // The x of the cubic rises monotonically: bisect for the parameter where it reaches t.
  qreal lo = 0, hi = 1, u = t;
  for (int i = 0; i < 40; ++i) {
    u = (lo + hi) / 2;
    const qreal x = bezier(x1, x2, u);
    if (std::abs(x - t) < 1e-7) break;
    (x < t ? lo : hi) = u;
  }
  return bezier(y1, y2, u);
}

}  // namespace talvo
