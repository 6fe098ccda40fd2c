#pragma once

#include <QVariant>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace talvo {

class TalvoInputBox;
class TalvoText;
class TalvoTapArea;

// A searchable single-choice list shown in a content dialog: tapping an option pops the route
// it stands in with the option's key.
class TalvoChoicePicker : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    std::vector<std::pair<QVariant, QString>> options;  // key and label, in order
    std::optional<QVariant> selected;
    std::optional<QString> searchHint;
  };

  explicit TalvoChoicePicker(Fields fields, QWidget* parent = nullptr);

  TalvoInputBox* searchBox() const { return search_; }
  // The labels shown now, in order.
  QStringList shownLabels() const;
  bool showsNoResults() const;
  void setQuery(const QString& query);

 private:
  void rebuildList();

  Fields fields_;
  QString query_;
  TalvoInputBox* search_;
  QScrollArea* scroll_;
  QWidget* list_ = nullptr;
  TalvoText* empty_;
  std::vector<TalvoTapArea*> tiles_;
  QStringList shown_;
};

}  // namespace talvo
