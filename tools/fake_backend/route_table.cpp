/*
 * Keeps the routes in a list and finds the one for a method and path by comparing pattern and path
 * segment by segment. add fills the list and find walks it in that order, so the first match wins
 * when two patterns fit one path. methodsFor looks at the path alone, which lets a caller tell an
 * unknown path from a wrong method.
 */
#include "fake_backend/route_table.h"

#include <stdexcept>

namespace talvo::fake_backend {
namespace {

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = 1;
  if (path.empty() || path[0] != '/') return {};
  // The <= keeps a trailing empty segment: "/a/" gives "a" and "", so it does not match "/a", and
  // "/" gives one empty segment.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// "{id}" or "{id}.pdf": a parameter with an optional literal suffix.
bool matchSegment(const std::string& pattern, const std::string& segment,
                  std::map<std::string, std::string>& params) {
  if (pattern.empty() || pattern[0] != '{') return pattern == segment;
  size_t close = pattern.find('}');
  std::string name = pattern.substr(1, close - 1);
  std::string suffix = pattern.substr(close + 1);
  // A parameter needs at least one character: with "{id}.pdf", "12.pdf" gives id = "12", but
  // ".pdf" fails.
  if (segment.size() <= suffix.size()) return false;
  if (segment.compare(segment.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  params[name] = segment.substr(0, segment.size() - suffix.size());
  return true;
}

}  // namespace

bool matchPattern(const std::string& pattern, const std::string& path,
                  std::map<std::string, std::string>& params) {
  auto want = splitPath(pattern);
  auto have = splitPath(path);
  if (want.empty() || want.size() != have.size()) return false;
  // Collected apart so that params stays untouched when a later segment fails.
  std::map<std::string, std::string> found;
  for (size_t i = 0; i < want.size(); ++i) {
    if (!matchSegment(want[i], have[i], found)) return false;
  }
  params = std::move(found);
  return true;
}

void RouteTable::add(std::string method, std::string pattern, RouteOptions options,
                     RouteHandler handler) {
  for (const auto& r : routes_) {
    if (r.method == method && r.pattern == pattern)
      throw std::logic_error("route registered twice: " + method + " " + pattern);
  }
  routes_.push_back(Route{std::move(method), std::move(pattern), options, std::move(handler)});
}

std::optional<RouteTable::Match> RouteTable::find(const std::string& method,
                                                  const std::string& path) const {
  for (const auto& r : routes_) {
    if (r.method != method) continue;
    Match m;
    if (matchPattern(r.pattern, path, m.params)) {
      // Points into routes_, so a later add may move the routes and leave the match dangling.
      m.route = &r;
      return m;
    }
  }
  return std::nullopt;
}

std::vector<std::string> RouteTable::methodsFor(const std::string& path) const {
  std::vector<std::string> methods;
  for (const auto& r : routes_) {
    std::map<std::string, std::string> ignored;
    if (matchPattern(r.pattern, path, ignored)) methods.push_back(r.method);
  }
  return methods;
}

}  // namespace talvo::fake_backend
