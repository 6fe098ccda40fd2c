#pragma once

// The course code page: a student redeems a code for the module and subject in view; after a
// redemption the home data is reloaded so the newly opened content shows, then the page closes.

#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

namespace talvo {

class TalvoButton;
class TalvoTextField;

class CodeScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit CodeScreen(QWidget* parent = nullptr);
  ~CodeScreen() override;

  bool busy() const { return busy_; }
  // The text key shown under the field, empty while there is none.
  const QString& errorKey() const { return errorKey_; }
  TalvoTextField* codeField() const { return field_; }
  TalvoButton* applyButton() const { return button_; }

  // Run by the button and by the field's done action; one at a time.
  QCoro::Task<void> _apply();

 private:
  void setState(bool busy, const QString& errorKey);
  void rebuildControls();

  bool busy_ = false;
  QString errorKey_;
  TalvoTextField* field_ = nullptr;
  TalvoButton* button_ = nullptr;
  Mounted mounted_;
};

}  // namespace talvo
