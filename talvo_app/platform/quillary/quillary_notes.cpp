/*
 * Makes reader repositories from the app's shared HTTP settings, credentials, source memory and
 * update signal, and installs a note creation hook that builds a fresh repository for each note
 * and disposes it once the server has answered or the call has failed.
 */
#include "platform/quillary/quillary_notes.h"

#include "api/api.h"
#include "api/http_manager.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/talvo_source_memory.h"
#include "repository/catalogue_repositories.h"
#include "services/app_update_signals.h"

namespace talvo {

namespace {

QCoro::Task<int> createTalvoNote() {
  co_return co_await createQuillaryNote(talvoQuillaryRepository(QuillaryDocumentKind::note));
}

}  // namespace

std::unique_ptr<QuillaryRepository> talvoQuillaryRepository(QuillaryDocumentKind kind) {
  QuillaryRepositorySettings settings;
  settings.kind = kind;
  settings.sourceMemory = TalvoQuillarySourceMemory::instance().memory();
  settings.updateRequired = &TalvoAppUpdateSignals::notifyRequired;
  settings.extraCaFile = Api::httpManager().settings().extraCaFile;
  return std::make_unique<QuillaryRepository>(QUrl(Api::httpManager().v2(QStringLiteral("/"))),
                                              &talvoQuillaryCredentials, std::move(settings));
}

QCoro::Task<int> createQuillaryNote(std::unique_ptr<QuillaryRepository> repository) {
  // Lives in the coroutine body, so its destructor runs before the `repository` parameter is
  // destroyed, on a return as on an exception, and the raw pointer is still good then.
  struct Disposal {
    QuillaryRepository* repository;
    ~Disposal() { repository->dispose(); }
  } disposal{repository.get()};
  co_return co_await repository->createNote();
}

void installTalvoQuillaryNoteCreation() { NoteRepository::setNoteCreation(&createTalvoNote); }

}  // namespace talvo
