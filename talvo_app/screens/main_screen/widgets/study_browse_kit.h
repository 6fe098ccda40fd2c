#pragma once

#include "design_system/talvo_surface.h"
#include "models/books.h"
#include "models/module_model.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace vexa::ui {
class TextField;
}

namespace talvo {

// The icon code point that stands for a subject or module name (book icon when no rule
// matches).
char32_t studySubjectIcon(const QString& name);
// "1 <book>" or "<n> <books>" in the current language.
QString studyBookCount(int count);
// What a subject row counts: the server's count plus the books listed with it.
int studySubjectBookTotal(const Subjects& subject);

// The browse pages' search field: every edit hands the whole text to `onChanged`.
class StudySearchField : public QWidget {
  Q_OBJECT

 public:
  StudySearchField(QString hint, std::function<void(const QString&)> onChanged,
                   QWidget* parent = nullptr);

  vexa::ui::TextField* field() const { return field_; }
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  vexa::ui::TextField* field_;
  bool focused_ = false;
};

// A rounded surface (radius 18, hairline border) that runs its tap and long-press actions;
// inert without them.
class StudySurface : public TalvoSurface {
  Q_OBJECT

 public:
  StudySurface(QWidget* child, QMargins padding, std::function<void()> onTap = {},
               std::function<void()> onLongPress = {}, QWidget* parent = nullptr);

  // A tappable surface passes every tap inside it to itself; `control` (a button of the child)
  // takes its own clicks again, the rest of the surface still opens.
  void keepOwnTaps(QWidget* control);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onLongPress_;
  qint64 pressedAt_ = -1;
};

// A book's cover in a tinted box, or the book icon without one (or when it fails to load).
class StudyBookCover : public QWidget {
  Q_OBJECT

 public:
  StudyBookCover(const Books& book, int width, int height, QWidget* parent = nullptr);
  bool showsImage() const { return showsImage_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool showsImage_ = false;
};

// The subject icon of a name on a warm or cool square.
class StudyModuleEmblem : public QWidget {
  Q_OBJECT

 public:
  StudyModuleEmblem(const QString& name, bool warm, int size, QWidget* parent = nullptr);
  bool isWarm() const { return warm_; }
  char32_t iconCodePoint() const { return icon_; }
  QColor fillColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool warm_;
  char32_t icon_;
};

// One subject of a module: icon or cover, name, book count and a chevron (or, for the
// student's own folder, a disabled folder-settings button).
class StudySubjectRow : public StudySurface {
  Q_OBJECT

 public:
  StudySubjectRow(const Subjects& subject, std::function<void()> onTap, bool coverSuppressed,
                  QWidget* parent = nullptr);

  QColor tileFill() const { return tileFill_; }
  bool showsCover() const { return showsCover_; }
  QString countText() const { return countText_; }
  // The folder-settings button of a local subject; null for a server subject.
  QWidget* folderButton() const { return folderButton_; }
  QWidget* chevron() const { return chevron_; }

 private:
  struct Parts {
    QWidget* content = nullptr;
    QColor fill;
    bool cover = false;
    QString count;
    QWidget* folderButton = nullptr;
    QWidget* chevron = nullptr;
  };
  static Parts build(const Subjects& subject, bool coverSuppressed);
  StudySubjectRow(Parts parts, std::function<void()> onTap, QWidget* parent);

  QColor tileFill_;
  bool showsCover_ = false;
  QString countText_;
  QWidget* folderButton_ = nullptr;
  QWidget* chevron_ = nullptr;
};

// Shared pieces of the browse pages.
namespace study {
QString text(const QString& key);
// A count's text in the form its number takes in the current language.
QString count(const QString& key, qint64 n);
// A forward chevron in the muted colour (mirrored right to left).
QWidget* chevron(QWidget* parent, char32_t codePoint = 15225, int size = 20);
QWidget* label(const QString& text, qreal size, int weight, const QColor& color, QWidget* parent,
               int maxLines = 0);
QColor mutedColor(const QWidget* widget);
// Takes a replaced widget out of the tree at once and deletes it on the next turn (it may be
// the one whose event led here).
void discard(QWidget* widget);
QColor strongColor(const QWidget* widget);
}  // namespace study

}  // namespace talvo
