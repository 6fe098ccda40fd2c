#pragma once

// The body of the notebooks page: breadcrumb, header with "New note", search, the pinned
// filter, the layout switch, the sort, and the notebooks as a list or a grid (or placeholders,
// the failure surface or an empty state). It owns the search, filter, sort and layout in use;
// the page hands it the notebooks and flags and gets every action back. A new account gets a
// new content (its key is the account scope).

#include "models/note_model.h"
#include "screens/main_screen/my_note_screen/notebook_rules.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace vexa::ui {
class RefreshIndicator;
}

namespace talvo {

class NoteCardWidget;
class StudySearchField;

class StudyNotesContent : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QList<NoteModel> notebooks;
    bool loading = false;
    bool failed = false;
    bool creating = false;
    bool grid = false;  // the stored layout; read when the content is made
    QSet<qint64> busyIds;
  };
  struct Actions {
    std::function<QCoro::Task<void>()> refresh;
    std::function<void()> create, library;
    std::function<void(const NoteModel&)> open, options;
    std::function<void(bool grid)> layoutChanged;
  };

  StudyNotesContent(std::optional<QString> key, Inputs inputs, Actions actions, Clock& clock,
                    QWidget* parent = nullptr);

  const std::optional<QString>& key() const { return key_; }
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  QString searchText() const { return search_; }
  bool pinnedOnly() const { return pinnedOnly_; }
  StudyNotesSort sort() const { return sort_; }
  bool grid() const { return _grid; }
  void setPinnedOnly(bool pinnedOnly);
  // The user's choice: used at once and handed to the layout-changed action.
  void chooseLayout(bool grid);
  void setSort(StudyNotesSort sort);
  // The empty state's "all": no search, no filter.
  void showAll();
  QCoro::Task<void> _chooseSort();

  StudySearchField* searchField() const { return searchField_; }
  vexa::ui::RefreshIndicator* refreshIndicator() const { return refresh_; }
  QList<NoteCardWidget*> cards() const;
  QList<qint64> shownIds() const;
  int placeholderCount() const;
  QString subtitleText() const { return subtitle_; }
  // The heading key of the empty state shown, "" when there is none.
  QString emptyKey() const { return emptyKey_; }
  bool showsFailure() const { return showsFailure_; }
  int gridColumns() const { return columns_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildHeader();
  void rebuildControls();
  void rebuildBody();
  // A card for `note`; the shown one when it would look the same, so its cover is not read
  // again for a search, a filter or a holder's second emission.
  QWidget* buildCard(const NoteModel& note, int tileHeight, QHash<qint64, NoteCardWidget*>& shown, QWidget* parent);
  QWidget* buildEmptyState(QWidget* parent);
  int columnsNow(int* tileHeight = nullptr) const;

  std::optional<QString> key_;
  Inputs inputs_;
  Actions actions_;
  Clock& clock_;
  QString search_;
  bool pinnedOnly_ = false;
  StudyNotesSort sort_ = StudyNotesSort::updated;
  bool _grid = false;
  vexa::ui::RefreshIndicator* refresh_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* header_ = nullptr;
  StudySearchField* searchField_ = nullptr;
  QWidget* controls_ = nullptr;
  QWidget* body_ = nullptr;
  QString subtitle_;
  QString emptyKey_;
  bool showsFailure_ = false;
  int columns_ = 0;
  bool followsTextScale_ = false;
};

}  // namespace talvo
