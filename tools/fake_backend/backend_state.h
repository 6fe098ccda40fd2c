#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_backend/reader_state.h"

namespace talvo::fake_backend {

struct Member {
  int id = 0;
  std::string signInUid;  // the sign-in service's user id, "" for e-mail only accounts
  std::string email;
  std::string password;  // only the demo account has one; compared in constant time
  std::string firstName, lastName, phone, avatar, dob, description, universityId;
  std::optional<int> facilityId, academicYearId;
  bool deleted = false;
  std::set<int> unlockedSubjects;
  std::set<int> unlockedCategories;
  std::set<int> bookmarks;  // question ids
  std::set<int> mistakes;   // question ids answered wrongly in the latest attempt
  std::map<int, std::string> bookAnnotations;  // book id -> XFDF
  std::map<int, int> lastScores, bestScores;   // quiz id -> score
  std::vector<std::string> pushTokens;

  bool profileCompleted() const {
    return !firstName.empty() && !lastName.empty() && facilityId && academicYearId;
  }
};

struct Facility {
  int id = 0;
  std::string name;
};

struct AcademicYear {
  int id = 0;
  int facilityId = 0;
  std::string name;
};

struct Module {
  int id = 0;
  int facilityId = 0;
  int academicYearId = 0;
  std::string name;
};

struct Subject {
  int id = 0;
  int moduleId = 0;
  std::string name;
  std::string description;
  int onlinePrice = 0;
};

// Where a book's notes are kept on the server a member reads it from.
enum class NotesRoad {
  objects,             // a current server: version 3, an object tree
  wholeArchives,       // an older server: version 2 only, whole archives
  objectsOnceArchived  // an upgraded server: whole archives until the member saved one, then
                       // objects from the next opening on (the archive is promoted)
};

struct Book {
  int id = 0;
  int subjectId = 0;
  std::string name;
  std::string description;
  int price = 0;  // whole pounds; 0 is free
  std::vector<std::string> pageTexts;
  NotesRoad notesRoad = NotesRoad::objects;
};

struct Banner {
  int id = 0;
  int order = 0;
};

struct Note {
  int id = 0;
  int memberId = 0;
  std::string title;
  bool pinned = false;
  std::string createdAt, updatedAt;
  std::string xfdf;
  // The title the notebook's file was made with: a rename changes the title, not the file.
  std::string fileTitle;

  const std::string& sourceTitle() const { return fileTitle.empty() ? title : fileTitle; }
};

struct QuizCategory {
  int id = 0;
  std::string name;
  std::string description;
  std::optional<double> price;
  bool free = true;
};

struct Quiz {
  int id = 0;
  int categoryId = 0;
  std::string name;
};

struct Question {
  int id = 0;
  int quizId = 0;
  std::string text;
  std::vector<std::string> options;
  int correct = 1;  // counted from 1
  std::string explanation;
  bool aiExplanation = false;
};

struct Deck {
  int id = 0;
  int categoryId = 0;
  std::string name;
};

struct Card {
  int id = 0;
  int deckId = 0;
  std::string front, back;
};

struct Attempt {
  int id = 0;
  int memberId = 0;
  int quizId = 0;
  int score = 0;
  int total = 0;
  std::string completedAt;
};

struct QuestionReport {
  int id = 0;
  int memberId = 0;
  int questionId = 0;
  std::string reason;
  std::optional<std::string> note;
};

enum class CouponKind { subject, quizCategory };

struct Coupon {
  std::string code;
  CouponKind kind = CouponKind::subject;
  int targetId = 0;  // subject id or quiz category id
  int usesLeft = 1;
};

struct Notification {
  std::string id;
  int memberId = 0;
  std::string type;  // the server-side notification class
  std::string title, body, dataType;
  std::optional<int> orderId;
  std::optional<std::string> targetId;
  std::optional<std::string> readAt;
  std::string createdAt;
};

struct OrderLine {
  int id = 0;
  int bookId = 0;
  int quantity = 0;
  int price = 0;
};

struct Order {
  int id = 0;
  int memberId = 0;
  int total = 0;
  std::string statusValue, statusLabel;
  std::string createdAt, updatedAt;
  int paymentId = 0;
  std::string invoiceId;
  std::string address, latlng;
  std::vector<OrderLine> lines;
};

struct PaymentMethod {
  int id = 0;
  std::string nameEn, nameAr;
  bool redirect = false;
};

struct StoredImage {
  std::string contentType;
  std::string bytes;
};

// Everything the fake publisher knows. Not thread-safe by itself: the server runs every
// handler under one lock.
class BackendState {
 public:
  std::map<int, Member> members;
  std::map<int, Facility> facilities;
  std::map<int, AcademicYear> academicYears;
  std::map<int, Module> modules;
  std::map<int, Subject> subjects;
  std::map<int, Book> books;
  std::vector<Banner> banners;
  std::map<int, Note> notes;
  std::map<int, QuizCategory> quizCategories;
  std::map<int, Quiz> quizzes;
  std::map<int, Question> questions;
  std::map<int, Deck> decks;
  std::map<int, Card> cards;
  std::map<int, Attempt> attempts;
  std::map<int, QuestionReport> reports;
  std::vector<Coupon> coupons;
  std::vector<Notification> notifications;
  std::map<int, Order> orders;
  std::vector<PaymentMethod> paymentMethods;
  std::map<std::string, StoredImage> avatars;  // file name -> image
  ReaderState reader;                          // the reader API's documents
  std::map<std::string, int> installations;    // device token -> installation id

  // Session tokens issued by the sign-in routes -> member id.
  std::map<std::string, int> sessions;
  // Session tokens to hand out, in order, before random ones (a test traces them).
  std::deque<std::string> plantedSessionTokens;
  // Refresh tokens for the sign-in service double to hand out first, the same way.
  std::deque<std::string> plantedRefreshTokens;
  // ID tokens the sign-in service would vouch for -> (uid, e-mail).
  std::map<std::string, std::pair<std::string, std::string>> idTokens;
  // The "data" of the release policy route as JSON text; empty serves the demo policy.
  std::string releasePolicy;

  std::string issueSession(int memberId);
  void revokeSessions(int memberId);
  Member* memberForToken(const std::string& token);
  Member* member(int id);
  Member* memberByEmail(const std::string& email);
  // Records are never erased, so the next id follows the highest one.
  template <typename T>
  static int nextId(const std::map<int, T>& records) {
    return records.empty() ? 1 : records.rbegin()->first + 1;
  }
  int nextOrderLineId() const;

  bool canOpen(const Member& member, const Book& book) const;
  bool categoryUnlocked(const Member& member, const QuizCategory& category) const;
  bool quizAccessible(const Member& member, const Quiz& quiz) const;
  std::vector<const Question*> questionsOf(int quizId) const;
};

// ISO 8601 UTC with milliseconds, "2026-01-05T08:00:00.000Z".
std::string nowIso();
std::string randomHex(size_t bytes);
// The first planted value, taken from `planted`, or `fallback` when none is left.
std::string takePlanted(std::deque<std::string>& planted, std::string fallback);
bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace talvo::fake_backend
