#include "api/api.h"

#include "utils/debug_log.h"

namespace talvo {

namespace {

QString idOrNull(const std::optional<qint64>& id) {
  return id ? QString::number(*id) : QStringLiteral("null");
}

}  // namespace

QCoro::Task<Json> Api::requestHome(std::optional<qint64> facilityId,
                                   std::optional<qint64> academicYearId) {
  HTTPManager& http = httpManager();
  const QString url = http.v2(QStringLiteral("/home")) + QStringLiteral("?facility_id=") +
                      idOrNull(facilityId) + QStringLiteral("&academic_year=") +
                      idOrNull(academicYearId);
  debugLog(QStringLiteral("url : ") + url);
  co_return co_await http.get(url);
}

QCoro::Task<Json> Api::requestSubjectBooks(qint64 subjectId) {
  HTTPManager& http = httpManager();
  co_return co_await http.get(http.v2(QStringLiteral("/subjects") + QLatin1Char('/') +
                                      QString::number(subjectId) + QStringLiteral("/books")));
}

QCoro::Task<Json> Api::getAllNotes() {
  co_return co_await httpManager().get(QStringLiteral("/notes"), Json(),
                                       HttpRequestOptions::sensitive());
}

QCoro::Task<Json> Api::openNote(QString id) {
  co_return co_await httpManager().get(QStringLiteral("/notes/open") + QStringLiteral("?id=") + id,
                                       Json(), HttpRequestOptions::sensitive());
}

QCoro::Task<Json> Api::updateNoteMetadata(qint64 id, std::optional<QString> title,
                                          std::optional<bool> isPinned) {
  Json body = Json::object();
  if (title) body["title"] = title->toStdString();
  if (isPinned) body["is_pinned"] = *isPinned;
  co_return co_await httpManager().post(QStringLiteral("/notes") + QLatin1Char('/') +
                                            QString::number(id) + QStringLiteral("/metadata"),
                                        std::move(body), std::nullopt,
                                        HttpRequestOptions::sensitive());
}

HttpFormData Api::savePdfForm(const QString& xfdf, qint64 memberId, qint64 bookId) {
  HttpFormData form;
  form.addField(QStringLiteral("pdf_data"), xfdf)
      .addField(QStringLiteral("member_id"), QString::number(memberId))
      .addField(QStringLiteral("book_id"), QString::number(bookId))
      .addField(QStringLiteral("is_note"), QStringLiteral("0"));
  return form;
}

QCoro::Task<Json> Api::savePdfFile(HttpFormData form) {
  co_return co_await httpManager().post(QStringLiteral("/books/update"), Json(), std::move(form));
}

}  // namespace talvo
