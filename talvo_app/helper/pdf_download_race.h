#pragma once

#include <QObject>

namespace talvo {

// Turns the first of several signals (a socket's success or any of its failures) into one
// `done` per `arm()`, so a single await covers them all and no second delivery is left queued
// for an await that has already ended.
class PdfSignalRace : public QObject {
  Q_OBJECT
 public:
  void arm() { armed_ = true; }
  void fire() {
    if (armed_) {
      armed_ = false;
      emit done();
    }
  }

 signals:
  void done();

 private:
  bool armed_ = false;
};

}  // namespace talvo
