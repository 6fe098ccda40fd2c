#pragma once

// The small style menus of selected drawings: stroke colour, stroke width, opacity and shape
// fill. A menu turns a choice into a patch bound to the selection token taken when it opened.

#include "chrome/editor_chrome.h"
#include "model/selection_style.h"
#include "model/tool_types.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quillary_vexa {

// One choice of a property's menu.
struct QuillarySelectionStyleChoice {
  QString key;       // objectName of its button
  QString text;      // the face of a number choice (empty for colours)
  QString tooltip;
  QuillarySelectionStylePatch patch;
  bool marked = false;
  std::optional<quint32> color{};  // the swatch of a colour choice
  bool noFill = false;
};

// The preset choices of `property` in menu order (the custom colour button, which follows the
// colours, is not among them), each marked against `style`.
std::vector<QuillarySelectionStyleChoice> quillarySelectionStyleChoices(QuillarySelectionStyleProperty property,
                                                                        const QuillarySelectionStyleState& style,
                                                                        const QuillaryChromeConfiguration& configuration);

// The property's menu symbol: palette, line, opacity or fill.
QuillaryIconSymbol quillarySelectionStyleSymbol(QuillarySelectionStyleProperty property);

// A menu button whose one entry holds the property's choices. A choice closes the menu (and,
// with `closeParent`, the menu holding this one) before `onChanged` gets the token and patch.
class QuillarySelectionStyleMenu : public QWidget {
  Q_OBJECT

 public:
  using ChildBuilder = std::function<QWidget*(QWidget* parent)>;
  using Change = std::function<QCoro::Task<void>(QString token, QuillarySelectionStylePatch patch)>;
  struct Inputs {
    ChildBuilder child{};  // the face; none: the property's symbol
    bool closeParent = false;
    QuillarySelectionStyleProperty property = QuillarySelectionStyleProperty::color;
    QuillarySelectionStyleState selectionStyle{};
    QuillaryChromeConfiguration configuration{};
    Change onChanged{};
    QuillaryTransientWrapper trackTransient{};
  };

  explicit QuillarySelectionStyleMenu(Inputs inputs, QWidget* parent = nullptr);

  // Opens the menu; completes once it closed and the choice, if any, was handed on.
  QCoro::Task<void> open();
  const QString& token() const { return _token; }
  bool isOpen() const { return open_; }

  QSize sizeHint() const override;

 private:
  QWidget* popupContent(QWidget* parent);

  Inputs inputs_;
  QString _token;
  bool open_ = false;
};

}  // namespace quillary_vexa
