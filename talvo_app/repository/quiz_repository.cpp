/*
 * Fetches practice content and sends answers, reports and codes, turning each reply into models or
 * a yes or no. Replies are read in one of three ways: as a ResultApiModel envelope, as a raw list
 * through parseRawList, or as a raw object through rawData. The two raw helpers show the error
 * toast themselves, so their callers just pass the empty result on; the envelope readers show
 * their own. Attempts go through the PendingQuizAttempts passed in, which queues refused ones
 * without a toast.
 */
#include "repository/quiz_repository.h"

#include "api/api.h"
#include "api/toast_kind.h"
#include "responses/result_api_model.h"
#include "utils/json.h"

namespace talvo {

namespace {

// Only an absent or null message gives way to the fallback; an empty text is returned as it is.
QString messageOf(const Json& body, const QString& fallback) {
  auto it = body.find("message");
  if (it == body.end() || it->is_null()) return fallback;
  return asString(*it, "message");
}

// The raw object reply's "data", or nothing after a toast.
std::optional<Json> rawData(const Json& body) {
  // Tested before the error flag, so that a missing body is reported as a network error and not as
  // a server refusal.
  if (body.is_null()) {
    showToast(QStringLiteral("Network error"), ToastKind::error);
    return std::nullopt;
  }
  if (ResultApiModel::errorFlagOf(body)) {
    showToast(messageOf(body, QStringLiteral("Error")), ToastKind::error);
    return std::nullopt;
  }
  auto it = body.find("data");
  // Success without data gives an empty object rather than nothing, because nothing tells the
  // callers that a failure has already shown its toast.
  return it == body.end() || it->is_null() ? Json::object() : *it;
}

// Gives a null body and a real reply the same shape, so that the callers have to test only the
// envelope's error flag.
ResultApiModel quizEnvelopeOf(const Json& body, const ResultApiModel::Parsers& parsers = {}) {
  return body.is_null() ? ResultApiModel::handleNullResult()
                        : ResultApiModel::fromJson(body, parsers);
}

// A raw list reply: the elements read with `read`, or nothing after a toast ("Network error"
// for no body, the message or "Error" for an error reply).
template <typename T, typename Read>
std::optional<QList<T>> parseRawList(const Json& body, Read read) {
  if (body.is_null()) {
    showToast(QStringLiteral("Network error"), ToastKind::error);
    return std::nullopt;
  }
  if (ResultApiModel::errorFlagOf(body)) {
    showToast(messageOf(body, QStringLiteral("Error")), ToastKind::error);
    return std::nullopt;
  }
  QList<T> list;
  auto it = body.find("data");
  // An accepted reply without data is an empty list, which stays distinct from the nothing of a
  // failure.
  if (it == body.end() || it->is_null()) return list;
  for (const Json& element : asArray(*it, "data")) list.append(read(asObject(element, "data")));
  return list;
}

}  // namespace

QCoro::Task<std::optional<QList<QuizCategoryModel>>> QuizRepository::fetchCategories() {
  Json body = co_await Api::requestQuizCategories();
  ResultApiModel result = quizEnvelopeOf(body);
  if (result.error) {
    showToast(result.message, ToastKind::error);
    co_return std::nullopt;
  }
  QList<QuizCategoryModel> list;
  // The list is read from the body itself, because the envelope above was built without parsers
  // and serves only for the error flag and message.
  auto it = body.find("data");
  if (it != body.end() && !it->is_null()) {
    for (const Json& element : asArray(*it, "data")) {
      list.append(QuizCategoryModel::fromJson(asObject(element, "data")));
    }
  }
  co_return list;
}

QCoro::Task<std::optional<QuizCategoryDetailModel>> QuizRepository::fetchCategoryDetail(qint64 id) {
  Json body = co_await Api::requestQuizCategoryDetail(id);
  ResultApiModel result = quizEnvelopeOf(body, {parseDataAs<QuizCategoryDetailModel>(), {}});
  if (result.error) {
    showToast(result.message, ToastKind::error);
    co_return std::nullopt;
  }
  auto detail = result.dataAs<QuizCategoryDetailModel>();
  // An accepted reply that yields no detail ends as nothing too, but without a toast.
  if (!detail) co_return std::nullopt;
  co_return *detail;
}

QCoro::Task<std::optional<QList<QuizQuestionModel>>> QuizRepository::fetchQuestions(qint64 quizId) {
  Json body = co_await Api::requestQuizQuestionsRaw(quizId);
  co_return parseRawList<QuizQuestionModel>(body, &QuizQuestionModel::fromJson);
}

QCoro::Task<std::optional<QList<FlashcardModel>>> QuizRepository::fetchCards(qint64 deckId) {
  Json body = co_await Api::requestDeckCardsRaw(deckId);
  co_return parseRawList<FlashcardModel>(body, &FlashcardModel::fromJson);
}

QCoro::Task<std::optional<QList<QuizQuestionModel>>> QuizRepository::fetchBookmarks() {
  Json body = co_await Api::requestQuizBookmarksRaw();
  co_return parseRawList<QuizQuestionModel>(body, &QuizQuestionModel::fromJson);
}

QCoro::Task<std::optional<bool>> QuizRepository::toggleBookmark(qint64 questionId) {
  Json body = co_await Api::toggleQuestionBookmarkRaw(questionId);
  std::optional<Json> data = rawData(body);
  if (!data) co_return std::nullopt;
  // The state comes from the server's answer, not from flipping a local value.
  co_return readOptionalBool(asObject(*data, "data"), "bookmarked");
}

QCoro::Task<std::optional<QString>> QuizRepository::explainQuestion(qint64 questionId) {
  Json body = co_await Api::explainQuestionRaw(questionId);
  std::optional<Json> data = rawData(body);
  if (!data) co_return std::nullopt;
  const Json& object = asObject(*data, "data");
  auto it = object.find("explanation");
  // A success without an explanation also gives nothing, but unlike a failure it shows no toast.
  if (it == object.end() || it->is_null()) co_return std::nullopt;
  co_return jsonText(*it);
}

QCoro::Task<bool> QuizRepository::reportQuestion(std::optional<QString> note, qint64 questionId,
                                                 QString reason) {
  Json body = co_await Api::reportQuestion(std::move(note), questionId, std::move(reason));
  ResultApiModel result = quizEnvelopeOf(body, {parseDataAs<QuizReportModel>(), {}});
  QString message = result.message;
  // The server's own message wins; the fixed texts step in only when it is empty, so the toast is
  // never blank.
  if (message.isEmpty()) {
    message =
        result.error ? QStringLiteral("Could not send report") : QStringLiteral("Report sent");
  }
  showToast(message, result.error ? ToastKind::error : ToastKind::success);
  co_return !result.error;
}

QCoro::Task<bool> QuizRepository::redeemCode(QString code) {
  Json body = co_await Api::redeemCode(std::move(code));
  ResultApiModel result = quizEnvelopeOf(body);
  QString message = result.message;
  // Same rule as in reportQuestion: an empty message is replaced by a fixed text for the outcome.
  if (message.isEmpty()) {
    message = result.error ? QStringLiteral("Invalid code") : QStringLiteral("Code redeemed");
  }
  showToast(message, result.error ? ToastKind::error : ToastKind::success);
  co_return !result.error;
}

QCoro::Task<std::optional<QList<QuizQuestionModel>>> QuizRepository::buildCustomSession(
    QString source, std::vector<qint64> categoryIds, std::vector<qint64> quizIds,
    std::optional<qint64> count) {
  Json body = co_await Api::buildCustomQuizSessionRaw(std::move(source), std::move(categoryIds),
                                                      std::move(quizIds), count);
  // The session comes back as a plain question list, so it is read just like the questions of a
  // single quiz.
  co_return parseRawList<QuizQuestionModel>(body, &QuizQuestionModel::fromJson);
}

QCoro::Task<std::optional<QuizAttemptModel>> QuizRepository::submitAttempt(
    Json answers, qint64 quizId, PendingQuizAttempts& queue) {
  std::optional<Json> body = co_await queue.submit(std::move(answers), quizId);
  // submit returns a body only when the reply was not refused, so no error check follows. Nothing
  // means the attempt now waits in the queue.
  if (!body) co_return std::nullopt;
  ResultApiModel result = ResultApiModel::fromJson(*body, {parseDataAs<QuizAttemptModel>(), {}});
  auto attempt = result.dataAs<QuizAttemptModel>();
  // Here the server took the attempt but sent no model, and nothing was queued. A caller therefore
  // cannot read an empty result as proof that the attempt is waiting.
  if (!attempt) co_return std::nullopt;
  co_return *attempt;
}

// The running flush is held by the queue object, so callers share one flush only if they pass the
// same object.
SharedTask<void> QuizRepository::flushPendingAttempts(PendingQuizAttempts& queue) {
  return queue.flush();
}

}  // namespace talvo
