#pragma once

#include <QCoro/QCoroTask>
#include <QNetworkInformation>
#include <QObject>
#include <QWidget>

#include <memory>
#include <vector>

namespace vexa::ui {
class UiTimer;
}

namespace talvo {

class MotionController;

enum class ConnectivityResult { none, wifi, ethernet, mobile, vpn, other };
using ConnectivityEvent = std::vector<ConnectivityResult>;

// The kinds of one reading of the system: none when disconnected, else the transport medium
// (Wi-Fi, Ethernet, mobile; other when unknown or another medium).
ConnectivityEvent connectivityEventOf(QNetworkInformation::Reachability reachability,
                                      QNetworkInformation::TransportMedium medium);

// A stream of connectivity changes; a list holding none means no network.
class ConnectivitySource : public QObject {
  Q_OBJECT

 public:
  explicit ConnectivitySource(QObject* parent = nullptr);

  // The kinds now; here the last event reported (empty before the first).
  virtual QCoro::Task<ConnectivityEvent> checkConnectivity();

 private:
  ConnectivityEvent last_;

 signals:
  void changed(const talvo::ConnectivityEvent& results);
};

// The system's reachability through QNetworkInformation (networkmanager or glib back end).
// Without a back end it never reports anything.
class SystemConnectivitySource : public ConnectivitySource {
  Q_OBJECT

 public:
  explicit SystemConnectivitySource(QObject* parent = nullptr);
  bool hasBackend() const { return hasBackend_; }
  QCoro::Task<ConnectivityEvent> checkConnectivity() override;

 private:
  bool hasBackend_ = false;
};

// Slides a red banner above `child` while the device is offline, a green one for 2 seconds
// when it comes back. The banner's texts are Arabic only.
class ConnectivityIndicator : public QWidget {
  Q_OBJECT

 public:
  ConnectivityIndicator(QWidget* child, ConnectivitySource* source, QWidget* parent = nullptr);
  ~ConnectivityIndicator() override;

  bool offline() const { return offline_; }
  // 0: hidden above its place, 1: shown.
  qreal bannerProgress() const;
  QWidget* banner() const { return banner_; }
  QColor bannerColor() const;
  QString bannerText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onEvent(const ConnectivityEvent& results);
  void relayout();

  QWidget* child_;
  QWidget* banner_;
  MotionController* controller_;
  std::unique_ptr<vexa::ui::UiTimer> slideOut_;
  ConnectivityEvent last_;
  bool hasLast_ = false;
  bool offline_ = false;
};

}  // namespace talvo
