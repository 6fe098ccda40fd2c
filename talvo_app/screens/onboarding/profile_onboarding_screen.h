#pragma once

#include "utils/listener_list.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace talvo {

class AuthScaffold;
class ProfilePickerField;
class StepDots;
class TalvoButton;
class TalvoText;
class TalvoTextField;

using ProfileOptions = std::vector<std::pair<qint64, QString>>;  // id and name, server's order

// The profile completion after a sign-in whose account lacks a profile: names, then faculty,
// academic year and an optional university id.
class ProfileOnboardingScreen final : public QWidget {
  Q_OBJECT

 public:
  using Options = ProfileOptions;

  explicit ProfileOnboardingScreen(QWidget* parent = nullptr);

  void _next();
  QCoro::Task<void> _submit();
  // Opens the picker of a field (what a tap on it does).
  QCoro::Task<void> openPicker(ProfilePickerField* field);
  // What choosing an option does, as the picker would report it.
  void chooseFaculty(qint64 id);
  void chooseYear(qint64 id);

  int step() const { return step_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& nameError() const { return nameError_; }
  const std::optional<QString>& detailsError() const { return detailsError_; }
  TalvoTextField* firstNameField() const { return firstName_; }
  TalvoTextField* lastNameField() const { return lastName_; }
  TalvoTextField* universityIdField() const { return universityId_; }
  ProfilePickerField* facultyField() const { return faculty_; }
  ProfilePickerField* yearField() const { return year_; }
  const Options& facultyOptions() const { return facultyOptions_; }
  const Options& yearOptions() const { return yearOptions_; }
  std::optional<qint64> chosenFaculty() const { return facultyId_; }
  std::optional<qint64> chosenYear() const { return yearId_; }
  AuthScaffold* scaffold() const { return scaffold_; }
  TalvoButton* mainButton() const { return main_; }
  QWidget* yearSpinner() const { return spinner_; }
  // Shown while a list the page needs could not be loaded; loads it again.
  TalvoButton* retryButton() const { return retry_; }

 private:
  QWidget* _buildStep1();
  QWidget* _buildStep2();
  ProfilePickerField* _dropdown(const QString& hint, std::function<void(std::vector<qint64>)> onSelected,
                                const Options* options, std::vector<qint64>* selection,
                                const QString& label);
  void onSignup();
  void retryLists();
  void rebuild();
  void setStep(int step);

  int step_ = 0;
  bool busy_ = false;
  std::optional<QString> nameError_;
  std::optional<QString> detailsError_;
  Options facultyOptions_;
  Options yearOptions_;
  std::vector<qint64> facultySelection_;
  std::vector<qint64> yearSelection_;
  std::optional<qint64> facultyId_;
  std::optional<qint64> yearId_;

  AuthScaffold* scaffold_ = nullptr;
  StepDots* dots_ = nullptr;
  QWidget* step1_ = nullptr;
  QWidget* step2_ = nullptr;
  TalvoTextField* firstName_ = nullptr;
  TalvoTextField* lastName_ = nullptr;
  TalvoTextField* universityId_ = nullptr;
  ProfilePickerField* faculty_ = nullptr;
  ProfilePickerField* year_ = nullptr;
  QWidget* spinner_ = nullptr;
  TalvoButton* retry_ = nullptr;
  TalvoText* detailsErrorText_ = nullptr;
  TalvoButton* main_ = nullptr;
  Subscription signup_;
};

// A read-only field that opens a searchable picker: the label above, the chosen name or the
// hint, a chevron.
class ProfilePickerField final : public QWidget {
  Q_OBJECT

 public:
  ProfilePickerField(QString label, QString hint, QWidget* parent = nullptr);
  const QString& shownText() const { return text_; }
  void setShownText(const QString& text);
  const QString& label() const { return label_; }
  void setOnTap(std::function<void()> onTap);
  void tap();

  // What the picker offers and reports, set by the page.
  const ProfileOptions* options = nullptr;
  std::vector<qint64>* selection = nullptr;
  std::function<void(std::vector<qint64>)> onSelected;

 private:
  class Box;
  QString label_, hint_, text_;
  Box* box_;
  std::function<void()> onTap_;
};

// The two bars of the profile steps.
class StepDots final : public QWidget {
  Q_OBJECT

 public:
  StepDots(int current, int count, QWidget* parent = nullptr);
  void setCurrent(int current);
  int current() const { return current_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int current_;
  int count_;
};

}  // namespace talvo
