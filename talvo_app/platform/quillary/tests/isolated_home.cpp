// Repositories made without test settings would reach the user's own data folder and secret
// store when a denial blocks an offline copy; this binary keeps both in a folder of its own.

#include <QByteArray>
#include <QDir>

#include <cstdlib>
#include <string>

#include <stdlib.h>

namespace {

const bool isolated = [] {
  const char* base = std::getenv("TALVO_TEST_TMP");
  std::string pattern = std::string(base ? base : "/tmp") + "/quillary-home-XXXXXX";
  QDir().mkpath(QString::fromStdString(pattern).section(QLatin1Char('/'), 0, -2));
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  ::setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  return true;
}();

}  // namespace
