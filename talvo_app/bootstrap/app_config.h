#pragma once

#include <QString>

namespace talvo {

struct AppConfig {
  // The splash footer: "@ Talvo " and the local year, taken once on first use.
  static QString copyrightText();
};

}  // namespace talvo
