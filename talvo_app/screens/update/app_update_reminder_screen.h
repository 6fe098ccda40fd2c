#pragma once

#include "services/app_update_client.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace vexa::ui {
class Route;
}

namespace talvo {

class TalvoButton;
class TalvoText;
class UrlLauncher;

// The page a notification of type "app_update" opens: on request it checks the release
// policy and opens the download link of a newer build. It enforces nothing.
class TalvoAppUpdateReminderScreen final : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    TalvoAppUpdateClient::Options client;
    UrlLauncher* launcher = nullptr;  // the desktop's browser when null
  };

  TalvoAppUpdateReminderScreen(Options options, QWidget* parent);
  ~TalvoAppUpdateReminderScreen() override;

  // A page route for the root navigator.
  static std::unique_ptr<vexa::ui::Route> route(Options options);

  bool busy() const { return busy_; }
  const std::optional<QString>& status() const { return status_; }
  TalvoButton* button() const { return button_; }

 private:
  QCoro::Task<void> open();
  void rebuild();

  Options options_;
  bool busy_ = false;
  std::shared_ptr<TalvoAppUpdateClient> client_;
  std::optional<QString> status_;
  TalvoText* statusText_ = nullptr;
  TalvoButton* button_ = nullptr;
};

}  // namespace talvo
