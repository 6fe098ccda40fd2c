/*
 * Answers questions about the in-memory records by scanning or looking up the maps, and hands out
 * the session tokens that tie a request to a member. A token from issueSession leads through the
 * sessions map to a member id, which memberForToken turns back into a record. The pointers
 * returned here point into the maps, so they last only as long as the record stays in its map.
 */
#include "fake_backend/backend_state.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "fake_backend/http_types.h"

namespace talvo::fake_backend {

std::string nowIso() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char withMs[48];
  // strftime has no field for milliseconds, so they are appended here, padded to three digits: 7
  // ms gives ".007Z".
  std::snprintf(withMs, sizeof withMs, "%s.%03dZ", text, static_cast<int>(ms));
  return withMs;
}

std::string randomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
    throw std::runtime_error("no random bytes");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    // High half first, so byte 0x3f becomes "3f" and the text is twice as long as the byte count.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
  // The sizes must match first, because CRYPTO_memcmp reads a.size() bytes from both strings.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string takePlanted(std::deque<std::string>& planted, std::string fallback) {
  if (planted.empty()) return fallback;
  std::string value = std::move(planted.front());
  planted.pop_front();
  return value;
}

std::string BackendState::issueSession(int memberId) {
  // The random token is built before takePlanted runs, so a failing random source throws even when
  // a planted token is waiting.
  std::string token = takePlanted(plantedSessionTokens, randomHex(32));
  sessions[token] = memberId;
  return token;
}

void BackendState::revokeSessions(int memberId) {
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (it->second == memberId)
      it = sessions.erase(it);
    else
      ++it;
  }
}

Member* BackendState::memberForToken(const std::string& token) {
  auto it = sessions.find(token);
  if (it == sessions.end()) return nullptr;
  Member* m = member(it->second);
  // A deleted member's record stays in the map, so the flag has to be checked here to make the
  // token useless.
  return m && !m->deleted ? m : nullptr;
}

Member* BackendState::member(int id) {
  auto it = members.find(id);
  return it == members.end() ? nullptr : &it->second;
}

Member* BackendState::memberByEmail(const std::string& email) {
  for (auto& [id, m] : members) {
    if (!m.deleted && !m.email.empty() && equalsIgnoreCase(m.email, email)) return &m;
  }
  return nullptr;
}

int BackendState::nextOrderLineId() const {
  int highest = 0;
  for (const auto& [id, order] : orders)
    for (const auto& line : order.lines) highest = std::max(highest, line.id);
  // Line ids are unique across all orders, not per order; with no lines at all the first id is 1.
  return highest + 1;
}

bool BackendState::canOpen(const Member& member, const Book& book) const {
  if (book.price == 0 || member.unlockedSubjects.count(book.subjectId)) return true;
  for (const auto& [id, order] : orders) {
    // Only a delivered order of this member opens its books; any other status leaves them closed.
    if (order.memberId != member.id || order.statusValue != "delivered") continue;
    for (const auto& line : order.lines)
      if (line.bookId == book.id) return true;
  }
  return false;
}

bool BackendState::categoryUnlocked(const Member& member, const QuizCategory& category) const {
  return category.free || member.unlockedCategories.count(category.id) > 0;
}

bool BackendState::quizAccessible(const Member& member, const Quiz& quiz) const {
  auto it = quizCategories.find(quiz.categoryId);
  return it != quizCategories.end() && categoryUnlocked(member, it->second);
}

std::vector<const Question*> BackendState::questionsOf(int quizId) const {
  std::vector<const Question*> out;
  for (const auto& [id, q] : questions)
    if (q.quizId == quizId) out.push_back(&q);
  return out;
}

}  // namespace talvo::fake_backend
