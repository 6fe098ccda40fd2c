/*
 * Turns the system's network state into lists of connectivity kinds and slides a coloured strip in
 * above a child widget when a list reports no network. A source emits changed; the indicator drops
 * repeats, reduces the list to offline or not, recolours the strip and starts an animation whose
 * steps run relayout, which places strip and child together. The indicator does not ask its source
 * for a current reading, so it counts as online until the first event arrives.
 */
#include "widgets/connectivity_indicator.h"

#include "design_system/talvo_material_colors.h"
#include "design_system/talvo_motion.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_typography.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/ui_timers.h"

#include <QHBoxLayout>
#include <QNetworkInformation>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace talvo {
namespace {

const QString kOffline = QStringLiteral("لا يوجد اتصال بالإنترنت");
const QString kRestored = QStringLiteral("تم استعادة الاتصال");

TalvoTextStyle bannerStyle() {
  TalvoTextStyle style;
  style.family = QString::fromLatin1(kTalvoFontFamily);
  style.size = 13;
  style.weight = 500;
  style.color = Qt::white;
  return style;
}

class Banner : public QWidget {
 public:
  explicit Banner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("talvo-connectivity-banner"));
    // Right to left puts the icon, which is added first, on the right of the text.
    setLayoutDirection(Qt::RightToLeft);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);
    row->addStretch(1);
    icon_ = new vexa::ui::IconView(u"wifiOff", 16, Qt::white, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    text_ = new TalvoText(kOffline, bannerStyle(), this);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    color_ = QColor::fromRgba(TalvoColors::offlineRed);
  }
  void setOffline(bool offline) {
    color_ = QColor::fromRgba(offline ? TalvoColors::offlineRed : TalvoColors::onlineGreen);
    text_->setText(offline ? kOffline : kRestored);
    // Deleting the icon also takes its item out of the layout, leaving stretch, text, stretch.
    // Index 1 then puts the new icon back between the leading stretch and the text.
    delete icon_;
    icon_ = new vexa::ui::IconView(offline ? u"wifiOff" : u"wifi", 16, Qt::white, this);
    static_cast<QHBoxLayout*>(layout())->insertWidget(1, icon_, 0, Qt::AlignVCenter);
    update();
  }
  QColor color() const { return color_; }
  QString text() const { return text_->text(); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

 private:
  vexa::ui::IconView* icon_;
  TalvoText* text_;
  QColor color_;
};

// A null info gives an empty list, which holds no none and so does not count as offline. The
// medium is read only where the back end supports it, because the back end is chosen for
// reachability alone.
ConnectivityEvent readingOf(const QNetworkInformation* info) {
  if (!info) return {};
  const QNetworkInformation::TransportMedium medium =
      info->supports(QNetworkInformation::Feature::TransportMedium)
          ? info->transportMedium()
          : QNetworkInformation::TransportMedium::Unknown;
  return connectivityEventOf(info->reachability(), medium);
}

}  // namespace

ConnectivityEvent connectivityEventOf(QNetworkInformation::Reachability reachability,
                                      QNetworkInformation::TransportMedium medium) {
  using Medium = QNetworkInformation::TransportMedium;
  // Disconnected wins over the medium: Wi-Fi without a connection gives none. Any other
  // reachability, Unknown included, is named by its medium.
  if (reachability == QNetworkInformation::Reachability::Disconnected)
    return {ConnectivityResult::none};
  switch (medium) {
    case Medium::WiFi:
      return {ConnectivityResult::wifi};
    case Medium::Ethernet:
      return {ConnectivityResult::ethernet};
    case Medium::Cellular:
      return {ConnectivityResult::mobile};
    default:
      return {ConnectivityResult::other};
  }
}

ConnectivitySource::ConnectivitySource(QObject* parent) : QObject(parent) {
  // Connected before any outside slot, so last_ is already new when a directly connected listener
  // calls checkConnectivity.
  connect(this, &ConnectivitySource::changed, this,
          [this](const ConnectivityEvent& results) { last_ = results; });
}

// A copy: QCoro's return_value moves what it is given, members included.
QCoro::Task<ConnectivityEvent> ConnectivitySource::checkConnectivity() {
  co_return ConnectivityEvent(last_);
}

SystemConnectivitySource::SystemConnectivitySource(QObject* parent) : ConnectivitySource(parent) {
  hasBackend_ = QNetworkInformation::loadBackendByFeatures(
      QNetworkInformation::Feature::Reachability);
  QNetworkInformation* info = hasBackend_ ? QNetworkInformation::instance() : nullptr;
  // A back end that loads but yields no instance counts as no back end, and nothing is connected.
  if (!info) {
    hasBackend_ = false;
    return;
  }
  const auto report = [this, info] { emit changed(readingOf(info)); };
  connect(info, &QNetworkInformation::reachabilityChanged, this, report);
  connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

QCoro::Task<ConnectivityEvent> SystemConnectivitySource::checkConnectivity() {
  co_return readingOf(hasBackend_ ? QNetworkInformation::instance() : nullptr);
}

ConnectivityIndicator::ConnectivityIndicator(QWidget* child, ConnectivitySource* source,
                                             QWidget* parent)
    : QWidget(parent), child_(child) {
  child_->setParent(this);
  banner_ = new Banner(this);
  controller_ = new MotionController(motionTimersOf(this), this);
  connect(controller_, &MotionController::changed, this, [this] { relayout(); });
  if (source) {
    connect(source, &ConnectivitySource::changed, this,
            [this](const ConnectivityEvent& results) { onEvent(results); });
  }
  relayout();
}

ConnectivityIndicator::~ConnectivityIndicator() = default;

qreal ConnectivityIndicator::bannerProgress() const { return controller_->raw(); }
// The cast holds because the constructor is the only place that sets banner_, and Banner is known
// only in this file.
QColor ConnectivityIndicator::bannerColor() const { return static_cast<Banner*>(banner_)->color(); }
QString ConnectivityIndicator::bannerText() const { return static_cast<Banner*>(banner_)->text(); }

void ConnectivityIndicator::onEvent(const ConnectivityEvent& results) {
  // hasLast_ lets the first event through even when it equals the empty initial last_.
  if (hasLast_ && results == last_) return;
  last_ = results;
  hasLast_ = true;
  const bool offline =
      std::find(results.begin(), results.end(), ConnectivityResult::none) != results.end();
  // A change from Wi-Fi to Ethernet, or a first event that is online, ends here, so the green
  // strip appears only after an offline spell.
  if (offline == offline_) return;
  offline_ = offline;
  static_cast<Banner*>(banner_)->setOffline(offline);
  if (offline) {
    slideOut_.reset();
    controller_->animateTo(1.0, std::chrono::milliseconds(300));
    return;
  }
  QPointer<ConnectivityIndicator> self(this);
  // The green strip stays for 2 seconds before it leaves. Going offline meanwhile drops this
  // timer, and the callback checks offline_ again before hiding anything.
  slideOut_ = motionTimersOf(this).singleShot(std::chrono::seconds(2), [self] {
    if (!self || self->offline_) return;
    self->controller_->animateTo(0.0, std::chrono::milliseconds(300));
  });
}

void ConnectivityIndicator::resizeEvent(QResizeEvent*) { relayout(); }

void ConnectivityIndicator::relayout() {
  const int bannerHeight =
      banner_->hasHeightForWidth() ? banner_->heightForWidth(width()) : banner_->sizeHint().height();
  const qreal t = controller_->raw();
  // offline_ keeps the strip visible at t = 0, when its way in has only begun; once back online it
  // hides when t returns to 0.
  const bool hidden = !offline_ && t <= 0.0;
  banner_->setVisible(!hidden);
  // The strip keeps its place in the column while it slides from one strip height above it.
  const int top = hidden ? 0 : bannerHeight;
  // With a height of 30 and t = 0.5 the strip sits at y = -15, while the child starts at 30
  // throughout the slide and regains the full height once the strip is hidden.
  banner_->setGeometry(0, -int(std::lround((1.0 - t) * bannerHeight)), width(), bannerHeight);
  child_->setGeometry(0, top, width(), height() - top);
}

}  // namespace talvo
