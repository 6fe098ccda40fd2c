#pragma once

// The body of the module page: breadcrumb, header, one search per tab, the continue-reading
// cards, the subjects and folders tabs and their lists; and the content of a folder's options
// sheet. They own no data: the page hands them its lists and flags and gets every action back.

#include "screens/main_screen/module_screen/module_rules.h"
#include "screens/main_screen/widgets/study_browse_kit.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace vexa::ui {
class PageStorage;
}

namespace talvo {

// One of the two tabs: filled with the primary colour while selected; a button to
// accessibility, with its selected state.
// A checkable button, so accessibility reads it as a button with its state.
class ModuleTab : public QAbstractButton {
  Q_OBJECT

 public:
  ModuleTab(QString label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
  bool isSelected() const { return isChecked(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The tab's state follows the content, not the click.
  void nextCheckState() override {}
};

// A continue-reading card: cover, name, "<subject> · page x of y" and a play button.
class ModuleResumeCard : public StudySurface {
  Q_OBJECT

 public:
  ModuleResumeCard(const StudyRecentEntry& entry, std::optional<QString> subjectName,
                   std::function<void()> onTap, QWidget* parent = nullptr);
  QString detailText() const { return detail_; }

 private:
  QString detail_;
};

// A folder of the folders tab: badge, name, file count and an options button; a long press
// opens the options too.
class ModuleFolderRow : public StudySurface {
  Q_OBJECT

 public:
  ModuleFolderRow(const Subjects& folder, int fileCount, std::function<void()> onOpen,
                  std::function<void()> onOptions, QWidget* parent = nullptr);
  QString countText() const { return countText_; }
  const Subjects& folder() const { return folder_; }

 private:
  Subjects folder_;
  QString countText_;
};

class StudyModuleContent : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QString title;
    QString parentLabel;
    QList<Subjects> subjects;
    QList<Subjects> folders;
    QList<StudyRecentEntry> recent;
    QMap<qint64, int> fileCounts;
    bool subjectsLoading = false;
    bool foldersLoading = false;
    bool foldersFailed = false;
  };
  struct Callbacks {
    std::function<void()> onBack, onParent, onCreateFolder, onRetryFolders;
    std::function<void(const Subjects&)> onSubject, onFolderOptions;
    std::function<void(const StudyRecentEntry&)> onResume;
  };

  StudyModuleContent(Inputs inputs, Callbacks callbacks, vexa::ui::PageStorage* storage,
                     QWidget* parent = nullptr);

  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  bool foldersTab() const { return foldersTab_; }
  void selectTab(bool folders);
  bool recentExpanded() const { return recentExpanded_; }
  void toggleRecent();
  // Selects the folders tab with an empty search, then asks for a new folder.
  void _newFolder();

  StudySearchField* searchField() const { return search_; }
  QString searchText(bool folders) const { return folders ? folderSearch_ : subjectSearch_; }
  // What the current tab lists now and the recent cards shown, in order.
  QList<Subjects> listed() const;
  QList<StudyRecentEntry> recentCandidates() const;
  QList<QWidget*> recentCards() const;
  QList<ModuleFolderRow*> folderRows() const;
  QList<StudySubjectRow*> subjectRows() const;
  int placeholderCount() const;
  // The language key of the empty state shown, "" when the list is not empty.
  QString emptyKey() const { return emptyKey_; }
  QString sectionCountText() const { return sectionCount_; }
  QString headerCountText() const { return headerCount_; }

 private:
  void rebuildHeader();
  void rebuildSearch();
  void rebuildBody();
  QWidget* textButton(const QString& key, std::function<void()> onTap, const QString& objectName,
                      QWidget* parent);

  Inputs inputs_;
  Callbacks callbacks_;
  bool foldersTab_ = false;
  bool recentExpanded_ = false;
  QString subjectSearch_;
  QString folderSearch_;
  QVBoxLayout* column_ = nullptr;
  QWidget* header_ = nullptr;
  StudySearchField* search_ = nullptr;
  QWidget* body_ = nullptr;
  QString emptyKey_;
  QString sectionCount_;
  QString headerCount_;
};

// The options sheet's content; each row closes the sheet's route with its action's number,
// "Cancel" with nothing.
class ModuleFolderOptions : public QWidget {
  Q_OBJECT

 public:
  explicit ModuleFolderOptions(const Subjects& folder, QWidget* parent = nullptr);
};

}  // namespace talvo
