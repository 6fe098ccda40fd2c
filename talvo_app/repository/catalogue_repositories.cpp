/*
 * Reads home, book and note replies into envelopes or models and sends the note and annotation
 * requests. The repository calls share one path: await the request, build the envelope with the
 * parser for the expected payload, stop on an error, then take the typed data out. Creating a note
 * is the exception: it goes through a function that setNoteCreation must have installed first, and
 * the note is put together here from the id it returns.
 */
#include "repository/catalogue_repositories.h"

#include "api/api.h"
#include "api/toast_kind.h"
#include "models/banner_model.h"
#include "models/module_model.h"
#include "utils/debug_log.h"
#include "utils/exceptions.h"

#include <QDateTime>

namespace talvo {

namespace {

ResultApiModel envelopeOf(const Json& body, const ResultApiModel::Parsers& parsers = {}) {
  return body.is_null() ? ResultApiModel::handleNullResult()
                        : ResultApiModel::fromJson(body, parsers);
}

// Builds the list parser by hand so that each element goes through asObject before Books::fromJson
// reads it. The books are held as BaseResult pointers, the element type an envelope's list takes.
ResultApiModel::ListDataParser serverBooks() {
  return [](const Json& data) {
    QList<std::shared_ptr<BaseResult>> result;
    for (const Json& element : readArray(data, "books")) {
      result.append(std::make_shared<Books>(Books::fromJson(asObject(element, "books"))));
    }
    return result;
  };
}

}  // namespace

// An envelope takes one list parser, so the same body is read twice, once per key. Both keys are
// in the map on every return, also for a null body, so a caller can look up either without testing
// for it.
std::map<HomeDataKeys, ResultApiModel> readHomeEnvelopes(const Json& body) {
  if (body.is_null()) {
    ResultApiModel missing = ResultApiModel::handleNullResult();
    return {{HomeDataKeys::banner, missing}, {HomeDataKeys::modules, missing}};
  }
  ResultApiModel banners = ResultApiModel::fromJson(body, {{}, parseListAs<BannerModel>("banner")});
  ResultApiModel modules =
      ResultApiModel::fromJson(body, {{}, parseListAs<ModuleModel>("modules")});
  // The body names the student's courses: only the outcome is logged.
  debugLog(QStringLiteral("home: ") +
           (banners.error ? QStringLiteral("error") : QStringLiteral("loaded")));
  return {{HomeDataKeys::banner, std::move(banners)}, {HomeDataKeys::modules, std::move(modules)}};
}

ResultApiModel readSubjectBooksEnvelope(const Json& body) {
  return envelopeOf(body, {{}, serverBooks()});
}

QCoro::Task<std::optional<QList<NoteModel>>> NoteRepository::getAllNotes() {
  Json body = co_await Api::getAllNotes();
  ResultApiModel result = envelopeOf(body, {{}, parseListAs<NoteModel>("notes")});
  if (result.error) {
    showToast(result.message, ToastKind::error);
    co_return std::nullopt;
  }
  co_return result.listDataAs<NoteModel>();
}

// Nothing means either an error, which was toasted, or a reply without a note, which was not.
QCoro::Task<std::optional<NoteModel>> NoteRepository::openNote(QString id) {
  Json body = co_await Api::openNote(std::move(id));
  ResultApiModel result = envelopeOf(body, {parseDataAs<NoteModel>(), {}});
  if (result.error) {
    showToast(result.message, ToastKind::error);
    co_return std::nullopt;
  }
  auto note = result.dataAs<NoteModel>();
  if (!note) co_return std::nullopt;
  co_return *note;
}

namespace {

// Empty until setNoteCreation is called; setting an empty function brings that state back.
NoteRepository::NoteCreation& noteCreation() {
  static NoteRepository::NoteCreation creation;
  return creation;
}

}  // namespace

void NoteRepository::setNoteCreation(NoteCreation creation) {
  noteCreation() = std::move(creation);
}

QCoro::Task<std::optional<NoteModel>> NoteRepository::createNewNote() {
  // Stays empty when the creation function is not installed, throws or returns no id, so all three
  // end in the same toast below. Only a throw is logged, by its type name.
  std::optional<int> id;
  try {
    if (!noteCreation()) throw StateError(QStringLiteral("Note creation is not installed"));
    // A copy: the installed function may be replaced while this call waits.
    const NoteCreation creation = noteCreation();
    id = co_await creation();
  } catch (...) {
    debugLog(QStringLiteral("createNewNote failed: ") + errorTypeName(std::current_exception()));
  }
  if (!id) {
    showToast(QString::fromUtf8("تعذّر إنشاء الملاحظة. أعد المحاولة."), ToastKind::error);
    co_return std::nullopt;
  }
  // Built from local values without asking the server again: the id is the new one, and one
  // reading of the clock fills both times, so they are equal.
  NoteModel note;
  note.id = *id;
  note.createdAt = note.updatedAt = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
  note.isPinned = false;
  co_return note;
}

// An error gives nothing and no toast, unlike in getAllNotes and openNote; the caller has to
// notice the empty result.
QCoro::Task<std::optional<NoteModel>> NoteRepository::updateMetadata(qint64 id,
                                                                     std::optional<QString> title,
                                                                     std::optional<bool> isPinned) {
  Json body = co_await Api::updateNoteMetadata(id, std::move(title), isPinned);
  ResultApiModel result = envelopeOf(body, {parseDataAs<NoteModel>(), {}});
  if (result.error) co_return std::nullopt;
  auto note = result.dataAs<NoteModel>();
  if (!note) co_return std::nullopt;
  co_return *note;
}

QCoro::Task<std::optional<Books>> BookRepository::savePdfFile(QString xfdf, qint64 bookId,
                                                              std::optional<qint64> memberId) {
  // Checked before the form is built, so without a member nothing is sent. The exception reaches
  // whoever awaits the call.
  if (!memberId) throw NullValueError(QStringLiteral("No signed-in user"));
  debugLog(QStringLiteral("📤 Saving annotations to server..."));
  debugLog(QStringLiteral("   Book ID: ") + QString::number(bookId));
  debugLog(QStringLiteral("   Is Note: false"));
  debugLog(QStringLiteral("   XFDF Length: ") + QString::number(xfdf.size()));
  HttpFormData form = Api::savePdfForm(xfdf, *memberId, bookId);
  auto saving = Api::savePdfFile(std::move(form));
  Json body = co_await std::move(saving);
  ResultApiModel result = envelopeOf(body, {parseDataAs<Books>(), {}});
  debugLog(QStringLiteral("📥 Server response:"));
  debugLog(QStringLiteral("   Error: ") +
           (result.error ? QStringLiteral("true") : QStringLiteral("false")));
  if (result.error) {
    debugLog(QStringLiteral("❌ Failed to save annotations"));
    showToast(result.message, ToastKind::error);
    co_return std::nullopt;
  }
  debugLog(QStringLiteral("✅ Annotations saved successfully to server"));
  auto book = result.dataAs<Books>();
  // An empty result does not prove that saving failed: a reply without error but without a book
  // also ends here, with no toast.
  if (!book) co_return std::nullopt;
  co_return *book;
}

}  // namespace talvo
