#pragma once

// The body of the subject page: breadcrumb, title, search, filter chips and one card per
// book; and the content of a book's options sheet. They own no data: the page hands them
// its lists and flags and gets every action back.

#include "screens/main_screen/subject_screen/subject_book_rules.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/main_screen/widgets/study_services.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace talvo {

class TalvoButton;

using SubjectBookHistory = QMap<qint64, StudyRecentEntry>;

class SubjectBookCard : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    Books book;
    std::optional<SubjectBookDownload> download;
    std::optional<StudyRecentEntry> history;
    bool downloading = false;
    bool busy = false;
    std::function<void()> onOpen, onDetails, onOptions, onDownload;
  };

  explicit SubjectBookCard(Fields fields, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  QString statusKey() const;
  // The main button's label key ("" while busy).
  QString mainLabelKey() const;
  // Null when the card has no download button.
  TalvoButton* downloadButton() const { return download_; }
  TalvoButton* mainButton() const { return main_; }
  void tap();

 private:
  Fields fields_;
  TalvoButton* main_ = nullptr;
  TalvoButton* download_ = nullptr;
};

class SubjectBooksContent : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QString title;
    QString moduleLabel;
    QString rootLabel;
    QList<Books> books;
    SubjectBookDownloads downloads;
    QSet<qint64> downloading;
    SubjectBookHistory history;
    bool loading = false;
    bool failed = false;
    int loadingCount = 0;
    std::optional<qint64> busyBookId;
  };
  struct Callbacks {
    std::function<void()> onBack, onRootCrumb, onModuleCrumb, onAddFiles;
    std::function<QCoro::Task<void>()> onRefresh;
    std::function<void(const Books&)> onOpen, onDetails, onOptions, onDownload;
  };

  SubjectBooksContent(Inputs inputs, Callbacks callbacks, QWidget* parent = nullptr);

  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }
  SubjectBooksFilter filter() const { return filter_; }
  void selectFilter(SubjectBooksFilter filter);
  StudySearchField* searchField() const { return search_; }
  // The cards shown now, in order.
  QList<SubjectBookCard*> cards() const;
  QString countText() const;

 private:
  void rebuildHeader();
  void rebuildBody();
  QWidget* buildCard(const Books& book, QWidget* parent);

  Inputs inputs_;
  Callbacks callbacks_;
  SubjectBooksFilter filter_ = SubjectBooksFilter::all;
  StudySearchField* search_ = nullptr;
  QVBoxLayout* header_ = nullptr;
  QWidget* headerHost_ = nullptr;
  QVBoxLayout* chips_ = nullptr;
  QWidget* chipsHost_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QWidget* bodyHost_ = nullptr;
  QString countText_;
};

// The options sheet's content; each row closes the sheet's route with its action's number.
class SubjectBookOptions : public QWidget {
  Q_OBJECT

 public:
  // `offersDownload` false: no download row, whatever the book.
  SubjectBookOptions(const Books& book, std::optional<SubjectBookDownload> download,
                     bool downloading, bool offersDownload, QWidget* parent = nullptr);
  // The actions offered, in order.
  const QList<SubjectBookAction>& actions() const { return actions_; }

 private:
  QList<SubjectBookAction> actions_;
};

}  // namespace talvo
