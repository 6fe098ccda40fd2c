#pragma once

#include "chrome/editor_chrome.h"
#include "model/tool_types.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QSlider;
class QVBoxLayout;

namespace quillary_vexa {

class QuillaryStrokePreview;

// Every style field of one tool. It never changes a style: each control sends a one-field
// patch. Its sliders follow the drag with a local value and go back to the style's value on
// release, until the changed style arrives through `setInputs`.
class QuillaryStylePanel : public QWidget {
  Q_OBJECT

 public:
  using ViewBuilder = std::function<QWidget*(QWidget* parent)>;
  struct Inputs {
    QuillaryTool tool = QuillaryTool::pen;
    QuillaryToolStyle style{};
    std::function<void(QuillaryToolStylePatch)> onChanged{};
    std::function<void()> onClose{};
    QuillaryTransientWrapper trackTransient{};
    QuillaryChromeConfiguration configuration{};
    ViewBuilder textModePicker{};
    ViewBuilder actions{};
  };

  explicit QuillaryStylePanel(Inputs inputs, QWidget* parent = nullptr);

  // A rebuild with new inputs: the local width follows a new width or tool, the opacity and
  // radius a new value of their own.
  void setInputs(Inputs inputs);
  double width_() const { return _width; }
  double radius_() const { return _radius; }
  double opacity_() const { return _opacity; }

 protected:
  // Built before it was placed, it may have read another locale; the view's holds.
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void send(QuillaryToolStylePatch patch) const;
  QWidget* section(const char* title, QWidget* content);
  QWidget* colors();
  QWidget* sizes();
  QWidget* opacity();
  QWidget* lineStyles();
  QWidget* shapes();
  QWidget* constraints();
  QWidget* tapePatterns();
  QWidget* eraser();
  QWidget* selectModes();
  QWidget* preview();
  void showLocal();

  Inputs inputs_;
  QuillaryChromeConfiguration configuration_;
  bool desktop_ = false;
  double _width;
  double _radius;
  double _opacity;
  QWidget* body_ = nullptr;
  QuillaryStrokePreview* preview_ = nullptr;
  QSlider* widthSlider_ = nullptr;
  QLabel* widthText_ = nullptr;
  QSlider* opacitySlider_ = nullptr;
  QLabel* opacityText_ = nullptr;
  QSlider* radiusSlider_ = nullptr;
  QLabel* radiusText_ = nullptr;
  QWidget* radiusCircle_ = nullptr;
};

}  // namespace quillary_vexa
