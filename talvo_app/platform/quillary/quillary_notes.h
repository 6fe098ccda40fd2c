#pragma once

#include "platform/quillary/quillary_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace talvo {

// A reader repository as the app makes them: the v2 API base of the HTTP client, the
// signed-in user's credentials, the process's source memory and the update signal.
std::unique_ptr<QuillaryRepository> talvoQuillaryRepository(QuillaryDocumentKind kind);

// Creates a note through `repository` and disposes it, whatever the outcome.
QCoro::Task<int> createQuillaryNote(std::unique_ptr<QuillaryRepository> repository);

// Gives NoteRepository.createNewNote the reader API's note creation; the app calls it once
// at start, beside the API hooks.
void installTalvoQuillaryNoteCreation();

}  // namespace talvo
