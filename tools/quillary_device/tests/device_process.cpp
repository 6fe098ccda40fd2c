/*
 * Runs the device program as a child process and talks to it in lines: a command goes to its stdin
 * and a JSON line comes back on stdout. Calls to send, post, kill and quit need an earlier start,
 * which creates the process. Replies carry no id here and are matched by order alone, so one left
 * unread after post goes to the next send.
 */
#include "device_process.h"

#include "testing/qt_test_support.h"

#include <QDir>

#include <utility>

namespace quillary_device::testing {

DeviceProcess::DeviceProcess(QString root, DeviceIdentity identity)
    : root_(std::move(root)), identity_(std::move(identity)) {
  QDir().mkpath(root_ + QStringLiteral("/data"));
  QDir().mkpath(root_ + QStringLiteral("/config"));
}

DeviceProcess::~DeviceProcess() {
  if (running()) kill();
}

bool DeviceProcess::running() const { return process_ && process_->state() != QProcess::NotRunning; }

bool DeviceProcess::start(std::chrono::milliseconds limit) {
  process_ = std::make_unique<QProcess>();
  // Output left over from a killed run must not be taken for the new run's ready line.
  buffer_.clear();
  // Stderr goes to the test's own output, so stdout holds only what readLine parses.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_->start(QStringLiteral(QUILLARY_DEVICE_PROGRAM),
                  {QStringLiteral("--data"), root_ + QStringLiteral("/data"), QStringLiteral("--config"),
                   root_ + QStringLiteral("/config"), QStringLiteral("--origin"), identity_.origin,
                   QStringLiteral("--ca"), identity_.caFile, QStringLiteral("--member"), identity_.memberId,
                   QStringLiteral("--token"), identity_.token, QStringLiteral("--book"),
                   QString::number(identity_.bookId)});
  if (!process_->waitForStarted(30000)) return false;
  const auto ready = readLine(limit);
  return ready && ready->value("event", std::string()) == "ready";
}

std::optional<talvo::Json> DeviceProcess::readLine(std::chrono::milliseconds limit) {
  bool found = false;
  talvo::testing::pumpUntil(
      [&] {
        buffer_.append(process_->readAllStandardOutput());
        found = buffer_.contains('\n');
        return found || process_->state() == QProcess::NotRunning;
      },
      limit);
  // Picks up output that arrived after the last poll, such as a final line before exit.
  buffer_.append(process_->readAllStandardOutput());
  const qsizetype end = buffer_.indexOf('\n');
  // An unfinished line stays in the buffer for the next call.
  if (end < 0) return std::nullopt;
  const QByteArray line = buffer_.first(end);
  buffer_.remove(0, end + 1);
  return talvo::parseJson(line);
}

void DeviceProcess::post(const QString& line) {
  process_->write((line + QLatin1Char('\n')).toUtf8());
  process_->waitForBytesWritten(5000);
}

talvo::Json DeviceProcess::send(const QString& line, std::chrono::milliseconds limit) {
  post(line);
  if (auto reply = readLine(limit)) return *reply;
  return talvo::Json{{"ok", false}, {"error", "no reply"}};
}

void DeviceProcess::kill() {
  process_->kill();
  process_->waitForFinished(30000);
}

bool DeviceProcess::quit() {
  post(QStringLiteral("quit"));
  readLine(std::chrono::seconds(30));
  process_->closeWriteChannel();
  if (!process_->waitForFinished(30000)) return false;
  // The exit code means something only after a normal exit, so that is checked first.
  return process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
}

}  // namespace quillary_device::testing
