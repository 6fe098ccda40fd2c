/*
 * Handles sign-in, profile, avatar, account deletion and push tokens, plus the open lists of
 * facilities and academic years. The handlers that read JSON follow one path: parse the body,
 * collect field errors in a BodyCheck, reply with them if there are any, and only then change the
 * shared BackendState. Both sign-in handlers end by issuing a session, and the member routes reach
 * their caller through signedIn, which relies on the dispatcher having checked the token.
 */
#include <string>

#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

using std::string;

// 5,242,880 bytes, the 5120 kilobytes named in the refusal; a file of exactly this size passes.
constexpr size_t kMaxAvatarBytes = 5 * 1024 * 1024;

Reply login(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto email = check.text("email");
  if (email && !looksLikeEmail(*email))
    check.fail("email", "The email must be a valid email address.");
  // The password is compared as sent: no trimming.
  const Json* password = check.value("password");
  if (!password || !password->is_string() || password->get<string>().empty())
    check.fail("password", "The password field is required.");
  if (!check.ok()) return check.reply();
  Member* m = context.state.memberByEmail(*email);
  // An unknown address, a member without a stored password and a wrong password get the same 401,
  // so the reply does not tell which it was.
  if (!m || m->password.empty() || !constantTimeEquals(m->password, password->get<string>()))
    return failure(401, "These credentials do not match our records.");
  string token = context.state.issueSession(m->id);
  return ok("Signed in successfully.", viewsOf(context).signIn(*m, token));
}

// Checks the form of the address only: no member is looked up, no state changes and no mail is
// sent.
Reply forgotPassword(const Request& request, RouteContext&) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto email = check.text("email");
  if (email && !looksLikeEmail(*email))
    check.fail("email", "The email must be a valid email address.");
  if (!check.ok()) return check.reply();
  // The same answer whether or not the address is registered.
  return ok("If this address is registered, a reset link is on its way.");
}

Reply signInServiceToken(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto idToken = check.text("firebase_id_token", 8192);
  // Called for their checks alone: both keys must be present, though they may be null, and the
  // values are dropped.
  check.presentNullableText("device_token");
  check.presentNullableText("device_name");
  auto pushToken = check.presentNullableText("fcm_token");
  if (!check.ok()) return check.reply();
  auto claims = context.state.idTokens.find(*idToken);
  if (claims == context.state.idTokens.end())
    return failure(401, "The sign-in token is not valid.");
  const auto& [uid, email] = claims->second;
  // The member is sought by the uid linked to the token first, then by email, and is created when
  // neither finds one. The uid goes first so that a member whose email has changed since is still
  // recognised.
  Member* m = nullptr;
  for (auto& [id, candidate] : context.state.members)
    if (!candidate.deleted && candidate.signInUid == uid) m = &candidate;
  if (!m && !email.empty()) m = context.state.memberByEmail(email);
  if (!m) {
    Member fresh;
    fresh.id = BackendState::nextId(context.state.members);
    fresh.signInUid = uid;
    fresh.email = email;
    // Points at the element inside the map, not at the local copy, so the changes below are kept.
    m = &context.state.members.emplace(fresh.id, fresh).first->second;
  }
  // A member found by email is linked on the first such sign-in, and later ones match by uid. A
  // uid that is already stored is not replaced.
  if (m->signInUid.empty()) m->signInUid = uid;
  if (pushToken) m->pushTokens.push_back(*pushToken);
  string token = context.state.issueSession(m->id);
  return ok("Signed in successfully.", viewsOf(context).signIn(*m, token));
}

// The academic year must belong to the facility.
void checkYear(BodyCheck& check, const BackendState& state, std::optional<int64_t> facility,
               std::optional<int64_t> year) {
  // Absent values are skipped, since the caller's own field checks report those. A year that
  // exists but belongs to another facility fails under academic_year_id; with no facility given,
  // the year only has to exist.
  if (facility && !state.facilities.count(static_cast<int>(*facility)))
    check.fail("facility_id", "The selected facility id is invalid.");
  if (year) {
    auto it = state.academicYears.find(static_cast<int>(*year));
    if (it == state.academicYears.end() || (facility && it->second.facilityId != *facility))
      check.fail("academic_year_id", "The selected academic year id is invalid.");
  }
}

Reply completeProfile(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto first = check.text("first_name", 100);
  auto last = check.text("last_name", 100);
  auto facility = check.integer("facility_id");
  auto year = check.integer("academic_year_id");
  auto university = check.clearableText("university_id", 50);
  checkYear(check, context.state, facility, year);
  if (!check.ok()) return check.reply();
  Member& m = signedIn(context);
  m.firstName = *first;
  m.lastName = *last;
  m.facilityId = static_cast<int>(*facility);
  m.academicYearId = static_cast<int>(*year);
  // A key that was not sent leaves the stored value alone, while an empty text clears it.
  if (university) m.universityId = *university;
  Json user = viewsOf(context).user(m);
  // The flag is given beside "user" in this reply, so it is taken out of the object itself.
  user.erase("profile_completed");
  return ok("Profile completed.",
            Json{{"profile_completed", m.profileCompleted()}, {"user", user}});
}

// A partial update: a field that was not sent keeps its value. The writes wait until every check
// has passed, so one bad field leaves the whole profile as it was.
Reply updateProfile(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  Member& m = signedIn(context);
  auto first = check.optionalText("first_name", 100);
  auto last = check.optionalText("last_name", 100);
  auto phone = check.clearableText("phone", 20);
  // An empty phone has no forbidden character and passes, which is how a number is cleared.
  if (phone && phone->find_first_not_of("+0123456789 ") != string::npos)
    check.fail("phone", "The phone format is invalid.");
  auto year = check.optionalInteger("academic_year_id");
  // The body has no facility to check the year against, so the member's stored one is used. A
  // member without a facility may name any existing year.
  std::optional<int64_t> facility;
  if (m.facilityId) facility = *m.facilityId;
  if (year) checkYear(check, context.state, facility, year);
  auto university = check.clearableText("university_id", 50);
  auto email = check.optionalText("email");
  if (email) {
    // Sending one's own current address back is allowed; only another member's address counts as
    // taken.
    Member* other = context.state.memberByEmail(*email);
    if (!looksLikeEmail(*email))
      check.fail("email", "The email must be a valid email address.");
    else if (other && other->id != m.id)
      check.fail("email", "The email has already been taken.");
  }
  auto avatar = check.clearableText("avatar", 2048);
  if (!check.ok()) return check.reply();
  if (first) m.firstName = *first;
  if (last) m.lastName = *last;
  if (phone) m.phone = *phone;
  if (year) m.academicYearId = static_cast<int>(*year);
  if (university) m.universityId = *university;
  if (email) m.email = *email;
  if (avatar) m.avatar = *avatar;
  return ok("Profile updated.", viewsOf(context).user(m));
}

// Decides by the leading bytes, not by the filename or the type the client declares. PNG needs its
// full eight-byte signature, JPEG the bytes FF D8 FF and at least one more.
std::optional<string> imageType(const string& bytes) {
  if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return "png";
  // The casts matter where char is signed: there the byte 0xFF reads as -1 and would not equal
  // 0xFF.
  if (bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
    return "jpg";
  return std::nullopt;
}

Reply uploadAvatar(const Request& request, RouteContext& context) {
  const FormPart* avatar = request.part("avatar");
  if (!avatar || avatar->content.empty())
    return invalidField("avatar", "The avatar field is required.");
  if (avatar->content.size() > kMaxAvatarBytes)
    return invalidField("avatar", "The avatar may not be greater than 5120 kilobytes.");
  auto type = imageType(avatar->content);
  if (!type) return invalidField("avatar", "The avatar must be a PNG or JPEG image.");
  Member& m = signedIn(context);
  // The count of stored avatars makes the name new for each upload: member 3 uploading a PNG when
  // four are stored gets "member-3-5.png". The changed URL also keeps a client from showing a
  // cached older picture.
  string name = "member-" + std::to_string(m.id) + "-" +
                std::to_string(context.state.avatars.size() + 1) + "." + *type;
  context.state.avatars[name] = {*type == "png" ? "image/png" : "image/jpeg", avatar->content};
  m.avatar = context.origin + "/media/avatars/" + name;
  return ok("Avatar updated.", viewsOf(context).user(m));
}

Reply deleteAccount(const Request&, RouteContext& context) {
  Member& m = signedIn(context);
  // The record stays in the map and is only marked, so its id remains in use; the uid search in
  // signInServiceToken skips marked members.
  m.deleted = true;
  // Without this, tokens issued earlier would outlive the account.
  context.state.revokeSessions(m.id);
  return ok("Your account has been deleted.");
}

Reply registerPushToken(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto token = check.text("fcm_token", 4096);
  // The key must be sent but may be null; its value is not stored.
  check.presentNullableText("device_id", 512);
  if (!check.ok()) return check.reply();
  signedIn(context).pushTokens.push_back(*token);
  return ok("Device token registered.");
}

Reply facilities(const Request&, RouteContext& context) {
  Json list = Json::array();
  for (const auto& [id, f] : context.state.facilities) list.push_back(viewsOf(context).facility(f));
  return ok("Facilities retrieved.", Json{{"facilities", list}});
}

Reply academicYears(const Request& request, RouteContext& context) {
  auto id = parseId(request.pathParam("id"));
  // A malformed id and an unknown facility both give 404, while a known facility without years
  // gives an empty list.
  if (!id || !context.state.facilities.count(*id)) return notFound("Facility not found.");
  Json list = Json::array();
  for (const auto& [yid, y] : context.state.academicYears)
    if (y.facilityId == *id) list.push_back(viewsOf(context).academicYear(y));
  return ok("Academic years retrieved.", Json{{"academic_years", list}});
}

}  // namespace

void addAccountRoutes(RouteTable& routes) {
  // Strings rather than the raw constants, because two C string literals cannot be joined with +.
  const string v1 = kV1, v2 = kV2;
  // Sign-in bodies carry a password or a token: always redacted in the log.
  routes.add("POST", v1 + "/login", {Access::open, true}, login);
  routes.add("POST", v1 + "/password/forgot", {Access::open, true}, forgotPassword);
  routes.add("POST", v2 + "/auth/firebase", {Access::open, true}, signInServiceToken);
  routes.add("POST", v2 + "/profile/complete", kMember, completeProfile);
  routes.add("POST", v1 + "/update/profile", kMember, updateProfile);
  routes.add("POST", v1 + "/update/avatar", kMember, uploadAvatar);
  routes.add("POST", v1 + "/delete-account", kMember, deleteAccount);
  routes.add("POST", v1 + "/devices/fcm-token", kMemberSensitive, registerPushToken);
  routes.add("GET", v1 + "/facility", kOpen, facilities);
  routes.add("GET", v1 + "/academic-year/{id}", kOpen, academicYears);
}

}  // namespace talvo::fake_backend
