#pragma once

// The form that reports a faulty question: one of five reasons and an optional note.

#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa::ui {
class TextArea;
}

namespace talvo {

class TalvoButton;
class TalvoChip;

class ReportSheet : public QWidget {
  Q_OBJECT

 public:
  // Answers true when the report was accepted; the note is none when blank.
  using OnSubmit = std::function<QCoro::Task<bool>(QString reason, std::optional<QString> note)>;
  // The reasons' keys in their order; the key is what is sent.
  static const QStringList& reasonKeys();

  explicit ReportSheet(OnSubmit onSubmit, QWidget* parent = nullptr);
  ~ReportSheet() override;

  QString reason() const { return reason_; }
  void selectReason(const QString& key);
  bool failed() const { return failed_; }
  bool submitting() const { return submitting_; }
  vexa::ui::TextArea* note() const { return note_; }
  TalvoButton* submitButton() const { return submit_; }
  QList<TalvoChip*> chips() const { return chips_; }
  QCoro::Task<void> submit();

 private:
  void apply();

  OnSubmit onSubmit_;
  QString reason_ = QStringLiteral("wrong_answer");
  bool failed_ = false;
  bool submitting_ = false;
  QList<TalvoChip*> chips_;
  vexa::ui::TextArea* note_ = nullptr;
  QWidget* error_ = nullptr;
  TalvoButton* submit_ = nullptr;
  Mounted mounted_;
};

}  // namespace talvo
