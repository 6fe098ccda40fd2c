/*
 * Checks that an update notice reaches only the listeners connected when it is raised, once per
 * raise and without merging repeats. One QObject is connected twice to the shared signal source,
 * directly and through the event queue, so the two counters show when each kind of delivery
 * happens.
 */
#include "services/app_update_signals.h"

#include "testing/qt_test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TALVO_QT_TEST_APPLICATION(QCoreApplication);

namespace talvo {
namespace {

TEST(TalvoAppUpdateSignalsTest, EachRequirementIsOneEventForThoseListeningThen) {
  // Raised before anyone listens: lost, never replayed.
  TalvoAppUpdateSignals::notifyRequired();

  int direct = 0;
  int queued = 0;
  QObject listener;
  QObject::connect(TalvoAppUpdateSignals::requests(), &TalvoAppUpdateSignals::required, &listener,
                   [&direct] { ++direct; });
  QObject::connect(
      TalvoAppUpdateSignals::requests(), &TalvoAppUpdateSignals::required, &listener,
      [&queued] { ++queued; }, Qt::QueuedConnection);
  // Draining the queue here would bring out any replay of the earlier notice, so both zeros show
  // it was lost.
  testing::processPendingEvents();
  EXPECT_EQ(direct, 0);
  EXPECT_EQ(queued, 0);

  TalvoAppUpdateSignals::notifyRequired();
  TalvoAppUpdateSignals::notifyRequired();
  TalvoAppUpdateSignals::notifyRequired();
  EXPECT_EQ(direct, 3);
  EXPECT_EQ(queued, 0);  // queued listeners hear it after the raising call returned
  testing::processPendingEvents();
  EXPECT_EQ(queued, 3);
  EXPECT_EQ(TalvoAppUpdateSignals::requests(), TalvoAppUpdateSignals::requests());
}

}  // namespace
}  // namespace talvo
