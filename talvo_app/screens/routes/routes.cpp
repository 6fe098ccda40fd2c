/*
 * Turns a route name and its argument into a route that can be pushed. A request passes from
 * generateRoute to the shared table, where the name picks a row, the argument's type is checked
 * against that row, and the row's page function is wrapped in a builder for the chosen transition.
 * No page widget is made during the lookup; the route gets a builder to call with a parent.
 */
#include "screens/routes/routes.h"

#include "design_system/talvo_page_routes.h"
#include "platform/web/page/web_page.h"
#include "platform/web/web_view_model.h"
#include "screens/auth/login_screen.h"
#include "screens/edit_profile/edit_profile.h"
#include "screens/main_screen/main_screen.h"
#include "screens/map_screen/user_location.h"
#include "screens/settings/language_setting.h"
#include "screens/settings/setting_screen.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"

namespace talvo {

// Names are not checked for duplicates. Lookup runs in insertion order and stops at the first
// match, so a second row under the same name would never be reached.
void RouteTable::add(RouteRow row) { rows_.push_back(std::move(row)); }

void RouteTable::setFallback(RouteRow row) { fallback_ = std::move(row); }

bool RouteTable::hasRow(const QString& name) const {
  for (const RouteRow& row : rows_) {
    if (row.name == name) return true;
  }
  return false;
}

// The pointer refers into rows_ or fallback_, so it must not be kept across add or setFallback: a
// growing vector moves its rows.
const RouteRow* RouteTable::rowFor(const QString& name) const {
  for (const RouteRow& row : rows_) {
    if (row.name == name) return &row;
  }
  return fallback_ ? &*fallback_ : nullptr;
}

std::unique_ptr<vexa::ui::Route> RouteTable::build(const vexa::ui::RouteSettings& settings) const {
  const RouteRow* row = rowFor(settings.name);
  if (!row || !row->page) return nullptr;
  // Only a row with a valid argumentType is checked, and the types must be identical. An empty
  // QVariant has an invalid type, so it fails here as well.
  if (row->argumentType.isValid() && settings.arguments.metaType() != row->argumentType) {
    // A caller bug, not a user error: report it and push nothing rather than a broken page.
    const QString message = QStringLiteral("The route %1 needs an argument of type %2")
                                .arg(settings.name, QString::fromLatin1(row->argumentType.name()));
    reportUnhandledError(std::make_exception_ptr(TypeError(message)),
                         QStringLiteral("Routes.generateRoute"));
    return nullptr;
  }
  // The builder can run after this call returns, so it holds its own copies of the page function
  // and argument instead of pointing at the row or the settings.
  auto page = row->page;
  QVariant argument = settings.arguments;
  SlidePageRoute::Builder builder = [page, argument](QWidget* parent) {
    return page(argument, parent);
  };
  switch (row->entry) {
    case RouteEntry::fade:
      return std::make_unique<FadePageRoute>(std::move(builder), settings);
    case RouteEntry::slide:
      return std::make_unique<SlidePageRoute>(std::move(builder), settings);
    case RouteEntry::fullscreenDialog:
      return std::make_unique<SlidePageRoute>(std::move(builder), settings, true);
  }
  return nullptr;
}

namespace {

// "/main" fades in; "/webView" slides in with its request type; "/address" is a full-screen
// dialog; "/changeLanguage", "/settingsScreen", "/editProfile" slide in; the sign-in page is
// the fallback row (fade).
RouteTable makeAppTable() {
  RouteTable table;
  // The empty name is never compared, because rowFor reads only rows_. A request for "" therefore
  // lands here while hasRow("") stays false.
  table.setFallback({QString(), RouteEntry::fade, {},
                     [](const QVariant&, QWidget* parent) { return new LoginScreen(parent); }});
  table.add({QStringLiteral("/main"), RouteEntry::fade, {},
             [](const QVariant&, QWidget* parent) { return new MainScreen(parent); }});
  table.add({QStringLiteral("/webView"), RouteEntry::slide, QMetaType::fromType<WebViewModel>(),
             [](const QVariant& argument, QWidget* parent) {
               // value() would quietly give a default-constructed model for an unrelated type; the
               // type check in build runs first and prevents that.
               return new Web(argument.value<WebViewModel>(), nullptr, parent);
             }});
  table.add({QStringLiteral("/changeLanguage"), RouteEntry::slide, {},
             [](const QVariant&, QWidget* parent) { return new LanguageSetting(parent); }});
  table.add({QStringLiteral("/settingsScreen"), RouteEntry::slide, {},
             [](const QVariant&, QWidget* parent) { return new SettingScreen(parent); }});
  table.add({QStringLiteral("/editProfile"), RouteEntry::slide, {},
             [](const QVariant&, QWidget* parent) { return new EditProfile(parent); }});
  table.add({QStringLiteral("/address"), RouteEntry::fullscreenDialog, {},
             [](const QVariant&, QWidget* parent) {
               return new UserLocation(true, AddAddressType::OTHER, parent);
             }});
  return table;
}

}  // namespace

const RouteTable& Routes::table() {
  // Built once on first use and never deleted, so references to it remain valid even during static
  // destruction at exit.
  static const RouteTable* table = new RouteTable(makeAppTable());
  return *table;
}

std::unique_ptr<vexa::ui::Route> Routes::generateRoute(const vexa::ui::RouteSettings& settings) {
  return table().build(settings);
}

}  // namespace talvo
