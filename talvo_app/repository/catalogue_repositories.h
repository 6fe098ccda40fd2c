#pragma once

#include "models/books.h"
#include "models/catalogue_enums.h"
#include "models/note_model.h"
#include "responses/result_api_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace talvo {

// The home reply read twice: the banners and the modules envelopes. Without a body both
// are the same "Network error" envelope.
std::map<HomeDataKeys, ResultApiModel> readHomeEnvelopes(const Json& body);
// The books of a subject: an envelope whose list holds server `Books`.
ResultApiModel readSubjectBooksEnvelope(const Json& body);

class NoteRepository {
 public:
  static QCoro::Task<std::optional<QList<NoteModel>>> getAllNotes();
  static QCoro::Task<std::optional<NoteModel>> openNote(QString id);
  // Nothing, without a toast, when the server refuses.
  static QCoro::Task<std::optional<NoteModel>> updateMetadata(qint64 id,
                                                              std::optional<QString> title,
                                                              std::optional<bool> isPinned);
  // A new notebook: the reader API creates the document and answers its id; the record is
  // built here (empty files and title, created and updated now, not pinned). Any failure
  // shows the error toast and answers nothing.
  static QCoro::Task<std::optional<NoteModel>> createNewNote();

  // The reader API's note creation, which lives above this layer: the reader client installs
  // it (installTalvoQuillaryNoteCreation). Without one, creation fails.
  using NoteCreation = std::function<QCoro::Task<int>()>;
  static void setNoteCreation(NoteCreation creation);
};

class BookRepository {
 public:
  // The signed-in member's id is required: without one it throws NullValueError before any
  // request.
  static QCoro::Task<std::optional<Books>> savePdfFile(QString xfdf, qint64 bookId,
                                                       std::optional<qint64> memberId);
};

}  // namespace talvo
