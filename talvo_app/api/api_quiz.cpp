#include "api/api.h"

namespace talvo {

namespace {

QString questionRoute(qint64 questionId, const char* action) {
  return QStringLiteral("/quiz/questions") + QLatin1Char('/') + QString::number(questionId) +
         QLatin1Char('/') + QLatin1String(action);
}

QCoro::Task<Json> getV2(QString path) {
  HTTPManager& http = Api::httpManager();
  co_return co_await http.get(http.v2(path));
}

QCoro::Task<Json> postV2(QString path, Json body = Json()) {
  HTTPManager& http = Api::httpManager();
  co_return co_await http.post(http.v2(path), std::move(body));
}

Json idList(const std::vector<qint64>& ids) {
  Json list = Json::array();
  for (qint64 id : ids) list.push_back(id);
  return list;
}

}  // namespace

QCoro::Task<Json> Api::requestQuizCategories() {
  co_return co_await getV2(QStringLiteral("/quiz/categories"));
}

QCoro::Task<Json> Api::requestQuizCategoryDetail(qint64 categoryId) {
  co_return co_await getV2(QStringLiteral("/quiz/categories") + QLatin1Char('/') +
                           QString::number(categoryId));
}

QCoro::Task<Json> Api::requestQuizQuestionsRaw(qint64 quizId) {
  co_return co_await getV2(QStringLiteral("/quiz/quizzes") + QLatin1Char('/') +
                           QString::number(quizId) + QStringLiteral("/questions"));
}

QCoro::Task<Json> Api::requestDeckCardsRaw(qint64 deckId) {
  co_return co_await getV2(QStringLiteral("/quiz/decks") + QLatin1Char('/') +
                           QString::number(deckId) + QStringLiteral("/cards"));
}

QCoro::Task<Json> Api::requestQuizBookmarksRaw() {
  co_return co_await getV2(QStringLiteral("/quiz/bookmarks"));
}

QCoro::Task<Json> Api::toggleQuestionBookmarkRaw(qint64 questionId) {
  co_return co_await postV2(questionRoute(questionId, "bookmark"));
}

QCoro::Task<Json> Api::explainQuestionRaw(qint64 questionId) {
  co_return co_await postV2(questionRoute(questionId, "explain"));
}

QCoro::Task<Json> Api::reportQuestion(std::optional<QString> note, qint64 questionId,
                                      QString reason) {
  Json body = Json::object();
  body["reason"] = reason.toStdString();
  if (note && !note->trimmed().isEmpty()) body["note"] = note->trimmed().toStdString();
  co_return co_await postV2(questionRoute(questionId, "report"), std::move(body));
}

QCoro::Task<Json> Api::redeemCode(QString code) {
  Json body = Json::object();
  body["code"] = code.toStdString();
  co_return co_await postV2(QStringLiteral("/coupons/redeem"), std::move(body));
}

QCoro::Task<Json> Api::buildCustomQuizSessionRaw(QString source, std::vector<qint64> categoryIds,
                                                 std::vector<qint64> quizIds,
                                                 std::optional<qint64> count) {
  Json body = Json::object();
  body["source"] = source.toStdString();
  if (!categoryIds.empty()) body["category_ids"] = idList(categoryIds);
  if (!quizIds.empty()) body["quiz_ids"] = idList(quizIds);
  if (count) body["count"] = *count;
  co_return co_await postV2(QStringLiteral("/quiz/custom-session"), std::move(body));
}

QCoro::Task<Json> Api::submitQuizAttempt(Json answers, qint64 quizId) {
  Json body = Json::object();
  body["answers"] = std::move(answers);
  co_return co_await postV2(QStringLiteral("/quiz/quizzes") + QLatin1Char('/') +
                                QString::number(quizId) + QStringLiteral("/attempts"),
                            std::move(body));
}

}  // namespace talvo
