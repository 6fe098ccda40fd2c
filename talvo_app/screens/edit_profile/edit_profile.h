#pragma once

#include "design_system/talvo_text_field.h"
#include "utils/listener_list.h"
#include "widgets/validate.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

namespace talvo {

class AppUploadImage;
class TalvoButton;
class TalvoSettingsRow;
class TalvoTextField;

// The academic year list of the edit page: a searchable choice over the faculty's years with
// the selected one checked; the dialog answers the chosen id.
class AcademicYearPicker final : public QWidget {
  Q_OBJECT

 public:
  AcademicYearPicker(std::map<qint64, QString> yearOptions, std::optional<qint64> selected,
                     QWidget* parent = nullptr);
};

// Edits the signed-in student's names, e-mail, phone, academic year and university id, and
// through the photo circle uploads a new picture on its own. Every step that waits checks
// afterwards that the page is still shown and that the same account is signed in.
class EditProfile final : public QWidget {
  Q_OBJECT

 public:
  explicit EditProfile(QWidget* parent = nullptr);
  ~EditProfile() override;

  QCoro::Task<void> _loadStudyDetails();
  QCoro::Task<void> _chooseYear();
  QCoro::Task<void> _save();

  // The form's fields in order: first name, last name, e-mail, phone, university id.
  enum Field { firstName, lastName, email, phone, universityId, fieldCount };
  TalvoTextField* field(Field which) const { return fields_[which].widget; }
  TalvoTextField* facultyField() const { return faculty_; }
  // Null while loading or when the faculty has no years.
  TalvoSettingsRow* yearRow() const { return yearRow_; }
  QWidget* retryButton() const { return retry_; }
  QWidget* loadingBar() const { return loadingBar_; }
  TalvoButton* saveButton() const { return save_; }
  AppUploadImage* uploadImage() const { return upload_; }
  bool loadingStudyDetails() const { return loading_; }
  bool saving() const { return saving_; }
  bool yearsUnavailable() const { return yearsUnavailable_; }
  const std::map<qint64, QString>& yearOptions() const { return yearOptions_; }
  std::optional<qint64> selectedYearId() const { return selectedYearId_; }

 private:
  struct FormField {
    TalvoTextField* widget = nullptr;
    ValidateType validation = ValidateType::normal;
    bool edited = false;  // validated as the user types once touched
  };

  bool _sameAccount() const;
  TalvoTextField* _field(const QString& labelKey, Field which,
                         TalvoKeyboardType keyboardType,
                         ValidateType validation, QStringList autofillHints, bool last);
  QWidget* _section(const QString& titleKey, const std::vector<QWidget*>& children);
  void _notice(const QString& key);
  bool validateField(Field which);
  bool validateAll();
  void setSaving(bool saving);
  void rebuildStudy();
  void onUser();

  std::optional<qint64> accountId_;
  bool filling_ = true;  // the user's values going in are no edits
  bool loading_ = true;
  bool saving_ = false;
  bool yearsUnavailable_ = false;
  FormField fields_[fieldCount];
  std::map<qint64, QString> yearOptions_;
  std::optional<qint64> selectedYearId_;
  std::optional<qint64> initialYearId_;

  TalvoTextField* faculty_ = nullptr;
  QWidget* studyExtras_ = nullptr;  // the bar, the retry button or the year row
  QWidget* loadingBar_ = nullptr;
  QWidget* retry_ = nullptr;
  TalvoSettingsRow* yearRow_ = nullptr;
  TalvoButton* save_ = nullptr;
  AppUploadImage* upload_ = nullptr;
  Subscription user_;
};

}  // namespace talvo
