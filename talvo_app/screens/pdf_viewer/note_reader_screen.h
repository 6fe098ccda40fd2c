#pragma once

#include "models/books.h"
#include "models/note_model.h"
#include "screens/pdf_viewer/talvo_quillary_screen.h"

#include <QWidget>

namespace talvo {

class TalvoQuillaryStrings;

// The book record under which a notebook opens in the study reader: the note's id, title
// (or "My notes #<id>" for a blank one), cover and times, remote in every respect.
Books noteReaderBook(const NoteModel& note, const TalvoQuillaryStrings& strings);

// Opens one of the student's notebooks in the study reader, kind note; the reader does all
// the rest.
class NoteReaderScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit NoteReaderScreen(NoteModel note, QWidget* parent = nullptr,
                            TalvoQuillaryScreenServices services = {});

  const NoteModel& note() const { return note_; }
  TalvoQuillaryScreen* reader() const { return reader_; }

 private:
  NoteModel note_;
  TalvoQuillaryScreen* reader_ = nullptr;
};

}  // namespace talvo
