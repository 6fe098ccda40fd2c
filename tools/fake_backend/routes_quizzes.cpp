/*
 * Runs the practice side of the backend: quiz categories, questions, flash cards, bookmarks,
 * explanations, reports, unlock codes and scored attempts. Handlers find their record in the
 * shared state, check that the member has unlocked it where questions or cards are requested by
 * quiz, deck or question, and shape the reply through the views. Redeeming a code adds to the
 * member's unlocked categories. Attempts update the member's mistakes, and custom sessions can
 * later draw on those mistakes or on the bookmarks.
 */
#include <optional>
#include <set>
#include <string>

#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

using std::string;

constexpr const char* kLocked = "Unlock this course to practise it.";

// Gives null for both an unparsable and an unknown id, so callers need one check. The pointer
// refers to the entry inside the map and makes no copy.
template <typename T>
const T* findIn(const std::map<int, T>& map, const string& idText) {
  auto id = parseId(idText);
  if (!id) return nullptr;
  auto it = map.find(*id);
  return it == map.end() ? nullptr : &it->second;
}

Reply categories(const Request&, RouteContext& context) {
  const Member& m = signedIn(context);
  Json list = Json::array();
  // Locked categories are listed too; the member goes to the view and is not used as a filter.
  for (const auto& [id, c] : context.state.quizCategories)
    list.push_back(viewsOf(context).category(c, m));
  return ok("Categories retrieved.", list);
}

Reply categoryDetail(const Request& request, RouteContext& context) {
  const QuizCategory* c = findIn(context.state.quizCategories, request.pathParam("id"));
  if (!c) return notFound("Category not found.");
  return ok("Category retrieved.", viewsOf(context).categoryDetail(*c, signedIn(context)));
}

Reply quizQuestions(const Request& request, RouteContext& context) {
  const Quiz* quiz = findIn(context.state.quizzes, request.pathParam("id"));
  if (!quiz) return notFound("Quiz not found.");
  const Member& m = signedIn(context);
  // The quiz has to be found before its lock can be judged, so an unknown quiz answers 404 and a
  // locked one 403.
  if (!context.state.quizAccessible(m, *quiz)) return forbidden(kLocked);
  Json list = Json::array();
  for (const auto* q : context.state.questionsOf(quiz->id))
    list.push_back(viewsOf(context).question(*q, m));
  return ok("Questions retrieved.", list);
}

Reply deckCards(const Request& request, RouteContext& context) {
  const Deck* deck = findIn(context.state.decks, request.pathParam("id"));
  if (!deck) return notFound("Deck not found.");
  const Member& m = signedIn(context);
  // at() throws when the key is absent, so each deck in the state must name an existing category.
  const QuizCategory& c = context.state.quizCategories.at(deck->categoryId);
  if (!context.state.categoryUnlocked(m, c)) return forbidden(kLocked);
  Json list = Json::array();
  for (const auto& [id, card] : context.state.cards)
    if (card.deckId == deck->id) list.push_back(viewsOf(context).card(card));
  return ok("Cards retrieved.", list);
}

Reply bookmarks(const Request&, RouteContext& context) {
  const Member& m = signedIn(context);
  Json list = Json::array();
  for (int id : m.bookmarks) {
    // A bookmark whose question is no longer in the state is skipped and does not fail the whole
    // list.
    auto q = context.state.questions.find(id);
    if (q != context.state.questions.end()) list.push_back(viewsOf(context).question(q->second, m));
  }
  return ok("Saved questions retrieved.", list);
}

// The question of the path when the member may see it; `error` says why not.
const Question* reachableQuestion(const Request& request, RouteContext& context, Reply& error) {
  const Question* q = findIn(context.state.questions, request.pathParam("id"));
  if (!q) {
    error = notFound("Question not found.");
    return nullptr;
  }
  // Access to a question follows from its quiz. The at() call relies on each question naming a
  // quiz that exists in the state.
  if (!context.state.quizAccessible(signedIn(context), context.state.quizzes.at(q->quizId))) {
    error = forbidden(kLocked);
    return nullptr;
  }
  return q;
}

Reply toggleBookmark(const Request& request, RouteContext& context) {
  Reply error;
  const Question* q = reachableQuestion(request, context, error);
  if (!q) return error;
  Member& m = signedIn(context);
  // The new state is worked out before the set is changed, because it picks between insert and
  // erase and is also what the reply reports. Two calls in a row restore the original state.
  bool now = !m.bookmarks.count(q->id);
  if (now)
    m.bookmarks.insert(q->id);
  else
    m.bookmarks.erase(q->id);
  return ok(now ? "Question saved." : "Question removed from saved.", Json{{"bookmarked", now}});
}

// The generated explanation of a demo question, always the same for one question: some are
// a structured object, some light markdown, and one question has none at all.
std::optional<string> cannedExplanation(const Question& q) {
  // Turns a 1-based option number into its letter: 1 gives "a" and 3 gives "c".
  const auto letter = [](int number) { return string(1, char('a' + number - 1)); };
  switch (q.id) {
    // This one is a compact JSON object that flags its own question for review.
    case 102: {
      Json object{{"needs_review", true},
                  {"review_reason", "The stem is cut short, so two readings are possible."},
                  {"suggested_correct", letter(q.correct)},
                  {"summary", "A competitive antagonist can be outcompeted by more agonist."}};
      return object.dump();
    }
    case 101:
    case 301: {
      Json options = Json::array();
      // The index counts from 0 but q.correct counts from 1, hence the + 1 in both places. With
      // correct at 2, the entry at index 1 is marked right and lettered "b".
      for (size_t i = 0; i < q.options.size(); ++i) {
        const bool right = int(i) + 1 == q.correct;
        options.push_back(Json{{"letter", letter(int(i) + 1)},
                               {"correct", right},
                               {"rationale", right ? "**" + q.options[i] + "** is right: " + q.explanation
                                                   : q.options[i] + " does not fit the question."}});
      }
      Json object{{"summary", q.explanation}, {"options", options}, {"correct", letter(q.correct)}};
      // The two questions differ in shape on purpose of coverage: 101 has tips and a high_yield
      // list, while 301 has no tips and gives high_yield as a plain string.
      if (q.id == 101) {
        object["tips"] = Json::array({"Read the verb: **binds and activates** means agonist.",
                                      "Rule out the options that only bind."});
        object["high_yield"] = Json::array({"Antagonists have affinity but no efficacy."});
      } else {
        object["high_yield"] = "Multiply the weight by the dose per kilogram.";
      }
      // The text begins with two spaces and is indented, so a reader that expects an opening brace
      // as the first character would not recognise it as JSON.
      return "  " + object.dump(2);
    }
    case 203:
      return std::nullopt;
    default:
      // Plain markdown for the remaining questions. at() throws if correct does not lie between 1
      // and the number of options.
      return "The right answer is **" + q.options.at(q.correct - 1) + "**.\n\n" + q.explanation +
             "\n- Read every option before you choose.\n- **Key** words in the stem point to the answer.";
  }
}

Reply explain(const Request& request, RouteContext& context) {
  Reply error;
  const Question* q = reachableQuestion(request, context, error);
  if (!q) return error;
  // A question without the aiExplanation flag is refused here, before any text is looked up.
  if (!q->aiExplanation) return failure(422, "No explanation is available for this question.");
  std::optional<string> text = cannedExplanation(*q);
  // The nullopt case still counts as a success, but its data object is empty; clients have to test
  // for the explanation key.
  if (!text) return ok("Explanation generated.", Json::object());
  return ok("Explanation generated.", Json{{"explanation", *text}});
}

Reply report(const Request& request, RouteContext& context) {
  Reply error;
  const Question* q = reachableQuestion(request, context, error);
  if (!q) return error;
  // error is used a second time here: reachableQuestion fills it for a 404 or 403, and the body
  // parser fills it for a bad body.
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto reason = check.text("reason", 100);
  auto note = check.optionalText("note", 1000);
  if (!check.ok()) return check.reply();
  // The id is derived from the reports already stored, and the report is then filed under that
  // same id. A member may report one question repeatedly, since each report gets its own entry.
  QuestionReport r{BackendState::nextId(context.state.reports), context.memberId, q->id, *reason,
                   note};
  context.state.reports[r.id] = r;
  return ok("Thank you, the question has been reported.", viewsOf(context).report(r));
}

Reply redeem(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto code = check.text("code", 64);
  if (!check.ok()) return check.reply();
  // Taken by reference, so the decrement below changes the stored coupon and not a copy.
  for (auto& coupon : context.state.coupons) {
    // A code of another kind is treated as no match, so it ends in the same "not valid" reply as
    // an unknown code.
    if (coupon.code != *code || coupon.kind != CouponKind::quizCategory) continue;
    // A used-up code gets its own message and stops the scan, leaving the member's unlocked
    // categories unchanged.
    if (coupon.usesLeft <= 0) return invalidField("code", "This code has already been used.");
    --coupon.usesLeft;
    Member& m = signedIn(context);
    m.unlockedCategories.insert(coupon.targetId);
    const QuizCategory& c = context.state.quizCategories.at(coupon.targetId);
    return ok("Code redeemed. " + c.name + " is now unlocked.",
              Json{{"category", viewsOf(context).category(c, m)}});
  }
  return invalidField("code", "This code is not valid.");
}

// A list of integers, when the key is there; `ok` turns false on a wrong type.
std::optional<std::vector<int>> idList(BodyCheck& check, const string& field) {
  // An absent key and an explicit null both mean that no list was given, which is not an error. An
  // empty array is a valid, empty list.
  const Json* v = check.value(field);
  if (!v || v->is_null()) return std::nullopt;
  std::vector<int> ids;
  if (v->is_array()) {
    for (const auto& e : *v) {
      if (!e.is_number_integer()) break;
      ids.push_back(e.get<int>());
    }
    // The loop stops at the first element that is not an integer, which leaves ids shorter than
    // the array. For [4, "x", 6] it holds one id against three elements, so the list is refused.
    if (ids.size() == v->size()) return ids;
  }
  check.fail(field, "The " + field + " must be a list of integers.");
  return std::nullopt;
}

Reply customSession(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  BodyCheck check(*body);
  auto source = check.text("source", 20);
  // source is tested for presence first, because a missing or invalid value leaves it without
  // content to compare.
  if (source && *source != "content" && *source != "mistakes" && *source != "saved")
    check.fail("source", "The selected source is invalid.");
  auto categoryIds = idList(check, "category_ids");
  auto quizIds = idList(check, "quiz_ids");
  auto count = check.optionalInteger("count");
  // 0 asks for every question.
  if (count && (*count < 0 || *count > 200))
    check.fail("count", "The count must be between 0 and 200.");
  // An absent list is replaced by an empty one, so the loop has nothing to check and no error is
  // added.
  for (int id : categoryIds.value_or(std::vector<int>{}))
    if (!context.state.quizCategories.count(id))
      check.fail("category_ids", "The selected category ids is invalid.");
  for (int id : quizIds.value_or(std::vector<int>{}))
    if (!context.state.quizzes.count(id))
      check.fail("quiz_ids", "The selected quiz ids is invalid.");
  if (!check.ok()) return check.reply();

  const Member& m = signedIn(context);
  std::set<int> categorySet, quizSet;
  if (categoryIds) categorySet.insert(categoryIds->begin(), categoryIds->end());
  if (quizIds) quizSet.insert(quizIds->begin(), quizIds->end());
  // Empty lists do not narrow anything: sending [] for both has the same effect as leaving both
  // out.
  bool narrowed = !categorySet.empty() || !quizSet.empty();
  Json list = Json::array();
  // The map is walked in ascending id order, so a limited session gets the matching questions with
  // the lowest ids, and the same request on the same state gives the same list.
  for (const auto& [id, q] : context.state.questions) {
    const Quiz& quiz = context.state.quizzes.at(q.quizId);
    if (!context.state.quizAccessible(m, quiz)) continue;
    // The two lists add up and do not intersect. With category_ids [1] and quiz_ids [7], a
    // question passes if its quiz is in category 1 or is quiz 7.
    if (narrowed && !categorySet.count(quiz.categoryId) && !quizSet.count(quiz.id)) continue;
    if (*source == "mistakes" && !m.mistakes.count(id)) continue;
    if (*source == "saved" && !m.bookmarks.count(id)) continue;
    // The limit is tested after the filters, so skipped questions do not use it up. With a count
    // of 2 the loop ends at the third match; an absent count or 0 sets no limit.
    if (count && *count > 0 && list.size() >= static_cast<size_t>(*count)) break;
    list.push_back(viewsOf(context).question(q, m));
  }
  return ok("Custom quiz ready.", list);
}

// Works in two passes: the first checks all answers and collects them, the second scores them and
// updates the member. A refused request therefore leaves mistakes and scores as they were.
Reply submitAttempt(const Request& request, RouteContext& context) {
  const Quiz* quiz = findIn(context.state.quizzes, request.pathParam("id"));
  if (!quiz) return notFound("Quiz not found.");
  Member& m = signedIn(context);
  if (!context.state.quizAccessible(m, *quiz)) return forbidden(kLocked);
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  auto answers = body->find("answers");
  if (answers == body->end() || !answers->is_array())
    return invalidField("answers", "The answers field must be a list.");
  auto questions = context.state.questionsOf(quiz->id);
  // Maps a question id to the chosen option, numbered from 1. An entry is added once the question
  // and the option have been accepted.
  std::map<int, int> chosen;
  Json errors = Json::object();
  for (size_t i = 0; i < answers->size(); ++i) {
    const Json& a = (*answers)[i];
    // Errors are keyed by position in the list, so a bad option in the third answer is reported as
    // "answers.2.selected".
    string at = "answers." + std::to_string(i);
    if (!a.is_object() || !a.contains("question_id") || !a["question_id"].is_number_integer() ||
        !a.contains("selected") || !a["selected"].is_number_integer()) {
      errors[at] = Json::array({"Each answer needs an integer question_id and selected."});
      continue;
    }
    int qid = a["question_id"].get<int>();
    // Stays null when the id is not among this quiz's questions, even if the question exists in
    // another quiz.
    const Question* q = nullptr;
    for (const auto* candidate : questions)
      if (candidate->id == qid) q = candidate;
    int selected = a["selected"].get<int>();
    // The order of the tests matters: the option count needs a question, and emplace comes last
    // because it also stores the answer. It returns false when the question already has one, which
    // is how a repeat is noticed.
    if (!q)
      errors[at + ".question_id"] = Json::array({"The question is not part of this quiz."});
    else if (selected < 1 || selected > static_cast<int>(q->options.size()))
      errors[at + ".selected"] = Json::array({"The selected option does not exist."});
    else if (!chosen.emplace(qid, selected).second)
      errors[at + ".question_id"] = Json::array({"The question is answered twice."});
  }
  if (!errors.empty()) return invalid(errors);

  int score = 0;
  for (const auto* q : questions) {
    auto it = chosen.find(q->id);
    // An unanswered question adds nothing to the score and leaves the mistakes untouched, but
    // still counts in the total. Of 5 questions with 3 answered and 2 right, the attempt records 2
    // out of 5 and one mistake.
    if (it == chosen.end()) continue;
    if (it->second == q->correct) {
      ++score;
      // A right answer clears an earlier mistake, so the "mistakes" source of a custom session
      // shrinks as the member improves.
      m.mistakes.erase(q->id);
    } else {
      m.mistakes.insert(q->id);
    }
  }
  Attempt attempt{BackendState::nextId(context.state.attempts), m.id,    quiz->id, score,
                  static_cast<int>(questions.size()),           nowIso()};
  context.state.attempts[attempt.id] = attempt;
  m.lastScores[quiz->id] = score;
  // emplace keeps an existing entry, so best refers to the earlier record, or to this score on a
  // first attempt. With a best of 4 and a new score of 2, lastScores becomes 2 and the best stays
  // 4.
  int& best = m.bestScores.emplace(quiz->id, score).first->second;
  best = std::max(best, score);
  return ok("Attempt saved.", viewsOf(context).attempt(attempt));
}

}  // namespace

void addQuizRoutes(RouteTable& routes) {
  const string v2 = kV2;
  routes.add("GET", v2 + "/quiz/categories", kMember, categories);
  routes.add("GET", v2 + "/quiz/categories/{id}", kMember, categoryDetail);
  routes.add("GET", v2 + "/quiz/quizzes/{id}/questions", kMember, quizQuestions);
  routes.add("GET", v2 + "/quiz/decks/{id}/cards", kMember, deckCards);
  routes.add("GET", v2 + "/quiz/bookmarks", kMember, bookmarks);
  routes.add("POST", v2 + "/quiz/questions/{id}/bookmark", kMember, toggleBookmark);
  routes.add("POST", v2 + "/quiz/questions/{id}/explain", kMember, explain);
  routes.add("POST", v2 + "/quiz/questions/{id}/report", kMember, report);
  routes.add("POST", v2 + "/coupons/redeem", kMember, redeem);
  routes.add("POST", v2 + "/quiz/custom-session", kMember, customSession);
  routes.add("POST", v2 + "/quiz/quizzes/{id}/attempts", kMember, submitAttempt);
}

}  // namespace talvo::fake_backend
