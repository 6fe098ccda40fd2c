#pragma once

#include <QtGlobal>

namespace talvo {

// The three curves of the app's motion, each a cubic from (0, 0) to (1, 1).
struct TalvoCurve {
  qreal x1, y1, x2, y2;
  // The curve's value at time t in 0..1.
  qreal transform(qreal t) const;
};

namespace TalvoCurves {
inline constexpr TalvoCurve standard{0.2, 0, 0, 1};
inline constexpr TalvoCurve standardDecelerate{0, 0, 0, 1};
inline constexpr TalvoCurve easeInOut{0.42, 0, 0.58, 1};
inline constexpr TalvoCurve linear{0, 0, 1, 1};
}  // namespace TalvoCurves

}  // namespace talvo
