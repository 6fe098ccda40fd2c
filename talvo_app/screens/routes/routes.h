#pragma once

#include "vexa/ui/route.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace talvo {

// How a named route enters: the design system's fade or slide, or the slide of a full-screen
// dialog.
enum class RouteEntry { fade, slide, fullscreenDialog };

// One row of the root navigator's table: a name, its transition, the argument type its page
// needs (none: any argument) and the page built from the argument.
struct RouteRow {
  QString name;
  RouteEntry entry = RouteEntry::slide;
  QMetaType argumentType;  // invalid: the page takes whatever argument comes
  std::function<QWidget*(const QVariant& argument, QWidget* parent)> page;
};

// Named routes compared exactly; a name without a row takes the fallback row. A row whose
// argument is not of its type builds no route: the type error goes to error reporting and the
// push answers null with nothing pushed.
class RouteTable {
 public:
  void add(RouteRow row);
  // The row of every other name.
  void setFallback(RouteRow row);

  // Whether `name` has a row of its own (not the fallback's).
  bool hasRow(const QString& name) const;

  // The route for the settings (created with them), or null.
  std::unique_ptr<vexa::ui::Route> build(const vexa::ui::RouteSettings& settings) const;

 private:
  const RouteRow* rowFor(const QString& name) const;

  std::vector<RouteRow> rows_;
  std::optional<RouteRow> fallback_;
};

// The root navigator's named routes; the root view makes generateRoute its route factory.
class Routes {
 public:
  static std::unique_ptr<vexa::ui::Route> generateRoute(const vexa::ui::RouteSettings& settings);
  static const RouteTable& table();
};

}  // namespace talvo
