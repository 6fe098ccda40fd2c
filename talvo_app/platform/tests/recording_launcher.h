#pragma once

#include "platform/signin_url_launcher.h"

#include <QUrl>

#include <vector>

namespace talvo::testing {

// The system browser below the page: records what it was asked to open.
class RecordingLauncher final : public UrlLauncher {
 public:
  std::vector<QUrl> opened;
  QCoro::Task<bool> launch(QUrl url) override {
    opened.push_back(url);
    co_return true;
  }
};

}  // namespace talvo::testing
