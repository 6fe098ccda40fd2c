#include "fake_backend/json_views.h"

#include "fake_backend/demo_data.h"

namespace talvo::fake_backend {
namespace {

Json textOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

template <typename T>
Json optionalOrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json Views::status(const std::string& value, const std::string& label) const {
  return Json{{"value", value}, {"label", label}};
}

Json Views::user(const Member& m) const {
  Json j = Json::object();
  j["id"] = m.id;
  j["first_name"] = textOrNull(m.firstName);
  j["last_name"] = textOrNull(m.lastName);
  std::string name = trim(m.firstName + " " + m.lastName);
  j["name"] = textOrNull(name);
  j["email"] = textOrNull(m.email);
  j["phone"] = textOrNull(m.phone);
  j["avatar"] = textOrNull(m.avatar);
  j["dob"] = textOrNull(m.dob);
  j["description"] = textOrNull(m.description);
  j["university_id"] = textOrNull(m.universityId);
  Json yearName = nullptr;
  if (m.academicYearId) {
    auto it = state.academicYears.find(*m.academicYearId);
    if (it != state.academicYears.end()) yearName = it->second.name;
  }
  j["academic_year"] = yearName;
  j["academic_year_id"] = optionalOrNull(m.academicYearId);
  j["facility_id"] = optionalOrNull(m.facilityId);
  j["profile_completed"] = m.profileCompleted();
  return j;
}

Json Views::signIn(const Member& m, const std::string& token) const {
  Json u = user(m);
  u.erase("profile_completed");
  return Json{{"token", token}, {"profile_completed", m.profileCompleted()}, {"user", u}};
}

Json Views::facility(const Facility& f) const {
  return Json{{"id", f.id},
              {"name", f.name},
              {"logo", media("covers/facility-" + std::to_string(f.id) + ".png")},
              {"status", status("active", "Active")},
              {"created_at", demo::kSeedTime},
              {"updated_at", demo::kSeedTime}};
}

Json Views::academicYear(const AcademicYear& y) const {
  return Json{{"id", y.id},
              {"name", y.name},
              {"facility_id", y.facilityId},
              {"status", status("active", "Active")},
              {"created_at", demo::kSeedTime},
              {"updated_at", demo::kSeedTime}};
}

Json Views::banner(const Banner& b) const {
  return Json{{"id", b.id},
              {"image", media("covers/banner-" + std::to_string(b.id) + ".png")},
              {"order", b.order}};
}

Json Views::module(const Module& mod, const Member& m) const {
  Json subjects = Json::array();
  for (const auto& [id, s] : state.subjects)
    if (s.moduleId == mod.id) subjects.push_back(subject(s, m));
  return Json{{"id", mod.id},
              {"name", mod.name},
              {"cover_image", media("covers/module-" + std::to_string(mod.id) + ".png")},
              {"created_at", demo::kSeedTime},
              {"updated_at", demo::kSeedTime},
              {"subjects", subjects}};
}

Json Views::subject(const Subject& s, const Member& m) const {
  Json books = Json::array();
  for (const auto& [id, b] : state.books)
    if (b.subjectId == s.id) books.push_back(book(b, m));
  Json j = Json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["cover_image"] = media("covers/subject-" + std::to_string(s.id) + ".png");
  j["created_at"] = demo::kSeedTime;
  j["updated_at"] = demo::kSeedTime;
  j["online_price"] = std::to_string(s.onlinePrice);
  j["module_id"] = s.moduleId;
  j["books_count"] = static_cast<int>(books.size());
  j["description"] = s.description;
  j["books"] = books;
  return j;
}

Json Views::book(const Book& b, const Member& m) const {
  Json j = Json::object();
  j["id"] = b.id;
  j["name"] = b.name;
  j["cover_image"] = media("covers/book-" + std::to_string(b.id) + ".png");
  j["description"] = b.description;
  j["price"] = b.price == 0 ? "0" : std::to_string(b.price) + " " + demo::kCurrency;
  j["created_at"] = demo::kSeedTime;
  j["updated_at"] = demo::kSeedTime;
  j["can_open"] = state.canOpen(m, b);
  j["pdf_file"] = media("books/" + std::to_string(b.id) + ".pdf");
  j["subjects_id"] = b.subjectId;
  auto annotations = m.bookAnnotations.find(b.id);
  j["pdf_data"] = annotations == m.bookAnnotations.end() ? "" : annotations->second;
  return j;
}

Json Views::note(const Note& n) const {
  return Json{{"id", n.id},
              {"title", n.title},
              {"pdf_file", media("notes/" + std::to_string(n.id) + ".pdf")},
              {"cover_image", media("covers/note-" + std::to_string(n.id) + ".png")},
              {"is_pinned", n.pinned ? 1 : 0},
              {"created_at", n.createdAt},
              {"created_at_iso", n.createdAt},
              {"updated_at", n.updatedAt}};
}

Json Views::category(const QuizCategory& c, const Member& m) const {
  int quizCount = 0, deckCount = 0;
  for (const auto& [id, q] : state.quizzes) quizCount += q.categoryId == c.id;
  for (const auto& [id, d] : state.decks) deckCount += d.categoryId == c.id;
  Json j = Json::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["description"] = textOrNull(c.description);
  j["image"] = media("covers/category-" + std::to_string(c.id) + ".png");
  j["price"] = optionalOrNull(c.price);
  j["is_free"] = c.free;
  j["is_unlocked"] = state.categoryUnlocked(m, c);
  j["quizzes_count"] = quizCount;
  j["decks_count"] = deckCount;
  return j;
}

Json Views::categoryDetail(const QuizCategory& c, const Member& m) const {
  Json quizzes = Json::array();
  for (const auto& [id, q] : state.quizzes) {
    if (q.categoryId != c.id) continue;
    auto last = m.lastScores.find(q.id);
    auto best = m.bestScores.find(q.id);
    quizzes.push_back(
        Json{{"id", q.id},
             {"name", q.name},
             {"image", nullptr},
             {"questions_count", static_cast<int>(state.questionsOf(q.id).size())},
             {"last_score", last == m.lastScores.end() ? Json(nullptr) : Json(last->second)},
             {"best_score", best == m.bestScores.end() ? Json(nullptr) : Json(best->second)}});
  }
  Json decks = Json::array();
  for (const auto& [id, d] : state.decks) {
    if (d.categoryId != c.id) continue;
    int count = 0;
    for (const auto& [cid, card] : state.cards) count += card.deckId == d.id;
    decks.push_back(
        Json{{"id", d.id}, {"name", d.name}, {"image", nullptr}, {"cards_count", count}});
  }
  return Json{{"category", category(c, m)}, {"quizzes", quizzes}, {"decks", decks}};
}

Json Views::question(const Question& q, const Member& m) const {
  std::string categoryName;
  auto quiz = state.quizzes.find(q.quizId);
  if (quiz != state.quizzes.end()) {
    auto cat = state.quizCategories.find(quiz->second.categoryId);
    if (cat != state.quizCategories.end()) categoryName = cat->second.name;
  }
  Json j = Json::object();
  j["id"] = q.id;
  j["question"] = q.text;
  j["image"] = nullptr;
  j["options"] = q.options;
  j["correct_answer"] = q.correct;
  j["explanation"] = textOrNull(q.explanation);
  j["explanation_image"] = nullptr;
  j["is_bookmarked"] = m.bookmarks.count(q.id) > 0;
  j["has_ai_explanation"] = q.aiExplanation;
  j["category_name"] = textOrNull(categoryName);
  return j;
}

Json Views::card(const Card& c) const {
  return Json{{"id", c.id},
              {"front", c.front},
              {"front_image", nullptr},
              {"back", c.back},
              {"back_image", nullptr}};
}

Json Views::attempt(const Attempt& a) const {
  return Json{{"id", a.id},
              {"quiz_id", a.quizId},
              {"score", a.score},
              {"total_questions", a.total},
              {"completed_at", a.completedAt}};
}

Json Views::report(const QuestionReport& r) const {
  return Json{{"id", r.id},
              {"quiz_question_id", r.questionId},
              {"reason", r.reason},
              {"note", optionalOrNull(r.note)},
              {"status", "pending"}};
}

Json Views::order(const Order& o) const {
  Json items = Json::array();
  for (const auto& line : o.lines) {
    Json bookJson = nullptr;
    auto b = state.books.find(line.bookId);
    if (b != state.books.end()) {
      bookJson =
          Json{{"id", b->second.id},
               {"name", b->second.name},
               {"cover_image", media("covers/book-" + std::to_string(b->second.id) + ".png")},
               {"subjects_id", b->second.subjectId},
               {"status", status("active", "Active")},
               {"pdf_file", media("books/" + std::to_string(b->second.id) + ".pdf")},
               {"created_at", demo::kSeedTime},
               {"updated_at", demo::kSeedTime},
               {"description", b->second.description},
               {"price", b->second.price}};
    }
    items.push_back(Json{{"id", line.id},
                         {"order_id", o.id},
                         {"book_id", line.bookId},
                         {"quantity", line.quantity},
                         {"price", std::to_string(line.price)},
                         {"created_at", o.createdAt},
                         {"updated_at", o.updatedAt},
                         {"book", bookJson}});
  }
  return Json{{"id", o.id},
              {"member_id", o.memberId},
              {"total_price", std::to_string(o.total)},
              {"status", status(o.statusValue, o.statusLabel)},
              {"created_at", o.createdAt},
              {"updated_at", o.updatedAt},
              {"payment_id", o.paymentId},
              {"address", o.address},
              {"latlng", o.latlng},
              {"order_items", items}};
}

Json Views::notification(const Notification& n) const {
  Json data = Json::object();
  data["title"] = n.title;
  data["body"] = n.body;
  data["type"] = n.dataType;
  data["order_id"] = optionalOrNull(n.orderId);
  data["target_id"] = optionalOrNull(n.targetId);
  return Json{{"id", n.id},
              {"type", n.type},
              {"notifiable_type", "App\\Models\\Member"},
              {"notifiable_id", n.memberId},
              {"data", data},
              {"read_at", optionalOrNull(n.readAt)},
              {"created_at", n.createdAt},
              {"updated_at", n.readAt.value_or(n.createdAt)}};
}

Json Views::paymentMethod(const PaymentMethod& p) const {
  return Json{{"paymentId", p.id},
              {"name_en", p.nameEn},
              {"name_ar", p.nameAr},
              {"redirect", p.redirect ? "true" : "false"},
              {"logo", media("covers/payment-" + std::to_string(p.id) + ".png")}};
}

}  // namespace talvo::fake_backend
