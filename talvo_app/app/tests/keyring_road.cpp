// A student signed in on a desktop whose keyring keeps the session ("signin"), then a start
// with that keyring locked ("locked"): the sign-in page says the keyring is locked, in the
// student's language, and once the keyring answers the home shows without signing in again.
// Screenshots "keyring_<step>_<lang>.png"; notes "signed_in", "keyring_notice",
// "keyring_notice_text" and "keyring_back".

#include "app/tests/startup_test_road.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_text.h"

#include <QWidget>

namespace talvo::testing {
namespace {

constexpr int kKeyringAnswerLimitMs = 90000;

class KeyringRoad {
 public:
  explicit KeyringRoad(RoadDriver& d) : d_(d) {}

  std::vector<RoadStep> steps() {
    if (d_.phase() == QLatin1String("locked")) return lockedSteps();
    std::vector<RoadStep> steps = signInRoad(d_, QStringLiteral("keyring"));
    steps.push_back({QStringLiteral("signed in"), d_.shown(QStringLiteral("MainScreen")),
                     [this] { d_.note(QStringLiteral("signed_in=1")); }});
    return steps;
  }

 private:
  std::vector<RoadStep> lockedSteps() {
    std::vector<RoadStep> steps;
    steps.push_back(
        {QStringLiteral("sign-in page saying the keyring is locked"),
         [this] {
           return d_.visibleByKey(QStringLiteral("login-screen")) &&
                  d_.visibleByKey(QStringLiteral("login-keyring-locked"));
         },
         [this] {
           d_.shot(QStringLiteral("keyring_locked"));
           const QString title = talvoUiText(QStringLiteral("login_keyring_locked_title"));
           bool said = false;
           QWidget* notice = d_.visibleByKey(QStringLiteral("login-keyring-locked"));
           for (const TalvoText* text : notice->findChildren<TalvoText*>())
             if (text->text() == title && title != QLatin1String("login_keyring_locked_title"))
               said = true;
           d_.note(QStringLiteral("keyring_notice_text=%1").arg(said ? 1 : 0));
           d_.note(QStringLiteral("keyring_notice=1"));
         },
         60000});
    // The test unlocks the keyring now; the session comes back by itself.
    steps.push_back({QStringLiteral("home once the keyring answers"),
                     d_.shown(QStringLiteral("MainScreen")),
                     [this] {
                       d_.shot(QStringLiteral("keyring_back"));
                       d_.note(QStringLiteral("keyring_back=1"));
                     },
                     kKeyringAnswerLimitMs});
    return steps;
  }

  RoadDriver& d_;
};

}  // namespace

const StartupTestRoad kKeyring{"keyring", roadSteps<KeyringRoad>};

}  // namespace talvo::testing
