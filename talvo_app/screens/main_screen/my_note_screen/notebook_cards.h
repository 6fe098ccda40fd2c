#pragma once

// A notebook's card on the notebooks page and the cover preview it shows (also in the
// options sheet).

#include "models/note_model.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace talvo {

class TalvoNoteCoverCache;

// A notebook's cover: the picture the reader stored for it on this device while the store's
// account is still the signed-in one, else the server's cover image, else a white page with a
// notebook icon; framed white with a thin border and 7-pixel corners.
class NotebookPreview : public QWidget {
  Q_OBJECT

 public:
  enum class Shows { paper, stored, network };

  NotebookPreview(NoteModel note, QSize size, QWidget* parent = nullptr);
  ~NotebookPreview() override;

  Shows shows() const { return shows_; }
  const NoteModel& note() const { return note_; }
  // Loads again for another notebook.
  void setNote(NoteModel note);

  // Where previews find the signed-in member's cover store; by default
  // TalvoNoteCoverStore::current(). Tests put their own.
  using CoverStoreSource = std::function<std::shared_ptr<TalvoNoteCoverCache>()>;
  static void setCoverStoreSource(CoverStoreSource source);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void load();
  void display(Shows shows, QImage stored = {});

  NoteModel note_;
  std::shared_ptr<TalvoNoteCoverCache> store_;
  int generation_ = 0;
  Shows shows_ = Shows::paper;
  QImage stored_;
  QWidget* child_ = nullptr;
  Subscription users_;
  Subscription covers_;
  Mounted mounted_;
};

// A notebook on the page: title (with a pin when pinned), edited label, cover and an options
// button; the whole card opens the notebook on a tap and offers its options on a long press.
// While busy a progress indicator stands in for the options button and the card is inert.
// Without a notebook it is a loading placeholder 102 high.
class NoteCardWidget : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    std::optional<NoteModel> notebook;
    QString title;
    QString editedLabel;
    bool grid = false;
    int tileHeight = 260;  // grid tiles only
    bool busy = false;
    std::function<void()> onOpen;
    std::function<void()> onOptions;
  };

  explicit NoteCardWidget(Fields fields, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  qint64 noteId() const { return fields_.notebook ? fields_.notebook->id : 0; }
  StudySurface* surface() const { return surface_; }
  NotebookPreview* preview() const { return preview_; }
  // The options button; null while busy or for a placeholder.
  QWidget* optionsButton() const { return options_; }
  QWidget* progress() const { return progress_; }

 private:
  QWidget* buildContent();

  Fields fields_;
  StudySurface* surface_ = nullptr;
  NotebookPreview* preview_ = nullptr;
  QWidget* options_ = nullptr;
  QWidget* progress_ = nullptr;
};

}  // namespace talvo
