/*
 * Hands QCoreApplication to the test macro, so the tests run without a GUI application.
 */
#include "testing/qt_test_support.h"

#include <QCoreApplication>

TALVO_QT_TEST_APPLICATION(QCoreApplication);
