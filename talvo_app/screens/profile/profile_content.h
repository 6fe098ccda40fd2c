#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace talvo {

class TalvoSettingsRow;
class TalvoButton;
class TalvoText;

// The account page's content: the user card, then the general, information and account groups.
class ProfileContent final : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QString name;
    QString email;
    QString academicYear;
    QWidget* avatar = nullptr;  // taken over
    std::function<void()> onEditProfile;
    std::function<void()> onSettings;
    std::function<void()> onAboutUs;
    std::function<void()> onTerms;
    std::function<void()> onPrivacy;
    std::function<void()> onLogout;
    std::function<void()> onDeleteAccount;
  };

  explicit ProfileContent(Fields fields, QWidget* parent = nullptr);

  // Null when the field is empty.
  TalvoText* emailText() const { return email_; }
  QWidget* academicYearRow() const { return academicYear_; }
  TalvoText* nameText() const { return name_; }
  TalvoButton* editButton() const { return edit_; }
  // The row of a key ("Settings", "About us", "Log out", ...), or null.
  TalvoSettingsRow* row(const QString& key) const;

 private:
  TalvoText* name_ = nullptr;
  TalvoText* email_ = nullptr;
  QWidget* academicYear_ = nullptr;
  TalvoButton* edit_ = nullptr;
};

}  // namespace talvo
