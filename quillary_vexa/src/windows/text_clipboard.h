#pragma once

#include "windows/text_input.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillary_vexa {

// The platform clipboard's plain text.
class WindowsClipboard {
 public:
  virtual ~WindowsClipboard() = default;
  // The "text/plain" data; none when the clipboard holds no text.
  virtual QCoro::Task<std::optional<QString>> readText() = 0;
  virtual QCoro::Task<void> writeText(QString text) = 0;
};

// The toolkit's system clipboard.
class WindowsSystemClipboard : public WindowsClipboard {
 public:
  QCoro::Task<std::optional<QString>> readText() override;
  QCoro::Task<void> writeText(QString text) override;
};

enum class WindowsTextClipboardAction { copy, cut, paste };

// Copy, cut and paste for the text under edit. An operation runs only while nothing else
// changed the text: the input, its generation and a newer operation all stop it.
class WindowsTextClipboard {
 public:
  using IsActive = std::function<bool()>;
  using OnError = std::function<void(std::exception_ptr)>;

  explicit WindowsTextClipboard(std::shared_ptr<WindowsClipboard> clipboard);

  QCoro::Task<void> execute(WindowsTextClipboardAction action,
                            std::shared_ptr<WindowsTextInputSession> session, IsActive isActive,
                            OnError onError);
  // Drops the operation that is running.
  void invalidate();
  int64_t generation() const { return state_->generation; }

  struct State {
    int64_t generation = 0;
  };

 private:
  std::shared_ptr<WindowsClipboard> clipboard_;
  std::shared_ptr<State> state_;
};

}  // namespace quillary_vexa
