#include "screens/main_screen/widgets/reader_page.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_text.h"
#include "screens/pdf_viewer/book_reader_screen.h"
#include "screens/pdf_viewer/note_reader_screen.h"

#include <QVBoxLayout>

namespace talvo {

// The parent only decides the colour here; the label becomes a child of the page once the caller's
// layout takes it.
QWidget* makePlaceholderTitle(const QString& name, QWidget* parent) {
  auto* label = new TalvoText(name, talvoStyle(20, 600, talvoBrandText(parent)), nullptr,
                              Qt::AlignHCenter);
  label->setObjectName(QStringLiteral("placeholder-title"));
  return label;
}

QWidget* makeNamedPlaceholderPage(const QString& name, QWidget* parent) {
  TalvoPageFrame::Fields fields;
  fields.title = name;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->addStretch(1);
  column->addWidget(makePlaceholderTitle(name, body));
  column->addStretch(1);
  fields.body = body;
  // The fields are moved into the frame, so the title and body must be set before this.
  auto* frame = new TalvoPageFrame(std::move(fields), parent);
  frame->setObjectName(name);
  return frame;
}

QWidget* makeBookReaderScreen(const Books& book, QWidget* parent) {
  return new BookReaderScreen(book, parent);
}

QWidget* makeNoteReaderScreen(const NoteModel& note, QWidget* parent) {
  return new NoteReaderScreen(note, parent);
}

}  // namespace talvo
