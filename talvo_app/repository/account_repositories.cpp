/*
 * Turns account replies into models, flags or nothing. A call awaits its Api request, reads the
 * body as an envelope with the parser for the expected payload, and then checks the envelope's
 * error before it touches the data. Fetching and storing are separate: of the calls that send a
 * request, only changeProfile goes on to write the session, through mergeIntoSession, and the
 * others leave saving to their caller. The push token source is the one piece of state kept here,
 * and it is shared by the whole process.
 */
#include "repository/account_repositories.h"

#include "api/api.h"
#include "api/toast_kind.h"
#include "models/user_session_store.h"
#include "responses/result_api_model.h"
#include "utils/debug_log.h"

namespace talvo {

namespace {

// A null body never reaches fromJson; it becomes the envelope of handleNullResult, so callers have
// one result type to check. Parsers holds the parser for a single object first and the one for a
// list second; an empty slot means that kind is not expected.
ResultApiModel readEnvelope(const Json& body, const ResultApiModel::Parsers& parsers = {}) {
  if (body.is_null()) return ResultApiModel::handleNullResult();
  return ResultApiModel::fromJson(body, parsers);
}

ResultApiModel::Parsers userParser() { return {parseDataAs<UserModel>(), {}}; }

// Nothing comes back in two cases: an error, which is toasted with the server's message, and a
// reply without error that holds no user, which is silent.
std::optional<UserModel> userOrToast(const ResultApiModel& result) {
  if (result.error) {
    showToast(result.message, ToastKind::error);
    return std::nullopt;
  }
  auto user = result.dataAs<UserModel>();
  if (!user) return std::nullopt;
  return *user;
}

// Kept inside a function so that it exists on first use, whatever the order in which other statics
// are built. It starts as an empty function, which has to be tested before it is called.
std::function<std::optional<QString>()>& pushTokenSource() {
  static std::function<std::optional<QString>()> source;
  return source;
}

}  // namespace

QCoro::Task<std::optional<UserModel>> UserRepository::login(QString email, QString password) {
  Json body = co_await Api::requestLogin(std::move(email), std::move(password));
  co_return userOrToast(readEnvelope(body, userParser()));
}

// Works on a copy, so the caller's body stays as it was. A reply without "error" gets false and so
// counts as a success; one with "error" keeps its value, even null. Anything but an object throws
// TypeError.
Json parseForgotPasswordResponse(const Json& body) {
  if (!body.is_object()) throw TypeError(QStringLiteral("Reply is not a JSON object"));
  Json copy = body;
  auto it = body.find("error");
  copy["error"] = it != body.end() ? *it : Json(false);
  return copy;
}

QCoro::Task<bool> UserRepository::forgotPassword(QString email) {
  Json body = co_await Api::requestForgotPassword(std::move(email));
  // Null is taken out first because parseForgotPasswordResponse throws on everything that is not
  // an object, null included.
  ResultApiModel result = body.is_null()
                              ? ResultApiModel::handleNullResult()
                              : ResultApiModel::fromJson(parseForgotPasswordResponse(body));
  showToast(result.message, result.error ? ToastKind::error : ToastKind::success);
  co_return !result.error;
}

QCoro::Task<bool> UserRepository::changeProfile(
    std::optional<qint64> academicYearId, std::optional<QString> avatar,
    std::optional<QString> email, std::optional<QString> firstName, std::optional<QString> lastName,
    std::optional<QString> phone, std::optional<QString> universityId) {
  ProfileChanges changes{academicYearId, avatar, email, firstName, lastName, phone, universityId};
  Json body = co_await Api::requestUpdateProfile(std::move(changes));
  ResultApiModel result = readEnvelope(body, userParser());
  if (result.error) {
    showToast(result.message, ToastKind::error);
    co_return false;
  }
  showToast(result.message, ToastKind::success);
  // The merge result is dropped on purpose: true means the server took the change, even when the
  // reply had no user or the session now belongs to another account.
  if (auto user = result.dataAs<UserModel>()) (void)co_await mergeIntoSession(std::move(*user));
  co_return true;
}

// A failed upload gives nothing and shows no toast, so telling the user is up to the caller. The
// session is not touched either: the new avatar is stored only if the returned user is passed on
// to mergeIntoSession or saveUser.
QCoro::Task<std::optional<UserModel>> UserRepository::uploadImage(QString filePath,
                                                                  QByteArray contents,
                                                                  HttpProgress progress) {
  Json body = co_await Api::requestUploadImage(std::move(filePath), std::move(contents),
                                               std::move(progress));
  ResultApiModel result = readEnvelope(body, userParser());
  // The returned user holds the session token: only whether it came is logged.
  debugLog(QStringLiteral("Avatar upload returned ") +
           (result.data ? QStringLiteral("a user") : QStringLiteral("no user")));
  if (result.error) co_return std::nullopt;
  auto user = result.dataAs<UserModel>();
  if (!user) co_return std::nullopt;
  co_return *user;
}

// Reports only whether the server accepted. The stored session stays in place and a refusal shows
// no toast; both are left to the caller.
QCoro::Task<bool> UserRepository::deactivate() {
  Json body = co_await Api::requestDeactivate();
  ResultApiModel result = readEnvelope(body);
  debugLog(QStringLiteral("Delete account: ") +
           (result.error ? QStringLiteral("refused") : QStringLiteral("accepted")));
  co_return !result.error;
}

QCoro::Task<std::optional<UserModel>> UserRepository::mergeIntoSession(UserModel reply) {
  // The reply belongs to the account that sent the request: after a sign-out or another
  // sign-in while it was on its way, the stored session is left as it is now.
  std::optional<UserModel> stored = co_await loadUser();
  // With user 7 stored, a reply for user 9 writes nothing, and neither does a reply that finds no
  // stored user.
  if (!stored || stored->id != reply.id) co_return std::nullopt;
  // Profile and avatar replies may leave the token out; that never ends the session.
  if ((!reply.token || reply.token->isEmpty()) && stored->token && !stored->token->isEmpty())
    reply.token = stored->token;
  // The reply replaces the stored user as a whole. Only the token is carried over, so other fields
  // are saved just as the reply has them.
  co_await saveUser(reply);
  co_return reply;
}

QCoro::Task<void> UserRepository::saveUser(UserModel user) {
  co_await UserSessionStore::saveUser(std::move(user));
}

QCoro::Task<std::optional<UserModel>> UserRepository::loadUser() {
  co_return co_await UserSessionStore::loadUser();
}

QCoro::Task<void> UserRepository::deleteUser() { co_await UserSessionStore::deleteUser(); }

void AuthRepository::setPushTokenSource(std::function<std::optional<QString>()> source) {
  pushTokenSource() = std::move(source);
}

QCoro::Task<std::optional<UserModel>> AuthRepository::verifyFirebase(QString idToken) {
  // Without device values the token and name are passed on as absent, and the sign-in still goes
  // ahead.
  std::optional<DeviceHeaderValues> device = Api::httpManager().deviceValues();
  std::optional<QString> deviceToken = device ? device->deviceToken : std::nullopt;
  std::optional<QString> deviceName = device ? device->deviceModel : std::nullopt;
  // The source is asked anew at each sign-in, so a token that arrived after it was installed is
  // still sent. The test comes first because calling an empty std::function throws.
  std::optional<QString> fcmToken = pushTokenSource() ? pushTokenSource()() : std::nullopt;
  Json body = co_await Api::requestVerifyFirebase(std::move(idToken), std::move(deviceToken),
                                                  std::move(deviceName), std::move(fcmToken));
  co_return userOrToast(readEnvelope(body, userParser()));
}

QCoro::Task<std::optional<UserModel>> AuthRepository::completeProfile(
    qint64 academicYearId, qint64 facilityId, QString firstName, QString lastName,
    std::optional<QString> universityId) {
  Json body = co_await Api::requestCompleteProfile(academicYearId, facilityId, std::move(firstName),
                                                   std::move(lastName), std::move(universityId));
  std::optional<UserModel> user = userOrToast(readEnvelope(body, userParser()));
  // The token is read after the reply has come, so it is the one held at that moment. Only a
  // missing token is filled in; an empty one counts as present here, while mergeIntoSession treats
  // it as missing.
  if (user && !user->token) user->token = Api::httpManager().sessionToken();
  co_return user;
}

std::optional<NotificationResponse> readNotificationResponse(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  return NotificationResponse::fromJson(body);
}

QCoro::Task<std::optional<QList<FacilityModel>>> FacilityRepository::getFacilities() const {
  Json body = co_await Api::getAllFacilities();
  // The reply is expected to hold a list, so the object slot stays empty and the list parser is
  // given the key "facilities".
  ResultApiModel result = readEnvelope(body, {{}, parseListAs<FacilityModel>("facilities")});
  debugLog(QStringLiteral("Facilities: ") +
           (result.error ? QStringLiteral("error") : QStringLiteral("loaded")));
  if (result.error) {
    showToast(result.message, ToastKind::error);
    co_return std::nullopt;
  }
  co_return result.listDataAs<FacilityModel>();
}

QCoro::Task<std::optional<QList<AcademicYearModel>>> AcademicYearRepository::getAcademicYears(
    qint64 facilityId) const {
  Json body = co_await Api::getAcademicYears(facilityId);
  ResultApiModel result =
      readEnvelope(body, {{}, parseListAs<AcademicYearModel>("academic_years")});
  debugLog(QStringLiteral("Academic years: ") +
           (result.error ? QStringLiteral("error") : QStringLiteral("loaded")));
  if (result.error) {
    showToast(result.message, ToastKind::error);
    co_return std::nullopt;
  }
  co_return result.listDataAs<AcademicYearModel>();
}

}  // namespace talvo
