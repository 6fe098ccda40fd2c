/*
 * Builds the requests for the home page, subject books, notes and saved PDF annotations. Home and
 * subject books use version 2 routes, the others plain ones. The note requests carry the sensitive
 * options. Saving a PDF takes two steps: savePdfForm fills the form, then savePdfFile sends it.
 */
#include "api/api.h"

#include "utils/debug_log.h"

namespace talvo {

// Each request is started as a named task before it is awaited: GCC 12 can destroy the
// temporaries of a co_await expression (default arguments included) twice.

namespace {

// The word "null" is sent so that the query parameter keeps a value even for an unknown id.
QString idOrNull(const std::optional<qint64>& id) {
  return id ? QString::number(*id) : QStringLiteral("null");
}

}  // namespace

QCoro::Task<Json> Api::requestHome(std::optional<qint64> facilityId,
                                   std::optional<qint64> academicYearId) {
  HTTPManager& http = httpManager();
  // The query is appended after v2() has built the route. Facility 3 with no year ends in
  // "?facility_id=3&academic_year=null".
  const QString url = http.v2(QStringLiteral("/home")) + QStringLiteral("?facility_id=") +
                      idOrNull(facilityId) + QStringLiteral("&academic_year=") +
                      idOrNull(academicYearId);
  debugLog(QStringLiteral("url : ") + url);
  auto pending = http.get(url);
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::requestSubjectBooks(qint64 subjectId) {
  HTTPManager& http = httpManager();
  auto pending = http.get(http.v2(QStringLiteral("/subjects") + QLatin1Char('/') +
                                  QString::number(subjectId) + QStringLiteral("/books")));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::getAllNotes() {
  auto pending =
      httpManager().get(QStringLiteral("/notes"), Json(), HttpRequestOptions::sensitive());
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::openNote(QString id) {
  auto pending = httpManager().get(QStringLiteral("/notes/open") + QStringLiteral("?id=") + id,
                                   Json(), HttpRequestOptions::sensitive());
  co_return co_await std::move(pending);
}

// The tests are on the optionals, so isPinned holding false is sent as false, while an absent one
// leaves no key.
QCoro::Task<Json> Api::updateNoteMetadata(qint64 id, std::optional<QString> title,
                                          std::optional<bool> isPinned) {
  Json body = Json::object();
  if (title) body["title"] = title->toStdString();
  if (isPinned) body["is_pinned"] = *isPinned;
  auto pending = httpManager().post(QStringLiteral("/notes") + QLatin1Char('/') +
                                        QString::number(id) + QStringLiteral("/metadata"),
                                    std::move(body), std::nullopt, HttpRequestOptions::sensitive());
  co_return co_await std::move(pending);
}

// Form fields are text, hence the number conversions; "is_note" is fixed at "0" for every form
// built here.
HttpFormData Api::savePdfForm(const QString& xfdf, qint64 memberId, qint64 bookId) {
  HttpFormData form;
  form.addField(QStringLiteral("pdf_data"), xfdf)
      .addField(QStringLiteral("member_id"), QString::number(memberId))
      .addField(QStringLiteral("book_id"), QString::number(bookId))
      .addField(QStringLiteral("is_note"), QStringLiteral("0"));
  return form;
}

// Takes over the form by value and moves it on; the JSON body stays null beside it.
QCoro::Task<Json> Api::savePdfFile(HttpFormData form) {
  auto pending = httpManager().post(QStringLiteral("/books/update"), Json(), std::move(form));
  co_return co_await std::move(pending);
}

}  // namespace talvo
