#pragma once

// The pieces a road of the start-up test driver is made of. A road is a list of steps the
// driver runs one after another inside the real app: each waits until `ready` holds, lets the
// page settle, then acts. A road file registers itself with one `StartupTestRoad` line:
//
//   const StartupTestRoad kMyRoad{"my_road", myRoadSteps};  // myRoadSteps(RoadDriver&)

#include <QPointF>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace talvo::testing {

struct RoadStep {
  QString name;
  std::function<bool()> ready;
  std::function<void()> act;
  int limitMs = 30000;  // how long the step may wait for `ready`
};

// What a road may ask of the driver: the window, widgets by key, taps, typing, screenshots.
class RoadDriver {
 public:
  virtual ~RoadDriver() = default;
  virtual QWidget* window() const = 0;
  // Saves the window as "<name>_<suffix>.png" in the output folder.
  virtual void shot(const QString& name) = 0;
  // The environment's phase of a road that spans several runs ("" when not set).
  virtual QString phase() const = 0;
  // A line for "notes.txt" beside the result, for what a road wants the test to know.
  virtual void note(const QString& line) = 0;

  QWidget* visibleByKey(const QString& key) const;
  // The visible widgets named `key`, in tree order.
  std::vector<QWidget*> allVisibleByKey(const QString& key) const;
  void tapKey(const QString& key) const;
  // Types into the text field inside the widget named `key`.
  void typeInto(const QString& key, const QString& text) const;
  std::function<bool()> shown(const QString& key) const;
};

// The steps of the e-mail sign-in from the intro to the signed-in home, screenshots named
// `<prefix>_intro`, `_sign_in`, `_email`, `_home`.
std::vector<RoadStep> signInRoad(RoadDriver& driver, const QString& prefix);

// From the signed-in home: library → the first module → its subject in row `row` (0 first),
// whose page shows next. Screenshots `<prefix>_library` and `_module` when `shots`.
void toSubject(RoadDriver& driver, std::vector<RoadStep>& steps, const QString& prefix, bool shots,
               int row = 0);
// The visible card named `cardKey` whose `idProperty` is `id`, or its visible part named `key`.
QWidget* cardById(const RoadDriver& driver, const QString& cardKey, const char* idProperty, int id,
                  const QString& key = {});
// The card of book `bookId` on the shown subject page, or its visible part named `key`.
QWidget* subjectBookCard(const RoadDriver& driver, int bookId, const QString& key = {});

using RoadBuilder = std::function<std::vector<RoadStep>(RoadDriver&)>;

// Registers a road by name at load time.
struct StartupTestRoad {
  StartupTestRoad(const char* name, RoadBuilder build);
};

// The steps of a road kept in an object of its own: made on first use and left for the
// process's life, since the driver keeps steps that capture it.
template <class Road>
std::vector<RoadStep> roadSteps(RoadDriver& driver) {
  static Road* road = new Road(driver);
  return road->steps();
}

}  // namespace talvo::testing
