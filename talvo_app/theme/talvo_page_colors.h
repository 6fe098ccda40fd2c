#pragma once

#include <QColor>

namespace talvo {

// Soft fills for positive and negative results; `dark` follows the ambient colour scheme.
struct TalvoPageColors {
  bool dark = false;

  QColor positiveTint() const;
  QColor negativeTint() const;
};

}  // namespace talvo
