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

QWidget* makeBookReaderScreen(const Books& book, QWidget* parent);
QWidget* makeNoteReaderScreen(const NoteModel& note, QWidget* parent);

}  // namespace talvo
