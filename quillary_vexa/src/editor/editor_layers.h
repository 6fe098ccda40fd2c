#pragma once

#include "utils/listener_list.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <exception>

class QLabel;
class QScrollArea;
class QToolButton;
class QWidget;

namespace vexa::ui {
class ChildStack;
}  // namespace vexa::ui

namespace quillary_vexa {

class QuillaryEditor;
class QuillaryLoadingIndicator;

// The layers through which the editor's lifecycle is seen, above the page surface: the plain
// cover, the busy cover, the status panel and the blocked layer. They are children of the
// editor (so the page below keeps its pointer input where no layer lies) and are refreshed from
// the editor's state at every rebuild; none keeps a copy of what it shows.
class QuillaryEditorLayers : public QObject {
  Q_OBJECT

 public:
  explicit QuillaryEditorLayers(QuillaryEditor* editor);
  ~QuillaryEditorLayers() override;

  void refresh();
  // Above the chrome, bottom to top.
  void stackLayers(vexa::ui::ChildStack& stack) const;
  // The host's views and its progress holder may have changed.
  void inputsChanged();
  void setGeometry(const QRect& area);
  // The chrome moved or changed its size: the status and the notices' area follow it.
  void chromeMoved();

 private:
  struct StatusKey {
    bool failure = false;
    std::exception_ptr error;
    QString message;
    int action = 0;  // 0 none, 1 close, 2 retry save, 3 retry opening
    bool actionEnabled = false;
    bool sideBySide = false;
    int inputsGeneration = 0;
    bool operator==(const StatusKey&) const = default;
  };

  void refreshBusyCover();
  void refreshStatusPanel();
  void refreshBlockedLayer();
  void buildStatusContent(const StatusKey& key);
  void followProgress();
  void place();
  void placeNoticeArea();
  QRect visual(const QRect& rect) const;
  QToolButton* backButton(QWidget* surface, const QString& name);
  void dressBackButton(QToolButton* button, const QString& iconName);

  QuillaryEditor* editor_;
  QRect area_;
  int inputsGeneration_ = 0;
  QWidget* plainCover_;
  QWidget* busyCover_;
  QWidget* spinner_;
  QuillaryLoadingIndicator* indicator_;
  QWidget* statusPanel_;
  QScrollArea* statusScroll_;
  StatusKey statusKey_;
  bool statusBuilt_ = false;
  QWidget* blockedLayer_;
  QPointer<QWidget> overlay_;
  int overlayGeneration_ = -1;
  QWidget* closeFailure_;
  QLabel* closeFailureText_;
  QWidget* backSurface_;
  QToolButton* back_;
  // Where the window's toasts and snack bars centre while the reader shows: the page between
  // the chrome at its top and at its bottom. It draws nothing and takes no input.
  QWidget* noticeArea_;
  talvo::Subscription progressListener_;
};

}  // namespace quillary_vexa
