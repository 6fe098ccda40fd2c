#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>
#include <optional>
#include <vector>

namespace vexa::ui {

// Decides on an edit: the text to keep (the proposed one, or a changed one), or nullopt to
// refuse the edit and keep the text as it was.
using InputFilter = std::function<std::optional<QString>(const QString& proposed)>;

// Counts Unicode code points, not UTF-16 units.
qsizetype codePointCount(const QString& text);
// The first `max` code points of `text`.
QString truncateCodePoints(const QString& text, qsizetype max);

// Refuses edits whose result has one of `characters` or more than `max` code points.
InputFilter refuseLongerThan(qsizetype max);
InputFilter refuseCharacters(const QString& characters);

// A one-line field with a maximum length in code points (longer input is cut, as a paste
// would be) and input filters that may change or refuse each edit. Enter submits.
class TextField : public QLineEdit {
  Q_OBJECT

 public:
  explicit TextField(QWidget* parent = nullptr);

  // 0: no maximum.
  void setMaxCodePoints(qsizetype max);
  qsizetype maxCodePoints() const { return max_; }
  void addInputFilter(InputFilter filter);
  void setValue(const QString& text);  // programmatic, through the same rules

 signals:
  void submitted(const QString& text);

 private:
  void onEdited(const QString& text);
  std::optional<QString> apply(const QString& proposed) const;

  qsizetype max_ = 0;
  std::vector<InputFilter> filters_;
  QString accepted_;
};

// A multi-line field with the same rules; its height follows the line count between
// `minLines` and `maxLines`.
class TextArea : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TextArea(QWidget* parent = nullptr);

  void setMaxCodePoints(qsizetype max) { max_ = max; }
  void addInputFilter(InputFilter filter) { filters_.push_back(std::move(filter)); }
  void setLineRange(int minLines, int maxLines);
  QString text() const { return toPlainText(); }

 private:
  void onChanged();
  void fitHeight();

  qsizetype max_ = 0;
  std::vector<InputFilter> filters_;
  QString accepted_;
  bool reverting_ = false;
  int minLines_ = 1;
  int maxLines_ = 1;
};

}  // namespace vexa::ui
