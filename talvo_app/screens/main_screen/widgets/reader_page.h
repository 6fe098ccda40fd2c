#pragma once

// The reader's factory sits below every page that opens a book (subject, module, library,
// home), so those pages need not reach the component that builds the other pages.

#include "models/books.h"
#include "models/note_model.h"

#include <QString>

class QWidget;

namespace talvo {

// The centred title of a page not built yet, coloured for `parent`.
QWidget* makePlaceholderTitle(const QString& name, QWidget* parent);
// A page pushed on a navigator (with a back button) titled with its name, for a page not
// built yet; its object name is `name`.
QWidget* makeNamedPlaceholderPage(const QString& name, QWidget* parent);

// The page every book list pushes to read one book.
QWidget* makeBookReaderScreen(const Books& book, QWidget* parent);
// The study reader of one notebook, pushed by the notebooks page.
QWidget* makeNoteReaderScreen(const NoteModel& note, QWidget* parent);

}  // namespace talvo
