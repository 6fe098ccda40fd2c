#pragma once

#include "chrome/editor_chrome.h"
#include "model/text_chrome.h"
#include "model/tool_types.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace quillary_vexa {

// The font sizes and families the toolbar offers: finite sizes within 4..300 and names of
// 1..128 characters without NUL, each once, first occurrence kept.
std::vector<double> quillaryTextFontSizes(std::span<const double> sizes);
QStringList quillaryTextFontFamilies(std::span<const char* const> families);
// "18 pt", "10.5 pt".
QString quillaryFontSizeText(double size);

// The formatting toolbar over a text being edited. It never takes the keyboard focus, nor do
// its menus, so the edit and an input-method composition go on while it is used.
class QuillaryTextToolbar : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::optional<QuillaryTextStyleState> style{};  // none disables every control
    std::function<void(QuillaryTextStylePatch)> onStyle{};
    std::function<void(QuillaryParagraphAction)> onParagraph{};
    QuillaryTransientWrapper trackTransient{};
    bool enabled = true;
    QuillaryChromeConfiguration configuration{};
  };

  explicit QuillaryTextToolbar(Inputs inputs, QWidget* parent = nullptr);

  bool active() const { return inputs_.enabled && inputs_.style.has_value(); }
  // Whether the paragraph palette marks the action as the current one.
  static bool paragraphSelected(QuillaryParagraphAction action, const std::optional<QuillaryTextStyleState>& style);
  static QuillaryIconSymbol paragraphSymbol(QuillaryParagraphAction action);
  // Each completes when its menu has closed (and its choice was reported).
  QCoro::Task<void> openMenu(QuillaryTextAction action);

 private:
  QWidget* _control(QuillaryTextAction action, QWidget* parent);
  QWidget* _popupContent(QWidget* content) const;
  void press(QuillaryTextAction action);
  QWidget* paragraphPalette(QWidget* parent) const;

  Inputs inputs_;
  QuillaryChromeConfiguration configuration_;
};

// Writing in a text box or on the page: chips in the order page, text box; the page chip only
// where the engine supports page text and the configuration allows it.
class QuillaryTextModePicker : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QuillaryTextInputMode mode = QuillaryTextInputMode::textBox;
    std::function<void(QuillaryTextInputMode)> onChanged{};
    bool pageTextSupported = false;
    bool enabled = true;
    QuillaryChromeConfiguration configuration{};
  };

  explicit QuillaryTextModePicker(Inputs inputs, QWidget* parent = nullptr);
  std::vector<QuillaryTextInputMode> offered() const;

 private:
  Inputs inputs_;
};

}  // namespace quillary_vexa
