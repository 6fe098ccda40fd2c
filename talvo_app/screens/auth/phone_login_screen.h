#pragma once

#include "screens/auth/country_table.h"
#include "utils/listener_list.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace vexa::ui {
class TextField;
}

namespace talvo {

class AuthScaffold;
class TalvoButton;
class TalvoText;
class CountryCodePill;
struct FirebaseAuthState;

// The national number of a phone field: its digits, without leading zeros.
QString phoneDigits(const QString& text);

// Phone sign-in: the country's dial code and the number; a code challenge opens the code page.
class PhoneLoginScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit PhoneLoginScreen(QWidget* parent = nullptr);

  // Normalises the number and asks for a code.
  void _submit();

  const QString& dialCode() const { return dialCode_; }
  const std::optional<QString>& errorText() const { return error_; }
  vexa::ui::TextField* phoneField() const { return phone_; }
  CountryCodePill* countryPill() const { return pill_; }
  AuthScaffold* scaffold() const { return scaffold_; }
  TalvoButton* mainButton() const { return main_; }
  QWidget* phoneBox() const { return box_; }

  // Opens the country picker; the chosen country's dial code becomes the page's.
  QCoro::Task<void> pickCountry();
  void chooseCountry(const QString& isoCode);

 private:
  void rebuild(const FirebaseAuthState& state);
  void showError();
  const std::vector<CountryCode>& countries();

  QString dialCode_ = QStringLiteral("+20");
  QString countryIso_ = QStringLiteral("EG");
  std::optional<QString> error_;
  std::vector<CountryCode> countries_;
  bool countriesLoaded_ = false;
  AuthScaffold* scaffold_ = nullptr;
  QWidget* box_ = nullptr;
  CountryCodePill* pill_ = nullptr;
  vexa::ui::TextField* phone_ = nullptr;
  TalvoText* errorLabel_ = nullptr;
  TalvoButton* main_ = nullptr;
  Subscription subscription_;
  std::optional<int> lastStatus_;
};

}  // namespace talvo
