// Pages left while they load, over and over: "About us" and "Terms & conditions" from the
// profile (phase "page"), or the map from the checkout's "Choose location" (phase "map"), each
// opened and left by its back button 0.1–0.9 s after it shows, while the demo backend holds
// back what the page waits for. Then, once every view left behind is gone, the program must
// still answer a tap. Notes: "left=<cycles>", and "loop_failure=<why>" when a cycle stalled.

#include "app/tests/harness_shell.h"
#include "app/tests/startup_test_road.h"

#include "vexa/ui/testing/ui_test_support.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <random>

namespace talvo::testing {
namespace {

constexpr int kCycles = 30;
constexpr int kTickMs = 20;
constexpr int kRestMs = 250;         // on the opener's page before the next tap
constexpr int kShowLimitMs = 15000;  // for a page to show, or to go, after a tap
constexpr int kBackRetryMs = 600;    // a back tap lost in the page's entrance is repeated
// Longer than any left-behind view may wait hidden for its window to paint.
constexpr int kLingerMs = 3500;

// Opens a page and leaves it, `kCycles` times, on a timer of its own: the driver's steps
// settle for most of a second before they act, longer than a page may be left loading.
class LeaveLoop {
 public:
  LeaveLoop(RoadDriver& d, std::vector<QString> openers, QString page)
      : d_(d), openers_(std::move(openers)), page_(std::move(page)), random_(20261217) {
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }

  void start() {
    state_ = State::resting;
    clock_.start();
    timer_.start();
  }

  bool finished() const { return state_ == State::done || state_ == State::failed; }
  int left() const { return left_; }
  QString failure() const { return failure_; }

 private:
  enum class State { idle, resting, opening, shown, leaving, done, failed };

  QWidget* page() const { return d_.visibleByKey(page_); }
  QString opener() const { return openers_[size_t(left_) % openers_.size()]; }

  void fail(const QString& why) {
    failure_ = why + QStringLiteral(" (cycle ") + QString::number(left_ + 1) + u')';
    state_ = State::failed;
    timer_.stop();
  }

  void tapBack() {
    QWidget* shown = page();
    if (!shown) return;
    for (QWidget* back : shown->findChildren<QWidget*>(QStringLiteral("talvo-page-back"))) {
      if (back->isVisible()) {
        vexa::ui::testing::tap(back);
        return;
      }
    }
  }

  void tick() {
    switch (state_) {
      case State::resting:
        if (page() || !d_.visibleByKey(opener())) {
          clock_.restart();
          return;
        }
        if (clock_.elapsed() < kRestMs) return;
        d_.tapKey(opener());
        state_ = State::opening;
        clock_.restart();
        return;
      case State::opening:
        if (page()) {
          state_ = State::shown;
          stay_ = std::uniform_int_distribution<int>(100, 900)(random_);
          clock_.restart();
        } else if (clock_.elapsed() > kShowLimitMs) {
          fail(QStringLiteral("the page did not show after ") + opener());
        }
        return;
      case State::shown:
        if (clock_.elapsed() < stay_) return;
        tapBack();
        state_ = State::leaving;
        clock_.restart();
        lastBack_.start();
        return;
      case State::leaving:
        if (!page()) {
          ++left_;
          state_ = left_ == kCycles ? State::done : State::resting;
          if (state_ == State::done) timer_.stop();
          clock_.restart();
        } else if (clock_.elapsed() > kShowLimitMs) {
          fail(QStringLiteral("the page stayed after its back button"));
        } else if (lastBack_.elapsed() > kBackRetryMs) {
          tapBack();
          lastBack_.restart();
        }
        return;
      case State::idle:
      case State::done:
      case State::failed:
        return;
    }
  }

  RoadDriver& d_;
  std::vector<QString> openers_;
  QString page_;
  std::mt19937 random_;  // a fixed seed: a failing schedule runs again the same way
  QTimer timer_;
  QElapsedTimer clock_;
  QElapsedTimer lastBack_;
  State state_ = State::idle;
  int stay_ = 0;
  int left_ = 0;
  QString failure_;
};

class WebLeave {
 public:
  explicit WebLeave(RoadDriver& d) : d_(d) {}

  std::vector<RoadStep> steps() {
    const bool map = d_.phase() == QStringLiteral("map");
    std::vector<RoadStep> steps = signInRoad(d_, QStringLiteral("web_leave"));
    if (map) {
      steps.push_back({QStringLiteral("cart"), d_.shown(QStringLiteral("app-bar-cart")), [this] {
                         prepareCart();
                         d_.tapKey(QStringLiteral("app-bar-cart"));
                       }});
      steps.push_back({QStringLiteral("checkout"), d_.shown(QStringLiteral("cart-continue")),
                       [this] { d_.tapKey(QStringLiteral("cart-continue")); }});
      loop_ = std::make_unique<LeaveLoop>(
          d_, std::vector<QString>{QStringLiteral("checkout-choose-location")},
          QStringLiteral("UserLocation"));
    } else {
      steps.push_back({QStringLiteral("profile tab"), d_.shown(QStringLiteral("app-bar-profile")),
                       [this] { d_.tapKey(QStringLiteral("app-bar-profile")); }});
      loop_ = std::make_unique<LeaveLoop>(
          d_,
          std::vector<QString>{QStringLiteral("profile-row-About us"),
                               QStringLiteral("profile-row-Terms & conditions")},
          QStringLiteral("web-page"));
    }
    const QString opener =
        map ? QStringLiteral("checkout-choose-location") : QStringLiteral("profile-row-About us");
    steps.push_back({QStringLiteral("opener"), d_.shown(opener), [this] { loop_->start(); }});
    steps.push_back({QStringLiteral("leave loop"), [this] { return loop_->finished(); },
                     [this] {
                       d_.note(QStringLiteral("left=") + QString::number(loop_->left()));
                       if (!loop_->failure().isEmpty()) {
                         d_.note(QStringLiteral("loop_failure=") + loop_->failure());
                       }
                       lingering_.start();
                     },
                     300000});
    // The program answers: the profile's edit page, or the map picker once more.
    const QString next = map ? opener : QStringLiteral("profile-edit");
    const QString answer =
        map ? QStringLiteral("UserLocation") : QStringLiteral("edit-profile-year");
    steps.push_back(
        {QStringLiteral("views gone"),
         [this, next] { return lingering_.elapsed() > kLingerMs && d_.visibleByKey(next); },
         [this, next] {
           d_.shot(QStringLiteral("web_leave_after"));
           d_.tapKey(next);
         }});
    steps.push_back({QStringLiteral("answers"), d_.shown(answer),
                     [this] { d_.shot(QStringLiteral("web_leave_answered")); }});
    return steps;
  }

 private:
  RoadDriver& d_;
  std::unique_ptr<LeaveLoop> loop_;
  QElapsedTimer lingering_;
};

const StartupTestRoad kWebLeave{"web_leave", roadSteps<WebLeave>};

}  // namespace
}  // namespace talvo::testing
