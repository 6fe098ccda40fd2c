#pragma once

#include "platform/signin_url_launcher.h"

#include <QUrl>

#include <vector>

namespace talvo::testing {

// The system browser below the code under test: records what it was asked to open and
// answers `answer` (false: the browser refused).
class RecordingLauncher final : public UrlLauncher {
 public:
  std::vector<QUrl> opened;
  bool answer = true;
  QCoro::Task<bool> launch(QUrl url) override {
    opened.push_back(url);
    co_return answer;
  }
};

}  // namespace talvo::testing
