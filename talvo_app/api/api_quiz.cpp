/*
 * Builds the quiz, flashcard, bookmark and code-redeeming requests, all on version 2 routes. Each
 * method assembles a path and, where needed, a JSON body, then goes through getV2 or postV2, which
 * add the version and await the shared manager. Replies are returned as they come, and exceptions
 * pass on to the caller.
 */
#include "api/api.h"

namespace talvo {

// Each request is started as a named task before it is awaited: GCC 12 can destroy the
// temporaries of a co_await expression (default arguments included) twice.

namespace {

// Question 12 with "bookmark" gives "/quiz/questions/12/bookmark".
QString questionRoute(qint64 questionId, const char* action) {
  return QStringLiteral("/quiz/questions") + QLatin1Char('/') + QString::number(questionId) +
         QLatin1Char('/') + QLatin1String(action);
}

// A coroutine itself, so path is taken by value: a reference could outlive the caller's temporary
// string.
QCoro::Task<Json> getV2(QString path) {
  HTTPManager& http = Api::httpManager();
  auto pending = http.get(http.v2(path));
  co_return co_await std::move(pending);
}

// Without a body argument a null JSON value is passed on, not an empty object.
QCoro::Task<Json> postV2(QString path, Json body = Json()) {
  HTTPManager& http = Api::httpManager();
  auto pending = http.post(http.v2(path), std::move(body));
  co_return co_await std::move(pending);
}

// Starts from an explicit array so that no ids still give [] rather than null. Order and
// duplicates are kept.
Json idList(const std::vector<qint64>& ids) {
  Json list = Json::array();
  for (qint64 id : ids) list.push_back(id);
  return list;
}

}  // namespace

QCoro::Task<Json> Api::requestQuizCategories() {
  auto pending = getV2(QStringLiteral("/quiz/categories"));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::requestQuizCategoryDetail(qint64 categoryId) {
  auto pending =
      getV2(QStringLiteral("/quiz/categories") + QLatin1Char('/') + QString::number(categoryId));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::requestQuizQuestionsRaw(qint64 quizId) {
  auto pending = getV2(QStringLiteral("/quiz/quizzes") + QLatin1Char('/') +
                       QString::number(quizId) + QStringLiteral("/questions"));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::requestDeckCardsRaw(qint64 deckId) {
  auto pending = getV2(QStringLiteral("/quiz/decks") + QLatin1Char('/') + QString::number(deckId) +
                       QStringLiteral("/cards"));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::requestQuizBookmarksRaw() {
  auto pending = getV2(QStringLiteral("/quiz/bookmarks"));
  co_return co_await std::move(pending);
}

// The request names only the question; it does not say which bookmark state is wanted.
QCoro::Task<Json> Api::toggleQuestionBookmarkRaw(qint64 questionId) {
  auto pending = postV2(questionRoute(questionId, "bookmark"));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::explainQuestionRaw(qint64 questionId) {
  auto pending = postV2(questionRoute(questionId, "explain"));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::reportQuestion(std::optional<QString> note, qint64 questionId,
                                      QString reason) {
  Json body = Json::object();
  body["reason"] = reason.toStdString();
  // A note of only spaces counts as absent, and others lose their outer spaces: "  typo " is sent
  // as "typo". The reason is sent unchanged.
  if (note && !note->trimmed().isEmpty()) body["note"] = note->trimmed().toStdString();
  auto pending = postV2(questionRoute(questionId, "report"), std::move(body));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::redeemCode(QString code) {
  Json body = Json::object();
  body["code"] = code.toStdString();
  auto pending = postV2(QStringLiteral("/coupons/redeem"), std::move(body));
  co_return co_await std::move(pending);
}

// Empty id lists are left out instead of being sent as []. The count is tested for presence only,
// so a given 0 is still sent. With categories 4 and 9 and nothing else, the body holds just the
// source and "category_ids": [4, 9].
QCoro::Task<Json> Api::buildCustomQuizSessionRaw(QString source, std::vector<qint64> categoryIds,
                                                 std::vector<qint64> quizIds,
                                                 std::optional<qint64> count) {
  Json body = Json::object();
  body["source"] = source.toStdString();
  if (!categoryIds.empty()) body["category_ids"] = idList(categoryIds);
  if (!quizIds.empty()) body["quiz_ids"] = idList(quizIds);
  if (count) body["count"] = *count;
  auto pending = postV2(QStringLiteral("/quiz/custom-session"), std::move(body));
  co_return co_await std::move(pending);
}

// The quiz is identified by the path alone; the answers go under one key in whatever shape the
// caller built.
QCoro::Task<Json> Api::submitQuizAttempt(Json answers, qint64 quizId) {
  Json body = Json::object();
  body["answers"] = std::move(answers);
  auto pending = postV2(QStringLiteral("/quiz/quizzes") + QLatin1Char('/') +
                            QString::number(quizId) + QStringLiteral("/attempts"),
                        std::move(body));
  co_return co_await std::move(pending);
}

}  // namespace talvo
