#pragma once

#include "utils/listener_list.h"

#include <QString>
#include <QWidget>

namespace vexa::ui {
class TextField;
}

namespace talvo {

class AuthScaffold;
class TalvoButton;
class TalvoText;
struct FirebaseAuthState;

// The code page: six digits confirm at once.
class OtpScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit OtpScreen(QWidget* parent = nullptr);

  // Confirms a complete six-character code unless a sign-in step is running.
  void _onChanged(const QString& code);

  vexa::ui::TextField* codeField() const { return code_; }
  TalvoButton* mainButton() const { return main_; }
  TalvoText* subtitle() const { return subtitle_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild(const FirebaseAuthState& state);

  AuthScaffold* scaffold_ = nullptr;
  TalvoText* subtitle_ = nullptr;
  QWidget* box_ = nullptr;
  vexa::ui::TextField* code_ = nullptr;
  TalvoButton* main_ = nullptr;
  Subscription subscription_;
  bool focused_ = false;
};

}  // namespace talvo
