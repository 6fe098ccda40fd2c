#pragma once

#include "utils/listener_list.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <memory>

namespace talvo {

class ProfileContent;
class UrlLauncher;

// The account destination of the main shell: the signed-in user's card, edit profile and
// settings, the publisher's information pages, log out and account deletion.
class ProfileScreen final : public QWidget {
  Q_OBJECT

 public:
  // `launcher` opens the information pages outside the app when there is no embedded web
  // view; the desktop's browser when null.
  explicit ProfileScreen(QWidget* parent = nullptr, std::shared_ptr<UrlLauncher> launcher = nullptr);
  ~ProfileScreen() override;

  ProfileContent* content() const { return content_; }

  // The information page at `path` on the publisher's site ("/about-us", ...).
  static QString informationAddress(const QString& path);

  QCoro::Task<void> _openWeb(QString address, QString title);
  QCoro::Task<void> _onLogout();
  QCoro::Task<void> _onDeleteAccount();

 private:
  void rebuild();

  std::shared_ptr<UrlLauncher> launcher_;
  ProfileContent* content_ = nullptr;
  Subscription user_;
};

}  // namespace talvo
