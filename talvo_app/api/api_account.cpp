/*
 * Builds the requests for sign-in, profile, device registration, facilities and notifications, and
 * passes them to the shared HTTP manager. Parameters are taken by value because these are
 * coroutines: the frame then owns them for as long as the request is suspended. An absent optional
 * is treated differently per endpoint, either sent as null or left out of the body. Most calls let
 * exceptions reach the awaiting caller; the two that return no value catch them and only log.
 */
#include "api/api.h"

#include <QFileInfo>

#include "utils/debug_log.h"

namespace talvo {

// Each request is started as a named task before it is awaited: GCC 12 can destroy the
// temporaries of a co_await expression (default arguments included) twice.

namespace {

// Keeps the key in the body with a JSON null when there is no value, unlike the profile requests,
// which drop the key.
Json optionalText(const std::optional<QString>& value) {
  return value ? Json(value->toStdString()) : Json();
}

}  // namespace

QCoro::Task<Json> Api::requestLogin(QString email, QString password) {
  Json body = Json::object();
  body["email"] = email.toStdString();
  body["password"] = password.toStdString();
  // The server's texts must reach the form ("These credentials do not match our records."),
  // so this is not a sensitive request; no request body is ever logged, and the reply is left
  // out of the debug log.
  auto pending = httpManager().post(QStringLiteral("/login"), std::move(body), std::nullopt,
                                    HttpRequestOptions::unloggedReply());
  co_return co_await std::move(pending);
}

// Unlike the login, this goes out with the sensitive options.
QCoro::Task<Json> Api::requestForgotPassword(QString email) {
  Json body = Json::object();
  body["email"] = email.toStdString();
  auto pending = httpManager().post(QStringLiteral("/password/forgot"), std::move(body),
                                    std::nullopt, HttpRequestOptions::sensitive());
  co_return co_await std::move(pending);
}

// The three optional keys are in every body: without a device name, for instance, "device_name" is
// null rather than missing.
QCoro::Task<Json> Api::requestVerifyFirebase(QString firebaseIdToken,
                                             std::optional<QString> deviceToken,
                                             std::optional<QString> deviceName,
                                             std::optional<QString> fcmToken) {
  Json body = Json::object();
  body["firebase_id_token"] = firebaseIdToken.toStdString();
  body["device_token"] = optionalText(deviceToken);
  body["device_name"] = optionalText(deviceName);
  body["fcm_token"] = optionalText(fcmToken);
  // One reference serves both the versioned route and the post, so both come from the same
  // manager.
  HTTPManager& http = httpManager();
  auto pending = http.post(http.v2(QStringLiteral("/auth/firebase")), std::move(body), std::nullopt,
                           HttpRequestOptions::sensitive());
  co_return co_await std::move(pending);
}

// Both ids are qint64 and the year comes before the facility, so swapped arguments would compile
// without a warning. Without a university id its key is left out.
QCoro::Task<Json> Api::requestCompleteProfile(qint64 academicYearId, qint64 facilityId,
                                              QString firstName, QString lastName,
                                              std::optional<QString> universityId) {
  Json body = Json::object();
  body["first_name"] = firstName.toStdString();
  body["last_name"] = lastName.toStdString();
  body["facility_id"] = facilityId;
  body["academic_year_id"] = academicYearId;
  if (universityId) body["university_id"] = universityId->toStdString();
  HTTPManager& http = httpManager();
  auto pending = http.post(http.v2(QStringLiteral("/profile/complete")), std::move(body));
  co_return co_await std::move(pending);
}

// Each test asks whether a value was given, not whether it has content: a phone of "" is sent as
// an empty string, while an absent phone leaves no key. With no changes at all, an empty object is
// still posted.
QCoro::Task<Json> Api::requestUpdateProfile(ProfileChanges changes) {
  Json body = Json::object();
  if (changes.firstName) body["first_name"] = changes.firstName->toStdString();
  if (changes.lastName) body["last_name"] = changes.lastName->toStdString();
  if (changes.phone) body["phone"] = changes.phone->toStdString();
  if (changes.academicYearId) body["academic_year_id"] = *changes.academicYearId;
  if (changes.universityId) body["university_id"] = changes.universityId->toStdString();
  if (changes.email) body["email"] = changes.email->toStdString();
  // The avatar is the one field where empty text counts as not given.
  if (changes.avatar && !changes.avatar->isEmpty()) body["avatar"] = changes.avatar->toStdString();
  auto pending = httpManager().post(QStringLiteral("/update/profile"), std::move(body));
  co_return co_await std::move(pending);
}

// The path serves only for the name: "/home/me/pics/face.png" is sent as "face.png". The bytes
// come from contents, so the file is not opened here.
QCoro::Task<Json> Api::requestUploadImage(QString filePath, QByteArray contents,
                                          HttpProgress progress) {
  HttpFormData form;
  // The part names the file itself: the folders above it are the student's own business.
  form.addFile(QStringLiteral("avatar"), QFileInfo(filePath).fileName(), std::move(contents));
  // Named rather than braced: GCC 12 destroys braced temporaries of a co_await twice.
  HttpRequestOptions options;
  // The JSON body stays null because the form carries the payload.
  auto pending = httpManager().post(QStringLiteral("/update/avatar"), Json(), std::move(form),
                                    std::move(options), std::move(progress));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::requestDeactivate() {
  auto pending = httpManager().post(QStringLiteral("/delete-account"));
  co_return co_await std::move(pending);
}

// The await has to stay inside the try: a failure of the request surfaces when the coroutine
// resumes there, and handing the task back unawaited would let it escape the catch.
QCoro::Task<void> Api::requestRegisterFcmToken(Json body) {
  try {
    auto pending = httpManager().post(QStringLiteral("/devices/fcm-token"), std::move(body),
                                      std::nullopt, HttpRequestOptions::sensitive());
    (void)co_await std::move(pending);
  } catch (...) {
    // Fixed text on purpose of content: neither the body nor the error goes into the log line.
    debugLog(QStringLiteral("FCM token registration skipped."));
  }
}

QCoro::Task<Json> Api::getAllFacilities() {
  auto pending = httpManager().get(QStringLiteral("/facility"));
  co_return co_await std::move(pending);
}

// The facility is part of the path, not a query: 7 gives "/academic-year/7".
QCoro::Task<Json> Api::getAcademicYears(qint64 facilityId) {
  auto pending = httpManager().get(QStringLiteral("/academic-year") + QLatin1Char('/') +
                                   QString::number(facilityId));
  co_return co_await std::move(pending);
}

QCoro::Task<Json> Api::getNotifications() {
  auto pending = httpManager().get(QStringLiteral("/notifications"));
  co_return co_await std::move(pending);
}

// An id of "42" posts to "/notifications/42/read". As with the token registration, a failure ends
// here, so the caller cannot tell whether the mark was stored.
QCoro::Task<void> Api::markNotificationRead(QString id) {
  try {
    auto pending = httpManager().post(QStringLiteral("/notifications") + QLatin1Char('/') + id +
                                      QStringLiteral("/read"));
    (void)co_await std::move(pending);
  } catch (...) {
    debugLog(QStringLiteral("markNotificationRead skipped."));
  }
}

}  // namespace talvo
