#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace talvo {

// Largest Base64 text of an inline avatar that is decoded at all (the address comes from the
// server).
inline constexpr qsizetype kMaxInlineAvatarBase64 = 16 * 1024 * 1024;

// The picture bytes of an inline "data:image/...;base64,..." address, when it is one whose
// Base64 text is well formed and within the cap; none otherwise.
std::optional<QByteArray> inlineAvatarBytes(const QString& avatar);
// The decoded picture of those bytes, or a null image when they cannot be drawn or would
// decode past the pixel budget.
QImage decodeInlineAvatar(const QByteArray& bytes);

// A user photo from an address or an inline data address, covering its box; the placeholder
// (a person on the tinted surface) when there is none or it cannot be drawn.
class ProfileAvatarWidget final : public QWidget {
  Q_OBJECT

 public:
  enum class Shows { placeholder, inlineImage, network };

  ProfileAvatarWidget(QString avatar, qreal width, qreal height, QWidget* parent = nullptr);

  Shows shows() const { return shows_; }
  const QString& avatar() const { return avatar_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showPlaceholder();

  QString avatar_;
  QSizeF box_;
  Shows shows_ = Shows::placeholder;
  QImage image_;
};

}  // namespace talvo
