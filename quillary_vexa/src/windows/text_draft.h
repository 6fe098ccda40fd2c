#pragma once

#include "windows/text_fonts.h"
#include "windows/text_input_value.h"

#include "vexa/encodable_value.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace quillary_vexa {

class WindowsScene;
class WindowsSceneText;

// The engine's text draft as the editor shows it: one laid-out box in a scene of its own.
class WindowsTextDraft {
 public:
  // Throws talvo::FormatException; a scene built before the failure is disposed.
  static std::shared_ptr<WindowsTextDraft> decode(const vexa::EncodableValue& reply,
                                                  WindowsResolvedFontsPtr fonts);

  int64_t generation() const { return generation_; }
  const QString& pageId() const { return pageId_; }
  const QString& targetId() const { return targetId_; }
  const WindowsTextEditingValue& value() const { return value_; }
  const std::shared_ptr<WindowsScene>& scene() const { return scene_; }
  const WindowsSceneText& text() const;
  // The scene is disposed after the current frame.
  void retire();

 private:
  WindowsTextDraft(int64_t generation, QString pageId, QString targetId,
                   WindowsTextEditingValue value, std::shared_ptr<WindowsScene> scene);

  int64_t generation_;
  QString pageId_;
  QString targetId_;
  WindowsTextEditingValue value_;
  std::shared_ptr<WindowsScene> scene_;
};

}  // namespace quillary_vexa
