#pragma once

#include "services/app_update_client.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

namespace talvo {

class TalvoButton;
class TalvoText;
class UrlLauncher;

// Tells the student that the reader needs a newer app and opens the app's update from its
// button: the release policy's store link, only for a newer build that the policy offers. The
// full page has an icon, a title and a body; the inline form only the failure text and the
// button.
class TalvoQuillaryUpdateNotice final : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    TalvoAppUpdateClient::Options client;  // the build's release policy by default
    UrlLauncher* launcher = nullptr;       // the desktop's browser when null
  };

  explicit TalvoQuillaryUpdateNotice(bool inlineForm, QWidget* parent = nullptr);
  TalvoQuillaryUpdateNotice(bool inlineForm, Options options, QWidget* parent = nullptr);
  ~TalvoQuillaryUpdateNotice() override;

  bool isInlineForm() const { return inline_; }
  bool opening() const { return opening_; }
  bool failed() const { return failed_; }
  TalvoButton* button() const { return button_; }
  TalvoText* failureText() const { return failure_; }

 private:
  void open();
  QCoro::Task<void> openUpdate();
  void rebuild();

  bool inline_;
  Options options_;
  std::shared_ptr<TalvoAppUpdateClient> client_;
  bool opening_ = false;
  bool failed_ = false;
  TalvoText* failure_ = nullptr;
  TalvoButton* button_ = nullptr;
};

}  // namespace talvo
