#pragma once

// A device program run as a child process: its own folders under a test folder, commands
// written to its stdin, one JSON reply read back per command.

#include "utils/json.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <string>

namespace quillary_device::testing {

struct DeviceIdentity {
  QString origin;
  QString caFile;
  QString memberId;
  QString token;
  int bookId = 0;
};

class DeviceProcess {
 public:
  // Folders `root`/data and `root`/config, made when missing and kept across restarts.
  DeviceProcess(QString root, DeviceIdentity identity);
  ~DeviceProcess();

  // Starts the program and waits for its ready line; false when it does not come.
  bool start(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Sends one command and answers its reply ({"ok": false, "error": "no reply"} on timeout).
  talvo::Json send(const QString& line, std::chrono::milliseconds limit = std::chrono::seconds(90));
  // Sends a command without waiting for its reply.
  void post(const QString& line);
  // SIGKILL, then waits for the process to end.
  void kill();
  // "quit", then waits for a clean exit; false when it did not end with status 0.
  bool quit();
  bool running() const;
  const QString& root() const { return root_; }

 private:
  std::optional<talvo::Json> readLine(std::chrono::milliseconds limit);

  QString root_;
  DeviceIdentity identity_;
  std::unique_ptr<QProcess> process_;
  QByteArray buffer_;
};

}  // namespace quillary_device::testing
