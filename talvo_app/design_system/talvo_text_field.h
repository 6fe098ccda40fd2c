#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa::ui {
class IconView;
class TextField;
struct IconEntry;
}  // namespace vexa::ui

namespace talvo {

class TalvoText;
class TalvoTapArea;

enum class TalvoKeyboardType { text, email, number, phone };
enum class TalvoTextAction { done, next, search, send };

// The decorated one-line input of forms: fill, outline of radius 16, the prefix icon and an
// optional show/hide button. Its line edit is the field's text controller.
class TalvoInputBox : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    std::optional<QString> hint;
    const vexa::ui::IconEntry* prefixIcon = nullptr;
    bool obscure = false;
    std::function<void()> onToggleObscure;
    TalvoKeyboardType keyboardType = TalvoKeyboardType::text;
    TalvoTextAction action = TalvoTextAction::done;
    std::function<void(const QString&)> onChanged;
    std::function<void(const QString&)> onSubmitted;
    bool enabled = true;
    bool hasError = false;
  };

  explicit TalvoInputBox(Fields fields, QWidget* parent = nullptr);

  vexa::ui::TextField* input() const { return input_; }
  void setFields(Fields fields);
  const Fields& fields() const { return fields_; }
  QColor fillColor() const;
  QColor borderColor() const;
  qreal borderWidth() const;
  vexa::ui::IconView* prefixIconView() const { return prefix_; }
  TalvoTapArea* toggleButton() const { return toggle_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply();

  Fields fields_;
  vexa::ui::TextField* input_;
  vexa::ui::IconView* prefix_ = nullptr;
  TalvoTapArea* toggle_ = nullptr;
  vexa::ui::IconView* toggleIcon_ = nullptr;
};

// A labelled text field: the label above, the input, and an error row below when `error` is
// given and not empty.
class TalvoTextField : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QString label;
    std::optional<QString> hint;
    std::optional<QString> error;
    const vexa::ui::IconEntry* prefixIcon = nullptr;
    bool obscure = false;
    std::function<void()> onToggleObscure;
    TalvoKeyboardType keyboardType = TalvoKeyboardType::text;
    TalvoTextAction action = TalvoTextAction::done;
    std::function<void(const QString&)> onChanged;
    std::function<void(const QString&)> onSubmitted;
    bool enabled = true;
    QStringList autofillHints;  // kept for the record; the desktop has no autofill service
  };

  explicit TalvoTextField(Fields fields, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  // Keeps the text; replaces everything else.
  void setFields(Fields fields);
  vexa::ui::TextField* controller() const { return box_->input(); }
  TalvoInputBox* box() const { return box_; }
  bool showsError() const;

 private:
  void rebuild();

  Fields fields_;
  TalvoText* label_;
  TalvoInputBox* box_;
  QWidget* errorRow_;
  TalvoText* errorText_;
};

}  // namespace talvo
