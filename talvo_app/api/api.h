#pragma once

#include "api/http_manager.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace talvo {

// The values of a profile edit; only those given are sent.
struct ProfileChanges {
  std::optional<qint64> academicYearId;
  std::optional<QString> avatar;
  std::optional<QString> email;
  std::optional<QString> firstName;
  std::optional<QString> lastName;
  std::optional<QString> phone;
  std::optional<QString> universityId;
};

// The publisher's endpoints, one function each, over the one HTTP manager. Each returns the
// reply body (the decoded JSON, or the envelope a failure became; null when there was no
// body); the repositories read it through the result envelope.
class Api {
 public:
  // The process's one client, created on first use from the build settings.
  static HTTPManager& httpManager();
  // Tests point the facade at their own manager (nullptr restores the default one).
  static void setHttpManagerForTesting(HTTPManager* manager);

  // The body a call without reply reads as.
  static Json nullResultBody();

  // Account, devices and notifications.
  static QCoro::Task<Json> requestLogin(QString email, QString password);
  static QCoro::Task<Json> requestForgotPassword(QString email);
  static QCoro::Task<Json> requestVerifyFirebase(QString firebaseIdToken,
                                                 std::optional<QString> deviceToken,
                                                 std::optional<QString> deviceName,
                                                 std::optional<QString> fcmToken);
  static QCoro::Task<Json> requestCompleteProfile(qint64 academicYearId, qint64 facilityId,
                                                  QString firstName, QString lastName,
                                                  std::optional<QString> universityId);
  static QCoro::Task<Json> requestUpdateProfile(ProfileChanges changes);
  static QCoro::Task<Json> requestUploadImage(QString filePath, QByteArray contents,
                                              HttpProgress progress = HttpProgress());
  static QCoro::Task<Json> requestDeactivate();
  // The reply is not read; failures are only logged.
  static QCoro::Task<void> requestRegisterFcmToken(Json body);
  static QCoro::Task<Json> getAllFacilities();
  static QCoro::Task<Json> getAcademicYears(qint64 facilityId);
  static QCoro::Task<Json> getNotifications();
  static QCoro::Task<void> markNotificationRead(QString id);

  // Catalogue, notes and books. Home's query values are "null" when unknown.
  static QCoro::Task<Json> requestHome(std::optional<qint64> facilityId,
                                       std::optional<qint64> academicYearId);
  static QCoro::Task<Json> requestSubjectBooks(qint64 subjectId);
  static QCoro::Task<Json> getAllNotes();
  static QCoro::Task<Json> openNote(QString id);
  static QCoro::Task<Json> updateNoteMetadata(qint64 id, std::optional<QString> title,
                                              std::optional<bool> isPinned);
  static HttpFormData savePdfForm(const QString& xfdf, qint64 memberId, qint64 bookId);
  static QCoro::Task<Json> savePdfFile(HttpFormData form);

  // Quizzes and flashcards (version 2).
  static QCoro::Task<Json> requestQuizCategories();
  static QCoro::Task<Json> requestQuizCategoryDetail(qint64 categoryId);
  static QCoro::Task<Json> requestQuizQuestionsRaw(qint64 quizId);
  static QCoro::Task<Json> requestDeckCardsRaw(qint64 deckId);
  static QCoro::Task<Json> requestQuizBookmarksRaw();
  static QCoro::Task<Json> toggleQuestionBookmarkRaw(qint64 questionId);
  static QCoro::Task<Json> explainQuestionRaw(qint64 questionId);
  static QCoro::Task<Json> reportQuestion(std::optional<QString> note, qint64 questionId,
                                          QString reason);
  static QCoro::Task<Json> redeemCode(QString code);
  static QCoro::Task<Json> buildCustomQuizSessionRaw(QString source,
                                                     std::vector<qint64> categoryIds,
                                                     std::vector<qint64> quizIds,
                                                     std::optional<qint64> count);
  static QCoro::Task<Json> submitQuizAttempt(Json answers, qint64 quizId);

  // Cart, orders and payments.
  static QCoro::Task<Json> useCoupon(QString code, QString moduleId, QString subjectId);
  static QCoro::Task<Json> placeOrder(QString invoiceId, QString address, QString latlng,
                                      QString totalPrice, Json cartItems);
  static QCoro::Task<Json> requestFawaterakMethods();
};

// The payment methods reply, checked: a JSON object whose "status" is text and whose "data"
// is a list. Anything else throws StateError("Invalid payment methods response.").
const Json& checkPaymentMethodsReply(const Json& body);

}  // namespace talvo
