#pragma once

#include <QObject>

namespace talvo {

// The process-wide "this app is too old for the server" signal, raised for every HTTP 426.
// It carries nothing and decides nothing: an event raised while nobody listens is lost.
// Listeners that must not run inside the raising client connect with Qt::QueuedConnection.
class TalvoAppUpdateSignals final : public QObject {
  Q_OBJECT

 public:
  static void notifyRequired();
  // The stream of those events; created on first use, lives for the process.
  static TalvoAppUpdateSignals* requests();

 signals:
  void required();

 private:
  TalvoAppUpdateSignals() = default;
};

}  // namespace talvo
