/*
 * Draws a round profile picture and replaces it on a tap: choose a file, read it, show it, upload
 * it, then store the user the server returns. Three layers share the widget's square: the circle
 * and a decoded pick painted by the widget itself, a child avatar for other pictures, and an
 * overlay on top that takes taps and paints the badge or the busy layer. busy_, progress_, done_
 * and picked_ carry the state from the upload coroutine to the painting. The coroutine can outlive
 * the widget, so it holds a QPointer and tests it again after waiting.
 */
#include "screens/edit_profile/app_upload_image.h"

#include "design_system/file_picking/image_source_chooser.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_progress_indicator.h"
#include "design_system/talvo_tap_area.h"
#include "repository/account_repositories.h"
#include "screens/profile/profile_avatar_widget.h"
#include "state/app_bloc.h"
#include "state/message_cubit.h"
#include "state/user_cubit.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/icons.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace talvo {

namespace {

// 20 * 1024 * 1024 bytes, used both for the picker's request and for the read.
constexpr std::int64_t kMaxImageBytes = 20971520;
constexpr int kRing = 26;
constexpr int kBadge = 26;

void errorToast(const QString& text) { AppBloc::messageCubit().onShow(text, ToastKind::error); }

// Empty both when nobody is signed in and when the stored user has no id.
std::optional<qint64> signedInId() {
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  return user ? user->id : std::nullopt;
}

// The picked file's bytes, read once for the preview and the upload. The file may have grown
// since the picker checked it, so the read stops past the limit and the pick is refused.
std::optional<QByteArray> readPicked(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Asking for one byte more than the limit tells a file of the full size from a larger one:
  // 20971520 bytes pass, while 20971521 bytes read mean the file is too big.
  QByteArray bytes = file.read(kMaxImageBytes + 1);
  if (bytes.size() > kMaxImageBytes) return std::nullopt;
  return bytes;
}

}  // namespace

// The tap target over the whole circle: the busy layer with its ring, or the badge.
class AppUploadImage::Overlay final : public TalvoTapArea {
 public:
  explicit Overlay(AppUploadImage* owner) : TalvoTapArea(owner), owner_(owner) {
    setObjectName(QStringLiteral("profile-image-picker"));
    setAccessibleRole(QAccessible::Button);
    setAccessibleName(talvoUiText(QStringLiteral("profile_change_photo")));
    setTappable(true);
    spinner_ = new TalvoProgressIndicator(kRing, QColor::fromRgba(TalvoColors::brand), this);
    spinner_->hide();
  }
  void setEnabledTap(bool enabled) { setTappable(enabled); }
  TalvoProgressIndicator* spinner() const { return spinner_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    spinner_->move((width() - kRing) / 2, (height() - kRing) / 2);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const QColor surface = talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark);
    if (owner_->busy_) {
      QColor layer = surface;
      layer.setAlphaF(0.72);
      painter.setPen(Qt::NoPen);
      painter.setBrush(layer);
      painter.drawEllipse(box);
      // Without a known percentage only the translucent layer is painted here, and the child
      // spinner shows above it.
      if (const std::optional<double> fraction = owner_->ringFraction()) {
        const qreal stroke = 3;
        // The pen is centred on the path, so the rectangle is inset by half the stroke: a circle
        // 23 wide with a pen of 3 covers exactly the 26 of kRing.
        const QRectF ring(box.center().x() - kRing / 2.0 + stroke / 2,
                          box.center().y() - kRing / 2.0 + stroke / 2, kRing - stroke,
                          kRing - stroke);
        QColor track = QColor::fromRgba(TalvoColors::brand);
        track.setAlphaF(0.2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(track, stroke));
        painter.drawEllipse(ring);
        painter.setPen(QPen(QColor::fromRgba(TalvoColors::brand), stroke, Qt::SolidLine,
                            Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16
        // puts the start at the top, and the minus sign makes the arc grow clockwise: a fraction
        // of 0.25 gives a span of -1440, a quarter turn.
        painter.drawArc(ring, 90 * 16, -int(std::lround(*fraction * 360 * 16)));
      }
      return;
    }
    // The badge sits at the bottom end: the right in left-to-right text, the left otherwise.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF badge(rtl ? 0 : box.width() - kBadge, box.height() - kBadge, kBadge, kBadge);
    painter.setPen(QPen(surface, 2));
    painter.setBrush(QColor::fromRgba(TalvoColors::brand));
    // Shrinking by 1 leaves room for the outer half of the pen, which the widget's edge would
    // otherwise cut off.
    painter.drawEllipse(badge.adjusted(1, 1, -1, -1));
    if (const auto* icons = vexa::ui::IconRegistry::instance()) {
      const auto* entry = vexa::ui::findIcon(owner_->done_ ? u"check" : u"edit");
      if (entry) {
        const QImage icon =
            icons->render(*entry, 14, Qt::white, layoutDirection(), devicePixelRatioF());
        if (!icon.isNull())
          painter.drawImage(QPointF(badge.center().x() - 7, badge.center().y() - 7), icon);
      }
    }
  }

 private:
  AppUploadImage* owner_;
  TalvoProgressIndicator* spinner_;
};

AppUploadImage::AppUploadImage(std::optional<ImageModel> image, UploadImageType type, int size,
                               QWidget* parent)
    : QWidget(parent), image_(std::move(image)), type_(type), size_(size) {
  setObjectName(QStringLiteral("app-upload-image"));
  setFixedSize(size, size);
  // The overlay has to exist before rebuildFace(), which raises and updates it.
  overlay_ = new Overlay(this);
  tap_ = overlay_;
  QPointer<AppUploadImage> self(this);
  overlay_->setOnTap([self] {
    if (self) (void)self->_selectAndUploadImage();
  });
  rebuildFace();
}

AppUploadImage::~AppUploadImage() = default;

FileSelectionRequest AppUploadImage::_imageRequest() {
  return FileSelectionRequest::create(
      false,
      {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
       QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif")},
      kMaxImageBytes);
}

// Turns the percentage into a fraction, so 45 becomes 0.45, and clamps reports outside 0 to 100.
std::optional<double> AppUploadImage::ringFraction() const {
  if (!busy_ || !progress_) return std::nullopt;
  return std::clamp(*progress_ / 100.0, 0.0, 1.0);
}

// Once a file has been picked the new picture is stored but not shown, because rebuildFace() looks
// at picked_ first.
void AppUploadImage::setImage(std::optional<ImageModel> image) {
  image_ = std::move(image);
  rebuildFace();
}

void AppUploadImage::rebuildFace() {
  if (face_) {
    // deleteLater() removes the old face only when control is back in the event loop, so it is
    // hidden at once to keep it from showing beside the new one.
    face_->hide();
    face_->deleteLater();
    face_ = nullptr;
  }
  if (picked_) {
    // A picture Qt cannot decode here (HEIC, for one) leaves the person icon while it uploads.
    shows_ = pickedImage_.isNull() ? Shows::placeholder : Shows::pickedFile;
    if (shows_ == Shows::placeholder) face_ = new ProfileAvatarWidget(QString(), size_, size_, this);
  } else {
    QString address;
    // Inline data in full is taken first. Any other full address is passed over for the thumbnail,
    // and without a thumbnail the avatar gets an empty address.
    if (image_ && image_->full.startsWith(QLatin1String("data:image/"))) {
      address = image_->full;
    } else if (image_ && !image_->thumb.isEmpty()) {
      address = image_->thumb;
    }
    face_ = new ProfileAvatarWidget(address, size_, size_, this);
    switch (face_->shows()) {
      case ProfileAvatarWidget::Shows::placeholder: shows_ = Shows::placeholder; break;
      case ProfileAvatarWidget::Shows::inlineImage: shows_ = Shows::inlineImage; break;
      case ProfileAvatarWidget::Shows::network: shows_ = Shows::network; break;
    }
  }
  // A decoded pick has no child face; paintEvent() draws it.
  if (face_) {
    face_->setGeometry(rect());
    face_->setMask(QRegion(rect(), QRegion::Ellipse));
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    face_->show();
  }
  overlay_->setGeometry(rect());
  // A new child is stacked above its siblings, so the overlay is raised again; otherwise the face
  // would cover the badge and the ring.
  overlay_->raise();
  update();
  overlay_->update();
}

void AppUploadImage::resizeEvent(QResizeEvent*) {
  if (face_) {
    face_->setGeometry(rect());
    face_->setMask(QRegion(rect(), QRegion::Ellipse));
  }
  overlay_->setGeometry(rect());
}

void AppUploadImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath circle;
  circle.addEllipse(QRectF(rect()));
  painter.fillPath(circle, talvoByBrightness(this, TalvoColors::tint, TalvoColors::tintDark));
  if (shows_ != Shows::pickedFile) return;
  painter.setClipPath(circle);
  const QSizeF target = QSizeF(size());
  // The picture is scaled until it covers the square and then centred: 400 by 200 in a circle of
  // 86 becomes 172 by 86 and starts at x = -43, with the clip cutting off the sides.
  const QSizeF scaled = QSizeF(pickedImage_.size()).scaled(target, Qt::KeepAspectRatioByExpanding);
  painter.drawImage(QRectF(QPointF((target.width() - scaled.width()) / 2,
                                   (target.height() - scaled.height()) / 2),
                           scaled),
                    pickedImage_);
}

// progress_ has to be up to date before this call, since the spinner is shown only while busy with
// no percentage known.
void AppUploadImage::setBusy(bool busy) {
  busy_ = busy;
  overlay_->setEnabledTap(!busy);
  overlay_->spinner()->setVisible(busy && !progress_);
  overlay_->update();
}

// Runs one pick from the chooser to the stored user. While the widget lives, a failure, a changed
// account or an exception still leads to setBusy(false) at the end. A result that is neither a
// failure nor a success ends without a toast.
QCoro::Task<void> AppUploadImage::_selectAndUploadImage() {
  if (busy_) co_return;
  QPointer<AppUploadImage> self(this);
  // The picture belongs to the account that picked it: a sign-out or another sign-in while
  // the sheet or the upload waits ends the step without touching the stored user.
  const std::optional<qint64> account = signedInId();
  auto sameAccount = [account] { return account && signedInId() == account; };
  done_ = false;
  // Reset before setBusy(true), or the percentage of the previous upload would keep the spinner
  // hidden and show an old ring.
  progress_.reset();
  setBusy(true);
  try {
    auto choosing = showImageSourceChooser(this, _imageRequest());
    PlatformResult<PickedFiles> result = co_await std::move(choosing);
    if (!self) co_return;
    if (const auto* failure = result.asFailure()) {
      errorToast(failure->message);
    } else if (const auto* success = result.asSuccess()) {
      if (success->value.size() != 1) {
        errorToast(QStringLiteral("The image selection is invalid."));
      } else if (sameAccount()) {
        const QString path = success->value.front().path;
        std::optional<QByteArray> bytes = readPicked(path);
        // Lands in the catch below, which shows the toast and lets the busy state be cleared.
        if (!bytes) throw std::runtime_error("picked image unreadable");
        picked_ = path;
        // Decoded here because the upload below takes the bytes by move.
        pickedImage_ = decodeInlineAvatar(*bytes);
        rebuildFace();
        // A report may come after the widget is gone, so the callback holds the QPointer and not
        // this. The first report replaces the spinner with the painted ring.
        HttpProgress progress = [self](double percent) {
          if (!self) return;
          self->progress_ = percent;
          self->overlay_->spinner()->hide();
          self->overlay_->update();
        };
        auto uploading = UserRepository::uploadImage(path, std::move(*bytes), std::move(progress));
        std::optional<UserModel> user = co_await std::move(uploading);
        if (!user) {
          if (self && sameAccount()) errorToast(QStringLiteral("Could not upload the selected image."));
        } else if (sameAccount()) {
          // Reached even when the widget is gone: a finished upload is still stored as long as the
          // same account is signed in. Only the check mark needs the widget.
          auto saving = AppBloc::userCubit().onMemberReply(std::move(*user));
          const bool saved = co_await std::move(saving);
          if (self && saved && sameAccount()) self->done_ = true;
        }
      }
    }
  } catch (...) {
    if (self) errorToast(QStringLiteral("Could not update the profile image."));
  }
  if (!self) co_return;
  setBusy(false);
}

}  // namespace talvo
