// The device program: one device of the sync tests per process. Arguments name its folders,
// the backend and the signed-in member; commands arrive one per line on stdin and each is
// answered with one JSON line on stdout, after a first {"event":"ready"} line.

#include "quillary_device/quillary_device.h"
#include "quillary_device/quillary_device_sync.h"

#include "utils/json.h"
#include "utils/shared_task.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <iostream>

namespace {

using quillary_device::DeviceSettings;
using quillary_device::QuillaryDevice;

// State shared by the input side and the command side. pending holds complete lines, partial the
// bytes after the last newline, and busy lets one command run at a time, so replies leave in the
// order the lines came.
struct Runner {
  QuillaryDevice* device = nullptr;
  std::deque<QString> pending;
  QByteArray partial;
  bool busy = false;
  bool inputClosed = false;
};

void writeLine(const talvo::Json& reply) {
  std::cout << talvo::writeJson(reply) << std::endl;
}

void pump(Runner& runner);

// The line is taken by value because a coroutine may outlive its caller's variables; the runner is
// a reference and has to outlast each command.
QCoro::Task<void> runOne(Runner& runner, QString line) {
  QCoro::Task<talvo::Json> running = runner.device->run(std::move(line));
  const talvo::Json reply = co_await std::move(running);
  writeLine(reply);
  runner.busy = false;
  // The next turn goes through the event loop, so this coroutine returns first and a long queue
  // does not nest pump calls.
  QTimer::singleShot(0, [&runner] { pump(runner); });
}

void pump(Runner& runner) {
  if (runner.busy) return;
  // A requested quit wins over lines still waiting. Closed input ends the program only once the
  // queue is empty and nothing runs, so piped commands are all answered unless one of them is
  // quit.
  if (runner.device->quitRequested() || (runner.pending.empty() && runner.inputClosed)) {
    QCoreApplication::quit();
    return;
  }
  if (runner.pending.empty()) return;
  runner.busy = true;
  QString line = runner.pending.front();
  runner.pending.pop_front();
  talvo::SharedTask<void> started(runOne(runner, std::move(line)));
}

void readInput(Runner& runner, QSocketNotifier& notifier) {
  char buffer[4096];
  const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
  // End of input and a read error are treated alike. The notifier is turned off because a closed
  // stdin stays readable and would keep firing.
  if (count <= 0) {
    notifier.setEnabled(false);
    runner.inputClosed = true;
  } else {
    runner.partial.append(buffer, count);
    qsizetype end;
    // "open\nstr" queues "open" and leaves "str" for the next read. Decoding whole lines keeps a
    // UTF-8 character split between two reads intact.
    while ((end = runner.partial.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(runner.partial.first(end)).trimmed();
      runner.partial.remove(0, end + 1);
      if (!line.isEmpty()) runner.pending.push_back(line);
    }
  }
  pump(runner);
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const auto settings = DeviceSettings::fromArguments(arguments);
  if (!settings) {
    std::fprintf(stderr,
                 "usage: quillary_device --data DIR --config DIR --origin URL --ca FILE "
                 "--member ID --token TEXT --book ID\n");
    return 2;
  }
  // Set before the application and the device exist, so that whatever looks up these folders later
  // finds this device's own.
  qputenv("XDG_CONFIG_HOME", settings->configDir.toLocal8Bit());
  qputenv("XDG_DATA_HOME", settings->dataDir.toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QuillaryDevice device(*settings);
  // Comes after the constructor has filled the table, because it replaces the plain open command.
  quillary_device::addSyncCommands(device);
  Runner runner;
  runner.device = &device;
  QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] { readInput(runner, notifier); });
  talvo::Json ready = talvo::Json::object();
  ready["event"] = "ready";
  writeLine(ready);
  return app.exec();
}
