/*
 * Answers the home screen and a subject's book list for a signed-in member. Both handlers settle
 * the ids first and build JSON afterwards, passing the member to the module and book views. Home
 * gathers its validation errors in one object, so a single reply can name both bad parameters.
 */
#include <string>

#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

// Writes a failure into errors under the parameter's own name and returns nullopt, which lets the
// caller go on and check the next parameter before replying.
std::optional<int> queryId(const Request& request, const char* name, Json& errors) {
  auto text = request.queryParam(name);
  if (!text || text->empty()) {
    errors[name] = Json::array({std::string("The ") + name + " field is required."});
    return std::nullopt;
  }
  auto id = parseId(*text);
  if (!id) errors[name] = Json::array({std::string("The ") + name + " must be an integer."});
  return id;
}

Reply home(const Request& request, RouteContext& context) {
  Json errors = Json::object();
  auto facility = queryId(request, "facility_id", errors);
  auto year = queryId(request, "academic_year", errors);
  if (facility && !context.state.facilities.count(*facility))
    errors["facility_id"] = Json::array({"The selected facility id is invalid."});
  if (year) {
    auto it = context.state.academicYears.find(*year);
    // An existing year is still refused when it belongs to another facility. Without a usable
    // facility_id, this checks the year's existence alone.
    if (it == context.state.academicYears.end() || (facility && it->second.facilityId != *facility))
      errors["academic_year"] = Json::array({"The selected academic year is invalid."});
  }
  // Beyond this point both ids are known to hold values, which the unguarded dereferences below
  // rely on.
  if (!errors.empty()) return invalid(errors);
  const Member& m = signedIn(context);
  Views views = viewsOf(context);
  Json banners = Json::array();
  for (const auto& b : context.state.banners) banners.push_back(views.banner(b));
  Json modules = Json::array();
  for (const auto& [id, mod] : context.state.modules)
    if (mod.facilityId == *facility && mod.academicYearId == *year)
      modules.push_back(views.module(mod, m));
  return ok("Home data retrieved.", Json{{"banner", banners}, {"modules", modules}});
}

Reply subjectBooks(const Request& request, RouteContext& context) {
  auto id = parseId(request.pathParam("id"));
  // A malformed id gets the same 404 as an unknown one.
  if (!id || !context.state.subjects.count(*id)) return notFound("Subject not found.");
  const Member& m = signedIn(context);
  Json books = Json::array();
  for (const auto& [bid, b] : context.state.books)
    if (b.subjectId == *id) books.push_back(viewsOf(context).book(b, m));
  return ok("Books retrieved.", Json{{"books", books}});
}

}  // namespace

void addCatalogueRoutes(RouteTable& routes) {
  const std::string v2 = kV2;
  routes.add("GET", v2 + "/home", kMember, home);
  routes.add("GET", v2 + "/subjects/{id}/books", kMember, subjectBooks);
}

}  // namespace talvo::fake_backend
