/*
 * Declares the practice calls as static coroutines that keep no state of their own. For the list
 * calls, nothing means failure and an empty list means the server had no data. The attempt calls
 * work on a queue owned by the caller, which must stay alive until the returned task has finished.
 */
#pragma once

#include "repository/pending_quiz_attempts.h"
#include "models/practice_summary_models.h"
#include "models/quiz_models.h"
#include "utils/json_fwd.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace talvo {

// The practice routes as models; failures end in an error toast and nothing, except the
// attempts, which are queued silently.
class QuizRepository {
 public:
  static QCoro::Task<std::optional<QList<QuizCategoryModel>>> fetchCategories();
  static QCoro::Task<std::optional<QuizCategoryDetailModel>> fetchCategoryDetail(qint64 id);
  static QCoro::Task<std::optional<QList<QuizQuestionModel>>> fetchQuestions(qint64 quizId);
  static QCoro::Task<std::optional<QList<FlashcardModel>>> fetchCards(qint64 deckId);
  static QCoro::Task<std::optional<QList<QuizQuestionModel>>> fetchBookmarks();
  static QCoro::Task<std::optional<bool>> toggleBookmark(qint64 questionId);
  // Nothing stands for a failure, which has shown a toast, or for a reply without an explanation,
  // which has not.
  static QCoro::Task<std::optional<QString>> explainQuestion(qint64 questionId);
  // Both outcomes show a toast; true means the server accepted the report.
  static QCoro::Task<bool> reportQuestion(std::optional<QString> note, qint64 questionId,
                                          QString reason);
  static QCoro::Task<bool> redeemCode(QString code);
  // `source` is "content", "mistakes" or "saved".
  static QCoro::Task<std::optional<QList<QuizQuestionModel>>> buildCustomSession(
      QString source, std::vector<qint64> categoryIds = {}, std::vector<qint64> quizIds = {},
      std::optional<qint64> count = std::nullopt);
  // Nothing means the attempt was queued, or was accepted without a model in the reply.
  static QCoro::Task<std::optional<QuizAttemptModel>> submitAttempt(Json answers, qint64 quizId,
                                                                    PendingQuizAttempts& queue);
  static SharedTask<void> flushPendingAttempts(PendingQuizAttempts& queue);
};

}  // namespace talvo
