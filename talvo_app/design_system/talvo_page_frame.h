#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace talvo {

class TalvoIconButton;
class TalvoText;

// A secondary page: a header band (back button, title and subtitle, an optional trailing
// action), the body under it across the full width, and an optional bottom bar band.
class TalvoPageFrame : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    QString title;
    QString subtitle;  // empty: none
    QWidget* body = nullptr;
    QWidget* bottomBar = nullptr;
    TalvoIconButton* trailing = nullptr;
    std::function<void()> onBack;  // none: pop this page when it may be popped
    qreal maxWidth = 840;
  };

  explicit TalvoPageFrame(Fields fields, QWidget* parent = nullptr);

  TalvoIconButton* backButton() const { return back_; }
  QWidget* header() const { return header_; }
  QWidget* bottomBarBox() const { return bottomBox_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void goBack();

  Fields fields_;
  TalvoIconButton* back_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* bottomBox_ = nullptr;
};

}  // namespace talvo
