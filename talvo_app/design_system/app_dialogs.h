#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace vexa::ui {
struct IconEntry;
}

namespace talvo {

class TalvoStyledButton;
class TalvoTextField;

// Builds the panel a dialog or sheet shows; the parent is the frame that holds it.
using AppDialogChild = std::function<QWidget*(QWidget* parent)>;

// The header of every dialog and sheet: icon box, title, close button.
class AppModalHeader : public QWidget {
  Q_OBJECT

 public:
  AppModalHeader(QString title, const vexa::ui::IconEntry* icon, std::optional<QColor> iconColor,
                 QWidget* parent = nullptr);
};

// The pair of actions under a dialog: side by side when there is room, else confirm above
// cancel, stretched.
class AppDialogActions : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QString cancelLabel;
    QString confirmLabel;
    std::function<void()> onCancel;
    std::function<void()> onConfirm;
    std::optional<QColor> confirmColor;
  };

  explicit AppDialogActions(Fields fields, QWidget* parent = nullptr);

  TalvoStyledButton* confirmButton() const { return confirm_; }
  TalvoStyledButton* cancelButton() const { return cancel_; }
  // Whether the actions stand in a column at `width`.
  bool stackedAt(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  TalvoStyledButton* confirm_;
  TalvoStyledButton* cancel_;
};

// The one frame of the modal layer: header, content, optional actions.
class AppDialogFrame : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QString title;
    QWidget* content = nullptr;  // taken over
    AppDialogActions* actions = nullptr;  // taken over; null: none
    const vexa::ui::IconEntry* icon = nullptr;
    std::optional<QColor> iconColor;
    bool scrollContent = false;
    std::optional<qreal> height;  // none: the content's height
    std::optional<qreal> width;   // none: 440
  };

  explicit AppDialogFrame(Fields fields, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  AppDialogActions* actions() const { return actions_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Fields fields_;
  QWidget* header_;
  QWidget* content_;
  AppDialogActions* actions_;
};

// The one-line input dialog's frame.
class AppInputDialog : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QString title;
    QString confirmLabel;
    QString cancelLabel;
    std::optional<QString> initialValue;
    QString fieldLabel;
    std::optional<QString> hintText;
    const vexa::ui::IconEntry* icon = nullptr;
    std::optional<QColor> iconColor;
  };

  explicit AppInputDialog(Fields fields, QWidget* parent = nullptr);

  TalvoTextField* field() const { return field_; }
  AppDialogFrame* frame() const { return frame_; }
  std::optional<QString> errorText() const { return errorText_; }
  void save();
  QSize sizeHint() const override;

 private:
  void rebuildField();

  Fields fields_;
  TalvoTextField* field_;
  AppDialogFrame* frame_;
  std::optional<QString> errorText_;
};

// The modal layer of the app: dialogs and sheets on the root navigator of `context`.
struct AppDialogs {
  static QCoro::Task<QVariant> showContentDialog(QWidget* context, AppDialogChild child,
                                                 const vexa::ui::IconEntry* icon, QString title,
                                                 qreal heightFactor = 0.75);
  static QCoro::Task<QVariant> showSheet(QWidget* context, AppDialogChild child,
                                         const vexa::ui::IconEntry* icon, QString title);
  // true: confirmed; false: cancelled with the button; none: closed otherwise.
  static QCoro::Task<std::optional<bool>> showConfirm(QWidget* context, QString cancelLabel,
                                                      QString confirmLabel,
                                                      const vexa::ui::IconEntry* icon,
                                                      QString message, QString title,
                                                      bool isDangerous = false);
  static QCoro::Task<std::optional<bool>> showDelete(QWidget* context, QString cancelLabel,
                                                     QString confirmLabel, QString message,
                                                     QString title);
  // The trimmed text, or none.
  static QCoro::Task<std::optional<QString>> showInput(
      QWidget* context, QString cancelLabel, QString confirmLabel, const vexa::ui::IconEntry* icon,
      std::optional<QColor> iconColor, QString fieldLabel, QString title,
      std::optional<QString> hintText = std::nullopt,
      std::optional<QString> initialValue = std::nullopt);

  // Puts any frame into the modal dialog layer.
  static QCoro::Task<QVariant> _dialog(QWidget* context, AppDialogChild builder);
  static QString _text(const QString& key);
};

}  // namespace talvo
