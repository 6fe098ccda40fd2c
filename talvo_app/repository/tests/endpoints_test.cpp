/*
 * Checks the exact requests the Api functions send and the way PendingQuizAttempts keeps and
 * resends attempts. A table runs the calls against the test backend and compares method, path,
 * query and body with what arrived; separate tests cover the multipart annotation form, the inbox
 * and the payment-method check. The queue tests use no backend: a scripted sender answers for the
 * server, a MemoryPreferencesStore holds the entries, and a hook inside the sender changes the
 * queue or the signed-in account in the middle of a send.
 */
#include "repository/account_repositories.h"
#include "storage/preferences.h"
#include "api/api.h"
#include "repository/pending_quiz_attempts.h"
#include "testing/backend_fixture.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace talvo {
namespace {

using testing::BackendTest;
using testing::runTask;

// One row of the table: a call and what the backend must have received for it. The call is kept as
// a function, so that its request is made inside the loop, after the log has been cleared.
struct RouteCase {
  const char* name;
  std::function<QCoro::Task<Json>()> call;
  const char* method;
  const char* path;
  const char* query;
  const char* body;  // exact bytes; "" for none
  bool sensitive;    // the route as the server marks it
};

// Lets calls that return no body share the table's signature: it waits for the call and then gives
// a null Json.
QCoro::Task<Json> ignoring(QCoro::Task<void> call) {
  co_await call;
  co_return Json();
}

class EndpointsTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    session_.device = testing::demoDevice();
    session_.token = QString::fromStdString(backend().issueToken(1));
  }
};

TEST_F(EndpointsTest, EveryCallUsesItsRouteMethodAndBody) {
  // The bodies are compared as text, so the key order written here must match the order in the
  // expected cartItems below.
  Json cart = parseJson(R"([{"id":4,"quantity":2,"name":"Atlas","price":"120"}])");
  Json answers = parseJson(R"([{"question_id":7,"selected":2}])");
  // Missing values follow different rules by route: the firebase call sends its absent tokens as
  // null, while the profile, note and custom-session calls leave the key out. The expected bodies
  // pin down this difference as well as the key order.
  const RouteCase cases[] = {
      {"login", [] { return Api::requestLogin("student@talvo.test", "Talvo-demo-2026"); }, "POST",
       "/api/v1/login", "", R"({"email":"student@talvo.test","password":"Talvo-demo-2026"})", true},
      {"forgot", [] { return Api::requestForgotPassword("a@b.test"); }, "POST",
       "/api/v1/password/forgot", "", R"({"email":"a@b.test"})", true},
      {"verify",
       [] { return Api::requestVerifyFirebase("idt", std::nullopt, "Win", std::nullopt); }, "POST",
       "/api/v2/auth/firebase", "",
       R"({"firebase_id_token":"idt","device_token":null,"device_name":"Win","fcm_token":null})",
       true},
      {"complete", [] { return Api::requestCompleteProfile(3, 2, "Lina", "Haddad", std::nullopt); },
       "POST", "/api/v2/profile/complete", "",
       R"({"first_name":"Lina","last_name":"Haddad","facility_id":2,"academic_year_id":3})", false},
      {"complete with university id",
       [] { return Api::requestCompleteProfile(3, 2, "Lina", "Haddad", QStringLiteral("U-9")); },
       "POST", "/api/v2/profile/complete", "",
       R"({"first_name":"Lina","last_name":"Haddad","facility_id":2,"academic_year_id":3,"university_id":"U-9"})",
       false},
      {"update profile, phone only",
       [] {
         // Only the phone is set, so any other key in the body, even one with a null value, fails
         // this row.
         ProfileChanges changes;
         changes.phone = QStringLiteral("0100");
         return Api::requestUpdateProfile(changes);
       },
       "POST", "/api/v1/update/profile", "", R"({"phone":"0100"})", false},
      {"update profile, all",
       [] {
         // The members are filled by position, and the JSON has an order of its own: the 3 stands
         // first here but fourth in the body, as academic_year_id.
         return Api::requestUpdateProfile({3, QStringLiteral(""), QStringLiteral("e@x.test"),
                                           QStringLiteral("F"), QStringLiteral("L"),
                                           QStringLiteral("01"), QStringLiteral("U")});
       },
       "POST", "/api/v1/update/profile", "",
       R"({"first_name":"F","last_name":"L","phone":"01","academic_year_id":3,"university_id":"U","email":"e@x.test"})",
       false},
      {"deactivate", [] { return Api::requestDeactivate(); }, "POST", "/api/v1/delete-account", "",
       "", false},
      {"fcm token",
       [] {
         // The null device_id must survive as null, since this call takes ready-made JSON and
         // sends it on as it is.
         return ignoring(
             Api::requestRegisterFcmToken(parseJson(R"({"fcm_token":"f","device_id":null})")));
       },
       "POST", "/api/v1/devices/fcm-token", "", R"({"fcm_token":"f","device_id":null})", true},
      {"facilities", [] { return Api::getAllFacilities(); }, "GET", "/api/v1/facility", "", "",
       false},
      {"academic years", [] { return Api::getAcademicYears(2); }, "GET", "/api/v1/academic-year/2",
       "", "", false},
      {"notifications", [] { return Api::getNotifications(); }, "GET", "/api/v1/notifications", "",
       "", false},
      {"mark read", [] { return ignoring(Api::markNotificationRead("n-5")); }, "POST",
       "/api/v1/notifications/n-5/read", "", "", false},
      {"home", [] { return Api::requestHome(2, std::nullopt); }, "GET", "/api/v2/home",
       "facility_id=2&academic_year=null", "", false},
      {"subject books", [] { return Api::requestSubjectBooks(2); }, "GET",
       "/api/v2/subjects/2/books", "", "", false},
      {"notes", [] { return Api::getAllNotes(); }, "GET", "/api/v1/notes", "", "", true},
      {"open note", [] { return Api::openNote("12"); }, "GET", "/api/v1/notes/open", "id=12", "",
       true},
      {"note metadata, nothing",
       [] { return Api::updateNoteMetadata(12, std::nullopt, std::nullopt); }, "POST",
       "/api/v1/notes/12/metadata", "", "{}", true},
      {"note metadata", [] { return Api::updateNoteMetadata(12, QStringLiteral("T"), true); },
       "POST", "/api/v1/notes/12/metadata", "", R"({"title":"T","is_pinned":true})", true},
      {"categories", [] { return Api::requestQuizCategories(); }, "GET", "/api/v2/quiz/categories",
       "", "", false},
      {"category", [] { return Api::requestQuizCategoryDetail(2); }, "GET",
       "/api/v2/quiz/categories/2", "", "", false},
      {"questions", [] { return Api::requestQuizQuestionsRaw(5); }, "GET",
       "/api/v2/quiz/quizzes/5/questions", "", "", false},
      {"cards", [] { return Api::requestDeckCardsRaw(6); }, "GET", "/api/v2/quiz/decks/6/cards", "",
       "", false},
      {"bookmarks", [] { return Api::requestQuizBookmarksRaw(); }, "GET", "/api/v2/quiz/bookmarks",
       "", "", false},
      {"bookmark", [] { return Api::toggleQuestionBookmarkRaw(7); }, "POST",
       "/api/v2/quiz/questions/7/bookmark", "", "", false},
      {"explain", [] { return Api::explainQuestionRaw(7); }, "POST",
       "/api/v2/quiz/questions/7/explain", "", "", false},
      {"report, blank note", [] { return Api::reportQuestion(QStringLiteral("  "), 7, "wrong"); },
       "POST", "/api/v2/quiz/questions/7/report", "", R"({"reason":"wrong"})", false},
      {"report", [] { return Api::reportQuestion(QStringLiteral(" x "), 7, "wrong"); }, "POST",
       "/api/v2/quiz/questions/7/report", "", R"({"reason":"wrong","note":"x"})", false},
      {"redeem", [] { return Api::redeemCode("CLINPHARM-2026"); }, "POST", "/api/v2/coupons/redeem",
       "", R"({"code":"CLINPHARM-2026"})", false},
      {"custom session, empty quiz ids",
       [] {
         // The empty quiz list must leave no quiz_ids key in the body, while the two category ids
         // and the count are sent.
         return Api::buildCustomQuizSessionRaw("content", {1, 2}, {}, 10);
       },
       "POST", "/api/v2/quiz/custom-session", "",
       R"({"source":"content","category_ids":[1,2],"count":10})", false},
      {"attempt", [answers] { return Api::submitQuizAttempt(answers, 5); }, "POST",
       "/api/v2/quiz/quizzes/5/attempts", "", R"({"answers":[{"question_id":7,"selected":2}]})",
       false},
      {"coupon", [] { return Api::useCoupon("ORGCHEM-2026", "1", "2"); }, "POST",
       "/api/v1/useCoupon", "", R"({"module_id":"1","subject_id":"2","code":"ORGCHEM-2026"})",
       false},
      {"order", [cart] { return Api::placeOrder("01", "Cairo", "30.0,31.0", "240.0", cart); },
       "POST", "/api/v1/placeOrder", "",
       R"({"invoiceId":"01","address":"Cairo","latlng":"30.0,31.0","totalPrice":"240.0","cartItems":[{"id":4,"quantity":2,"name":"Atlas","price":"120"}]})",
       false},
      {"payment methods", [] { return Api::requestFawaterakMethods(); }, "GET",
       "/api/v2/payments/fawaterak/methods", "", "", true},
  };
  // The demo member must survive the deletion call for the tests that follow.
  fake_backend::ScriptedFailure keepAccount;
  // The scripted 403 answers in place of the real deletion. The request itself is still recorded,
  // so the row can be checked like the others.
  keepAccount.status = 403;
  backend().scriptFailure("POST /api/v1/delete-account", keepAccount);
  for (const auto& c : cases) {
    // Puts the row's name into each failure message, as all rows share the same expectations.
    SCOPED_TRACE(c.name);
    // Without this, a call that sends nothing would be judged by the request of the row before it.
    backend().clearRequestLog();
    (void)runTask(c.call());
    auto request = lastRequest();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.query, c.query);
    EXPECT_EQ(request.body, c.body);
    // lastRequest holds what was sent; lastLogged holds how the backend filed it, with its route
    // and sensitive mark.
    auto logged = lastLogged();
    EXPECT_EQ(logged.sensitive, c.sensitive);
    EXPECT_NE(logged.route, "");
    // Expected of every row, login and forgotten password included, because SetUp has already set
    // a token.
    EXPECT_TRUE(request.header("Authorization"));
  }
}

TEST_F(EndpointsTest, AnnotationFormHasItsFieldsInOrder) {
  (void)runTask(Api::savePdfFile(Api::savePdfForm(QStringLiteral("<xfdf/>"), 1, 3)));
  auto request = lastRequest();
  EXPECT_EQ(request.path, "/api/v1/books/update");
  ASSERT_EQ(request.parts.size(), 4u);
  const char* names[] = {"pdf_data", "member_id", "book_id", "is_note"};
  const char* values[] = {"<xfdf/>", "1", "3", "0"};
  // The offset of the last field found. Each next name must not lie before it: if book_id were
  // sent ahead of member_id, its offset would be smaller than this one and the check would fail.
  size_t previous = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(request.part(names[i])) << names[i];
    EXPECT_EQ(request.part(names[i])->content, values[i]);
    if (!request.body.empty()) {  // the raw form shows the order the fields were sent in
      const size_t at = request.body.find(std::string("name=\"") + names[i] + "\"");
      // find returns npos for a missing name. As the largest size_t, it would pass the order check
      // below, so it has to be ruled out first.
      ASSERT_NE(at, std::string::npos);
      EXPECT_GE(at, previous);
      previous = at;
    }
  }
}

TEST_F(EndpointsTest, TheInboxReadsAsNotificationsAndAFailureThrows) {
  auto inbox = readNotificationResponse(runTask(Api::getNotifications()));
  ASSERT_TRUE(inbox);
  fake_backend::ScriptedFailure down;
  down.status = 500;
  backend().scriptFailure("GET /api/v1/notifications", down);
  Json failure = runTask(Api::getNotifications());
  // A server failure must not look like an empty inbox, so reading it throws.
  EXPECT_ANY_THROW(readNotificationResponse(failure));
  // A body that is plain text gives nothing instead of a throw, so a caller has two kinds of
  // failure to handle.
  EXPECT_FALSE(readNotificationResponse(Json("text")));
}

TEST(PaymentMethodsReply, AcceptsOnlyTextStatusAndListData) {
  // An empty list is still valid data.
  EXPECT_NO_THROW(checkPaymentMethodsReply(parseJson(R"({"status":"success","data":[]})")));
  // The bad replies are a number as status, an object as data, an error envelope with no status,
  // and null, which stands for a missing body. Each must end in the same message.
  for (const char* bad : {R"({"status":1,"data":[]})", R"({"status":"ok","data":{}})",
                          R"({"success":false,"error":true,"message":"x","data":{}})", "null"}) {
    try {
      checkPaymentMethodsReply(parseJson(bad));
      // Reached only when the check lets a bad reply through; the reply is printed to tell which
      // one.
      ADD_FAILURE() << bad;
    } catch (const StateError& error) {
      EXPECT_EQ(error.message(), "Invalid payment methods response.");
    }
  }
}

// A sender double that answers from a script and can queue a new attempt mid-flush.
struct ScriptedSender {
  // The answers by position: with {true, false} the first send is accepted and the second refused.
  // Sends past the end are refused too, so an empty script refuses everything.
  std::vector<bool> accept;
  // Quiz ids in the order they were sent. Its size is also the position in `accept`, so clearing
  // it restarts the script and lets the hook run again.
  std::vector<qint64> sent;
  // Runs inside the first send, before the reply is made, while submit or flush is still waiting
  // for it.
  std::function<void()> duringFirstSend;

  PendingQuizAttempts::Sender sender() {
    // The lambda holds `this`, so the script must outlive the queue that stores the sender; the
    // tests declare it before the queue.
    return [this](Json, qint64 quizId) -> QCoro::Task<Json> {
      sent.push_back(quizId);
      if (sent.size() == 1 && duringFirstSend) duringFirstSend();
      // The id was added above, so send n reads accept[n - 1]; the size test comes first to keep
      // the index in range.
      const bool ok = sent.size() <= accept.size() && accept[sent.size() - 1];
      co_return parseJson(ok ? R"({"success":true,"data":{}})" : R"({"success":false})");
    };
  }
};

TEST(PendingQuizAttempts, KeepsRefusedEntriesInOrderAndThoseQueuedDuringTheFlush) {
  MemoryPreferencesStore store;
  ScriptedSender script;
  script.accept = {false, false};
  PendingQuizAttempts queue(store, script.sender());
  // Both submits are refused and queued in turn. No owner function was given, so the stored
  // entries have no "owner" key.
  EXPECT_FALSE(runTask(queue.submit(parseJson("[1]"), 10)));
  EXPECT_FALSE(runTask(queue.submit(parseJson("[2]"), 11)));
  ASSERT_EQ(queue.entries(),
            (QStringList{R"({"quiz_id":10,"answers":[1]})", R"({"quiz_id":11,"answers":[2]})"}));
  // The flush accepts 10, refuses 11; meanwhile quiz 12 is refused and queued.
  script.sent.clear();
  script.accept = {true, false};
  // This writes to the store while the flush waits for the reply to 10. The flush goes through the
  // list it read at its start, so 12 is not sent in this run.
  script.duringFirstSend = [&] { queue.queue(12, parseJson("[3]")); };
  runTask(queue.flush());
  EXPECT_EQ(script.sent, (std::vector<qint64>{10, 11}));
  // Of the entries read, 10 was accepted and goes, and 11 was refused and stays. What is left in
  // the store, 12, follows behind it.
  EXPECT_EQ(queue.entries(),
            (QStringList{R"({"quiz_id":11,"answers":[2]})", R"({"quiz_id":12,"answers":[3]})"}));
}

// Two accounts on one device: an attempt is sent only while its own account is signed in,
// even when the account changes during a send or a flush.
TEST(PendingQuizAttempts, EachAttemptIsSentOnlyForTheAccountThatMadeIt) {
  MemoryPreferencesStore store;
  ScriptedSender script;
  std::optional<qint64> account = 1;
  PendingQuizAttempts queue(store, script.sender(), [&account] { return account; });
  // Account 1's attempt is refused after account 2 signed in: it stays account 1's.
  script.duringFirstSend = [&] { account = 2; };
  // submit reads the owner before it sends, so the change to account 2 during the send comes too
  // late to alter the entry.
  EXPECT_FALSE(runTask(queue.submit(parseJson("[1]"), 10)));
  script.duringFirstSend = {};
  EXPECT_FALSE(runTask(queue.submit(parseJson("[2]"), 11)));
  // Names the owner directly, so that account 1 has a second entry although account 2 is signed
  // in.
  queue.queue(12, parseJson("[3]"), 1);
  ASSERT_EQ(queue.entries(), (QStringList{R"({"quiz_id":10,"answers":[1],"owner":1})",
                                          R"({"quiz_id":11,"answers":[2],"owner":2})",
                                          R"({"quiz_id":12,"answers":[3],"owner":1})"}));

  script.sent.clear();
  // The script would accept everything, so only the owner can hold an entry back: 10 and 12 belong
  // to account 1, and 11 alone is sent.
  script.accept = {true, true, true};
  runTask(queue.flush());
  EXPECT_EQ(script.sent, (std::vector<qint64>{11}));

  // Account 1 again; it signs out while its first entry is being sent.
  account = 1;
  // Also makes the next send count as the first again, without which the hook set below would not
  // run.
  script.sent.clear();
  script.duringFirstSend = [&] { account = 2; };
  // The flush asks for the signed-in account anew at each entry. 10 goes out for account 1 and is
  // accepted; by the time 12 is reached, account 2 is signed in, so 12 is kept unsent.
  runTask(queue.flush());
  EXPECT_EQ(script.sent, (std::vector<qint64>{10}));
  EXPECT_EQ(queue.entries(), (QStringList{R"({"quiz_id":12,"answers":[3],"owner":1})"}));
}

TEST(PendingQuizAttempts, SignOutDropsTheAccountsAttemptsAndThoseOfNoKnownAccount) {
  MemoryPreferencesStore store;
  ScriptedSender script;
  std::optional<qint64> account = 2;
  PendingQuizAttempts queue(store, script.sender(), [&account] { return account; });
  // One entry for each case: no owner, account 1, account 2, text that is not JSON, and an owner
  // given as text instead of a number. readEntry rejects the last two.
  const QStringList stored = {R"({"quiz_id":9,"answers":[]})",  // queued before owners
                              R"({"quiz_id":10,"answers":[],"owner":1})",
                              R"({"quiz_id":11,"answers":[],"owner":2})", "not json",
                              R"({"quiz_id":12,"answers":[],"owner":"1"})"};
  ASSERT_TRUE(store.setStringList(PendingQuizAttempts::kKey, stored));
  // One acceptance per stored entry, so that an entry left unsent was not held back by the script.
  script.accept = {true, true, true, true, true};
  // Nothing of another account, or of none, is sent for account 2.
  script.duringFirstSend = [&] { queue.dropFor(2); };
  // While 11 is being sent, the drop removes 9, which has no owner, and 11 from the store. The
  // flush had marked 9 to be kept, but no longer finds it there afterwards and so does not write
  // it back.
  runTask(queue.flush());
  EXPECT_EQ(script.sent, (std::vector<qint64>{11}));
  EXPECT_EQ(queue.entries(), (QStringList{stored[1], stored[3], stored[4]}));
  // Removes 10 but not 12, whose owner is the text "1": only an integer counts as an account's id,
  // so that entry is unreadable and stays.
  queue.dropFor(1);
  EXPECT_EQ(queue.entries(), (QStringList{stored[3], stored[4]}));
}

TEST(PendingQuizAttempts, FlushOfAnEmptyQueueSendsNothing) {
  MemoryPreferencesStore store;
  ScriptedSender script;
  PendingQuizAttempts queue(store, script.sender());
  runTask(queue.flush());
  EXPECT_TRUE(script.sent.empty());
  // An empty queue makes the flush return before it writes, so not even an empty list is stored
  // under the key.
  EXPECT_FALSE(store.contains(PendingQuizAttempts::kKey));
}

}  // namespace
}  // namespace talvo
